// Themes in a real browser: a theme's tokens set on the root element re-colour
// the main page, built-in themes come from the theme endpoint and imported
// ones from the static themes path. Screenshots of a reviewed list in a dark,
// a light and a wedding theme.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { newPage, pasteAndMatch, scannedLibrary, screenshot, songLines, stopAll } from "./harness.mjs";

let server, browser, page, drive;

before(async () => {
  ({ drive, server, browser } = await scannedLibrary({ tracks: 40, seed: 5 }));
  page = await newPage(browser);
  await page.goto(`${server.url}/`);
  await page.waitForSelector("#paste-input");
  const lines = songLines(drive, { count: 6, plain: true });
  await pasteAndMatch(page, [...lines, "Nobody We Know - A Song Nobody Has"].join("\n"));
});
after(stopAll);

// Sets every token of the theme at `url` on the root element, as the page's
// theme picker does; answers the body's colours afterwards.
async function applyTheme(url) {
  return page.evaluate(async (themeUrl) => {
    const theme = await (await fetch(themeUrl)).json();
    for (const [name, value] of Object.entries(theme.tokens)) document.documentElement.style.setProperty(name, value);
    const probe = document.createElement("div");
    const colour = (token) => {
      probe.style.color = theme.tokens[token];
      document.body.append(probe);
      const rgb = getComputedStyle(probe).color;
      probe.remove();
      return rgb;
    };
    const body = getComputedStyle(document.body);
    return { background: body.backgroundColor, text: body.color, want: { background: colour("--bg"), text: colour("--text") } };
  }, url);
}

test("built-in themes re-colour the main page", async () => {
  for (const id of ["dark-booth", "daylight", "wedding-glow"]) {
    const colours = await applyTheme(`/api/themes/${id}`);
    assert.deepEqual({ background: colours.background, text: colours.text }, colours.want, id);
    await screenshot(page, `theme-${id}`);
  }
  assert.deepEqual(page.problems, []);
});

test("an imported theme loads from the static themes path", async () => {
  const imported = await fetch(`${server.url}/api/themes/import`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ id: "plum", name: "Plum", tokens: { "--bg": "#2b1030", "--text": "#fbeaff", "--x": "url(/x)" } }),
  });
  assert.equal(imported.status, 200);
  const colours = await applyTheme("/static/themes/plum.json");
  assert.deepEqual({ background: colours.background, text: colours.text }, { background: "rgb(43, 16, 48)", text: "rgb(251, 234, 255)" });
  assert.deepEqual(page.problems, []);
});
