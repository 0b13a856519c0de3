// Small pieces every view shares: notices for errors and successes, busy
// buttons, and a loading placeholder.
import { h, fill } from "./dom.js";
import { messageOf } from "./api.js";

// A notice box. kind: "error", "warn", "ok" or "info". `message` is text, or
// nodes for a richer body; `extra` nodes (buttons, links) follow it.
export function notice(kind, message, ...extra) {
  const body = typeof message === "string"
    ? h("p", { class: "notice-text", text: message })
    : h("div", { class: "notice-text" }, message);
  return h("div", { class: ["notice", `notice-${kind}`], role: kind === "error" ? "alert" : "status" },
           body, extra.length ? h("div", { class: "notice-actions" }, extra) : null);
}

// The notice for a failure (any thrown value): the message as the DJ should
// read it, and the server's code kept on the box as data-code.
export function errorNotice(err, ...extra) {
  const box = notice("error", messageOf(err), ...extra);
  box.dataset.code = (err && err.code) || "";
  return box;
}

// Shows `err` in `slot`, replacing what was there.
export function showError(slot, err, ...extra) {
  fill(slot, errorNotice(err, ...extra));
}

export function clearSlot(slot) {
  slot.replaceChildren();
}

export function loading(label) {
  return h("div", { class: "loading", role: "status" }, h("span", { class: "spinner", "aria-hidden": "true" }), label);
}

// Runs `work` with `button` disabled and marked busy; answers what work answers.
export async function busy(button, work, busyLabel) {
  const label = button.textContent;
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  if (busyLabel) button.textContent = busyLabel;
  try {
    return await work();
  } finally {
    button.disabled = false;
    button.removeAttribute("aria-busy");
    if (busyLabel) button.textContent = label;
  }
}

// Asks before something the DJ did is thrown away. Answers a promise of
// true (go ahead) or false (keep it: the cancel button, Escape, or closing).
// The cancel button has the focus, so Enter alone never discards. `body`
// (nodes) may stand in for the plain `text`.
export function confirmDiscard({ title, text, body, confirmLabel, cancelLabel = "Keep it" }) {
  return new Promise((resolve) => {
    const keep = h("button", { type: "button", class: "primary", text: cancelLabel });
    const discard = h("button", { type: "button", class: "danger", text: confirmLabel });
    const dialog = h("dialog", { class: "confirm-dialog", "aria-labelledby": "confirm-title" },
      h("h2", { id: "confirm-title", text: title }),
      body || h("p", { text }),
      h("div", { class: "row end" }, discard, keep));
    let answer = false;
    keep.onclick = () => dialog.close();
    discard.onclick = () => { answer = true; dialog.close(); };
    dialog.addEventListener("close", () => { dialog.remove(); resolve(answer); });
    document.body.append(dialog);
    dialog.showModal();
    keep.focus();
  });
}
