// The review as a DJ works it over: the preview counts what matching will
// count, the write panel counts what each format holds and refuses names it
// cannot write, a click on a file's row ticks it, and the reviewed picks
// survive a reload and are never thrown away without asking.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  newPage, screenshot, stopAll, scannedLibrary, songLines, pasteAndMatch,
} from "./harness.mjs";

let drive, server, browser, lines;
after(stopAll);

before(async () => {
  ({ drive, server, browser } = await scannedLibrary({ tracks: 60, seed: 7 }));
  lines = songLines(drive, { count: 8, plain: true });
  assert.equal(lines.length, 8, "the generated drive offers enough songs");
});

const checks = (page, t) => page.locator(`.track[data-t="${t}"] .cand input[data-act=pick]`)
  .evaluateAll((boxes) => boxes.map((box) => box.checked));

test("the first line names the crate in the preview, and each format's count is written as shown", async () => {
  const page = await newPage(browser);
  await page.goto(`${server.url}/`);
  const name = "Road Four";
  // The same song twice: one file for two playlist tracks.
  await page.fill("#paste-input", [name, lines[0], lines[0], lines[1]].join("\n"));
  await page.click("button[type=submit]");
  await page.waitForSelector(".preview-card");
  assert.equal(await page.textContent(".preview-name"), name);
  assert.match(await page.textContent(".preview-facts"), /^3 tracks/);
  assert.equal(await page.textContent(".match-button"), "Match 3 tracks against my library");
  assert.equal(await page.locator(".preview-list li").count(), 3);
  await screenshot(page, "kept-1-preview-title");
  await page.click(".match-button");
  await page.waitForSelector(".review-list .track");
  assert.equal(await page.locator(".review-list .track").count(), 3);
  assert.equal(await page.inputValue("#crate-name"), name);

  const button = page.locator(".write-button");
  assert.equal(await button.textContent(), "Write crate of 2 tracks and M3U of 3 tracks");
  await page.fill("#crate-name", "Weddings%%%%June");
  assert.equal(await button.isDisabled(), true);
  assert.match(await page.textContent(".write-summary"), /Each part around %% needs a name\./);
  await screenshot(page, "kept-2-empty-part");
  await page.fill("#crate-name", name);
  assert.equal(await button.isDisabled(), false);

  const written = page.waitForResponse((r) => r.url().endsWith("/api/write"));
  await button.click();
  const answer = await (await written).json();
  await page.waitForSelector(".written");
  assert.match(await page.textContent(".written-head"), /crate of 2 tracks and M3U of 3 tracks\./);
  const m3u = readFileSync(answer.outputs.m3u, "utf8").split(/\r?\n/).filter((l) => l && !l.startsWith("#"));
  assert.equal(m3u.length, 3);
  assert.equal(m3u[0], m3u[1]);
  await screenshot(page, "kept-3-written-counts");
  assert.deepEqual(page.problems, []);
});

test("clicked picks and the crate name come back after a reload; a changed review is discarded only when the DJ says so", async () => {
  const page = await newPage(browser);
  await page.goto(`${server.url}/`);
  const text = ["Kept Set", ...lines].join("\n");
  const matched = await pasteAndMatch(page, text);
  const t = matched.results.findIndex((r) => r.candidates.length >= 2 && r.candidates[0].auto_picked && !r.candidates[1].auto_picked);
  assert.ok(t >= 0, "some song offers a second file");
  const rows = page.locator(`.track[data-t="${t}"] .cand`);
  // A click on a row's title ticks the file; another click unticks it.
  await rows.nth(1).locator(".cand-title").click();
  await rows.nth(0).locator(".cand-main").click();
  const picked = await checks(page, t);
  assert.deepEqual(picked.slice(0, 2), [false, true]);
  await page.fill("#crate-name", "Kept Set Late");

  await page.reload();
  await page.waitForSelector(".review-list .track");
  assert.deepEqual(await checks(page, t), picked);
  assert.equal(await page.inputValue("#crate-name"), "Kept Set Late");
  assert.equal(await page.inputValue("#paste-input"), text);
  await screenshot(page, "kept-4-restored");

  // A new preview asks first; "Keep reviewing" keeps everything.
  await page.fill("#paste-input", `${text}\n${lines[0]}`);
  await page.locator("#paste-input").press("Control+Enter");
  const dialog = page.getByRole("dialog", { name: "Discard your reviewed picks?" });
  await dialog.waitFor();
  await screenshot(page, "kept-5-ask");
  await dialog.getByRole("button", { name: "Keep reviewing" }).click();
  assert.equal(await dialog.count(), 0);
  assert.deepEqual(await checks(page, t), picked);
  await page.getByRole("button", { name: "Fill in an example" }).click();
  await dialog.getByRole("button", { name: "Keep reviewing" }).click();
  assert.equal(await page.inputValue("#paste-input"), `${text}\n${lines[0]}`);

  await page.locator("#paste-input").press("Control+Enter");
  await dialog.getByRole("button", { name: "Discard my picks" }).click();
  await page.waitForSelector(".preview-card");
  assert.equal(await page.locator(".review-list").count(), 0);
  await page.reload();
  await page.waitForSelector("#paste-input");
  assert.equal(await page.locator(".review-list").count(), 0);
  assert.deepEqual(page.problems, []);
});
