// Reset: back to the first run. It asks first, naming what stays and what
// goes; only the red button resets (Escape, closing or "Keep my settings"
// change nothing). Then the page's own remembered preferences go too and
// the setup wizard opens.
import { h } from "../dom.js";
import { post } from "../api.js";
import { confirmDiscard } from "../ui.js";
import { drawSection, statusLine, showFailure } from "./section.js";

// Every preference the pages keep in this browser starts with this.
export const PREFERENCE_PREFIX = "velmora.";

const KEPT = ["the library cache (your scanned tracks)", "your saved sets", "your audio files", "Serato's library and crates", "your themes"];
const LOST = ["every setting on this page: drives, Serato and VirtualDJ folders, the Spotify app, defaults, switches",
              "what the pages remember in this browser: the look, review and field-mapping choices"];

export function forgetPagePreferences(storage = window.localStorage) {
  const keys = [];
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (key && key.startsWith(PREFERENCE_PREFIX)) keys.push(key);
  }
  for (const key of keys) storage.removeItem(key);
}

export function drawReset(section) {
  const button = h("button", { type: "button", class: "danger", id: "reset-settings", text: "Reset Velmora…" });
  const status = statusLine();

  async function reset() {
    const sure = await confirmDiscard({
      title: "Reset Velmora to its first run?",
      confirmLabel: "Reset and run setup",
      cancelLabel: "Keep my settings",
      body: h("div", { class: "reset-terms" },
        h("p", { text: "Kept:" }), h("ul", { class: "kept" }, KEPT.map((text) => h("li", { text }))),
        h("p", { text: "Lost:" }), h("ul", { class: "lost" }, LOST.map((text) => h("li", { text }))),
        h("p", { class: "muted", text: "Export your settings first if you may want them back." })),
    });
    if (!sure) return;
    button.disabled = true;
    try {
      const answer = await post("/api/settings/reset");
      forgetPagePreferences();
      window.location.assign(answer.redirect || "/setup");
    } catch (err) {
      button.disabled = false;
      showFailure(err, { status, again: reset });
    }
  }

  button.onclick = reset;
  drawSection(section, { title: "Reset", intro: "Start again from the setup wizard. Your music, sets and library stay." },
    h("div", { class: "row" }, button), status);
}
