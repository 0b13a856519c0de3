// How fast the main page loads and how fast the review shows a 200-track
// playlist with five files each. Serves a small generated library, answers
// /api/match with a synthetic answer of the server's shape, and reads the
// page's own performance measures:
//   review-render       answer in hand → every card built and in the page
//   review-first-frame  answer in hand → first frame drawn after that
//   page-ready          navigation start → the paste box is on the page
// Run from the source tree: node bench/review_render.mjs
import { tempDir, buildDrive, startServer, launchBrowser, newPage, stopAll } from "../tests/browser/harness.mjs";
import { matchAnswer } from "../tests/browser/match_answer.mjs";

const RUNS = Number(process.env.VELMORA_BENCH_RUNS || 7);
const TRACKS = 200, PER = 5;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

try {
  const home = tempDir("bench-home");
  buildDrive(tempDir("bench-drive"), { tracks: 40, seed: 7, home, scan: true });
  const server = await startServer(home);
  const browser = await launchBrowser();
  const page = await newPage(browser, { width: 1280, height: 800 });
  const answer = JSON.stringify(matchAnswer({ tracks: TRACKS, per: PER }));
  await page.route("**/api/match", (route) => route.fulfill({ status: 200, contentType: "application/json", body: answer }));
  const pasted = Array.from({ length: TRACKS }, (_, i) => `Artist ${i} - Song ${i}`).join("\n");

  const loads = [], ready = [], builds = [], frames = [];
  for (let run = 0; run < RUNS; run += 1) {
    // From a blank page, so the last run's unload is not counted.
    await page.goto("about:blank");
    await page.goto(`${server.url}/`, { waitUntil: "load" });
    const timing = await page.evaluate(() => {
      const nav = performance.getEntriesByType("navigation")[0];
      return { load: nav.loadEventEnd - nav.startTime, ready: performance.getEntriesByName("page-ready")[0].startTime };
    });
    loads.push(timing.load);
    ready.push(timing.ready);
    await page.fill("#paste-input", pasted);
    await page.click("button[type=submit]");
    await page.click(".match-button");
    await page.waitForFunction(() => performance.getEntriesByName("review-first-frame").length > 0);
    const measured = await page.evaluate(() => ({
      build: performance.getEntriesByName("review-render")[0].duration,
      frame: performance.getEntriesByName("review-first-frame")[0].duration,
      cards: document.querySelectorAll(".review-list .track").length,
      rows: document.querySelectorAll(".review-list .cand").length,
    }));
    if (measured.cards !== TRACKS || measured.rows !== TRACKS * PER) {
      throw new Error(`rendered ${measured.cards} cards and ${measured.rows} rows`);
    }
    builds.push(measured.build);
    frames.push(measured.frame);
  }
  console.log(`page load of / (load event):     ${stats(loads)}`);
  console.log(`page load of / (paste box ready): ${stats(ready)}`);
  console.log(`review ${TRACKS}×${PER}, build:          ${stats(builds)}`);
  console.log(`review ${TRACKS}×${PER}, first frame:    ${stats(frames)}`);
  console.log(`(${RUNS} runs each)`);
} finally {
  stopAll();
}
