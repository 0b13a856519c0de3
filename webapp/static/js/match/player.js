// One audio element for the whole page: playing a file stops the one before.
// Files stream through /api/audio, which honours byte ranges, so seeking works.
import { h, fill } from "../dom.js";
import { unpluggedText } from "../drive.js";

const listeners = new Set();
let audio = null;
let current = null;   // {path, label} of the file playing, or null
let bar = null;

// `onChange(current)` runs whenever playback starts or stops.
// Answers a function that removes the listener.
export function onPlayerChange(onChange) {
  listeners.add(onChange);
  return () => listeners.delete(onChange);
}

export function playingPath() {
  return current ? current.path : "";
}

function announce() {
  for (const listener of listeners) listener(current);
  renderBar();
}

function element() {
  if (audio) return audio;
  audio = new Audio();
  audio.preload = "none";
  audio.addEventListener("ended", () => { current = null; announce(); });
  audio.addEventListener("error", () => {
    if (!current) return;
    const failed = current;
    current = null;
    announce();
    explainFailure(failed);
  });
  return audio;
}

export function audioUrl(path) {
  return `/api/audio?${new URLSearchParams({ path })}`;
}

// Starts `path`, or stops it when it is the file already playing.
export function togglePlay(path, label) {
  if (current && current.path === path) return stop();
  const player = element();
  current = { path, label, failure: "" };
  player.src = audioUrl(path);
  const started = player.play();
  if (started && started.catch) started.catch((err) => {
    // A newer play() or a stop() interrupts this one; only a real refusal matters.
    if (err && err.name === "AbortError") return;
    if (current && current.path === path) { current = null; announce(); explainFailure({ path, label }); }
  });
  announce();
}

// Stops what plays; with nothing playing, clears a failure the bar shows
// (a new paste, Esc).
export function stop() {
  if (!current && bar && !bar.hidden) dismiss();
  if (!audio) return;
  audio.pause();
  audio.removeAttribute("src");
  audio.load();
  if (current) { current = null; announce(); }
}

// The audio element says only that it failed; the server's answer says why
// (file gone, drive unplugged, outside the drive). The answer is asked for
// whole, never as a range, so its text arrives entire; a file that does play
// now is not downloaded: the request is dropped once its status is known.
async function explainFailure({ path, label }) {
  let reason = "The file could not be played.";
  let unplugged = null;
  const abort = new AbortController();
  try {
    const answer = await fetch(audioUrl(path), { signal: abort.signal });
    if (answer.ok) {
      abort.abort();
    } else {
      const text = (await answer.text()).trim();
      let body = null;
      try { body = JSON.parse(text); } catch { body = null; }
      const message = body && typeof body.error === "string" ? body.error : text;
      if (answer.status === 503 || body && body.code === "drive_unmounted") {
        unplugged = { text: unpluggedText(body), message };
      } else if (message && message.length < 300) {
        reason = `The file could not be played: ${message.replace(/[.\s]+$/, "")}.`;
      }
    }
  } catch {
    reason = "The file could not be played: Velmora isn't answering.";
  }
  if (unplugged) showUnplugged(label, unplugged, () => togglePlay(path, label));
  else showBar(`${label}`, reason);
}

function dismiss() {
  bar.hidden = true;
  fill(bar);
  dockChanged();
}

// An unplugged drive: what to do, the server's words, and a retry that plays
// the file again.
function showUnplugged(label, { text, message }, retry) {
  if (!bar) return;
  bar.hidden = false;
  fill(bar,
       h("span", { class: ["now-playing-state", "failed"], "aria-hidden": "true", text: "!" }),
       h("span", { class: "now-playing-label clip bidi", text: label }),
       h("span", { class: "now-playing-failure", role: "alert" },
         h("strong", { class: "unplugged-head", text }), message ? ` — ${message}` : null),
       h("span", { class: "spacer" }),
       h("button", { class: "small primary", type: "button", onclick: retry, text: "Try again" }),
       h("button", { class: "small ghost", type: "button", onclick: dismiss, text: "Dismiss" }));
  dockChanged();
}

// The strip at the bottom of the page: what plays, and a stop button.
export function mountPlayerBar(node) {
  bar = node;
  // The bar wraps onto two lines in a narrow window; the room follows it.
  if (typeof ResizeObserver === "function") new ResizeObserver(dockChanged).observe(node);
  renderBar();
}

function renderBar() {
  if (!bar) return;
  if (!current) { bar.hidden = true; fill(bar); dockChanged(); return; }
  showBar(current.label, "");
}

// The bar is docked to the bottom of the window; the page keeps room below
// its last row for it (--player-room), so the bar never hides a row.
function dockChanged() {
  const room = bar && !bar.hidden ? Math.ceil(bar.getBoundingClientRect().height) : 0;
  document.documentElement.style.setProperty("--player-room", `${room}px`);
}

function showBar(label, failure) {
  if (!bar) return;
  bar.hidden = false;
  fill(bar,
       h("span", { class: ["now-playing-state", failure ? "failed" : ""], "aria-hidden": "true", text: failure ? "!" : "▶" }),
       h("span", { class: "now-playing-label clip bidi", text: label }),
       failure ? h("span", { class: "now-playing-failure", role: "alert", text: failure }) : null,
       h("span", { class: "spacer" }),
       failure
         ? h("button", { class: "small ghost", type: "button", onclick: dismiss, text: "Dismiss" })
         : h("button", { class: "small", type: "button", onclick: stop, text: "Stop", "aria-label": "Stop playback" }),
       failure ? null : h("span", { class: "faint now-playing-hint" }, h("kbd", {}, "P"), " or ", h("kbd", {}, "Esc"), " stops"));
  dockChanged();
}
