// The review: every playlist track with the files offered for it, the
// automatic picks preselected and best guesses shown apart. Holds the DJ's
// picks and answers them as write selections.
import { h, fill, plural, formatDuration } from "../dom.js";
import { candidateRow, candidateLabel, wantedLabel, statsHeader } from "./candidate.js";
import { togglePlay, stop, playingPath, onPlayerChange } from "./player.js";
import { toolsPanel } from "./tools.js";

const NOTE_LABELS = {
  "exact filename": ["Exact file name", "ok"],
  "remembered pick": ["Remembered pick", "ok"],
  "edit + original": ["Edit + original", "accent"],
  "single match": ["Matched", ""],
  "no match": ["No match", "danger"],
};

// A playlist track as the review holds it: `rows` are the candidates followed
// by the best guesses; `picks` the row numbers going into the crate.
function trackFromResult(result, index) {
  const candidates = Array.isArray(result.candidates) ? result.candidates : [];
  const guesses = Array.isArray(result.best_guess) ? result.best_guess : [];
  const rows = candidates.concat(guesses);
  const picks = new Set();
  candidates.forEach((cand, row) => { if (cand.auto_picked) picks.add(row); });
  const first = picks.size ? Math.min(...picks) : 0;
  return { index, want: result.spotify || {}, note: result.note || "", rows, guessFrom: candidates.length,
           picks, cursor: first };
}

