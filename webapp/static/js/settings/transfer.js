// Export and import: the settings as one JSON file (never the Spotify
// secret) to carry to another computer or keep as a backup. In a browser the
// export downloads; in the desktop window the server writes it into its
// exports folder and the window's save dialog copies it out.
import { h, fill, formatLocalDate } from "../dom.js";
import { post } from "../api.js";
import { notice, busy } from "../ui.js";
import { desktopBridge, saveThroughWindow } from "../desktop_bridge.js";
import { readJsonFile } from "../json_file.js";
import { drawSection, field, statusLine, showFailure } from "./section.js";

// A picked file read for import: {problem} when the page refuses it before
// sending (an export is a few kilobytes of JSON holding one object), else
// {exported}, the document to send.
async function readImport(file) {
  const { document: exported, problem } = await readJsonFile(file);
  if (problem === "too_large")
    return { problem: `“${file.name}” is over 1 MB. A settings export is a few kilobytes, so this is not one.` };
  if (problem) return { problem: `“${file.name}” is not JSON, so it is not a Velmora settings export.` };
  if (exported === null || typeof exported !== "object" || Array.isArray(exported))
    return { problem: `“${file.name}” is not a Velmora settings export.` };
  return { exported };
}

function downloadJson(document_, filename) {
  const url = URL.createObjectURL(new Blob([JSON.stringify(document_, null, 2)], { type: "application/json" }));
  const link = h("a", { href: url, download: filename, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

// onImported(): re-read the settings and redraw the other sections with them.
export function drawTransfer(section, { onImported }) {
  const exportButton = h("button", { type: "button", class: "primary", id: "export-settings", text: "Export settings" });
  const exportStatus = statusLine();
  const picker = field({ id: "import-file", label: "Import settings from a file",
                         hint: "A file exported here. It replaces the drives, library folders, Serato folder, defaults and automatic scanning; the Spotify app keeps its secret only if it is the same app.",
                         control: h("input", { type: "file", accept: ".json,application/json" }) });
  const importStatus = statusLine();

  async function exportSettings() {
    fill(exportStatus);
    await busy(exportButton, async () => {
      try {
        const filename = `velmora-settings-${formatLocalDate(new Date())}.json`;
        const shell = desktopBridge();
        if (shell) {
          const written = await post("/api/settings/export-file");
          fill(exportStatus, await saveThroughWindow(shell, written.written_to, filename, "the settings"));
          return;
        }
        downloadJson(await post("/api/settings/export"), filename);
        fill(exportStatus, notice("ok", `Downloaded ${filename}. It holds no Spotify secret.`));
      } catch (err) {
        showFailure(err, { status: exportStatus, again: exportSettings });
      }
    });
  }

  async function importFile() {
    const file = picker.control.files && picker.control.files[0];
    picker.message.textContent = "";
    picker.control.removeAttribute("aria-invalid");
    fill(importStatus);
    if (!file) return;
    const { exported, problem } = await readImport(file);
    const refuse = (message) => {
      picker.message.textContent = message;
      picker.control.setAttribute("aria-invalid", "true");
      picker.control.value = "";
    };
    if (problem) return refuse(problem);
    try {
      picker.control.disabled = true;
      await post("/api/settings/import", exported);
      picker.control.value = "";
      await onImported();
      fill(importStatus, notice("ok", `Imported the settings from “${file.name}”. The sections above show them now.`));
    } catch (err) {
      if (err.status === 400) refuse(err.message);
      else showFailure(err, { status: importStatus, again: importFile });
    } finally {
      picker.control.disabled = false;
    }
  }

  exportButton.onclick = exportSettings;
  picker.control.addEventListener("change", importFile);
  drawSection(section, { title: "Export and import",
                         intro: "Your settings as one file, to move to another computer or keep as a backup. The Spotify secret never goes into it." },
    h("div", { class: "row" }, exportButton), exportStatus,
    picker.node, importStatus);
}
