// How quickly a DJ gets from the main page to a changed setting. Serves a
// small generated library and, for one setting in each section, plays what
// the DJ does: Settings in the header, the section in the index, the change,
// Enter or a click to save, until the page says it is saved. Prints the
// number of clicks and key presses (typing one value counts as one) and the
// time the page and server take for them, without the DJ's own reading time:
//   settings-ready   Settings clicked → every section drawn
//   <setting>        the whole road, from the main page to "Saved"
// Run from the source tree: node bench/settings_change.mjs
import { tempDir, buildDrive, startServer, launchBrowser, newPage, stopAll } from "../tests/browser/harness.mjs";

const RUNS = Number(process.env.VELMORA_BENCH_RUNS || 7);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms`;
}

// Each road: the index entry, then the steps after it. Every step is one
// click or key press (a `fill` is the DJ typing one value).
const ROADS = [
  ["beam width", "Defaults", [(p, run) => p.fill("#beam-width", String(1 + (run % 8))), (p) => p.press("#beam-width", "Enter")], "#defaults"],
  ["crate prefix", "Defaults", [(p, run) => p.fill("#crate-prefix", `VL${run} `), (p) => p.press("#crate-prefix", "Enter")], "#defaults"],
  ["error reports", "Library", [(p) => p.click("#switch-error-reporting")], "#library .switches"],
  ["Serato folder", "DJ software", [(p, run, drive) => p.fill("#serato-path", drive.root), (p) => p.click("#save-serato")], "#dj-software"],
];

try {
  const home = tempDir("bench-home");
  const drive = buildDrive(tempDir("bench-drive"), { tracks: 40, seed: 7, home, scan: true });
  const server = await startServer(home);
  const browser = await launchBrowser();
  const page = await newPage(browser, { width: 1280, height: 800 });
  const ready = [];
  const roads = new Map(ROADS.map(([name]) => [name, []]));
  for (let run = 0; run < RUNS; run += 1) {
    for (const [name, section, steps, saved] of ROADS) {
      await page.goto(`${server.url}/`, { waitUntil: "load" });
      const start = Date.now();
      await page.click("header nav >> text=Settings");
      await page.waitForSelector("#save-defaults");
      await page.waitForSelector("#spotify-summary");
      ready.push(Date.now() - start);
      await page.click(`.settings-index >> text=${section}`);
      for (const step of steps) await step(page, run, drive);
      await page.locator(`${saved} .saved-mark`).first().waitFor();
      roads.get(name).push(Date.now() - start);
    }
  }
  console.log(`settings-ready (Settings clicked → sections drawn): ${stats(ready)}`);
  for (const [name, section, steps] of ROADS) {
    console.log(`${name}: ${2 + steps.length} clicks/keys (Settings, ${section}, then ${steps.length} to change and save), ${stats(roads.get(name))}`);
  }
  console.log(`(${RUNS} runs each)`);
} finally {
  stopAll();
}
