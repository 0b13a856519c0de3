// Keys of the review, so a DJ can go through a playlist without the mouse.
// They act when the focus is in the review list (or nowhere in particular),
// never while typing in a field.
import { h } from "../dom.js";
import { stop } from "./player.js";

export const REVIEW_KEYS = [
  [["↑", "↓"], "track"],
  [["←", "→"], "file"],
  [["1–9"], "pick only"],
  [["Shift", "1–9"], "keep also"],
  [["Space"], "keep / drop"],
  [["0"], "none"],
  [["N"], "next without a pick"],
  [["P"], "play / stop"],
  [["T"], "tags & more"],
  [["W"], "write"],
];

export function keyHelp() {
  return h("p", { class: "key-help", id: "review-keys" },
    h("span", { class: "visually-hidden", text: "Keyboard: " }),
    REVIEW_KEYS.map(([keys, what]) => h("span", { class: "key-help-item" },
      keys.map((k, i) => [i ? (keys.length === 2 && keys[0] === "Shift" ? "+" : " ") : null, h("kbd", {}, k)]), ` ${what}`)));
}

function typing(target) {
  if (!target || !target.closest) return false;
  if (target.isContentEditable) return true;
  const field = target.closest("input, textarea, select");
  if (!field) return false;
  return !(field.type === "checkbox" || field.type === "radio");
}

// getReview answers the live review (or null); onWrite moves to the write panel.
export function bindReviewKeys(getReview, { onWrite }) {
  document.addEventListener("keydown", (event) => {
    const review = getReview();
    if (!review || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (event.key === "Escape" && !typing(target)) {
      if (review.hasTools()) review.closeTools(); else stop();
      return;
    }
    if (typing(target)) return;
    const inList = target === document.body || target === document.documentElement || review.list.contains(target);
    if (!inList || (target.closest && target.closest(".tools"))) return;
    const onControl = target.closest && target.closest("button, input");
    const digit = /^Digit([0-9])$/.exec(event.code);
    let handled = true;
    if (event.key === "ArrowDown" || event.key === "j") review.step(1);
    else if (event.key === "ArrowUp" || event.key === "k") review.step(-1);
    else if (event.key === "n" || event.key === "N") review.step(1, { open: true, wrap: true });
    else if (event.key === "ArrowRight" || event.key === "l") review.moveCursor(1);
    else if (event.key === "ArrowLeft" || event.key === "h") review.moveCursor(-1);
    else if (digit && digit[1] === "0") review.clearPicks(review.current);
    else if (digit) review.pick(review.current, Number(digit[1]) - 1, { only: !event.shiftKey });
    else if ((event.key === " " || event.key === "Enter") && !onControl) {
      const track = review.tracks[review.current];
      if (track && track.rows.length) review.pick(review.current, track.cursor, { only: event.key === "Enter" });
    } else if (event.key === "p" || event.key === "P") review.playCurrent();
    else if (event.key === "t" || event.key === "T") review.toolsForCurrent();
    else if (event.key === "w" || event.key === "W") onWrite();
    else handled = false;
    if (handled) event.preventDefault();
  });
}
