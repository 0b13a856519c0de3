// Text size (80 to 200 %) and accessibility mode. The server's stored values
// are the truth: the controls start from GET /api/settings, every change is
// shown at once, saved through POST /api/settings/appearance and, once the
// server has taken it, remembered in the browser's look so other pages start
// with it. A refused value keeps the server's message beside its field and
// the page goes back to the look last saved.
import { h, fill } from "../dom.js";
import { post, messageOf } from "../api.js";
import { readSettingsOnce } from "./settings_read.js";

export const MIN_SCALE = 80;
export const MAX_SCALE = 200;
const STEP = 10;

const look = () => window.velmoraLook;

// A note under a field: the server's refusal (role alert) or a quiet "Saved".
function fieldMessage(slot, kind, text) {
  if (!text) return slot.replaceChildren();
  fill(slot, h("span", { class: ["appearance-message", `is-${kind}`], role: kind === "error" ? "alert" : "status", text }));
}

export function mountTextLook(root) {
  // The section is on the page once, so its ids are fixed.
  const scaleId = "text-scale";
  const range = h("input", { type: "range", id: `${scaleId}-range`, min: MIN_SCALE, max: MAX_SCALE, step: 5,
                             value: 100, "aria-label": "Text size", "aria-valuetext": "100 %" });
  const number = h("input", { type: "number", id: scaleId, min: MIN_SCALE, max: MAX_SCALE, step: 1, value: 100,
                              inputmode: "numeric", class: "scale-number", "aria-describedby": `${scaleId}-hint` });
  const smaller = h("button", { type: "button", class: "icon", "aria-label": "Smaller text", text: "A−" });
  const larger = h("button", { type: "button", class: "icon scale-larger", "aria-label": "Larger text", text: "A+" });
  const scaleNote = h("div", { class: "appearance-note", "aria-live": "polite" });

  const a11y = h("input", { type: "checkbox", id: "a11y-mode", "aria-describedby": "a11y-mode-hint" });
  const a11yNote = h("div", { class: "appearance-note", "aria-live": "polite" });

  fill(root,
       h("div", { class: "field appearance-scale" },
         h("label", { for: scaleId, text: "Text size" }),
         h("div", { class: "scale-control" },
           smaller, range, larger,
           h("span", { class: "scale-value" }, number, h("span", { "aria-hidden": "true", text: "%" }))),
         h("span", { id: `${scaleId}-hint`, class: "field-hint",
                     text: `${MIN_SCALE} to ${MAX_SCALE} %. Every page follows at once.` }),
         scaleNote),
       h("div", { class: "field appearance-a11y" },
         h("label", { class: "check" }, a11y, h("span", { text: "Accessibility mode" })),
         h("span", { id: "a11y-mode-hint", class: "field-hint",
                     text: "Larger buttons and fields, a strong focus ring, and nothing that moves." }),
         a11yNote));

  // Until the server answers, what this browser remembered.
  const remembered = look().read();
  let saved = { text_scale: remembered.text_scale || 100, a11y_mode: Boolean(remembered.a11y_mode) };
  let saving = 0;  // the newest save; older answers are ignored

  function showScale(value) {
    range.value = String(value);
    range.setAttribute("aria-valuetext", `${value} %`);
    number.value = String(value);
  }

  // Shows a scale on the page without saving it (a value out of range is
  // left to the server to refuse).
  function preview(changes) {
    const next = { ...look().read(), ...saved, ...changes };
    const scale = Number(next.text_scale);
    if (!Number.isInteger(scale) || scale < MIN_SCALE || scale > MAX_SCALE) next.text_scale = saved.text_scale;
    look().apply(next);
  }

  async function save(changes, note) {
    const ticket = ++saving;
    fieldMessage(note, "", "");
    preview(changes);
    try {
      const answer = await post("/api/settings/appearance", changes);
      if (ticket !== saving) return;
      saved = { text_scale: answer.text_scale, a11y_mode: Boolean(answer.a11y_mode) };
      look().save(saved);
      showScale(saved.text_scale);
      a11y.checked = saved.a11y_mode;
      fieldMessage(note, "ok", "Saved.");
    } catch (err) {
      if (ticket !== saving) return;
      look().apply(look().read());
      if ("a11y_mode" in changes) a11y.checked = saved.a11y_mode;
      fieldMessage(note, "error", messageOf(err));
    }
  }

  showScale(saved.text_scale);
  a11y.checked = saved.a11y_mode;

  // The number field sends what the DJ typed, so the server's message
  // explains a value it refuses; the slider and buttons stay in range.
  const typed = () => (number.value.trim() === "" ? number.value : Number(number.value));
  range.addEventListener("input", () => { number.value = range.value; preview({ text_scale: Number(range.value) }); });
  range.addEventListener("change", () => save({ text_scale: Number(range.value) }, scaleNote));
  number.addEventListener("input", () => preview({ text_scale: typed() }));
  number.addEventListener("change", () => save({ text_scale: typed() }, scaleNote));
  const step = (delta) => {
    const current = Number.isInteger(Number(number.value)) ? Number(number.value) : saved.text_scale;
    const next = Math.min(MAX_SCALE, Math.max(MIN_SCALE, Math.round((current + delta) / STEP) * STEP));
    showScale(next);
    save({ text_scale: next }, scaleNote);
  };
  smaller.addEventListener("click", () => step(-STEP));
  larger.addEventListener("click", () => step(STEP));
  a11y.addEventListener("change", () => save({ a11y_mode: a11y.checked }, a11yNote));

  // The server's values win over what this browser remembered.
  readSettingsOnce().then(({ config = {} }) => {
    const scale = Number(config.text_scale);
    saved = { text_scale: Number.isInteger(scale) ? scale : 100, a11y_mode: Boolean(config.a11y_mode) };
    if (saving) return;  // the DJ changed something before the answer came
    showScale(saved.text_scale);
    a11y.checked = saved.a11y_mode;
    look().save(saved);
  }).catch((err) => fieldMessage(scaleNote, "error", messageOf(err)));
}
