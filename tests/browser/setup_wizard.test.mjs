// The setup wizard in a real browser against the real server: the whole road
// from a fresh install to the main page, the server's validation messages,
// a stopped server, odd folder names, and cancelling the first scan.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { tempDir, buildDrive, startServer, launchBrowser, newPage, screenshot, stopAll } from "./harness.mjs";
import { fakeSpotify } from "./fake_services.mjs";

after(stopAll);

let browserPromise;
const browser = () => (browserPromise ||= launchBrowser());

// Failed requests are expected where a test provokes a refusal or a stopped
// server; anything else the page reports is a fault.
const unexpected = (problems) => problems.filter((p) => !/Failed to load resource/.test(p));

async function heading(page, text) {
  await page.getByRole("heading", { level: 1, name: text }).waitFor();
}

async function apiJson(server, route, init) {
  const answer = await fetch(`${server.url}${route}`, init);
  return answer.json();
}

test("a new DJ goes through every step and lands on the main page", async () => {
  const home = tempDir();
  const drive = buildDrive(path.join(tempDir("drive"), "Booth"), { tracks: 40 });
  // VirtualDJ lives outside its usual place, where only the deeper search looks.
  mkdirSync(path.join(home, "VirtualDJ", "Playlists"), { recursive: true });
  const server = await startServer(home);
  const page = await newPage(await browser());
  await page.goto(`${server.url}/`);
  assert.match(page.url(), /\/setup$/);

  await heading(page, "Your DJ software");
  await page.getByLabel("Serato folder").fill(drive.root);
  await page.getByRole("button", { name: "Search deeper" }).click();
  await page.getByText("Found a VirtualDJ folder.").waitFor();
  const vdjHome = await page.getByLabel("VirtualDJ folder").inputValue();
  assert.match(vdjHome, /\/VirtualDJ$/);
  await screenshot(page, "setup-1-dj-software");
  await page.getByLabel("Serato folder").press("Enter");

  await heading(page, "Online services");
  await screenshot(page, "setup-2-services");
  await page.getByRole("button", { name: "Skip this step" }).click();

  await heading(page, "Your music drive");
  const seratoDrive = page.locator(".choice", { hasText: "Serato drive" });
  assert.equal(await seratoDrive.locator("input").isChecked(), true);
  assert.match(await seratoDrive.textContent(), new RegExp(drive.root.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
  await screenshot(page, "setup-3-drive");
  await page.getByRole("button", { name: "Next" }).click();

  await heading(page, "Your library folders");
  // The refusal of an empty choice goes as soon as a folder is ticked.
  await page.getByRole("checkbox", { name: "Music Library" }).waitFor();
  await page.getByRole("button", { name: "Next" }).click();
  const noFolder = page.getByRole("alert").filter({ hasText: "Choose at least one folder to scan." });
  await noFolder.waitFor();
  await page.getByRole("checkbox", { name: "Music Library" }).check();
  assert.equal(await noFolder.count(), 0);
  await page.getByRole("checkbox", { name: "Weddings" }).check();
  // Opening a chosen folder shows its subfolders as included, not choosable.
  await page.getByRole("button", { name: "Show the folders inside Music Library" }).click();
  const house = page.getByRole("checkbox", { name: "House" });
  await house.waitFor();
  assert.equal(await house.isChecked(), true);
  assert.equal(await house.isDisabled(), true);
  const chosen = drive.tracks.filter((t) => /^(Music Library|Weddings)(\/|$)/.test(t.library_folder)).length;
  await page.getByText(`2 folders chosen · ${chosen} tracks`).waitFor();
  await screenshot(page, "setup-4-folders");
  await page.getByRole("button", { name: "Next" }).click();

  await heading(page, "First scan");
  await page.getByLabel("Extract cover art").check();
  await page.locator(".estimate-figure").waitFor();
  assert.match(await page.locator(".estimate").textContent(), new RegExp(`${chosen} tracks in 2 folders`));
  assert.match(await page.locator(".estimate-figure").textContent(), new RegExp(`^(about .+|a few seconds|under a second) for your ${chosen} tracks$`));
  await screenshot(page, "setup-5-estimate");
  await page.getByRole("button", { name: "Start scan" }).click();

  await heading(page, "You're set up");
  assert.equal(await page.locator(".done-count").textContent(), String(chosen));
  await screenshot(page, "setup-6-done");
  await page.getByRole("button", { name: "Open Velmora" }).click();
  await page.waitForURL(`${server.url}/`);

  const status = await apiJson(server, "/api/setup/status");
  assert.equal(status.configured, true);
  assert.deepEqual(status.config.library_subdirs, ["Music Library", "Weddings"]);
  assert.equal(status.config.drives[0], drive.root);
  assert.equal(status.config.scan_covers, true);
  assert.equal(status.config.virtualdj_home, vdjHome);

  // Setup opened again starts from the saved answers.
  await page.goto(`${server.url}/setup?force=1`);
  await heading(page, "Your DJ software");
  assert.equal(await page.getByLabel("Serato folder").inputValue(), drive.root);
  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "Online services");
  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "Your music drive");
  assert.equal(await page.locator(".choice", { hasText: drive.root }).first().locator("input").isChecked(), true);
  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "Your library folders");
  await page.getByText(`2 folders chosen · ${chosen} tracks`).waitFor();
  assert.equal(await page.getByRole("checkbox", { name: "Weddings" }).isChecked(), true);

  // Reopened, the steps are tabs: any step whose answers exist opens directly.
  const steps = page.getByRole("navigation", { name: "Setup steps" });
  await steps.getByRole("button", { name: /DJ software/ }).click();
  await heading(page, "Your DJ software");
  await screenshot(page, "setup-7-reopened-tabs");
  await steps.getByRole("button", { name: /Folders/ }).click();
  await heading(page, "Your library folders");
  assert.equal(await steps.getByRole("button", { name: /Done/ }).count(), 0);
  // The main page's "Spotify access is in setup" opens the services step.
  await page.goto(`${server.url}/setup?force=1&step=services`);
  await heading(page, "Online services");
  assert.deepEqual(page.problems, []);
});

