// The settings page's Appearance section: text size and accessibility mode
// (stored by the server, mirrored into the browser so every page shows them
// before its first paint), the theme picker and theme import. It fills the
// empty #appearance section of the settings page and owns nothing else there.
import "../report_page_errors.js";
import { h, fill } from "../dom.js";
import { mountTextLook } from "./appearance_text.js";
import { mountThemePicker } from "./theme_picker.js";
import { mountThemeImport } from "./theme_import.js";

function mountAppearance(section) {
  const textPart = h("div", { class: "appearance-part" });
  const themePart = h("div", { class: "appearance-part" });
  const importPart = h("div", { class: "appearance-part" });
  fill(section,
       h("h2", { id: "appearance-title", text: "Appearance" }),
       textPart, themePart, importPart);
  mountTextLook(textPart);
  const picker = mountThemePicker(themePart);
  mountThemeImport(importPart, { onImported: () => picker.reload() });
}

const section = document.getElementById("appearance");
if (section) mountAppearance(section);
