// A reviewed match saved as a set: what the set's chosen files are afterwards
// must be exactly what the DJ ticked, best guesses included.
import { test } from "node:test";
import assert from "node:assert/strict";
import { setDocument } from "../../webapp/static/js/match/set_document.js";
import { reviewTracks, pick, setPicked } from "../../webapp/static/js/match/picking.js";
import { chosenTracks } from "../../webapp/static/js/sets/set_tracks.js";

const answer = {
  playlist: { name: "Friday", description: "warm up" },
  results: [
    { spotify: { artist: "A", title: "One" }, candidates: [{ path: "/one.mp3", auto_picked: true }, { path: "/one-edit.mp3" }] },
    { spotify: { artist: "B", title: "Two" }, candidates: [], best_guess: [{ path: "/guess.mp3" }] },
    { spotify: { artist: "C", title: "Three" }, candidates: [] },
  ],
};

test("the saved set chooses every ticked file, a best guess too, and counts the tracks left out", () => {
  const tracks = reviewTracks(answer);
  setPicked(tracks[0], 1, true);
  pick(tracks[1], 0);
  const doc = setDocument({ answer, tracks, name: "  ", source: "list" });
  assert.equal(doc.name, "Friday");
  assert.deepEqual(doc.selections, [{ idx: 0, paths: ["/one.mp3", "/one-edit.mp3"] }, { idx: 1, paths: ["/guess.mp3"] }]);
  assert.deepEqual(chosenTracks(doc).map((t) => [t.path, t.spotify_title]),
                   [["/one.mp3", "One"], ["/one-edit.mp3", "One"], ["/guess.mp3", "Two"]]);
  assert.equal(doc.missing_count, 1);
  assert.equal(answer.results[1].candidates.length, 0, "the answer itself is not changed");
});
