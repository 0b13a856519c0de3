// The tools of one file in the review: remember it as this song's pick for
// next time, put it on the save-for-later list, and edit the DJ's own tags.
// Changes write through to the server at once; the candidate object is
// updated in place and `onChange(cand)` redraws every row showing the file.
import { h, fill } from "../dom.js";
import { get, post, del, messageOf } from "../api.js";
import { candidateLabel, wantedLabel } from "./candidate.js";

let vocabulary = null;   // the tag vocabulary, fetched once per page

async function loadVocab() {
  if (vocabulary) return vocabulary;
  try {
    const answer = await get("/api/track-tags/vocab");
    vocabulary = Array.isArray(answer.vocab) ? answer.vocab : [];
  } catch {
    vocabulary = ["Remix", "Edit"];
  }
  return vocabulary;
}

let panelCount = 0;

export function toolsPanel({ want, cand, onChange, onClose }) {
  panelCount += 1;
  const id = `tools-${panelCount}`;
  const status = h("p", { class: "tools-status", role: "status", "aria-live": "polite" });
  const tagList = h("div", { class: "tag-list" });
  const suggestions = h("div", { class: "tag-suggestions" });
  const datalist = h("datalist", { id: `${id}-vocab` });
  const tagInput = h("input", { type: "text", id: `${id}-tag`, list: `${id}-vocab`, maxlength: "60",
                                placeholder: "e.g. Jersey club", autocomplete: "off" });
  const rememberSlot = h("div", { class: "tools-line" });
  const savedSlot = h("div", { class: "tools-line" });

  function say(kind, text) {
    status.className = `tools-status ${kind}`;
    status.setAttribute("role", kind === "error" ? "alert" : "status");
    status.textContent = text;
  }

  async function run(button, work) {
    button.disabled = true;
    try { await work(); } catch (err) { say("error", messageOf(err)); } finally { button.disabled = false; }
  }

  function renderRemember() {
    const song = wantedLabel(want);
    if (cand.is_custom_match) {
      const forget = h("button", { type: "button", class: "small ghost", text: "Forget this pick" });
      forget.onclick = () => run(forget, async () => {
        await del("/api/custom-matches", { artist: want.artist || "", title: want.title || "" });
        delete cand.is_custom_match;
        say("ok", `Forgotten: “${song}” is matched afresh next time.`);
        renderRemember();
        rememberSlot.querySelector("button").focus();
        onChange(cand);
      });
      fill(rememberSlot, h("span", { class: "muted", text: "Remembered as the file for this song." }), forget);
      return;
    }
    const remember = h("button", { type: "button", class: "small", text: "Remember this pick" });
    remember.onclick = () => run(remember, async () => {
      await post("/api/custom-matches", { artist: want.artist || "", title: want.title || "", path: cand.path });
      cand.is_custom_match = true;
      say("ok", `Remembered: next time “${song}” gets this file first.`);
      renderRemember();
      rememberSlot.querySelector("button").focus();
      onChange(cand);
    });
    fill(rememberSlot, remember, h("span", { class: "muted bidi", text: `Next time “${song}” comes up, this file goes first.` }));
  }

  // The note of a saved file lives on the server's list only; it is read
  // when the panel opens on a file that is already saved.
  const noteInput = h("input", { type: "text", id: `${id}-note`, maxlength: "500", autocomplete: "off",
                                 placeholder: "e.g. try after the first dance" });
  const noteButton = h("button", { type: "button", class: "small", text: "Save note" });
  noteButton.onclick = () => run(noteButton, async () => {
    await post("/api/save-for-later/note", { path: cand.path, note: noteInput.value.trim() });
    say("ok", noteInput.value.trim() ? "Note saved." : "Note cleared.");
  });
  noteInput.addEventListener("keydown", (event) => {
    if (event.key === "Enter") { event.preventDefault(); noteButton.click(); }
  });

  async function loadNote() {
    try {
      const answer = await get("/api/save-for-later");
      const entry = (answer.items || []).find((item) => item.path === cand.path);
      if (entry && !noteInput.value) noteInput.value = entry.note || "";
    } catch (err) {
      say("error", messageOf(err));
    }
  }

  function renderSaved() {
    const button = h("button", { type: "button", class: "small", "aria-pressed": cand.saved_for_later ? "true" : "false",
                                 text: cand.saved_for_later ? "★ Saved for later — remove" : "☆ Save for later" });
    button.onclick = () => run(button, async () => {
      if (cand.saved_for_later) {
        await del("/api/save-for-later", { path: cand.path });
        delete cand.saved_for_later;
        noteInput.value = "";
        say("ok", "Taken off your save-for-later list.");
      } else {
        await post("/api/save-for-later", {
          path: cand.path, artist: cand.artist || "", title: cand.title || "", filename: cand.filename || "",
          bpm: cand.bpm || "", key: cand.key || "", duration: Number(cand.duration) || 0,
          note: noteInput.value.trim(),
        });
        cand.saved_for_later = true;
        say("ok", "On your save-for-later list.");
      }
      renderSaved();
      onChange(cand);
      savedSlot.querySelector("button").focus();
    });
    fill(savedSlot, button,
         cand.saved_for_later
           ? h("span", { class: "save-note row" },
               h("label", { for: `${id}-note`, text: "Note" }), noteInput, noteButton)
           : null);
  }

  async function storeTags(tags, focusAfter) {
    const answer = await post("/api/track-tags", { path: cand.path, tags, artist: cand.artist || "", title: cand.title || "",
                                                   filename: cand.filename || "" });
    const stored = Array.isArray(answer.tags) ? answer.tags : tags;
    if (stored.length) cand.user_tags = stored; else delete cand.user_tags;
    if (Array.isArray(answer.vocab)) vocabulary = answer.vocab;
    renderTags();
    onChange(cand);
    if (focusAfter) focusAfter();
  }

  function renderTags() {
    const tags = cand.user_tags || [];
    fill(tagList, tags.length
      ? tags.map((tag) => h("span", { class: "tag-chip" },
          h("span", { class: "bidi", text: tag }),
          h("button", { type: "button", class: "icon small ghost", "aria-label": `Remove tag ${tag}`, text: "×",
                        onclick: (event) => run(event.currentTarget, () =>
                          storeTags(tags.filter((t) => t !== tag), () => tagInput.focus())) })))
      : h("span", { class: "faint", text: "No tags on this file yet." }));
    const have = new Set(tags.map((t) => t.toLowerCase()));
    const offer = (vocabulary || []).filter((t) => !have.has(t.toLowerCase())).slice(0, 8);
    fill(datalist, offer.map((t) => h("option", { value: t })));
    fill(suggestions, offer.map((tag) => h("button", { type: "button", class: "small ghost", "aria-label": `Add tag ${tag}`,
      text: `+ ${tag}`, onclick: (event) => run(event.currentTarget, () => storeTags([...tags, tag], () => tagInput.focus())) })));
  }

  function addTyped(button) {
    const tag = tagInput.value.trim();
    if (!tag) { tagInput.focus(); return; }
    run(button, async () => {
      await storeTags([...(cand.user_tags || []), tag], () => tagInput.focus());
      tagInput.value = "";
      say("ok", `Tagged “${tag}”.`);
    });
  }
  const addButton = h("button", { type: "button", class: "small", text: "Add tag" });
  addButton.onclick = () => addTyped(addButton);
  tagInput.addEventListener("keydown", (event) => {
    if (event.key === "Enter") { event.preventDefault(); addTyped(addButton); }
  });

  const panel = h("div", { class: "tools", role: "group", "aria-label": `Tools for ${candidateLabel(cand)}` },
    h("div", { class: "tools-head" },
      h("strong", { class: "clip bidi", text: candidateLabel(cand) }),
      h("span", { class: "spacer" }),
      h("button", { type: "button", class: "small ghost", text: "Close", onclick: onClose })),
    rememberSlot,
    savedSlot,
    h("div", { class: "tools-tags" },
      h("label", { for: `${id}-tag`, text: "Your tags" }),
      tagList,
      h("div", { class: "row" }, tagInput, addButton),
      suggestions, datalist),
    status);
  panel.addEventListener("keydown", (event) => {
    if (event.key === "Escape") { event.preventDefault(); event.stopPropagation(); onClose(); }
  });
  renderRemember();
  renderSaved();
  if (cand.saved_for_later) loadNote();
  renderTags();
  loadVocab().then(renderTags);
  return panel;
}