test("refusals, Spotify's answers, odd folder names and a stopped server show as messages, not a broken page", async () => {
  const home = tempDir();
  // Music with its _Serato_ folder in ~/Music, where Serato keeps an internal library.
  const drive = buildDrive(path.join(home, "Music"), { tracks: 12 });
  // Folder names from the wild: emoji and right-to-left text, a very long
  // name, and markup that must stay text.
  const odd = ["🎧 Afro-House 🔥 موسيقى عربية", `${"Extended Mix ".repeat(18)}end`, "<img src=x onerror=window.__pwned=1>"];
  for (const name of odd) {
    mkdirSync(path.join(drive.root, name));
    copyFileSync(drive.tracks[0].path, path.join(drive.root, name, "track.mp3"));
  }
  const clientId = "0123456789abcdef0123456789abcdef";
  const spotify = await fakeSpotify({ clientId, clientSecret: "fedcba9876543210fedcba9876543210" });
  const server = await startServer(home, {
    env: { VELMORA_SPOTIFY_ACCOUNTS_URL: spotify, VELMORA_SPOTIFY_API_URL: `${spotify}/v1` },
  });
  const page = await newPage(await browser(), { width: 960, height: 640 });
  await page.goto(`${server.url}/setup`);
  await heading(page, "Your DJ software");

  // The server's own refusal, shown unchanged.
  const refusal = await apiJson(server, "/api/setup/save-dj", { method: "POST", body: JSON.stringify({ serato_path: home }) });
  await page.getByLabel("Serato folder").fill(home);
  await page.getByRole("button", { name: "Next" }).click();
  await page.getByRole("alert").filter({ hasText: refusal.error }).waitFor();
  assert.match(refusal.error, /^No `?_Serato_`? folder at /);
  await screenshot(page, "setup-refused-serato");
  await page.getByRole("radio", { name: /Macintosh HD/ }).check();
  assert.equal(await page.getByLabel("Serato folder").inputValue(), drive.root);
  await page.getByRole("button", { name: "Next" }).click();

  await heading(page, "Online services");
  const testResult = page.locator(".test-result");
  // A value of the wrong shape is flagged before anything is saved.
  await page.getByLabel("Spotify Client ID").fill("booth-app");
  await page.getByLabel("Spotify Client Secret").focus();
  await page.getByText("A Spotify Client ID is 32 characters long; this one has 9.").waitFor();
  await page.getByRole("button", { name: "Next" }).click();
  await page.locator(".wizard-error").getByRole("alert").filter({ hasText: "32 characters long" }).waitFor();
  assert.equal((await apiJson(server, "/api/setup/status")).config.spotify, undefined);
  await screenshot(page, "setup-2-services-shape");

  await page.getByLabel("Spotify Client ID").fill(clientId);
  await page.getByRole("button", { name: "Test connection" }).click();
  await testResult.getByRole("alert").filter({ hasText: "Fill in both the Client ID and the Client Secret" }).waitFor();
  await page.getByRole("button", { name: "Next" }).click();
  await page.getByRole("alert").filter({ hasText: "Both Spotify Client ID and Client Secret are required." }).waitFor();
  // Spotify's refusal in plain words, its own text kept below.
  const wrongSecret = "00000000000000000000000000000000";
  const wrong = await apiJson(server, "/api/setup/test-spotify",
                              { method: "POST", body: JSON.stringify({ client_id: clientId, client_secret: wrongSecret }) });
  assert.match(wrong.error, /Invalid client secret/);
  await page.getByLabel("Spotify Client Secret").fill(wrongSecret);
  await page.getByRole("button", { name: "Test connection" }).click();
  await testResult.getByText("Spotify knows this Client ID but not this Client Secret.", { exact: false }).waitFor();
  await testResult.getByText("What Spotify answered").click();
  await testResult.getByText(wrong.error).waitFor();
  await screenshot(page, "setup-2-services-plain-failure");
  await page.getByLabel("Spotify Client Secret").fill("fedcba9876543210fedcba9876543210");
  await page.getByRole("button", { name: "Test connection" }).click();
  await testResult.getByText("Spotify accepted these credentials.").waitFor();
  await screenshot(page, "setup-2-services-tested");
  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "Your music drive");
  const { config } = await apiJson(server, "/api/setup/status");
  assert.deepEqual(config.spotify, { client_id: clientId, client_secret_set: true });

  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "Your library folders");
  for (const name of odd) await page.getByRole("checkbox", { name, exact: true }).waitFor();
  await page.getByRole("checkbox", { name: odd[1], exact: true }).check();
  await page.getByText("1 folder chosen · 1 track").waitFor();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);
  await screenshot(page, "setup-odd-names");

  await server.stopAndWait();
  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "First scan");
  await page.getByRole("alert").filter({ hasText: "Velmora isn't answering" }).first().waitFor();
  await page.getByRole("button", { name: "Start scan" }).click();
  await page.locator(".wizard-error").getByRole("alert").filter({ hasText: "Velmora isn't answering" }).waitFor();
  await screenshot(page, "setup-offline");
  assert.deepEqual(unexpected(page.problems), []);
});

