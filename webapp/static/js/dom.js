// Building the page from data. Everything the DJ or an outside service wrote
// (titles, crate names, error texts) goes in as text nodes or attribute
// values, never as HTML, so a track called "<img onerror=...>" is just a title.

// h("button", {class: "primary", onclick: go, "aria-label": "Play"}, "Play")
// Props: `class`, `text`, `dataset` (object), `style` (object), event
// handlers as on<event> functions, boolean DOM properties (disabled, checked,
// hidden, ...), `value`; anything else becomes an attribute. Children may be
// nodes, strings, numbers, arrays, or null/false/undefined (skipped).
const PROPERTY_KEYS = new Set(["value", "checked", "disabled", "hidden", "selected", "indeterminate",
                                "open", "readOnly", "required", "multiple", "tabIndex"]);

export function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false && !PROPERTY_KEYS.has(key)) continue;
    if (key === "class") node.className = Array.isArray(value) ? value.filter(Boolean).join(" ") : value;
    else if (key === "text") node.textContent = String(value);
    else if (key === "dataset") Object.assign(node.dataset, value);
    else if (key === "style") Object.assign(node.style, value);
    else if (key.startsWith("on") && typeof value === "function") node.addEventListener(key.slice(2), value);
    else if (PROPERTY_KEYS.has(key)) node[key] = value;
    else node.setAttribute(key, value === true ? "" : String(value));
  }
  append(node, children);
  return node;
}

export function append(node, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Replaces every child of `node`.
export function fill(node, ...children) {
  node.replaceChildren();
  return append(node, children);
}

export const $ = (selector, root = document) => root.querySelector(selector);
export const $$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));

// "0:07", "3:07" or "1:02:33": a clock of whole seconds (a fraction is
// dropped), "0:00" for nothing or nonsense. For elapsed times.
export function formatClock(seconds) {
  const total = Math.max(0, Math.floor(Number(seconds) || 0));
  const hours = Math.floor(total / 3600), minutes = Math.floor((total % 3600) / 60), secs = total % 60;
  const mm = hours ? String(minutes).padStart(2, "0") : String(minutes);
  return `${hours ? hours + ":" : ""}${mm}:${String(secs).padStart(2, "0")}`;
}

// A track's length on the same clock, rounded; an empty string for a missing
// or nonsensical length.
export function formatDuration(seconds) {
  const total = Math.round(Number(seconds));
  if (!Number.isFinite(total) || total <= 0) return "";
  return formatClock(total);
}

// "1 h 12 min" for longer spans such as a playlist's total or a scan estimate.
export function formatSpan(seconds) {
  const total = Math.round(Number(seconds));
  if (!Number.isFinite(total) || total < 0) return "";
  if (total < 60) return `${total} s`;
  const minutes = Math.round(total / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

// A moment as a day of the computer's own calendar, "2026-12-15", and with
// `time` its hour and minute too, "2026-12-15 21:07".
export function formatLocalDate(date, { time = false } = {}) {
  const two = (n) => String(n).padStart(2, "0");
  const day = `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
  return time ? `${day} ${two(date.getHours())}:${two(date.getMinutes())}` : day;
}

export function formatBytes(bytes) {
  let value = Number(bytes);
  if (!Number.isFinite(value) || value < 0) return "";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) { value /= 1000; unit += 1; }
  return `${value >= 100 || unit === 0 ? Math.round(value) : value.toFixed(1)} ${units[unit]}`;
}

export function plural(count, one, many = `${one}s`) {
  return `${Number(count).toLocaleString("en")} ${count === 1 ? one : many}`;
}
