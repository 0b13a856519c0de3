// How fast the sets workspace draws a 300-track set. Serves a small generated
// library, stores one set of 300 tracks (keys, tempos and lengths of a real
// set), opens it and reads the page's own performance measures:
//   set-render       set in hand → every row built and in the page
//   set-first-frame  set in hand → first frame drawn after that
//   set-open         set asked of the server → that first frame
// Run from the source tree: node bench/sets_render.mjs
import { tempDir, buildDrive, startServer, launchBrowser, newPage, stopAll } from "../tests/browser/harness.mjs";

const RUNS = Number(process.env.VELMORA_BENCH_RUNS || 7);
const TRACKS = 300;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

function bigSet() {
  const results = Array.from({ length: TRACKS }, (_, i) => ({
    spotify: { artist: `Artist ${i}`, title: `Song ${i}` },
    note: "added from library",
    candidates: [{ path: `/music/set/track-${i}.mp3`, filename: `track-${i}.mp3`, artist: `Artist ${i}`,
                   title: `Song number ${i} (Extended Mix)`, duration: 180 + (i % 120), bpm: 90 + (i * 7) % 40,
                   key: `${1 + (i * 5) % 12}${i % 3 ? "A" : "B"}`, variant: {}, score: 100, auto_picked: true }],
  }));
  return { name: "Saturday wedding", source: "library", results,
           selections: results.map((row, i) => ({ idx: i, paths: [row.candidates[0].path] })) };
}

try {
  const home = tempDir("bench-home");
  buildDrive(tempDir("bench-drive"), { tracks: 20, seed: 7, home, scan: true });
  const server = await startServer(home);
  const saved = await (await fetch(`${server.url}/api/saved-lists`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(bigSet()),
  })).json();
  const browser = await launchBrowser();
  const page = await newPage(browser, { width: 1280, height: 800 });
  const builds = [], frames = [], opens = [];
  for (let run = 0; run < RUNS; run += 1) {
    await page.goto("about:blank");
    await page.goto(`${server.url}/sets#${saved.id}`, { waitUntil: "load" });
    await page.waitForFunction(() => performance.getEntriesByName("set-first-frame").length > 0);
    const measured = await page.evaluate(() => ({
      build: performance.getEntriesByName("set-render")[0].duration,
      frame: performance.getEntriesByName("set-first-frame")[0].duration,
      open: performance.getEntriesByName("set-open")[0].duration,
      rows: document.querySelectorAll(".set-track").length,
    }));
    if (measured.rows !== TRACKS) throw new Error(`rendered ${measured.rows} rows`);
    builds.push(measured.build);
    frames.push(measured.frame);
    opens.push(measured.open);
  }
  console.log(`set view ${TRACKS} tracks, build:       ${stats(builds)}`);
  console.log(`set view ${TRACKS} tracks, first frame: ${stats(frames)}`);
  console.log(`set view ${TRACKS} tracks, with the GET: ${stats(opens)}`);
  console.log(`(${RUNS} runs each)`);
} finally {
  stopAll();
}
