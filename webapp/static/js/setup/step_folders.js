// Step four: which folders of the drive hold the library.
import { h, fill, formatBytes, plural } from "../dom.js";
import { ApiError, get } from "../api.js";
import { loading, showError, clearSlot } from "../ui.js";
import { button } from "./widgets.js";
import { folderTree } from "./folder_tree.js";

// The track count and size of a selection, from the inventory. Folders not
// loaded yet (a saved choice below a closed folder) count as unknown.
export function selectionTotals(selected, inventory) {
  let tracks = 0, bytes = 0, unknown = 0;
  for (const relpath of selected) {
    const entry = inventory.get(relpath);
    if (!entry) { unknown += 1; continue; }
    tracks += Number(entry.track_count) || 0;
    bytes += Number(entry.size_bytes) || 0;
  }
  return { tracks, bytes, unknown };
}

export function foldersStep(ctx) {
  const { state } = ctx;
  const selected = new Set(state.selected);
  const summary = h("p", { class: "folder-summary", "aria-live": "polite" });

  function summarise() {
    // The refusal of an empty choice goes once a folder is ticked.
    if (selected.size && ctx.errorSlot && ctx.errorSlot.querySelector('[data-code="no_folder"]')) clearSlot(ctx.errorSlot);
    const { tracks, bytes, unknown } = selectionTotals(selected, state.inventory);
    if (!selected.size) {
      fill(summary, h("span", { class: "muted", text: "No folder chosen yet." }));
      return;
    }
    fill(summary, h("strong", { text: plural(selected.size, "folder") }), " chosen · ",
         plural(tracks, "track"), " · ", formatBytes(bytes),
         unknown ? h("span", { class: "muted", text: ` (and ${plural(unknown, "folder")} not shown)` }) : null);
  }

  const treeBox = h("div", { class: "tree-box" });
  let tree = null;

  function showTree() {
    tree = folderTree({
      drive: state.drive, topFolders: state.topFolders, inventory: state.inventory, selected,
      onChange: summarise,
    });
    fill(treeBox, tree.node);
    summarise();
    tree.reveal().then(summarise);
  }

  // The drive step reads the top level; a page reopened during a scan has not.
  async function load() {
    if (state.topFolders) return showTree();
    fill(treeBox, loading("Reading folders…"));
    try {
      const top = await get("/api/setup/folder-inventory", { drive: state.drive });
      state.topFolders = top.folders || [];
      showTree();
    } catch (err) {
      showError(treeBox, err, button("Try again", load, { kind: "small" }));
    }
  }
  summarise();
  load();

  function setAll(on) {
    selected.clear();
    if (on) for (const folder of state.topFolders || []) selected.add(folder.relpath);
    if (tree) tree.refresh();
    summarise();
  }

  return {
    title: "Your library folders",
    intro: "Tick the folders that hold your music. A ticked folder includes everything inside it.",
    body: [
      h("div", { class: "tree-head" },
        h("p", { class: "mono clip bidi drive-path", text: state.drive, title: state.drive }),
        h("span", { class: "spacer" }),
        button("Choose all", () => setAll(true), { kind: "small" }),
        button("Clear", () => setAll(false), { kind: "small ghost" })),
      treeBox,
      summary,
    ],
    next: {
      label: "Next",
      run: () => {
        if (!selected.size) throw new ApiError("Choose at least one folder to scan.", { code: "no_folder" });
        state.selected = [...selected].sort();
        const totals = selectionTotals(selected, state.inventory);
        state.selectedTracks = totals.tracks;
      },
    },
  };
}
