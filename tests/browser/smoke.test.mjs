// The frame every page shares: served modules load without errors and a new
// user is sent to the wizard.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { tempDir, startServer, launchBrowser, newPage, stopAll } from "./harness.mjs";

let browser;
after(stopAll);

test("a first start opens the setup wizard and its scripts load cleanly", async () => {
  const server = await startServer(tempDir());
  browser = await launchBrowser();
  const page = await newPage(browser);
  await page.goto(`${server.url}/`);
  assert.match(page.url(), /\/setup$/);
  await page.waitForSelector("#wizard");
  assert.deepEqual(page.problems, []);
});
