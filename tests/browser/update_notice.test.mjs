// The update notice on the main page against a fake update service: shown
// for a newer version, hidden for good once dismissed, back for a later
// version, and silent when the service fails.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { tempDir, buildDrive, startServer, launchBrowser, newPage, screenshot, stopAll } from "./harness.mjs";
import { fakeService } from "./fake_service.mjs";

let service, server, browser;

before(async () => {
  service = await fakeService();
  const home = tempDir("home");
  buildDrive(tempDir("drive"), { tracks: 12, seed: 3, home });
  server = await startServer(home, { env: { VELMORA_UPDATE_URL: service.url } });
  browser = await launchBrowser();
});
after(stopAll);

// Loads (or reloads) the main page and waits until its update check has
// settled; answers the notice's text, or null without a notice.
async function loadMain(page, how = () => page.goto(`${server.url}/`)) {
  await how();
  await page.waitForSelector("body[data-update-check]");
  const notice = await page.$(".update-notice");
  return notice ? notice.innerText() : null;
}

test("a newer version shows until dismissed, and a later one shows again", async () => {
  const page = await newPage(browser);
  const before = service.received.length;
  service.answer(200, { version: "2.4.0", notes: "Faster matching.\n<b>Nineteen</b> themes.",
                        download_url: "https://downloads.example.org/velmora-2.4.0" });
  const text = await loadMain(page);
  assert.match(text, /Velmora 2\.4\.0 is out/);
  assert.match(text, /You have 2\.3\.0/);
  assert.match(text, /<b>Nineteen<\/b> themes\./, "notes are shown as text");
  assert.equal(await page.getAttribute(".update-download", "href"), "https://downloads.example.org/velmora-2.4.0");
  assert.equal(service.received.length - before, 1, "one check per page load");
  assert.equal(await page.$(".update-notice[role=status]") !== null, true, "a quiet notice, not a dialog");
  await screenshot(page, "update-notice");

  await page.click(".update-dismiss");
  assert.equal(await page.$(".update-notice"), null);
  assert.equal(await page.evaluate(() => localStorage.getItem("velmora.updateDismissed")), "2.4.0");
  assert.equal(await loadMain(page, () => page.reload()), null, "dismissed stays dismissed");

  service.answer(200, { version: "2.5.0", notes: "" });
  const later = await loadMain(page, () => page.reload());
  assert.match(later, /Velmora 2\.5\.0 is out/);
  // No download address from the service: the server names its own page.
  assert.equal(await page.getAttribute(".update-download", "href"), `${service.url}/download`);
  assert.deepEqual(page.problems, []);
});

test("a failing or up-to-date service shows nothing and breaks nothing", async () => {
  const cases = [
    ["server error", 500, '{"error": "down"}'],
    ["not JSON", 200, "<html>maintenance</html>"],
    ["same version", 200, '{"version": "2.3.0"}'],
    ["no version", 200, "{}"],
  ];
  for (const [label, status, body] of cases) {
    service.answer(status, body);
    const page = await newPage(browser);
    assert.equal(await loadMain(page), null, label);
    assert.deepEqual(page.problems, [], label);
    await page.context().close();
  }
});
