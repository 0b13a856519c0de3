// The paste box: a playlist link or a track list, with an example to start
// from and an optional layout template for lists in an unusual shape.
import { h } from "../dom.js";
import { get } from "../api.js";

export const EXAMPLE_LIST = [
  "Warm up",
  "Daft Punk - One More Time",
  "Robyn - Dancing On My Own",
  "Fleetwood Mac - Dreams",
  "Kendrick Lamar - Alright",
].join("\n");

// What the first line looks like, told while the DJ types. The server decides
// for real; this only says what is about to happen.
export function describeInput(text) {
  const trimmed = text.trim();
  if (!trimmed) return "";
  const first = trimmed.split("\n", 1)[0].trim();
  if (/open\.spotify\.com/i.test(first) || /^spotify:/i.test(first) || /^[A-Za-z0-9]{22}$/.test(first)) {
    return "Spotify link: the playlist is read from Spotify.";
  }
  if (/music\.apple\.com/i.test(first)) return "Apple Music link: Apple Music playlists come after the beta.";
  if (/deezer\.com\/(?:[a-z]{2}\/)?playlist\//i.test(first)) return "Deezer link: Deezer playlists come after the beta.";
  const lines = trimmed.split("\n").filter((line) => line.trim()).length;
  return `Track list: ${lines} ${lines === 1 ? "line" : "lines"}.`;
}

export function isSpotifyInput(text) {
  return describeInput(text).startsWith("Spotify");
}

// A few songs from the DJ's own Serato crates make the best example: they
// will match. Falls back to a generic list.
async function exampleFromLibrary() {
  try {
    const { crates } = await get("/api/crates");
    const list = Array.isArray(crates) ? crates : [];
    const crate = list.find((c) => Number(c.track_count) >= 4) || list[0];
    if (!crate) return EXAMPLE_LIST;
    const detail = await get(`/api/crates/${crate.id}`);
    const lines = (detail.tracks || []).filter((t) => !t.missing && t.artist && t.title).slice(0, 6)
      .map((t) => `${t.artist} - ${t.title}`);
    // The title line names the new crate; it must not be the crate's own name,
    // which is taken.
    const title = `${String(crate.name || "My crate").split("%%").pop()} (try)`;
    return lines.length >= 2 ? [title, ...lines].join("\n") : EXAMPLE_LIST;
  } catch {
    return EXAMPLE_LIST;
  }
}

// onSubmit({input, parseFormat}, button) runs the preview; onExample() runs
// before an example replaces the text and answers false to keep it.
export function pasteCard({ onSubmit, onExample = async () => true }) {
  const box = h("textarea", { id: "paste-input", rows: "8", spellcheck: "false", "aria-describedby": "paste-hint paste-kind",
                              placeholder: `https://open.spotify.com/playlist/…\n\nor one song per line:\n${EXAMPLE_LIST}` });
  const kind = h("p", { class: "paste-kind field-hint", id: "paste-kind", "aria-live": "polite" });
  const template = h("input", { type: "text", id: "paste-format", placeholder: "Title by Artist (Year)", autocomplete: "off",
                                spellcheck: "false", "aria-describedby": "paste-format-hint" });
  const submit = h("button", { type: "submit", class: "primary", text: "Preview" });
  const example = h("button", { type: "button", class: "ghost", text: "Fill in an example" });

  const update = () => { kind.textContent = describeInput(box.value); };
  box.addEventListener("input", update);
  box.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) { event.preventDefault(); form.requestSubmit(); }
  });
  example.onclick = async () => {
    if (!(await onExample())) return;
    example.disabled = true;
    box.value = await exampleFromLibrary();
    example.disabled = false;
    update();
    box.focus();
  };

  const form = h("form", { class: "card paste-card", "aria-labelledby": "paste-title", novalidate: true },
    h("div", { class: "card-head" }, h("h1", { id: "paste-title", text: "Turn a playlist into a crate" })),
    h("div", { class: "field" },
      h("label", { for: "paste-input", text: "Paste a Spotify playlist link or a track list" }),
      h("p", { class: "field-hint", id: "paste-hint" },
        "A track list is one song per line, like ", h("code", { text: "Robyn - Dancing On My Own" }),
        ". Numbers, bullets and headings such as “Cocktails” are fine. A first line without a dash names the crate."),
      box,
      kind),
    h("details", { class: "paste-format" },
      h("summary", { text: "Lines in another layout?" }),
      h("div", { class: "field" },
        h("label", { for: "paste-format", text: "Layout of each line (optional)" }),
        template,
        h("p", { class: "field-hint", id: "paste-format-hint" },
          "Write one line's layout with the words ", h("code", {}, "Artist"), ", ", h("code", {}, "Title"), ", ",
          h("code", {}, "Year"), ", ", h("code", {}, "Album"), ", ", h("code", {}, "BPM"), ", ", h("code", {}, "Key"),
          ", and ", h("code", {}, "x"), " for anything to skip, e.g. ", h("code", {}, "Title by Artist (Year)"),
          ". It shapes the preview; lines that do not fit are read as usual."))),
    h("div", { class: "row" }, submit, example,
      h("span", { class: "faint" }, h("kbd", {}, "Ctrl"), "+", h("kbd", {}, "Enter"), " previews")));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    onSubmit({ input: box.value, parseFormat: template.value.trim() }, submit);
  });
  return { form, box, template, update };
}
