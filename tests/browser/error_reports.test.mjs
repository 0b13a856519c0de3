// A failure in a page reaches the error webhook through the server, once the
// DJ has opted in: the whole road of an error report.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { tempDir, startServer, launchBrowser, newPage, stopAll } from "./harness.mjs";

after(stopAll);

// A webhook on loopback that hands over each post it receives.
async function fakeWebhook() {
  const received = [];
  let notify = () => {};
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => { body += chunk; });
    req.on("end", () => {
      received.push({ headers: req.headers, body: JSON.parse(body) });
      res.end("{}");
      notify();
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  after(() => server.close());
  return {
    url: `http://127.0.0.1:${server.address().port}/hook`,
    // The next post, or a failure after 20 seconds without one.
    async next() {
      if (!received.length) {
        await new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error("the webhook received nothing")), 20000);
          notify = () => { clearTimeout(timer); resolve(); };
        });
      }
      return received.shift();
    },
  };
}

test("an uncaught error of the page is posted to the webhook with the secret", async () => {
  const webhook = await fakeWebhook();
  const home = tempDir();
  mkdirSync(path.join(home, "orvane"), { recursive: true });
  writeFileSync(path.join(home, "orvane", "config.json"), JSON.stringify({ error_reporting: true }));
  const server = await startServer(home, {
    env: { VELMORA_ERROR_WEBHOOK: webhook.url, VELMORA_ERROR_SECRET: "page-test-secret" },
  });
  const browser = await launchBrowser();
  const page = await newPage(browser);
  await page.goto(`${server.url}/setup`);
  await page.waitForSelector("#wizard");
  await page.evaluate(() => setTimeout(() => { throw new Error("boom from the page"); }));

  const { headers, body } = await webhook.next();
  assert.equal(headers["x-velmora-secret"], "page-test-secret");
  assert.equal(body.source, "client");
  assert.equal(body.message, "Error: boom from the page");
  assert.match(body.stack, /boom from the page/);
  assert.equal(body.url, `${server.url}/setup`);
  assert.match(body.user_agent, /Chrome/);
});
