// A set's tracks in play order: one row per chosen file, moved by drag and
// drop or Alt+↑/↓, locked in place with L (or its lock button) and removed
// with Delete. The table only draws and reports; the set view stores.
import { h, fill, formatDuration } from "../dom.js";
import { transitions } from "./set_tracks.js";

// tracks: the chosen files in selection order; order: play order (indices
// into tracks); locks: locked play positions. Handlers get play positions:
// onMove(from, to), onLock(position), onRemove(position).
export function createTrackTable({ onMove, onLock, onRemove }) {
  const list = h("ol", { class: "set-tracks", "aria-label": "Tracks in play order" });
  let dragFrom = -1;
  let count = 0;
  // One row is in the tab order (the last one focused); arrows move between rows.
  let active = 0;

  function row(track, position, locked, into) {
    const name = `${track.artist || track.spotify_artist || ""} – ${track.title || track.spotify_title || ""}`;
    const lock = h("button", {
      type: "button", class: ["small", "ghost", "lock"], "aria-pressed": locked ? "true" : "false",
      title: locked ? "Locked: ordering keeps this track here (L)" : "Lock this position (L)",
      "aria-label": `${locked ? "Unlock" : "Lock"} position ${position + 1}`, text: locked ? "locked" : "lock",
      onclick: () => onLock(position),
    });
    const remove = h("button", {
      type: "button", class: ["small", "ghost", "remove"], "aria-label": `Remove ${name} from the set`,
      title: "Remove from the set (Delete)", text: "✕", onclick: () => onRemove(position),
    });
    const bpm = Number(track.bpm);
    return h("li", {
      class: ["set-track", locked && "is-locked", into && into.rough && "is-rough"],
      tabIndex: position === active ? 0 : -1, draggable: "true", dataset: { position: String(position), path: track.path || "" },
      "aria-label": `${position + 1}. ${name}${locked ? ", locked" : ""}`,
    },
      h("span", { class: "pos", text: String(position + 1) }),
      lock,
      h("span", { class: "who clip bidi" },
        h("span", { class: "artist", text: track.artist || track.spotify_artist || "" }),
        h("span", { class: "title", text: track.title || track.spotify_title || "" })),
      into && into.rough
        ? h("span", { class: "badge danger rough", title: roughWhy(into), text: "rough" })
        : h("span", { class: "rough-slot" }),
      h("span", { class: "bpm", text: Number.isFinite(bpm) && bpm > 0 ? String(Math.round(bpm * 10) / 10) : "" }),
      h("span", { class: "key", text: typeof track.key === "string" ? track.key : "" }),
      h("span", { class: "len", text: formatDuration(track.duration) }),
      remove);
  }

  function roughWhy(into) {
    const parts = [into.key !== null && into.key >= 3 ? `keys ${into.key} steps apart` : "",
                   into.jump !== null && into.jump >= 10 ? `tempo jumps ${Math.round(into.jump)} BPM` : ""];
    return `Rough move from the track before: ${parts.filter(Boolean).join(", ")}`;
  }

  function draw(tracks, order, locks) {
    const inOrder = order.map((i) => tracks[i]);
    const moves = transitions(inOrder);
    count = inOrder.length;
    active = Math.min(active, Math.max(0, count - 1));
    const lockSet = new Set(locks);
    fill(list, inOrder.map((track, p) => row(track, p, lockSet.has(p), p ? moves[p - 1] : null)));
  }

  function focusRow(position) {
    const target = list.children[Math.max(0, Math.min(position, list.children.length - 1))];
    if (target) target.focus();
  }

  list.addEventListener("focusin", (event) => {
    const item = event.target.closest(".set-track");
    if (!item) return;
    for (const other of list.querySelectorAll(".set-track[tabindex='0']")) if (other !== item) other.tabIndex = -1;
    item.tabIndex = 0;
    active = Number(item.dataset.position);
  });

  const positionOf = (node) => {
    const item = node && node.closest ? node.closest(".set-track") : null;
    return item ? Number(item.dataset.position) : -1;
  };

  list.addEventListener("keydown", (event) => {
    const position = positionOf(event.target);
    if (position < 0 || event.target.tagName !== "LI") return;
    if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
      event.preventDefault();
      const to = position + (event.key === "ArrowUp" ? -1 : 1);
      if (to >= 0 && to < count) onMove(position, to);
    } else if (!event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
      event.preventDefault();
      focusRow(position + (event.key === "ArrowUp" ? -1 : 1));
    } else if (event.key === "l" || event.key === "L") {
      event.preventDefault();
      onLock(position);
    } else if (event.key === "Delete") {
      event.preventDefault();
      onRemove(position);
    }
  });
  list.addEventListener("dragstart", (event) => {
    dragFrom = positionOf(event.target);
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", String(dragFrom));
  });
  list.addEventListener("dragover", (event) => {
    if (dragFrom < 0) return;
    event.preventDefault();
    for (const item of list.querySelectorAll(".drop-here")) item.classList.remove("drop-here");
    const item = event.target.closest && event.target.closest(".set-track");
    if (item) item.classList.add("drop-here");
  });
  list.addEventListener("drop", (event) => {
    event.preventDefault();
    const to = positionOf(event.target);
    const from = dragFrom;
    dragFrom = -1;
    if (from >= 0 && to >= 0 && from !== to) onMove(from, to);
  });
  list.addEventListener("dragend", () => {
    dragFrom = -1;
    for (const item of list.querySelectorAll(".drop-here")) item.classList.remove("drop-here");
  });

  return { element: list, draw, focusRow };
}
