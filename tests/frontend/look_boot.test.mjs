// The early look script run against a stand-in root element and storage: what
// it applies from "velmora.look", that a damaged entry applies nothing and
// never throws, and how save merges, stores and undoes an earlier look.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const SOURCE = readFileSync(new URL("../../webapp/static/js/look_boot.js", import.meta.url), "utf8");

// Runs the script in a fresh window whose storage holds `stored` (a string,
// or a function standing in for a getItem that throws). Answers the window,
// the root's custom properties and attributes, and the storage.
function boot(stored) {
  const properties = new Map(), attributes = new Map(), storage = new Map();
  if (typeof stored === "string") storage.set("velmora.look", stored);
  const root = {
    style: {
      setProperty: (name, value) => properties.set(name, value),
      removeProperty: (name) => properties.delete(name),
    },
    setAttribute: (name, value) => attributes.set(name, value),
    removeAttribute: (name) => attributes.delete(name),
  };
  const localStorage = {
    getItem: typeof stored === "function" ? stored : (key) => (storage.has(key) ? storage.get(key) : null),
    setItem: (key, value) => storage.set(key, String(value)),
  };
  const window = { localStorage };
  vm.runInNewContext(SOURCE, { window, document: { documentElement: root } });
  return { look: window.velmoraLook, properties, attributes, storage };
}

const applied = ({ properties, attributes }) => ({
  properties: Object.fromEntries(properties), a11y: attributes.get("data-a11y") ?? null,
});
// The script's objects belong to its own context: compared as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));
const NOTHING = { properties: {}, a11y: null };

test("a stored look is applied to the root element", () => {
  const page = boot(JSON.stringify({
    theme: { id: "plum", tokens: { "--bg": "#2b1030", "--gap": 12, bg: "#fff", "--x": null } },
    text_scale: 125, a11y_mode: true,
  }));
  // Names without "--" and values that are not text or numbers are left out.
  assert.deepEqual(applied(page), { properties: { "--bg": "#2b1030", "--gap": "12", "--text-scale": "1.25" }, a11y: "on" });
});

test("a missing, damaged or unreadable entry applies nothing and never throws", () => {
  const cases = [
    [undefined, "nothing stored"],
    ["", "an empty entry"],
    ["{bg: 1", "not JSON"],
    ["[1, 2]", "a list"],
    ["null", "null"],
    [JSON.stringify({ theme: "nord" }), "a theme that is only a name"],
    [JSON.stringify({ theme: { id: "x", tokens: ["--bg"] } }), "tokens that are a list"],
    [JSON.stringify({ theme: { tokens: { "--bg": "#000" } } }), "a theme without an id"],
    [JSON.stringify({ theme: { id: "x", tokens: { bg: "#000" } } }), "no token named --"],
    [JSON.stringify({ text_scale: 250 }), "a scale above 200"],
    [JSON.stringify({ text_scale: 79 }), "a scale below 80"],
    [JSON.stringify({ text_scale: "150" }), "a scale as text"],
    [JSON.stringify({ text_scale: 112.5 }), "a scale that is not whole"],
    [JSON.stringify({ a11y_mode: "yes" }), "accessibility mode as text"],
    [() => { throw new Error("SecurityError"); }, "storage that refuses to be read"],
  ];
  for (const [stored, why] of cases) {
    let page;
    assert.doesNotThrow(() => { page = boot(stored); }, why);
    assert.deepEqual(applied(page), NOTHING, why);
    assert.deepEqual(plain(page.look.read()), {}, why);
  }
});

test("save merges into the stored look, drops keys given as null, and takes away what the last look set", () => {
  const page = boot(JSON.stringify({ theme: { id: "a", tokens: { "--bg": "#111", "--only-a": "1px" } }, text_scale: 150 }));
  page.look.save({ theme: { id: "b", tokens: { "--bg": "#222" } }, a11y_mode: true });
  assert.deepEqual(applied(page), { properties: { "--bg": "#222", "--text-scale": "1.5" }, a11y: "on" });
  assert.deepEqual(JSON.parse(page.storage.get("velmora.look")),
                   { theme: { id: "b", tokens: { "--bg": "#222" } }, text_scale: 150, a11y_mode: true });

  page.look.save({ theme: null, text_scale: 100, a11y_mode: false });
  assert.deepEqual(applied(page), NOTHING);
  assert.deepEqual(JSON.parse(page.storage.get("velmora.look")), { text_scale: 100, a11y_mode: false });

  // A damaged change is dropped; the rest of the look stays.
  page.look.save({ text_scale: 400, theme: { id: "c", tokens: { "--bg": "#333" } } });
  assert.deepEqual(plain(page.look.read()), { theme: { id: "c", tokens: { "--bg": "#333" } }, a11y_mode: false });
});
