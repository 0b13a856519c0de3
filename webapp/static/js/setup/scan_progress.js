// The live view of a running scan: polls the server's progress record about
// twice a second and draws the per-folder counters, the files seen and the
// elapsed time. Its `done` promise gives the final record when the scan ends.
import { h, fill, plural, formatClock } from "../dom.js";
import { get, post } from "../api.js";
import { notice, showError, busy } from "../ui.js";
import { button } from "./widgets.js";

const POLL_MS = 500;

// `folders`: the scanned folders in order; `expected`: relpath -> track count
// from the inventory (for the bar). Answers {node, done: Promise<record>, stop()}.
export function scanProgress({ folders, expected }) {
  const total = folders.reduce((sum, folder) => sum + (expected.get(folder) || 0), 0);
  const seenFigure = h("strong", { class: "scan-figure", text: "0" });
  const elapsedFigure = h("strong", { class: "scan-figure", text: "0:00" });
  const bar = h("span", { style: { width: "0%" } });
  const barBox = h("div", { class: "progress", role: "progressbar", "aria-label": "Scan progress",
                            "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "0" }, bar);
  const rows = new Map(folders.map((folder) => [folder, {
    state: h("span", { class: "badge", text: "waiting" }),
    count: h("span", { class: "scan-folder-count", text: "" }),
  }]));
  const problem = h("div", { class: "scan-problem" });
  const note = h("div", { class: "scan-note", "aria-live": "polite" });
  const cancel = button("Cancel scan", () => requestCancel(), { kind: "danger", "data-action": "cancel-scan" });
  const node = h("div", { class: "scan-live" },
    h("div", { class: "scan-figures" },
      h("div", {}, seenFigure, h("span", { class: "muted", text: " files seen" })),
      h("div", {}, elapsedFigure, h("span", { class: "muted", text: " elapsed" }))),
    barBox,
    h("ul", { class: "scan-folders", "aria-label": "Folders" }, folders.map((folder) => {
      const row = rows.get(folder);
      return h("li", { class: "scan-folder" },
               h("span", { class: "scan-folder-name clip bidi", text: folder, title: folder }),
               row.count, row.state);
    })),
    note,
    problem,
    h("div", { class: "row" }, cancel));

  let furthest = -1;  // index of the furthest folder seen being walked
  let stopped = false;
  let timer = 0;
  let finish;
  const done = new Promise((resolve) => { finish = resolve; });

  function setState(row, text, kind) {
    row.state.textContent = text;
    row.state.className = ["badge", kind].filter(Boolean).join(" ");
  }

  // Files seen: the finished folders' tracks (every file of a finished folder
  // was seen) plus the live counters, never going down between polls.
  let shownSeen = 0;

  function draw(record) {
    const live = record.folder_progress && typeof record.folder_progress === "object" ? record.folder_progress : {};
    for (const [index, folder] of folders.entries()) if (folder in live) furthest = Math.max(furthest, index);
    const ended = record.status !== "running";
    let before = 0;
    for (const [index, folder] of folders.entries()) {
      const row = rows.get(folder);
      if (folder in live) {
        setState(row, "scanning", "accent");
        row.count.textContent = plural(Number(live[folder].files_seen) || 0, "file");
      } else if (index < furthest || record.status === "done") {
        setState(row, "done", "ok");
        row.count.textContent = expected.has(folder) ? plural(expected.get(folder), "track") : "";
        before += expected.get(folder) || 0;
      } else if (ended) {
        setState(row, index === furthest ? "stopped" : "not scanned", index === furthest ? "warn" : "");
        row.count.textContent = "";
      } else {
        setState(row, "waiting", "");
      }
    }
    const seen = Number(record.files_seen) || 0;
    shownSeen = Math.max(shownSeen, record.status === "done" ? Math.max(total, before) : before + seen);
    seenFigure.textContent = shownSeen.toLocaleString("en");
    elapsedFigure.textContent = formatClock(record.elapsed);
    const share = record.status === "done" ? 1 : total ? Math.min(1, shownSeen / total) : 0;
    bar.style.width = `${Math.round(share * 100)}%`;
    barBox.setAttribute("aria-valuenow", String(Math.round(share * 100)));
  }

  async function poll() {
    if (stopped) return;
    let record;
    try {
      record = await get("/api/setup/scan-progress");
    } catch (err) {
      if (stopped) return;
      showError(problem, err, button("Check again", () => { problem.replaceChildren(); poll(); }, { kind: "small" }));
      return;
    }
    if (stopped) return;
    problem.replaceChildren();
    draw(record);
    if (record.status === "running") {
      timer = setTimeout(poll, POLL_MS);
    } else {
      cancel.hidden = true;
      note.replaceChildren();
      finish(record);
    }
  }

  async function requestCancel() {
    try {
      await busy(cancel, () => post("/api/setup/cancel-scan"), "Cancelling…");
      cancel.disabled = true;
      cancel.textContent = "Cancelling…";
      fill(note, notice("info", "Stopping the scan at the next checkpoint…"));
    } catch (err) {
      showError(problem, err);
    }
  }

  poll();
  return {
    node, done,
    stop() { stopped = true; clearTimeout(timer); },
  };
}