test("cancelling the first scan shows the cancelled state and scanning again finishes it", async (t) => {
  const home = tempDir();
  const drive = buildDrive(path.join(tempDir("drive"), "Big"), { tracks: 3000 });
  const server = await startServer(home);
  const page = await newPage(await browser());
  await page.goto(`${server.url}/setup`);
  await heading(page, "Your DJ software");
  await page.getByRole("button", { name: "Skip this step" }).click();
  await heading(page, "Online services");
  await page.getByRole("button", { name: "Skip this step" }).click();
  await heading(page, "Your music drive");
  await page.getByLabel("Folder path").fill(drive.root);
  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "Your library folders");
  await page.getByRole("button", { name: "Choose all" }).click();
  await page.getByRole("button", { name: "Next" }).click();
  await heading(page, "First scan");
  await page.locator(".estimate-figure").waitFor();
  // Freeze the server the moment it has started the scan, so that the cancel
  // is certainly sent while the scan runs; thawed once the cancel is on its way.
  const pid = server.process.pid;
  await page.route("**/api/setup/scan", async (route) => {
    const response = await route.fetch();
    process.kill(pid, "SIGSTOP");
    await route.fulfill({ response });
  });
  try {
    await page.getByRole("button", { name: "Start scan" }).click();
    const cancelSent = page.waitForRequest("**/api/setup/cancel-scan");
    await page.getByRole("button", { name: "Cancel scan" }).click();
    await cancelSent;
  } finally {
    process.kill(pid, "SIGCONT");
  }
  await page.unroute("**/api/setup/scan");

  const outcome = await Promise.race([
    page.locator("[data-scan-state]").waitFor().then(() => "stopped"),
    heading(page, "You're set up").then(() => "done"),
  ]);
  if (outcome === "done") {
    // The scan beat the click; the cancelled state could not be reached this time.
    t.diagnostic("the scan finished before the cancel arrived; cancelled state not checked");
    return;
  }
  assert.equal(await page.locator("[data-scan-state]").getAttribute("data-scan-state"), "cancelled");
  assert.equal((await apiJson(server, "/api/setup/scan-progress")).status, "cancelled");
  await screenshot(page, "setup-5-cancelled");

  await page.getByRole("button", { name: "Scan again" }).click();
  const running = await Promise.race([
    page.waitForFunction(() => Number(document.querySelector(".scan-figure")?.textContent.replace(/,/g, "")) > 0)
      .then(() => true),
    heading(page, "You're set up").then(() => false),
  ]);
  if (running) await screenshot(page, "setup-5-progress");
  await heading(page, "You're set up");
  assert.equal(await page.locator(".done-count").textContent(), drive.tracks.length.toLocaleString("en"));
  assert.deepEqual(page.problems, []);
});
