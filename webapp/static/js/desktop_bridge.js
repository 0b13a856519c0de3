// The desktop window's script bridge, when the page runs inside it: the
// object whose save_m3u(source, suggestedName) copies a file the server
// already wrote into ~/orvane/cache/exports to where the DJ picks in the
// window's save dialog. Null in an ordinary browser, where downloads work.
import { h } from "./dom.js";
import { notice } from "./ui.js";

export function desktopBridge() {
  const candidate = window.velmora || (window.pywebview && window.pywebview.api);
  return candidate && typeof candidate.save_m3u === "function" ? candidate : null;
}

// Saves `source` through the window's save dialog and answers the notice
// that says how it went. `what` names the file for the DJ ("the M3U").
export async function saveThroughWindow(shell, source, suggestedName, what) {
  const saved = await shell.save_m3u(source, suggestedName);
  if (saved && saved.ok) return notice("ok", [h("p", { text: `Saved ${what} to:` }), h("code", { class: "bidi wrap-anywhere", text: saved.path || "" })]);
  if (saved && saved.cancelled) return notice("info", "Not saved: the save dialog was closed.");
  return notice("error", `Couldn't save ${what}: ${(saved && saved.error) || "no answer from the window"}`);
}
