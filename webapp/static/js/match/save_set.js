// "Save as set" under the review: keeps the matched playlist and the DJ's
// picks as a saved set, to order and write later in the sets workspace. A
// second save of the same review updates that set instead of adding another.
import { h, fill, plural } from "../dom.js";
import { post } from "../api.js";
import { notice, errorNotice, busy } from "../ui.js";
import { setDocument } from "./set_document.js";

// source(): "spotify" or "list"; name(): the crate name the DJ typed.
export function saveSetRow({ answer, review, name, source }) {
  let savedId = null;
  const result = h("div", { class: "save-set-result", "aria-live": "polite" });
  const button = h("button", { type: "button", id: "save-as-set", text: "Save as set" });
  button.onclick = () => busy(button, async () => {
    const doc = setDocument({ answer, tracks: review.tracks, name: name(), source: source() });
    try {
      const saved = await post("/api/saved-lists", savedId ? { ...doc, id: savedId } : doc);
      savedId = saved.id;
      const files = doc.selections.reduce((sum, entry) => sum + entry.paths.length, 0);
      fill(result, notice("ok", `Saved as the set “${doc.name}” with ${plural(files, "file")}.`,
        h("a", { class: "button small", href: `/sets#${encodeURIComponent(saved.id)}`, text: "Open it in Sets" })));
    } catch (err) {
      fill(result, errorNotice(err));
    }
  }, "Saving…");
  return h("div", { class: "save-set" },
    h("div", { class: "row" }, button,
      h("span", { class: "muted", text: "Keep these picks as a set to order, link to Serato and write later." })),
    result);
}
