// An unplugged music drive while reviewing: playing a file and writing the
// crate both say which drive to plug in and offer to try again; and the
// player bar stays docked at the window's bottom without hiding a row.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { renameSync } from "node:fs";
import {
  newPage, screenshot, stopAll, scannedLibrary, songLines, pasteAndMatch,
} from "./harness.mjs";

let drive, server, browser, lines;
after(stopAll);

before(async () => {
  ({ drive, server, browser } = await scannedLibrary({ tracks: 40, seed: 9 }));
  lines = songLines(drive, { count: 12 });
});

async function review(page) {
  await page.goto(`${server.url}/`);
  await pasteAndMatch(page, lines.join("\n"));
}

test("playing from an unplugged drive says to plug it in, docked below the last row, and plays after a retry", async () => {
  const page = await newPage(browser, { width: 1280, height: 640 });
  await review(page);
  const last = await page.locator(".review-list .track").count() - 1;
  const unplugged = `${drive.root}-away`;
  renameSync(drive.root, unplugged);
  try {
    await page.locator(`.track[data-t="${last}"]`).click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("p");
    const bar = page.locator(".now-playing");
    await bar.getByText(/^Plug in /).waitFor();
    assert.doesNotMatch(await bar.textContent(), /could not be played: .\./);

    // Docked: the bar's bottom is the window's, and at the end of the page
    // the last row ends above it.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const { barTop, barBottom, rowBottom, height } = await page.evaluate((t) => ({
      barTop: document.querySelector(".now-playing").getBoundingClientRect().top,
      barBottom: document.querySelector(".now-playing").getBoundingClientRect().bottom,
      rowBottom: document.querySelector(`.track[data-t="${t}"]`).getBoundingClientRect().bottom,
      height: window.innerHeight,
    }), last);
    assert.ok(Math.abs(barBottom - height) <= 1, `bar ends at ${barBottom}, window at ${height}`);
    assert.ok(rowBottom <= barTop, `last row ends at ${rowBottom}, under the bar at ${barTop}`);
    await screenshot(page, "drive-1-play-unplugged");
  } finally {
    renameSync(unplugged, drive.root);
  }
  const played = page.waitForResponse((r) => r.url().includes("/api/audio") && r.ok());
  await page.locator(".now-playing").getByRole("button", { name: "Try again" }).click();
  await played;
  assert.equal(await page.locator(".now-playing").getByText(/^Plug in /).count(), 0);

  // A failure left on the bar goes with the review it belonged to.
  await page.keyboard.press("Escape");
  renameSync(drive.root, unplugged);
  try {
    await page.locator('.track[data-t="0"] .cand[data-row="0"] .cand-play').click();
    await page.locator(".now-playing").getByText(/^Plug in /).waitFor();
  } finally {
    renameSync(unplugged, drive.root);
  }
  await page.fill("#paste-input", lines[0]);
  await page.locator("#paste-input").press("Control+Enter");
  await page.waitForSelector(".preview-card");
  assert.equal(await page.locator(".now-playing").isVisible(), false);
});

test("a write refused for an unplugged drive names it and writes on retry", async () => {
  const page = await newPage(browser);
  await review(page);
  // The server's answer when none of the configured drives is mounted.
  const refusal = { error: "None of the configured drives are mounted. Looked for: /Volumes/Booth",
                    code: "drive_unmounted", drives: ["Booth"] };
  await page.route("**/api/write", (route) => route.fulfill({ status: 503, json: refusal }));
  await page.click(".write-button");
  const shown = page.locator('.write-result [data-code="drive_unmounted"]');
  await shown.getByText("Plug in Booth").waitFor();
  assert.match(await shown.textContent(), /Looked for: \/Volumes\/Booth/);
  await screenshot(page, "drive-2-write-unplugged");
  await page.unroute("**/api/write");
  await shown.getByRole("button", { name: "Try again" }).click();
  await page.waitForSelector(".written");
  assert.deepEqual(page.problems.filter((p) => !/Failed to load resource/.test(p)), []);
});