// Builds the review for one /api/match answer inside `slot`. `onPicksChange`
// runs after every change of the picks (the write panel's summary listens).
export function createReview(slot, answer, { onPicksChange = () => {} } = {}) {
  performance.mark("review-start");
  const tracks = (answer.results || []).map(trackFromResult);
  const cards = [];
  let current = 0;
  let openTools = null;   // {t, row, node}

  const summary = h("p", { class: "review-summary", "aria-live": "polite" });
  const list = h("ol", { class: "review-list", "aria-label": "Playlist tracks and the files found for them" });

  function trackCard(track) {
    const fragmentRows = track.rows.length ? [statsHeader()] : [];
    const playing = playingPath();
    track.rows.forEach((cand, row) => {
      if (row === track.guessFrom) {
        fragmentRows.push(h("p", { class: "guess-head" },
          h("strong", { text: "Best guesses" }),
          " — no file passed the match bar. Listen before you pick one."));
      }
      fragmentRows.push(candidateRow(cand, {
        row, number: row < 9 ? row + 1 : 0, isGuess: row >= track.guessFrom, picked: track.picks.has(row),
        cursor: row === track.cursor, playing: playing !== "" && cand.path === playing,
      }));
    });
    const [noteText, noteKind] = NOTE_LABELS[track.note] || [track.note, ""];
    const want = track.want;
    const card = h("li", { class: ["track", stateClass(track)], dataset: { t: String(track.index) },
                           tabindex: track.index === current ? "0" : "-1",
                           "aria-label": `Track ${track.index + 1}: ${wantedLabel(want)}` },
      h("div", { class: "track-head" },
        h("span", { class: "track-num", text: String(track.index + 1) }),
        h("div", { class: "track-want" },
          h("span", { class: "track-title clip bidi", text: want.title || "Untitled" }),
          h("span", { class: "track-artist clip bidi", text: want.artist || "" })),
        want.duration_ms ? h("span", { class: "track-len faint", text: formatDuration(want.duration_ms / 1000) }) : null,
        noteText ? h("span", { class: ["badge", noteKind], text: noteText }) : null,
        h("span", { class: "track-state", text: stateText(track) })),
      track.rows.length
        ? h("div", { class: "cands", role: "group", "aria-label": `Files for ${wantedLabel(want)}` }, fragmentRows)
        : h("p", { class: "track-empty", text: "No file in your library looks like this song. It stays out of the crate." }));
    return card;
  }

  function stateClass(track) {
    return `is-${standing(track)}`;
  }

  function stateText(track) {
    if (track.picks.size === 1) return "1 file in crate";
    if (track.picks.size > 1) return `${track.picks.size} files in crate`;
    return "Not in crate";
  }

  // Each track counts once: picked; else offered only best guesses; else
  // offered nothing; else (files offered, none kept) left out by the DJ.
  function standing(track) {
    if (track.picks.size) return "picked";
    if (track.guessFrom === 0) return track.rows.length ? "guess" : "missing";
    return "skipped";
  }

  function counts() {
    const c = { total: tracks.length, picked: 0, files: 0, guess: 0, missing: 0, skipped: 0 };
    for (const track of tracks) {
      c[standing(track)] += 1;
      c.files += track.picks.size;
    }
    return c;
  }

  function renderSummary() {
    const c = counts();
    fill(summary,
         h("span", { class: "sum sum-total", text: plural(c.total, "track") }),
         h("span", { class: "sum sum-picked", text: `${c.picked} matched` }),
         c.guess ? h("span", { class: "sum sum-guess", text: `${c.guess} with best guesses only` }) : null,
         h("span", { class: "sum sum-missing", text: `${c.missing} missing` }),
         c.skipped ? h("span", { class: "sum sum-skipped", text: `${c.skipped} left out by you` }) : null,
         h("span", { class: "spacer" }),
         filterBox);
  }

  // Brings one card's picks, cursor and play state up to date in place, so
  // focus (on a checkbox, say) survives.
  function syncCard(t) {
    const track = tracks[t], card = cards[t];
    const playing = playingPath();
    for (const node of card.querySelectorAll(".cand")) {
      const row = Number(node.dataset.row);
      const picked = track.picks.has(row);
      node.classList.toggle("picked", picked);
      node.classList.toggle("cursor", row === track.cursor);
      node.querySelector('input[data-act="pick"]').checked = picked;
      const play = node.querySelector(".cand-play");
      const on = playing !== "" && track.rows[row].path === playing;
      play.setAttribute("aria-pressed", on ? "true" : "false");
      play.textContent = on ? "■" : "▶";
    }
    card.classList.remove("is-picked", "is-guess", "is-missing", "is-skipped");
    card.classList.add(stateClass(track));
    const state = card.querySelector(".track-state");
    if (state) state.textContent = stateText(track);
  }

  function changed(t) {
    syncCard(t);
    renderSummary();
    onPicksChange(counts());
  }

  // only: the row becomes the track's one pick; otherwise it is added or
  // removed beside the others (keeping an edit and an original, say).
  function pick(t, row, { only = false } = {}) {
    const track = tracks[t];
    if (row < 0 || row >= track.rows.length) return;
    if (only) {
      track.picks.clear();
      track.picks.add(row);
    } else if (track.picks.has(row)) track.picks.delete(row);
    else track.picks.add(row);
    track.cursor = row;
    changed(t);
  }

  function clearPicks(t) {
    tracks[t].picks.clear();
    changed(t);
  }

  // "Only tracks without a pick" hides the tracks picked when it was turned
  // on; a track picked afterwards stays in sight until the next toggle.
  const filterInput = h("input", { type: "checkbox", id: "only-open" });
  const filterBox = h("label", { class: "check filter", for: "only-open" }, filterInput, "Only tracks without a pick");
  filterInput.addEventListener("change", () => {
    for (const track of tracks) cards[track.index].hidden = filterInput.checked && track.picks.size > 0;
    if (cards[current] && cards[current].hidden) step(1, { wrap: true });
  });

  // Moves to the next shown track in `delta`'s direction; with `open`, to the
  // next one without a pick.
  function step(delta, { open = false, wrap = false } = {}) {
    const n = tracks.length;
    for (let k = 1; k <= n; k += 1) {
      let t = current + delta * k;
      if (wrap) t = (t % n + n) % n; else if (t < 0 || t >= n) return;
      if (cards[t].hidden || open && tracks[t].picks.size) continue;
      setCurrent(t);
      return;
    }
  }

  function setCurrent(t, { focus = true } = {}) {
    if (!tracks.length) return;
    t = Math.max(0, Math.min(tracks.length - 1, t));
    if (cards[current]) { cards[current].tabIndex = -1; cards[current].classList.remove("current"); }
    current = t;
    cards[t].tabIndex = 0;
    cards[t].classList.add("current");
    if (focus) {
      cards[t].focus({ preventScroll: true });
      cards[t].scrollIntoView({ block: "nearest" });
    }
  }

  function moveCursor(delta) {
    const track = tracks[current];
    if (!track || !track.rows.length) return;
    track.cursor = Math.max(0, Math.min(track.rows.length - 1, track.cursor + delta));
    syncCard(current);
    const node = cards[current].querySelector(`.cand[data-row="${track.cursor}"]`);
    if (node) node.scrollIntoView({ block: "nearest" });
  }

  function play(t, row) {
    const track = tracks[t];
    const cand = track.rows[row];
    if (!cand || !cand.path) return;
    track.cursor = row;
    togglePlay(cand.path, candidateLabel(cand));
  }

  // Plays the current track's cursor row, or stops what plays.
  function playCurrent() {
    const track = tracks[current];
    if (playingPath()) { stop(); return; }
    if (track && track.rows.length) play(current, track.cursor);
  }

  // Every row showing the file of `path` follows a change of its annotations.
  function refreshFile(path) {
    for (const track of tracks) {
      track.rows.forEach((cand, row) => {
        if (cand.path !== path) return;
        const node = cards[track.index].querySelector(`.cand[data-row="${row}"]`);
        if (!node) return;
        const fresh = candidateRow(cand, {
          row, number: row < 9 ? row + 1 : 0, isGuess: row >= track.guessFrom, picked: track.picks.has(row),
          cursor: row === track.cursor, playing: playingPath() === cand.path,
        });
        const expanded = node.querySelector(".cand-tools").getAttribute("aria-expanded");
        fresh.querySelector(".cand-tools").setAttribute("aria-expanded", expanded);
        node.replaceWith(fresh);
      });
    }
  }

  function toggleTools(t, row) {
    const wasOpen = openTools && openTools.t === t && openTools.row === row;
    closeTools();
    if (wasOpen) return;
    const track = tracks[t];
    const rowNode = cards[t].querySelector(`.cand[data-row="${row}"]`);
    const node = toolsPanel({
      want: track.want, cand: track.rows[row],
      onChange: (cand) => refreshFile(cand.path),
      onClose: () => { closeTools(); const back = cards[t].querySelector(`.cand[data-row="${row}"] .cand-tools`); if (back) back.focus(); },
    });
    rowNode.after(node);
    rowNode.querySelector(".cand-tools").setAttribute("aria-expanded", "true");
    openTools = { t, row, node };
    // Typing a tag is the most frequent use; Tab reaches the buttons.
    const first = node.querySelector('input[type="text"]');
    if (first) first.focus();
  }

  function closeTools() {
    if (!openTools) return;
    const { t, row, node } = openTools;
    node.remove();
    const rowNode = cards[t].querySelector(`.cand[data-row="${row}"] .cand-tools`);
    if (rowNode) rowNode.setAttribute("aria-expanded", "false");
    openTools = null;
  }

  function toolsForCurrent() {
    const track = tracks[current];
    if (track && track.rows.length) toggleTools(current, track.cursor);
  }

  // One listener for every row of every card.
  list.addEventListener("click", (event) => {
    const actor = event.target.closest("[data-act]");
    const card = event.target.closest(".track");
    if (!card) return;
    const t = Number(card.dataset.t);
    if (t !== current) setCurrent(t, { focus: false });
    if (!actor) return;
    const rowNode = actor.closest(".cand");
    const row = rowNode ? Number(rowNode.dataset.row) : -1;
    const act = actor.dataset.act;
    if (act === "pick") {
      // The checkbox has already flipped; the picks follow it.
      const track = tracks[t];
      if (actor.checked) track.picks.add(row); else track.picks.delete(row);
      track.cursor = row;
      changed(t);
    } else if (act === "play") play(t, row);
    else if (act === "tools") toggleTools(t, row);
  });
  list.addEventListener("focusin", (event) => {
    const card = event.target.closest(".track");
    if (card && Number(card.dataset.t) !== current) setCurrent(Number(card.dataset.t), { focus: false });
  });

  // Which cards show a file, so a change of what plays touches only those.
  const cardsByPath = new Map();
  for (const track of tracks) {
    for (const cand of track.rows) {
      if (!cardsByPath.has(cand.path)) cardsByPath.set(cand.path, new Set());
      cardsByPath.get(cand.path).add(track.index);
    }
  }
  let shownPlaying = "";
  const unsubscribe = onPlayerChange(() => {
    const now = playingPath();
    const touched = new Set([...(cardsByPath.get(shownPlaying) || []), ...(cardsByPath.get(now) || [])]);
    shownPlaying = now;
    for (const t of touched) syncCard(t);
  });

  const fragment = document.createDocumentFragment();
  for (const track of tracks) {
    const card = trackCard(track);
    cards.push(card);
    fragment.append(card);
  }
  list.append(fragment);
  renderSummary();
  fill(slot, summary, list);
  if (cards.length) { cards[0].classList.add("current"); }
  performance.mark("review-built");
  performance.measure("review-render", "review-start", "review-built");
  // The first frame after the build includes style and layout of what shows.
  requestAnimationFrame(() => setTimeout(() => {
    performance.mark("review-painted");
    performance.measure("review-first-frame", "review-start", "review-painted");
  }, 0));

  return {
    tracks, counts, pick, clearPicks, setCurrent, step, moveCursor, playCurrent, toolsForCurrent, closeTools,
    get current() { return current; },
    get list() { return list; },
    hasTools: () => openTools !== null,
    destroy() { unsubscribe(); closeTools(); },
    // "Artist – Title" of every track that has no pick, in playlist order.
    leftOut() {
      return tracks.filter((track) => !track.picks.size).map((track) => wantedLabel(track.want));
    },
    // The picks as /api/write selections, in playlist order; a track with two
    // kept versions gives two selections.
    selections() {
      const out = [];
      for (const track of tracks) {
        for (const row of [...track.picks].sort((a, b) => a - b)) {
          const cand = track.rows[row];
          out.push({ path: cand.path, artist: cand.artist || "", title: cand.title || "", duration: Number(cand.duration) || 0,
                     variant: cand.variant || {}, spotify_artist: track.want.artist || "", spotify_title: track.want.title || "" });
        }
      }
      return out;
    },
  };
}
