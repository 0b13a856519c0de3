// The selection bar: the tracks the DJ ticked, and adding them to a set,
// new or saved. Tracks already in the set are reported, never added twice.
import { h, fill, plural } from "../dom.js";
import { get, post } from "../api.js";
import { notice, errorNotice, busy } from "../ui.js";

const NEW = "__new__";

// selection: a Map path → track brief, kept by the page.
export function createSetBar({ selection, onCleared }) {
  const count = h("strong", { class: "sel-count" });
  const target = h("select", { "aria-label": "Set to add to", onchange: () => syncName() });
  const name = h("input", { type: "text", class: "set-name", placeholder: "Name of the new set", "aria-label": "Name of the new set",
                            maxlength: 200 });
  const add = h("button", { type: "button", class: "small primary", text: "Add to set" });
  const clear = h("button", { type: "button", class: "small ghost", text: "Clear selection",
                              onclick: () => { selection.clear(); onCleared(); } });
  const result = h("div", { class: "set-result" });
  const root = h("section", { class: "set-bar", hidden: true, "aria-label": "Selected tracks" },
    h("div", { class: "row" }, count, target, name, add, clear), result);
  let lists = [];

  function syncName() { name.hidden = target.value !== NEW; }

  async function loadLists(keep = target.value) {
    try {
      const answer = await get("/api/saved-lists");
      lists = Array.isArray(answer.lists) ? answer.lists : [];
    } catch {
      lists = [];   // the add itself reports a server that is not answering
    }
    fill(target, h("option", { value: NEW, text: "New set…" }),
         lists.map((l) => h("option", { value: l.id, text: `${l.name} (${plural(l.track_count || 0, "track")})` })));
    target.value = lists.some((l) => l.id === keep) ? keep : NEW;
    syncName();
  }

  async function addSelected() {
    const tracks = [...selection.values()];
    if (!tracks.length) return;
    let id = target.value;
    let setName = id === NEW ? name.value.trim() : (lists.find((l) => l.id === id) || {}).name;
    if (id === NEW && !setName) { fill(result, notice("warn", "Give the new set a name first.")); name.focus(); return; }
    try {
      if (id === NEW) id = (await post("/api/saved-lists", { name: setName, source: "library" })).id;
      const answer = await post(`/api/saved-lists/${encodeURIComponent(id)}/add-tracks`, { tracks });
      const parts = [`Added ${plural(answer.added_count, "track")} to “${setName}”.`];
      if (answer.duplicate_count) parts.push(`${plural(answer.duplicate_count, "track was", "tracks were")} already in it.`);
      fill(result, notice("ok", parts.join(" "), h("a", { class: "button small", href: "/sets", text: "Open Sets" })));
      result.dataset.setId = id;
      name.value = "";
      await loadLists(id);
    } catch (err) {
      // A set deleted meanwhile (another tab): say so and offer the fresh list.
      const gone = err.status === 404;
      fill(result, errorNotice(err, gone
        ? h("button", { type: "button", class: "small", text: "Choose another set", onclick: () => { fill(result); loadLists(NEW); } })
        : h("button", { type: "button", class: "small", text: "Try again", onclick: () => addSelected() })));
      if (gone) await loadLists(NEW);
    }
  }
  add.onclick = () => busy(add, addSelected, "Adding…");
  name.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); add.click(); } });

  function update() {
    const n = selection.size;
    const wasHidden = root.hidden;
    root.hidden = n === 0;
    count.textContent = `${plural(n, "track")} selected`;
    if (wasHidden && n) { fill(result); loadLists(); }
  }

  return { root, update };
}
