// Library upkeep shown above the browser: filling in cover art with its
// progress, and the field-mapping suggestion a scan may give rise to.
import { h, fill } from "../dom.js";
import { get, post } from "../api.js";
import { notice, errorNotice, busy } from "../ui.js";

const POLL_MS = 1000;

// The cover backfill: a button, then a progress bar until the job ends.
// onDone() runs when a job this page saw running finishes (the page searches
// again to show the covers).
export function createCoverBackfill({ onDone }) {
  const slot = h("div", { class: "cover-backfill" });
  const start = h("button", { type: "button", class: "small", text: "Fill in covers" });
  let timer = null;
  let watched = false;   // a job ran while this page looked: its end redraws

  function idle(extra) { fill(slot, start, extra || null); }

  async function poll() {
    let state;
    try {
      state = await get("/api/library/backfill-covers-progress");
    } catch (err) {
      timer = null;
      return fill(slot, errorNotice(err, h("button", { type: "button", class: "small", text: "Try again", onclick: poll })));
    }
    if (state.status === "running") {
      const pct = state.total ? Math.floor((100 * state.processed) / state.total) : 0;
      fill(slot, h("span", { class: "faint", text: `Covers: ${state.processed} of ${state.total || "…"} read, ${state.found} found` }),
        h("div", { class: "progress", role: "progressbar", "aria-label": "Cover backfill", "aria-valuenow": pct,
                   "aria-valuemin": 0, "aria-valuemax": 100 }, h("span", { style: { width: `${pct}%` } })));
      watched = true;
      timer = setTimeout(poll, POLL_MS);
      return;
    }
    timer = null;
    if (state.status === "error") idle(h("span", { class: "danger-text", role: "alert", text: state.error }));
    else if (state.status === "done") {
      idle(h("span", { class: "faint", text: `${state.found} of ${state.total} tracks have covers.` }));
      if (watched) onDone();
    } else idle();
    watched = false;
  }

  start.onclick = () => busy(start, async () => {
    try {
      await post("/api/library/backfill-covers");
      watched = true;
      poll();
    } catch (err) {
      idle(errorNotice(err));
    }
  });

  // A job may already be running (started in another tab): show it.
  function mount() { idle(); if (!timer) poll(); }
  return { root: slot, mount };
}

// The first suggestion the server makes, offered once per scan; onAccepted()
// runs after the DJ took it: `seenKey`
// names the scan (its time), and a suggestion shown for it is not shown
// again after a reload, whether the DJ answered it or not.
export async function fieldMappingSuggestion(slot, { storage, seenKey, onAccepted }) {
  let answer;
  try {
    answer = await get("/api/field-mapping/suggestions");
  } catch {
    return;   // a hint, not the page's work: the browser works without it
  }
  const suggestion = (Array.isArray(answer.suggestions) ? answer.suggestions : [])[0];
  if (!suggestion) return;
  const key = `velmora.fieldMapping.${seenKey}.${suggestion.field}:${suggestion.suggested_source}`;
  try { if (storage && storage.getItem(key)) return; storage && storage.setItem(key, "1"); } catch { /* private mode */ }

  const { field, suggested_source: source } = suggestion;
  const samples = Array.isArray(suggestion.samples) ? suggestion.samples : [];
  const accept = h("button", { type: "button", class: "small primary", text: `Read the ${field} from ${source}` });
  const dismiss = h("button", { type: "button", class: "small ghost", text: "No, keep the tags" });
  const box = notice("info", [
    h("p", { text: `${suggestion.canonical_empty_pct}% of your tracks have no ${field} tag, but ${suggestion.suggested_confidence_pct}% of those have one in “${source}”.` }),
    samples.length ? h("p", { class: "muted" }, "For example: ", samples.map((s, i) => [i ? ", " : "", h("span", { class: "bidi", text: String(s) })])) : null,
  ], accept, dismiss);
  box.classList.add("field-mapping-suggestion");
  fill(slot, box);

  accept.onclick = () => busy(accept, async () => {
    try {
      const current = await get("/api/field-mapping");
      const mapping = { ...(current.mapping || {}), [field]: source };
      await post("/api/field-mapping", { mapping });
      fill(slot, notice("ok", `The ${field} now comes from ${source}.`));
      onAccepted();
    } catch (err) {
      fill(slot, errorNotice(err));
    }
  });
  dismiss.onclick = () => busy(dismiss, async () => {
    try {
      await post("/api/field-mapping/dismiss", { field, source });
      fill(slot);
    } catch (err) {
      fill(slot, errorNotice(err));
    }
  });
}
