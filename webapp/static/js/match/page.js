// The main page's road: paste → preview → review the matches → write.
// Each step owns one slot; a new paste clears the later steps.
import { h, fill, plural } from "../dom.js";
import { post } from "../api.js";
import { notice, errorNotice, loading } from "../ui.js";
import { pasteCard, isSpotifyInput } from "./paste.js";
import { previewCard } from "./preview.js";
import { createReview } from "./review.js";
import { createWritePanel } from "./write.js";
import { bindReviewKeys, keyHelp } from "./keyboard.js";
import { mountPlayerBar, stop } from "./player.js";

// Extra help beside an error, chosen by its code; the message itself is
// always the server's, unchanged.
function errorHelp(err, { input, retry, signIn }) {
  const extra = [];
  // The preview reads public playlists only; matching may sign in to Spotify
  // with the DJ's own account and read a private one.
  if (signIn && err.code === "spotify_not_found") {
    extra.push(h("button", { type: "button", class: "small primary", text: "Match with my Spotify login", onclick: signIn }));
  }
  if (err.code === "no_cache") {
    extra.push(h("a", { class: "button small", href: "/setup?force=1", text: "Open setup to scan your music" }));
  } else if (String(err.code).startsWith("spotify") || isSpotifyInput(input) && err.code !== "offline") {
    extra.push(h("a", { class: "button small", href: "/setup?force=1", text: "Spotify access is in setup" }));
  } else if (err.code === "drive_unmounted") {
    extra.push(h("span", { class: "muted", text: "Plug in your music drive, then try again." }));
  }
  if (retry && (err.code === "offline" || err.status >= 500 && !isSpotifyInput(input))) {
    extra.push(h("button", { type: "button", class: "small", text: "Try again", onclick: retry }));
  }
  return errorNotice(err, ...extra);
}

export function mountMatchPage(root) {
  const previewSlot = h("div", { class: "step-preview" });
  const reviewSection = h("section", { class: "card review-card", hidden: true, "aria-labelledby": "review-title" });
  const writeSlot = h("div", { class: "step-write" });
  const playerBar = h("div", { class: "now-playing", hidden: true, role: "region", "aria-label": "Now playing" });
  let review = null;
  let writePanel = null;
  let pasted = { input: "", parseFormat: "" };
  let generation = 0;   // a newer paste makes older answers stale

  const paste = pasteCard({ onSubmit: runPreview });
  let shownPreview = null;   // {matchButton, stale} of the preview on screen

  // Matching always uses the previewed text; once the box says something
  // else, the preview must be redone first.
  paste.box.addEventListener("input", () => {
    if (!shownPreview) return;
    const changed = paste.box.value !== pasted.input;
    shownPreview.matchButton.disabled = changed;
    shownPreview.stale.hidden = !changed;
  });

  function reset() {
    generation += 1;
    stop();
    if (review) review.destroy();
    review = null;
    writePanel = null;
    shownPreview = null;
    fill(previewSlot);
    fill(reviewSection);
    reviewSection.hidden = true;
    fill(writeSlot);
  }

  async function runPreview(input, button) {
    reset();
    pasted = input;
    if (!input.input.trim()) {
      fill(previewSlot, notice("error", "Paste a playlist link or a few “Artist - Title” lines first."));
      paste.box.focus();
      return;
    }
    const mine = generation;
    button.disabled = true;
    fill(previewSlot, loading("Reading what you pasted…"));
    try {
      const body = { input: input.input };
      if (input.parseFormat) body.parse_format = input.parseFormat;
      const answer = await post("/api/scrape", body);
      if (mine !== generation) return;
      const { card, matchButton } = previewCard(answer, {
        onMatch: runMatch,
        onEdit: () => { reset(); paste.box.focus(); },
      });
      fill(previewSlot, card);
      shownPreview = { matchButton, stale: card.querySelector(".preview-stale") };
      matchButton.focus();
    } catch (err) {
      if (mine !== generation) return;
      fill(previewSlot, errorHelp(err, {
        input: input.input, retry: () => runPreview(input, button),
        signIn: (event) => runMatch(event.currentTarget),
      }));
    } finally {
      button.disabled = false;
    }
  }

  async function runMatch(button) {
    const mine = generation;
    button.disabled = true;
    reviewSection.hidden = false;
    fill(reviewSection, loading("Matching against your library…"));
    fill(writeSlot);
    try {
      const answer = await post("/api/match", { input: pasted.input });
      if (mine !== generation) return;
      showReview(answer);
    } catch (err) {
      if (mine !== generation) return;
      fill(reviewSection, errorHelp(err, { input: pasted.input, retry: () => runMatch(button) }));
    } finally {
      button.disabled = paste.box.value !== pasted.input;
    }
  }

  function showReview(answer) {
    const playlist = answer.playlist || {};
    const body = h("div", { class: "review-body" });
    fill(reviewSection,
      h("div", { class: "card-head review-head" },
        h("h2", { id: "review-title", text: "Review the matches" }),
        h("span", { class: "muted bidi clip", text: playlist.name ? `${playlist.name} · ${plural(Number(playlist.track_count) || 0, "track")}` : "" })),
      h("p", { class: "muted review-intro" },
        "The ticked files go into the crate; the top pick is ticked for you. Tick two to keep an edit and the original. ",
        "Best guesses are never ticked for you."),
      keyHelp(),
      answer.notice ? notice("info", answer.notice) : null,
      body);
    review = createReview(body, answer, { onPicksChange: () => writePanel && writePanel.refresh() });
    writePanel = createWritePanel(writeSlot, {
      review, defaultName: playlist.name || "",
      onStartOver: () => { reset(); paste.box.value = ""; paste.update(); paste.box.focus(); window.scrollTo(0, 0); },
    });
    if (review.tracks.length) review.setCurrent(0);
  }

  bindReviewKeys(() => review, {
    onWrite: () => { if (writePanel) { writePanel.nameInput.focus(); writePanel.nameInput.select(); } },
  });
  mountPlayerBar(playerBar);
  fill(root, paste.form, previewSlot, reviewSection, writeSlot, playerBar);
  paste.box.focus();
  performance.mark("page-ready");
}
