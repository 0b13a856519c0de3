// The preview of a pasted list names the lines it did not read as tracks,
// with their line numbers, so that the DJ can fix them before matching.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { tempDir, buildDrive, startServer, launchBrowser, newPage, screenshot, stopAll } from "./harness.mjs";

let server, page;

before(async () => {
  const home = tempDir("home");
  buildDrive(tempDir("drive"), { tracks: 12, seed: 5, home, scan: true });
  server = await startServer(home);
  page = await newPage(await launchBrowser());
});
after(stopAll);

test("the preview lists headings, links and unreadable lines under 'Not read as tracks'", async () => {
  await page.goto(`${server.url}/`);
  await page.waitForSelector("#paste-input");
  await page.fill("#paste-input", [
    "## Dinner 🍽️",
    "Dancing Skyline by Mökki Boys",
    "\"Hana Mori\" - \"Silver Roses\"",
    "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC",
    "(2013)",
  ].join("\n"));
  await page.click("button[type=submit]");
  await page.waitForSelector(".preview-card");

  assert.deepEqual(await page.locator(".preview-list li").allTextContents(),
                   ["Mökki Boys – Dancing Skyline", "Hana Mori – Silver Roses"]);
  const skipped = page.getByRole("list", { name: "Not read as tracks" });
  assert.deepEqual(await skipped.locator("li").allTextContents(), [
    "Line 1: ## Dinner 🍽️ (a heading)",
    "Line 4: https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC (a link)",
    "Line 5: (2013) (no artist or title)",
  ]);
  await screenshot(page, "main-preview-skipped");
  assert.deepEqual(page.problems, []);
});
