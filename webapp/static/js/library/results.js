// The result table: one dense row per track brief. Only the first PAGE rows
// are built; "Show more" builds the next page, so a 500-track answer costs no
// more to draw than a short one. Rows are reached by keyboard from the search
// box (↓) and moved through with ↑/↓; Space selects, P plays. Serato's colour
// marks the row's edge; hovering the crate count lists the crates.
import { h, fill, formatDuration, plural } from "../dom.js";
import { versionBadges, colorHex } from "./query.js";

export const PAGE = 60;

const COLUMNS = [
  ["sel", ""], ["cover", ""], ["play", ""], ["artist", "Artist"], ["title", "Title"], ["bpm", "BPM"],
  ["key", "Key"], ["energy", "Energy"], ["length", "Length"], ["plays", "Plays"], ["crates", "Crates"],
];

const coverUrl = (path) => `/api/cover?${new URLSearchParams({ path })}`;

// A play count that fits its narrow column: 9999, then 12k, then 1.2M.
export function shortCount(n) {
  const count = Number(n);
  if (!Number.isFinite(count) || count <= 0) return "";
  if (count < 10000) return String(Math.round(count));
  if (count < 999500) return `${Math.round(count / 1000)}k`;
  return `${(count / 1e6).toFixed(1)}M`;
}

export function trackLabel(track) {
  const title = track.title || track.filename || "";
  return track.artist ? `${track.artist} — ${title}` : title;
}

