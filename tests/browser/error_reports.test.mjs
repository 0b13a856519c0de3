// A failure in a page reaches the error webhook through the server, once the
// DJ has opted in: the whole road of an error report.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { tempDir, startServer, launchBrowser, newPage, stopAll } from "./harness.mjs";
import { fakeService } from "./fake_service.mjs";

after(stopAll);

function writeConfig(home, config) {
  mkdirSync(path.join(home, "orvane"), { recursive: true });
  writeFileSync(path.join(home, "orvane", "config.json"), JSON.stringify(config));
}

// Throws `message` from a page script and answers the server's answer to the
// page's report of it.
async function throwInPage(page, message) {
  const reported = page.waitForResponse((r) => r.url().endsWith("/api/report-error"));
  await page.evaluate((text) => setTimeout(() => { throw new Error(text); }), message);
  return (await reported).json();
}

test("an uncaught error of the page is posted to the webhook with the secret", async () => {
  const webhook = await fakeService();
  const home = tempDir();
  writeConfig(home, { error_reporting: true });
  const server = await startServer(home, {
    env: { VELMORA_ERROR_WEBHOOK: `${webhook.url}/hook`, VELMORA_ERROR_SECRET: "page-test-secret" },
  });
  const browser = await launchBrowser();
  const page = await newPage(browser);
  await page.goto(`${server.url}/setup`);
  await page.waitForSelector("#wizard");
  await page.evaluate(() => setTimeout(() => { throw new Error("boom from the page"); }));

  const { headers, body: text, path: hookPath } = await webhook.next();
  const body = JSON.parse(text);
  assert.equal(hookPath, "/hook");
  assert.equal(headers["x-velmora-secret"], "page-test-secret");
  assert.equal(body.source, "client");
  assert.equal(body.message, "Error: boom from the page");
  assert.match(body.stack, /boom from the page/);
  assert.equal(body.url, `${server.url}/setup`);
  assert.match(body.user_agent, /Chrome/);
});

test("without the opt-in nothing reaches the webhook; after it, the next error does", async () => {
  const webhook = await fakeService();
  const home = tempDir();
  writeConfig(home, { error_reporting: false });
  const server = await startServer(home, { env: { VELMORA_ERROR_WEBHOOK: `${webhook.url}/hook` } });
  const browser = await launchBrowser();
  const page = await newPage(browser);
  await page.goto(`${server.url}/setup`);
  await page.waitForSelector("#wizard");

  assert.deepEqual(await throwInPage(page, "boom while off"), { ok: true, forwarded: false });
  // The configuration is read afresh on every report: the DJ opts in.
  writeConfig(home, { error_reporting: true });
  assert.deepEqual(await throwInPage(page, "boom after the opt-in"), { ok: true, forwarded: true });

  // Reports are posted in the order they came, so an earlier one that had
  // been forwarded would have arrived first.
  const first = JSON.parse((await webhook.next()).body);
  assert.equal(first.message, "Error: boom after the opt-in");
  assert.equal(webhook.received.length, 1);
});
