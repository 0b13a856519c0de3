// One file offered for a playlist track: what the DJ needs to judge it at a
// glance (title, artist, versions, score, BPM, key, length, Serato use, own
// tags) and the controls to keep it, play it and annotate it. Rows are built
// in bulk, so nothing here reads layout or adds listeners: the review list
// handles clicks for all rows through their data-act attributes.
import { h, formatDuration } from "../dom.js";

// Version flags in the order DJs scan them, with their labels.
const VARIANT_LABELS = [
  ["edit", "Edit"], ["intro", "Intro"], ["clean", "Clean"], ["dirty", "Dirty"], ["qh", "Quick hit"],
  ["short", "Short"], ["transition", "Transition"], ["remix", "Remix"],
];

export function candidateLabel(cand) {
  const title = cand.title || cand.filename || "Untitled";
  return cand.artist ? `${cand.artist} – ${title}` : title;
}

// The playlist track a row answers, as the DJ reads it.
export function wantedLabel(want) {
  const title = want.title || "Untitled";
  return want.artist ? `${want.artist} – ${title}` : title;
}

// Serato stores a track colour as 0xRRGGBB (sometimes with an alpha byte on
// top); its "no colour" is white or absent.
export function seratoColour(value) {
  const number = Number(value);
  if (value === null || value === undefined || value === "" || !Number.isFinite(number)) return "";
  const rgb = number & 0xffffff;
  if (rgb === 0xffffff || number === 0) return "";
  return `#${rgb.toString(16).padStart(6, "0")}`;
}

function stat(label, value, extra = {}) {
  return h("span", { class: ["stat", extra.class], title: extra.title },
           h("span", { class: "stat-label", text: label }),
           h("span", { class: "stat-value", text: value === "" || value === undefined || value === null ? "–" : value }));
}

function badges(cand, isGuess) {
  const list = [];
  if (cand.is_custom_match) list.push(h("span", { class: "badge ok", text: "Remembered pick" }));
  if (isGuess) {
    list.push(h("span", { class: "badge warn", text: `Guess · ${Number(cand.confidence_pct) || 0}% sure` }));
  }
  const variant = cand.variant || {};
  for (const [flag, label] of VARIANT_LABELS) {
    if (variant[flag]) list.push(h("span", { class: ["badge", flag === "edit" ? "accent" : ""], text: label }));
  }
  for (const tag of cand.user_tags || []) list.push(h("span", { class: "badge tag bidi", text: `#${tag}` }));
  if (cand.saved_for_later) list.push(h("span", { class: "badge saved", text: "★ Saved for later" }));
  return list;
}

// `number` is the key that picks this row (1–9), or 0 for none.
export function candidateRow(cand, { row, number, isGuess, picked, cursor, playing }) {
  const label = candidateLabel(cand);
  const crates = Array.isArray(cand.crate_names) ? cand.crate_names : [];
  const crateCount = Number(cand.crate_count) || crates.length;
  const colour = seratoColour(cand.color);
  return h("div", {
    class: ["cand", picked && "picked", isGuess && "guess", cursor && "cursor"],
    dataset: { row: String(row) },
  },
    h("label", { class: "cand-pick" },
      h("input", { type: "checkbox", checked: picked, "data-act": "pick",
                   "aria-label": `Put in the crate: ${label}` }),
      number ? h("kbd", { class: "cand-key", "aria-hidden": "true", text: String(number) }) : null),
    h("button", { type: "button", class: "icon small cand-play", "data-act": "play",
                  "aria-pressed": playing ? "true" : "false", "aria-label": `Play ${label}`,
                  text: playing ? "■" : "▶" }),
    h("div", { class: "cand-main" },
      h("div", { class: "cand-title clip bidi", text: cand.title || cand.filename || "Untitled" }),
      h("div", { class: "cand-sub clip" },
        h("span", { class: "bidi", text: cand.artist || "Unknown artist" }),
        h("span", { class: "faint", text: ` · ${cand.filename || ""}` })),
      h("div", { class: "cand-badges" }, badges(cand, isGuess))),
    h("div", { class: "cand-stats" },
      stat("Score", Number.isFinite(Number(cand.score)) ? Number(cand.score).toFixed(1) : "", { class: "score" }),
      stat("BPM", cand.bpm ? String(Math.round(Number(cand.bpm)) || cand.bpm) : ""),
      stat("Key", cand.key || ""),
      stat("Time", formatDuration(cand.duration)),
      stat("Plays", String(Number(cand.play_count) || 0)),
      h("span", { class: "stat crates", title: crates.length ? crates.join("\n") : "In no Serato crate" },
        h("span", { class: "stat-label" }, "Crates"),
        h("span", { class: "stat-value" },
          colour ? h("span", { class: "swatch", style: { backgroundColor: colour }, "aria-label": "Serato colour", role: "img" }) : null,
          String(crateCount)))),
    h("button", { type: "button", class: "icon small ghost cand-tools", "data-act": "tools", "aria-expanded": "false",
                  "aria-label": `Tags, save for later and remember: ${label}`, text: "⋯" }));
}
