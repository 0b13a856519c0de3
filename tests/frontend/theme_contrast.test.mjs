// Every built-in theme must be complete and readable: it sets every custom
// property the style sheet declares, the default theme is the style sheet's
// own look, and text meets WCAG AA contrast on every surface the pages put
// that text on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";

const STATIC = new URL("../../webapp/static/", import.meta.url);
const THEMES = new URL("themes/", STATIC);
const DEFAULT_THEME = "copper-booth";

// The custom properties app.css declares on :root, with their values.
function rootTokens() {
  const css = readFileSync(new URL("css/app.css", STATIC), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
  const root = css.match(/:root\s*\{([^}]*)\}/)[1];
  return Object.fromEntries([...root.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

const themes = readdirSync(THEMES)
  .filter((name) => name.endsWith(".json"))
  .map((name) => ({ file: name, theme: JSON.parse(readFileSync(new URL(name, THEMES), "utf8")) }));

// WCAG 2 relative luminance of "#rgb" or "#rrggbb".
function luminance(hex) {
  const digits = hex.length === 4 ? [...hex.slice(1)].map((d) => d + d).join("") : hex.slice(1);
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = parseInt(digits.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const SURFACES = ["--bg", "--bg-raised", "--bg-sunken", "--bg-hover", "--bg-selected"];
const PANELS = ["--bg", "--bg-raised", "--bg-sunken"];
// [text token, background tokens, minimum ratio, where the pages do this]
const PAIRS = [
  ["--text", SURFACES, 4.5, "body text: pages, cards, header and inputs, buttons, picked rows"],
  ["--text-dim", SURFACES, 4.5, "secondary text at body size: artists, hints, button labels"],
  ["--text-faint", PANELS, 3, "faint text: footer, track numbers, placeholders, labels"],
  ["--copper-bright", PANELS, 4.5, "accent text: links, the brand, scores"],
  ["--ok", [...PANELS, "--ok-bg"], 4.5, "status text and its notice"],
  ["--warn", [...PANELS, "--warn-bg"], 4.5, "status text and its notice"],
  ["--danger", [...PANELS, "--danger-bg"], 4.5, "status text and its notice"],
  ["--info", [...PANELS, "--info-bg"], 4.5, "status text and its notice"],
  ["--text", ["--ok-bg", "--warn-bg", "--danger-bg", "--info-bg"], 4.5, "a notice's message"],
  ["--on-accent", ["--copper-bright", "--focus"], 4.5, "primary buttons, and their hover"],
];

test("there are the nineteen built-in themes, each a theme named after its file", () => {
  assert.equal(themes.length, 19);
  for (const { file, theme } of themes) {
    assert.equal(`${theme.id}.json`, file);
    for (const key of ["name", "description", "author"]) assert.equal(typeof theme[key], "string", `${file} ${key}`);
    assert.ok(theme.name && theme.description, file);
    assert.ok(Array.isArray(theme.tags) && theme.tags.every((tag) => typeof tag === "string"), file);
    assert.ok(theme.tags.includes("dark") !== theme.tags.includes("light"), `${file} is tagged dark or light`);
    const scheme = theme.tokens["--color-scheme"];
    assert.ok(theme.tags.includes(scheme), `${file}: --color-scheme ${scheme} matches its tags`);
  }
});

test("every built-in sets exactly the style sheet's custom properties", () => {
  const declared = Object.keys(rootTokens()).sort();
  for (const { file, theme } of themes) assert.deepEqual(Object.keys(theme.tokens).sort(), declared, file);
});

test("the default theme is the style sheet's own look", () => {
  const { theme } = themes.find(({ theme }) => theme.id === DEFAULT_THEME);
  assert.deepEqual(theme.tokens, rootTokens());
});

test("text in every built-in meets WCAG AA contrast on the surfaces it is shown on", () => {
  const failures = [];
  for (const { file, theme } of themes) {
    for (const [text, backgrounds, minimum, where] of PAIRS) {
      for (const background of backgrounds) {
        const [fg, bg] = [theme.tokens[text], theme.tokens[background]];
        assert.match(fg, /^#([0-9a-f]{3}|[0-9a-f]{6})$/i, `${file} ${text}`);
        assert.match(bg, /^#([0-9a-f]{3}|[0-9a-f]{6})$/i, `${file} ${background}`);
        const ratio = contrast(fg, bg);
        if (ratio < minimum)
          failures.push(`${file}: ${text} on ${background} is ${ratio.toFixed(2)}:1, needs ${minimum}:1 (${where})`);
      }
    }
  }
  assert.deepEqual(failures, []);
});

test("the contrast ratio is WCAG's", () => {
  assert.equal(contrast("#000", "#fff"), 21);
  assert.equal(contrast("#777777", "#777777"), 1);
  // The usual reference pair: #767676 on white is just above 4.5:1.
  assert.ok(Math.abs(contrast("#767676", "#ffffff") - 4.54) < 0.01);
});
