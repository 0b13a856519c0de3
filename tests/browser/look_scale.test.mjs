// Text at 200 % in the smallest window the pages are made for (960 × 640):
// no page grows sideways, and each page's main controls can be reached with
// the keyboard and are on screen when they have the focus.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { newPage, pasteAndMatch, scannedLibrary, screenshot, songLines, stopAll } from "./harness.mjs";
import { call, makeSet } from "./sets_fixture.mjs";

let server, browser, drive;

before(async () => {
  ({ drive, server, browser } = await scannedLibrary({ tracks: 24, seed: 11 }));
});
after(stopAll);

// Pastes a few of the drive's songs and one it lacks, and matches them.
const review = (page) => pasteAndMatch(page, [...songLines(drive, { count: 4, plain: true }),
                                              "Nobody We Know - A Song Nobody Has"].join("\n"));

// Makes a set of the first crate's library tracks and opens it.
async function openSet(page) {
  const { crates } = await call(server, "GET", "/api/crates");
  let tracks = [];
  for (const crate of crates) {
    tracks = (await call(server, "GET", `/api/crates/${crate.id}`)).tracks.filter((t) => !t.missing);
    if (tracks.length >= 4) break;
  }
  const id = await makeSet(server, "Late Set", tracks.slice(0, 8));
  await page.goto(`${server.url}/sets#${encodeURIComponent(id)}`);
  await page.waitForSelector(".set-track");
}

// [page, path, what shows once the page is ready, its main controls, what
// to do on it first]
const PAGES = [
  ["main", "/", "#paste-input", ["#paste-input", "button[type=submit]", "a[data-nav=settings]"]],
  ["review", "/", "#paste-input", [".review-list .track input[type=checkbox]", ".write-button"], review],
  ["library", "/library", "#library-search", ["#library-search", "a[data-nav=sets]"]],
  ["sets", "/sets", "#new-set", ["#new-set", "#set-from-serato"]],
  ["set", "/sets", "#new-set", [".set-head button", "#order-set", ".set-track"], openSet],
  ["settings", "/settings", ".theme-card input[name=theme]", ["#text-scale", "#a11y-mode", "#theme-file",
                                                                 ".theme-card input[name=theme]", "#export-settings"]],
  ["setup", "/setup?force=1", "[data-action=next]", ["[data-action=next]"]],
];

// Tabs through the page from the top, up to `limit` stops, and answers for
// each selector whether it got the focus and, when it did, whether it was on
// screen then: wholly inside the window's width, and showing at least in
// part (a text box may be taller than the window).
async function tabThrough(page, selectors, limit = 80) {
  const found = Object.fromEntries(selectors.map((s) => [s, null]));
  await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
  for (let stop = 0; stop < limit && Object.values(found).includes(null); stop += 1) {
    await page.keyboard.press("Tab");
    const hits = await page.evaluate((wanted) => {
      const active = document.activeElement;
      const box = active.getBoundingClientRect();
      const inside = box.width > 0 && box.left >= 0 && box.right <= innerWidth && box.top < innerHeight && box.bottom > 0;
      return wanted.filter((selector) => active.matches(selector)).map((selector) => [selector, inside]);
    }, selectors);
    for (const [selector, inside] of hits) if (found[selector] === null) found[selector] = inside;
  }
  return found;
}

test("every page stays usable at 200 % text in a 960 × 640 window", async () => {
  // The server's value, which the settings page takes over, and the
  // browser's copy, which every page opens with.
  const saved = await fetch(`${server.url}/api/settings/appearance`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ text_scale: 200 }),
  });
  assert.equal(saved.status, 200);
  const page = await newPage(browser, { width: 960, height: 640 });
  await page.context().addInitScript(() => localStorage.setItem("velmora.look", JSON.stringify({ text_scale: 200 })));
  const failures = [];
  for (const [name, path, ready, controls, before] of PAGES) {
    await page.goto(`${server.url}${path}`);
    await page.waitForSelector(ready);
    if (before) await before(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize), "32px", name);
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, body: document.body.scrollWidth,
                                                 window: document.documentElement.clientWidth }));
    if (widths.page > widths.window || widths.body > widths.window)
      failures.push(`${name}: ${widths.page} px of page (${widths.body} px of body) in a ${widths.window} px window`);
    await screenshot(page, `scale-200-${name}`);
    const reached = await tabThrough(page, controls);
    for (const [selector, inside] of Object.entries(reached)) {
      if (inside === null) failures.push(`${name}: ${selector} is never reached with Tab`);
      else if (!inside) failures.push(`${name}: ${selector} has the focus off screen`);
    }
  }
  assert.deepEqual(failures, []);
  assert.deepEqual(page.problems, []);
});
