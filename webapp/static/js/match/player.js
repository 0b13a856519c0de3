// One audio element for the whole page: playing a file stops the one before.
// Files stream through /api/audio, which honours byte ranges, so seeking works.
import { h, fill } from "../dom.js";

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

export function stop() {
  if (!audio) return;
  audio.pause();
  audio.removeAttribute("src");
  audio.load();
  if (current) { current = null; announce(); }
}

// The audio element says only that it failed; the server's plain answer says
// why (file gone, drive not mounted, outside the drive).
async function explainFailure({ path, label }) {
  let reason = "The file could not be played.";
  try {
    const answer = await fetch(audioUrl(path), { headers: { Range: "bytes=0-0" } });
    if (!answer.ok) {
      const text = (await answer.text()).trim();
      if (text && text.length < 200) reason = `The file could not be played: ${text}.`;
    }
  } catch {
    reason = "The file could not be played: Velmora isn't answering.";
  }
  showBar(`${label}`, reason);
}

// The strip at the bottom of the page: what plays, and a stop button.
export function mountPlayerBar(node) {
  bar = node;
  renderBar();
}

function renderBar() {
  if (!bar) return;
  if (!current) { bar.hidden = true; fill(bar); return; }
  showBar(current.label, "");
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
         ? h("button", { class: "small ghost", type: "button", onclick: () => { bar.hidden = true; fill(bar); }, text: "Dismiss" })
         : h("button", { class: "small", type: "button", onclick: stop, text: "Stop", "aria-label": "Stop playback" }),
       failure ? null : h("span", { class: "faint now-playing-hint" }, h("kbd", {}, "P"), " or ", h("kbd", {}, "Esc"), " stops"));
}
