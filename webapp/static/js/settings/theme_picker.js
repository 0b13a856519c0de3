// The theme picker: the default booth look and every theme the server lists,
// each with a swatch drawn from its own tokens. Choosing one shows it at once
// and remembers its tokens in the browser's look, so the next page needs no
// request to wear it. Imported themes can be deleted; built-ins cannot.
import { h, fill } from "../dom.js";
import { get, del, messageOf } from "../api.js";
import { confirmDiscard, errorNotice, loading } from "../ui.js";

// The ids the program ships; the server refuses to delete them, so the
// picker offers no delete for them.
const BUILT_IN = new Set([
  "nord", "vinyl", "dracula", "monokai", "daylight", "cyberpunk", "dark-booth", "studio-2am", "github-dark",
  "tokyo-night", "copper-booth", "forest-booth", "one-dark-pro", "synthwave-84", "wedding-glow",
  "solarized-dark", "solarized-light", "catppuccin-latte", "catppuccin-mocha",
]);
const DEFAULT_ID = "";

const look = () => window.velmoraLook;

// The style sheet's own tokens (its :root rule), for the default's swatch:
// the root element may be wearing a theme, so its computed values will not do.
function styleSheetTokens() {
  const tokens = {};
  for (const sheet of document.styleSheets) {
    let rules;
    try { rules = sheet.cssRules; } catch { continue; }
    for (const rule of rules) {
      if (rule.selectorText !== ":root") continue;
      for (const name of rule.style) if (name.startsWith("--")) tokens[name] = rule.style.getPropertyValue(name).trim();
    }
  }
  return tokens;
}

// A small picture of a page in the theme: its tokens are set on the swatch
// itself, and appearance.css draws the panels from them.
function swatch() {
  return h("span", { class: "theme-swatch", "aria-hidden": "true" },
           h("span", { class: "swatch-panel" },
             h("span", { class: "swatch-text", text: "Aa" }),
             h("span", { class: "swatch-dim" }),
             h("span", { class: "swatch-accent" })),
           h("span", { class: "swatch-states" },
             ["ok", "warn", "danger", "info"].map((state) => h("span", { class: `swatch-${state}` }))));
}

function paint(node, tokens) {
  for (const [name, value] of Object.entries(tokens)) node.style.setProperty(name, value);
  node.classList.add("is-drawn");
}

const sameTokens = (a, b) => JSON.stringify(a) === JSON.stringify(b);

export function mountThemePicker(root) {
  const list = h("ul", { class: "theme-grid", role: "list" });
  const status = h("div", { class: "theme-status" });
  fill(root,
       h("fieldset", { class: "theme-picker" },
         h("legend", { text: "Theme" }),
         h("p", { class: "field-hint", text: "Shown at once on every page, and remembered by this computer." }),
         status, list));

  const documents = new Map();  // id -> promise of the theme's document

  function themeDocument(id) {
    if (!documents.has(id)) {
      const request = get(`/api/themes/${encodeURIComponent(id)}`);
      request.catch(() => documents.delete(id));  // a failed fetch is tried again on choosing
      documents.set(id, request);
    }
    return documents.get(id);
  }

  function markChosen(id) {
    for (const input of list.querySelectorAll("input[name=theme]")) input.checked = input.value === id;
  }

  async function choose(id, card) {
    if (id === DEFAULT_ID) {
      look().save({ theme: null });
      status.replaceChildren();
      return;
    }
    try {
      const theme = await themeDocument(id);
      look().save({ theme: { id, tokens: theme.tokens } });
      status.replaceChildren();
    } catch (err) {
      fill(status, errorNotice(err));
      markChosen(look().read().theme?.id || DEFAULT_ID);
      card?.querySelector("input")?.focus();
    }
  }

  async function remove(summary) {
    const go = await confirmDiscard({
      title: `Delete the theme “${summary.name}”?`,
      text: "Its file is removed from Velmora. To use it again, import it again.",
      confirmLabel: "Delete theme",
    });
    if (!go) return;
    try {
      await del(`/api/themes/${encodeURIComponent(summary.id)}`);
      documents.delete(summary.id);
      if (look().read().theme?.id === summary.id) look().save({ theme: null });
      await reload();
    } catch (err) {
      fill(status, errorNotice(err));
    }
  }

  function card(summary, tokens) {
    const id = summary.id;
    const input = h("input", { type: "radio", name: "theme", value: id, onchange: () => choose(id, node) });
    const picture = swatch();
    const node = h("li", { class: "theme-card", dataset: { themeId: id } },
      h("label", { class: "theme-choice" },
        picture,
        h("span", { class: "theme-title" }, input, h("span", { class: "theme-name clip bidi", text: summary.name, title: summary.name }))),
      summary.description ? h("p", { class: "theme-description bidi", text: summary.description }) : null,
      summary.tags?.length ? h("ul", { class: "theme-tags", "aria-label": "Tags" },
                               summary.tags.map((tag) => h("li", { class: "badge", text: tag }))) : null,
      id !== DEFAULT_ID && !BUILT_IN.has(id)
        ? h("button", { type: "button", class: "small danger theme-delete", "aria-label": `Delete the theme ${summary.name}`,
                        text: "Delete", onclick: () => remove(summary) })
        : null);
    if (tokens) paint(picture, tokens);
    return node;
  }

  // Draws one card per theme at once; the swatches fill in as the documents
  // arrive, all requested together.
  async function reload() {
    fill(list, h("li", {}, loading("Loading themes…")));
    let themes;
    try {
      ({ themes } = await get("/api/themes"));
    } catch (err) {
      fill(list, h("li", {}, errorNotice(err)));
      return;
    }
    const chosen = look().read().theme;
    // A theme that leaves tokens out wears the style sheet's for them, on the
    // page and so in its swatch.
    const base = styleSheetTokens();
    const defaultCard = card({ id: DEFAULT_ID, name: "Booth (default)", description: "Velmora's own dark, warm booth look.",
                               tags: [] }, base);
    fill(list, defaultCard, themes.map((summary) => card(summary)));
    // A remembered theme that no longer exists gives way to the default.
    if (chosen && !themes.some((summary) => summary.id === chosen.id)) look().save({ theme: null });
    markChosen(look().read().theme?.id || DEFAULT_ID);

    for (const summary of themes) {
      themeDocument(summary.id).then((theme) => {
        const picture = list.querySelector(`[data-theme-id="${CSS.escape(summary.id)}"] .theme-swatch`);
        if (picture && theme?.tokens) paint(picture, { ...base, ...theme.tokens });
        // A theme that changed since it was chosen (an upgrade) is remembered anew.
        const current = look().read().theme;
        if (current?.id === summary.id && theme?.tokens && !sameTokens(current.tokens, theme.tokens))
          look().save({ theme: { id: summary.id, tokens: theme.tokens } });
      }, (err) => {
        const picture = list.querySelector(`[data-theme-id="${CSS.escape(summary.id)}"] .theme-swatch`);
        picture?.classList.add("is-broken");
        picture?.setAttribute("title", messageOf(err));
      });
    }
  }

  reload();
  return { reload };
}
