// An unplugged music drive, as every page tells it: the server answers 503
// with code "drive_unmounted" and the names of the drives it looked for.
import { h } from "./dom.js";
import { notice } from "./ui.js";

// "Plug in Booth" or "Plug in Booth or Backup"; without names (an older
// answer), "Plug in your music drive".
export function unpluggedText(body) {
  const drives = body && Array.isArray(body.drives)
    ? body.drives.filter((name) => typeof name === "string" && name.trim()).map((name) => name.trim()) : [];
  if (!drives.length) return "Plug in your music drive";
  if (drives.length === 1) return `Plug in ${drives[0]}`;
  return `Plug in ${drives.slice(0, -1).join(", ")} or ${drives[drives.length - 1]}`;
}

// The notice for an unplugged drive: what to do in large, the server's
// message below it, and a button that tries again.
export function unpluggedHelp(err, retry) {
  const box = notice("warn", [
    h("p", { class: "unplugged-head", text: unpluggedText(err && err.body) }),
    err && err.message ? h("p", { class: "muted", text: err.message }) : null,
  ], h("button", { type: "button", class: "small primary", text: "Try again", onclick: retry }));
  box.classList.add("unplugged");
  box.setAttribute("role", "alert");
  box.dataset.code = "drive_unmounted";
  return box;
}
