// The interface typefaces come from the app itself: on the main page every
// face the page uses is loaded from static/fonts, every declared face loads,
// and no request leaves the machine.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { tempDir, buildDrive, startServer, launchBrowser, newPage, stopAll } from "./harness.mjs";

after(stopAll);

test("the main page shows its own typefaces, offline", async () => {
  const home = tempDir("home");
  buildDrive(tempDir("drive"), { tracks: 8, seed: 4, home });
  const server = await startServer(home);
  const browser = await launchBrowser();
  const page = await newPage(browser);
  const outside = [];
  await page.route("**/*", (route) => {
    const { hostname } = new URL(route.request().url());
    if (hostname === "127.0.0.1" || hostname === "localhost") return route.continue();
    outside.push(route.request().url());
    return route.abort();
  });
  await page.goto(`${server.url}/`);
  await page.waitForSelector("#paste-input");

  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    const name = (face) => `${face.family.replace(/"/g, "")} ${face.style} ${face.weight}`;
    const used = [...document.fonts].filter((face) => face.status === "loaded").map(name);
    const all = await Promise.allSettled([...document.fonts].map((face) => face.load()));
    return {
      used,
      failed: [...document.fonts].filter((face, i) => all[i].status !== "fulfilled").map(name),
      body: getComputedStyle(document.body).fontFamily,
    };
  });
  // The header's word mark and line, the page's text and the paste field.
  for (const face of ["DM Sans normal 400", "JetBrains Mono normal 400", "Bowlby One normal 400", "Instrument Serif italic 400"])
    assert.ok(fonts.used.includes(face), `${face} is loaded; loaded: ${fonts.used.join(", ")}`);
  assert.deepEqual(fonts.failed, []);
  assert.match(fonts.body, /^"DM Sans", system-ui/);
  assert.deepEqual(outside, []);
  assert.deepEqual(page.problems, []);

  const file = await fetch(`${server.url}/static/fonts/dm-sans-latin-400-normal.woff2`);
  assert.equal(file.headers.get("content-type"), "font/woff2");
  for (const family of ["dm-sans", "instrument-serif", "jetbrains-mono", "bowlby-one"]) {
    const licence = await fetch(`${server.url}/static/fonts/${family}-LICENSE.txt`);
    assert.match(await licence.text(), /SIL Open Font License, Version 1\.1/, family);
  }
});
