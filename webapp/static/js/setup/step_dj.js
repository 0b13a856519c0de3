// Step one: where the DJ software keeps its files. Serato's `_Serato_` folder
// (detected ones offered, any other typed), VirtualDJ's home folder (the usual
// place, or a deeper search of this machine), or neither.
import { h, fill } from "../dom.js";
import { get, post } from "../api.js";
import { notice, loading, showError, busy } from "../ui.js";
import { button, textField, checkbox, radioCard, uniqueId } from "./widgets.js";

export function djStep(ctx) {
  const { state } = ctx;
  const config = state.config;

  const seratoField = textField({
    label: "Serato folder",
    hint: "The _Serato_ folder, or the drive or folder that holds it. Leave empty if you only use VirtualDJ.",
    value: state.seratoDrive || config.serato_drive_path || "",
    placeholder: "/Volumes/MyMusic",
    oninput: () => syncSeratoChoices(),
  });
  const seratoChoices = h("div", { class: "choices" }, loading("Looking for Serato folders…"));
  const seratoRadios = [];
  function syncSeratoChoices() {
    const typed = seratoField.input.value.trim().replace(/\/+$/, "");
    for (const { input, paths } of seratoRadios) input.checked = paths.includes(typed);
  }

  const vdjField = textField({
    label: "VirtualDJ folder",
    hint: "VirtualDJ's home folder, the one that holds its Playlists folder.",
    value: config.virtualdj_home || "",
    placeholder: "~/Documents/VirtualDJ",
  });
  const vdjStatus = h("div", { class: "vdj-status" }, loading("Looking for VirtualDJ…"));
  const noVdj = checkbox("I don't use VirtualDJ", {
    checked: Boolean(config.vdj_skipped),
    onchange: () => { vdjField.input.disabled = noVdj.input.checked; },
  });
  vdjField.input.disabled = noVdj.input.checked;

  async function detectSerato() {
    try {
      const { detected = [] } = await get("/api/setup/detect-serato");
      if (!detected.length) {
        fill(seratoChoices, h("p", { class: "muted", text: "No Serato folder was found on the mounted drives. Type where yours is, or leave the field empty." }));
        return;
      }
      const name = uniqueId("serato");
      seratoRadios.length = 0;
      fill(seratoChoices, h("p", { class: "choices-label", text: "Found on this machine:" }), detected.map((entry) => {
        const card = radioCard(name, {
          title: entry.drive || entry.drive_path, detail: entry.serato_path, badges: [["Serato", "accent"]],
          onchange: () => { seratoField.input.value = entry.drive_path; },
        });
        seratoRadios.push({ input: card.input, paths: [entry.drive_path, entry.serato_path] });
        return card.node;
      }));
      if (!seratoField.input.value.trim()) seratoField.input.value = detected[0].drive_path;
      syncSeratoChoices();
    } catch (err) {
      showError(seratoChoices, err, button("Look again", detectSerato, { kind: "small" }));
    }
  }

  function showVdjCandidates(paths) {
    const name = uniqueId("vdj");
    return h("div", { class: "choices" }, paths.map((path, index) => radioCard(name, {
      title: path, checked: index === 0 && vdjField.input.value === path,
      onchange: () => { vdjField.input.value = path; },
    }).node));
  }

  async function deepSearch(event) {
    const searchButton = event.currentTarget;
    try {
      const found = await busy(searchButton, () => get("/api/setup/detect-virtualdj", { deep: 1 }), "Searching…");
      const candidates = found.candidates || (found.path ? [found.path] : []);
      if (!found.detected || !candidates.length) {
        fill(vdjStatus, notice("info", "No VirtualDJ folder was found on this machine. Type its path if you have one."));
        return;
      }
      if (!vdjField.input.value.trim()) vdjField.input.value = candidates[0];
      fill(vdjStatus, notice("ok", `Found ${candidates.length === 1 ? "a VirtualDJ folder" : `${candidates.length} VirtualDJ folders`}.`),
           showVdjCandidates(candidates));
    } catch (err) {
      showError(vdjStatus, err, button("Search again", deepSearch, { kind: "small" }));
    }
  }

  async function detectVdj() {
    try {
      const found = await get("/api/setup/detect-virtualdj");
      if (found.detected && found.path) {
        if (!vdjField.input.value.trim()) vdjField.input.value = found.path;
        fill(vdjStatus, notice("ok", "VirtualDJ found in its usual place.",
                               h("span", { class: "mono clip bidi", text: found.path, title: found.path })));
      } else {
        fill(vdjStatus, h("div", { class: "row" },
                          h("p", { class: "muted grow", text: "VirtualDJ isn't in its usual place (Documents/VirtualDJ). A deeper search looks through this machine for up to a few seconds." }),
                          button("Search deeper", deepSearch, { kind: "small" })));
      }
    } catch (err) {
      showError(vdjStatus, err, button("Look again", detectVdj, { kind: "small" }));
    }
  }

  detectSerato();
  detectVdj();

  async function save() {
    const vdjSkipped = noVdj.input.checked;
    const answer = await post("/api/setup/save-dj", {
      serato_path: seratoField.input.value.trim(),
      virtualdj_home: vdjSkipped ? "" : vdjField.input.value.trim(),
      vdj_skipped: vdjSkipped,
    });
    state.seratoDrive = answer.drive_path || "";
  }

  return {
    title: "Your DJ software",
    intro: "Velmora writes crates for Serato and playlists for VirtualDJ. Tell it where they keep their files.",
    body: [
      h("section", { class: "setup-section", "aria-labelledby": "serato-head" },
        h("h2", { id: "serato-head", text: "Serato" }), seratoChoices, seratoField.node),
      h("section", { class: "setup-section", "aria-labelledby": "vdj-head" },
        h("h2", { id: "vdj-head", text: "VirtualDJ" }), vdjStatus, vdjField.node, noVdj.node),
    ],
    next: { label: "Next", run: save },
    skip: { label: "Skip this step", run: () => post("/api/setup/save-dj", { skipped: true }) },
    back: false,
  };
}
