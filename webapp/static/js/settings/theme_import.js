// Importing a theme from a JSON file. The page refuses what it can tell on
// its own (a file over 1 MB, before anything is sent; text that is not JSON);
// every other refusal is the server's, shown as it says it.
import { h, fill } from "../dom.js";
import { post, messageOf } from "../api.js";
import { notice } from "../ui.js";
import { readJsonFile } from "../json_file.js";

// The page's own refusal of a file; its message is meant for the DJ.
class ThemeFileError extends Error {}

// Answers the parsed document of `file`, or throws ThemeFileError.
export async function readThemeFile(file) {
  const { document: theme, problem } = await readJsonFile(file);
  if (problem === "too_large")
    throw new ThemeFileError(`“${file.name}” is over 1 MB. A theme is a small JSON file; pick the theme file itself.`);
  if (problem)
    throw new ThemeFileError(`“${file.name}” is not JSON. A theme is a JSON file with an id, a name and its tokens.`);
  return theme;
}

export function mountThemeImport(root, { onImported }) {
  const input = h("input", { type: "file", id: "theme-file", accept: ".json,application/json",
                             "aria-describedby": "theme-file-hint" });
  const result = h("div", { class: "theme-import-result", "aria-live": "polite" });
  fill(root,
       h("div", { class: "field theme-import" },
         h("label", { for: "theme-file", text: "Import a theme" }),
         input,
         h("span", { id: "theme-file-hint", class: "field-hint",
                     text: "A theme JSON file (at most 1 MB) with an id, a name and a tokens object." }),
         result));

  input.addEventListener("change", async () => {
    const file = input.files?.[0];
    // Cleared at once, so picking the same file again is a new change.
    input.value = "";
    if (!file) return;
    result.replaceChildren();
    try {
      const theme = await readThemeFile(file);
      const answer = await post("/api/themes/import", theme);
      const name = typeof theme.name === "string" && theme.name.trim() ? theme.name.trim() : answer.id;
      fill(result, notice("ok", `Imported the theme “${name}”. Choose it above to use it.`));
      await onImported(answer.id);
    } catch (err) {
      fill(result, notice("error", err instanceof ThemeFileError ? err.message : messageOf(err)));
    }
  });
}
