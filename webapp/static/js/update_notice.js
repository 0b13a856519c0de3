// A quiet line under the main page's header when the update service knows a
// newer Velmora: the version, its notes (as text) and the download link. The
// check runs once per page load, after the page is drawn, and anything short
// of a clear "newer version" (a failed check, an odd answer) shows nothing.
// Dismissing hides that version for good; a later one shows again.
import { api } from "./api.js";
import { h } from "./dom.js";

export const DISMISSED_KEY = "velmora.updateDismissed";

// localStorage may be missing or refuse (private windows, full disk): the
// notice then simply comes back next time.
function dismissedVersion() {
  try {
    return window.localStorage.getItem(DISMISSED_KEY) || "";
  } catch {
    return "";
  }
}

function rememberDismissed(version) {
  try {
    window.localStorage.setItem(DISMISSED_KEY, version);
  } catch {
    // see dismissedVersion
  }
}

// A download address from the update service, only when it is a web
// address (the server passes only those on; this keeps it so here too).
export function webAddress(text) {
  try {
    const url = new URL(String(text));
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : "";
  } catch {
    return "";
  }
}

function noticeFor(answer, onDismiss) {
  const version = answer.latest_version;
  const notes = typeof answer.notes === "string" ? answer.notes.trim() : "";
  const url = webAddress(answer.download_url);
  const box = h("aside", { class: "notice notice-info update-notice", role: "status", "aria-label": "Update available",
                           dataset: { version } },
    h("div", { class: "notice-text" },
      h("p", {}, "Velmora ", h("strong", { class: "update-version", text: version }), " is out. ",
        h("span", { class: "muted", text: `You have ${answer.current_version || "an older version"}.` })),
      notes ? h("p", { class: "update-notes bidi", text: notes }) : null),
    h("div", { class: "notice-actions" },
      url
        ? h("a", { class: "button small primary update-download", href: url, target: "_blank", rel: "noopener noreferrer",
                   text: "Download" })
        : null,
      h("button", { type: "button", class: "small ghost update-dismiss", text: "Not now",
                    "aria-label": `Hide the notice for Velmora ${version}`, onclick: () => { box.remove(); onDismiss(); } })));
  return box;
}

async function check(anchor) {
  let answer;
  try {
    answer = await api("/api/update-check");
  } catch {
    return null;
  }
  const version = typeof answer.latest_version === "string" ? answer.latest_version.trim() : "";
  if (answer.update_available !== true || !version || version === dismissedVersion()) return null;
  const box = noticeFor({ ...answer, latest_version: version }, () => rememberDismissed(version));
  anchor.after(box);
  return box;
}

// Asks the server once and, for a newer version not dismissed, puts the
// notice right after `anchor`. Never throws; answers the notice or null.
// Once settled, the body's data-update-check says "shown" or "quiet".
export async function showUpdateNotice(anchor) {
  const box = await check(anchor);
  document.body.dataset.updateCheck = box ? "shown" : "quiet";
  return box;
}
