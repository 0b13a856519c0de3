// Form pieces the wizard's steps share. Every control gets a real label, and
// every button is type="button" so that only a step's own Next submits it.
import { h } from "../dom.js";

let lastId = 0;
export const uniqueId = (prefix) => `${prefix}-${++lastId}`;

export function button(label, onclick, { kind, ...props } = {}) {
  return h("button", { type: "button", class: kind || null, onclick, ...props }, label);
}

// A labelled text input. Answers {node, input}.
export function textField({ label, hint, value = "", type = "text", placeholder, oninput }) {
  const id = uniqueId("field");
  const hintId = hint ? `${id}-hint` : null;
  const input = h("input", { id, type, value: value || "", placeholder, oninput, class: "bidi",
                             autocomplete: "off", spellcheck: "false", "aria-describedby": hintId });
  const node = h("div", { class: "field" },
                 h("label", { for: id, text: label }),
                 input,
                 hint ? h("span", { id: hintId, class: "field-hint", text: hint }) : null);
  return { node, input };
}

// A check box with its label (and an optional hint below). Answers {node, input}.
export function checkbox(label, { checked = false, hint, onchange } = {}) {
  const input = h("input", { type: "checkbox", checked: Boolean(checked), onchange });
  const node = h("div", { class: "setup-check" },
                 h("label", { class: "check" }, input, h("span", { text: label })),
                 hint ? h("p", { class: "field-hint", text: hint }) : null);
  return { node, input };
}

// One radio option drawn as a card: a title, a path in monospace and badges.
export function radioCard(name, { title, detail, badges = [], checked = false, onchange }) {
  const input = h("input", { type: "radio", name, checked: Boolean(checked), onchange });
  const node = h("label", { class: "choice" },
                 input,
                 h("span", { class: "choice-text" },
                   h("span", { class: "choice-title" },
                     h("span", { class: "clip bidi", text: title, title }),
                     badges.map(([text, kind]) => h("span", { class: ["badge", kind], text }))),
                   detail ? h("span", { class: "choice-detail mono clip bidi", text: detail, title: detail }) : null));
  return { node, input };
}

// The last component of a path, trailing "/" ignored.
export function lastComponent(path) {
  const bare = String(path || "").replace(/\/+$/, "");
  return bare.slice(bare.lastIndexOf("/") + 1) || bare || "/";
}

export function trimPath(path) {
  const text = String(path || "").trim();
  return text.length > 1 ? text.replace(/\/+$/, "") : text;
}