// onPlay(track), onSelect(track, selected), isSelected(path), isPlaying(path);
// onMore(drawn) when every row of the answer is drawn and the server may hold
// more: the page asks again for more tracks and shows them with keep = drawn.
export function createResults({ onPlay, onSelect, isSelected, isPlaying, onMore }) {
  const body = h("tbody");
  const more = h("button", { type: "button", class: "small", hidden: true, text: "Show more" });
  const summary = h("p", { class: "results-summary muted", role: "status" });
  const table = h("table", { class: "results", "aria-label": "Library tracks" },
    h("thead", {}, h("tr", {}, COLUMNS.map(([key, label]) =>
      h("th", { scope: "col", class: `col-${key}` }, key === "sel" ? h("span", { class: "visually-hidden", text: "Selected" })
        : key === "cover" ? h("span", { class: "visually-hidden", text: "Cover" })
          : key === "play" ? h("span", { class: "visually-hidden", text: "Play" }) : label)))),
    body);
  const root = h("div", { class: "results-wrap" }, summary, h("div", { class: "results-scroll" }, table), h("div", { class: "row" }, more));
  let tracks = [];
  let drawn = 0;
  let serverHasMore = false;

  function row(track, index) {
    if (track.missing) return missingRow(track, index);
    const selected = isSelected(track.path);
    const check = h("input", { type: "checkbox", checked: selected, tabIndex: -1,
                               "aria-label": `Select ${trackLabel(track)}`,
                               onchange: (e) => onSelect(track, e.target.checked) });
    const hex = colorHex(track.color);
    const crates = Array.isArray(track.crate_names) ? track.crate_names : [];
    const badges = versionBadges(track.variant);
    const playing = isPlaying(track.path);
    // Serato's colour is a stripe down the row's first cell.
    return h("tr", { class: ["track-row", selected ? "selected" : ""], tabIndex: -1, dataset: { i: String(index) } },
      h("td", { class: "col-sel", title: hex ? `Colour ${hex}` : null, dataset: hex ? { color: hex } : null,
                style: hex ? { boxShadow: `inset 4px 0 0 ${hex}` } : null }, check),
      h("td", { class: "col-cover" }, track.cover_path
        ? h("img", { src: coverUrl(track.cover_path), alt: "", loading: "lazy", width: 32, height: 32,
                     onerror: (e) => { e.target.replaceWith(h("span", { class: "cover-none" })); } })
        : h("span", { class: "cover-none" })),
      h("td", { class: "col-play" }, h("button", { type: "button", class: ["small", "ghost", "play"], tabIndex: -1,
        "aria-label": `${playing ? "Stop" : "Play"} ${trackLabel(track)}`, text: playing ? "■" : "▶",
        onclick: () => onPlay(track) })),
      h("td", { class: "col-artist clip bidi", title: track.artist || "", text: track.artist || "" }),
      h("td", { class: "col-title" }, h("span", { class: "title-line" },
        h("span", { class: "clip bidi", title: track.title || track.filename, text: track.title || track.filename }),
        badges.map((label) => h("span", { class: "badge", text: label })))),
      h("td", { class: "col-bpm num", text: track.bpm ? String(Math.round(Number(track.bpm)) || track.bpm) : "" }),
      h("td", { class: "col-key", text: track.key || "" }),
      h("td", { class: "col-energy num", text: track.energy ?? "" }),
      h("td", { class: "col-length num", text: formatDuration(track.duration) }),
      h("td", { class: "col-plays num", title: track.play_count ? String(track.play_count) : null, text: shortCount(track.play_count) }),
      h("td", { class: "col-crates num", title: crates.join("\n"), text: crates.length ? String(crates.length) : "" }));
  }

  // A crate's track that the library lacks: its name, marked, and nothing to
  // play or select.
  function missingRow(track, index) {
    return h("tr", { class: "track-row missing", tabIndex: -1, dataset: { i: String(index) } },
      h("td", { class: "col-sel" }), h("td", { class: "col-cover" }), h("td", { class: "col-play" }),
      h("td", { class: "col-artist" }),
      h("td", { class: "col-title" }, h("span", { class: "title-line" },
        h("span", { class: "clip bidi", title: track.portable_id || "", text: track.title || track.filename || "" }),
        h("span", { class: "badge danger", text: "missing" }))),
      h("td", { colspan: COLUMNS.length - 5, class: "faint clip bidi", text: track.portable_id || "" }));
  }

  function drawMore(upTo = drawn + PAGE) {
    const end = Math.min(tracks.length, upTo);
    const rows = [];
    for (let i = drawn; i < end; i += 1) rows.push(row(tracks[i], i));
    body.append(...rows);
    drawn = end;
    more.hidden = drawn >= tracks.length && !serverHasMore;
    more.textContent = drawn < tracks.length ? `Show ${Math.min(PAGE, tracks.length - drawn)} more` : "Show more";
  }
  more.onclick = () => {
    const next = drawn;
    if (drawn < tracks.length) { drawMore(); focusRow(next); } else onMore(drawn);
  };

  // answer: the search endpoint's answer; `limit`: the most it could hold.
  // `note` replaces the counts line; `keep`: rows to draw at least (an
  // answer asked for with "Show more" keeps the rows already shown).
  function show(answer, { note = "", limit = Infinity, keep = 0 } = {}) {
    tracks = Array.isArray(answer.tracks) ? answer.tracks : [];
    serverHasMore = tracks.length >= limit
      && (answer.filtered_total === undefined || answer.filtered_total > tracks.length);
    const focused = focusedIndex();
    drawn = 0;
    body.replaceChildren();
    drawMore(keep + PAGE);
    if (keep && focused < 0 && tracks.length > keep) focusRow(keep);
    const total = answer.filtered_total ?? answer.matched ?? tracks.length;
    const of = total > tracks.length ? ` of ${Number(total).toLocaleString("en")}` : "";
    fill(summary, note || (tracks.length
      ? `${plural(tracks.length, "track")}${of}${of && !serverHasMore ? " — narrow the search to see the rest" : ""}`
      : "No track matches. Loosen a filter or try other words."));
  }

  function rowOf(index) { return body.querySelector(`tr[data-i="${index}"]`); }

  function focusRow(index) {
    if (!tracks.length) return;
    const target = Math.max(0, Math.min(tracks.length - 1, index));
    while (target >= drawn) drawMore();
    const node = rowOf(target);
    if (node) { node.focus(); node.scrollIntoView({ block: "nearest" }); }
  }

  function focusedIndex() {
    const node = document.activeElement && document.activeElement.closest ? document.activeElement.closest("tr.track-row") : null;
    return node && body.contains(node) ? Number(node.dataset.i) : -1;
  }

  // Redraws one track's row (selection or play state changed).
  function refresh(path) {
    for (let i = 0; i < drawn; i += 1) {
      if (tracks[i].path !== path) continue;
      const old = rowOf(i);
      const hadFocus = old && old.contains(document.activeElement);
      const fresh = row(tracks[i], i);
      old.replaceWith(fresh);
      if (hadFocus) fresh.focus();
    }
  }

  body.addEventListener("keydown", (e) => {
    const index = focusedIndex();
    if (index < 0 || e.altKey || e.ctrlKey || e.metaKey) return;
    const track = tracks[index];
    if (track.missing && (e.key === " " || e.key === "x" || e.key === "p" || e.key === "Enter")) return;
    if (e.key === "ArrowDown" || e.key === "j") { e.preventDefault(); focusRow(index + 1); }
    else if (e.key === "ArrowUp" || e.key === "k") { e.preventDefault(); if (index === 0) root.dispatchEvent(new CustomEvent("leave-top")); else focusRow(index - 1); }
    else if (e.key === " " || e.key === "x") { e.preventDefault(); onSelect(track, !isSelected(track.path)); }
    else if (e.key === "p" || e.key === "Enter") { e.preventDefault(); onPlay(track); }
  });

  return { root, show, focusRow, refresh, tracks: () => tracks, drawnCount: () => drawn };
}
