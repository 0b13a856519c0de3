// Builds /api/match answers of the server's shape without a library, for
// tests of how the page shows odd data and for the review benchmark.
const VARIANT_FLAGS = ["edit", "qh", "short", "remix", "transition", "clean", "dirty", "intro"];

function variant(on = []) {
  return Object.fromEntries(VARIANT_FLAGS.map((flag) => [flag, on.includes(flag)]));
}

export function candidate({ path, artist, title, score = 95, picked = false, guess = false, extra = {} }) {
  const cand = {
    path, filename: path.split("/").pop(), artist, title, score, duration: 215.4, bpm: "124", key: "8A",
    variant: variant(score % 2 ? ["edit"] : []), added_at: 1700000000, auto_picked: picked && !guess,
    play_count: 12, color: 0xff9933, rating: 0, crate_count: 2, crate_names: ["Warm up", "Weddings%%June"],
    grouping: "", label: "", ...extra,
  };
  if (guess) Object.assign(cand, { is_best_guess: true, confidence_pct: Math.min(99, Math.round(score)) });
  return cand;
}

// `tracks` playlist tracks with `per` candidates each; the first of each is
// the automatic pick. `name(i, c)` may give odd titles.
export function matchAnswer({ tracks = 200, per = 5, playlist = "Synthetic", name } = {}) {
  const results = [];
  for (let i = 0; i < tracks; i += 1) {
    const want = name ? name(i, -1) : { artist: `Artist ${i}`, title: `Song ${i}` };
    const candidates = [];
    for (let c = 0; c < per; c += 1) {
      const shown = name ? name(i, c) : { artist: want.artist, title: `${want.title} (Version ${c})` };
      candidates.push(candidate({ path: `/music/${i}/${c}.mp3`, ...shown, score: 100 - c * 3, picked: c === 0,
                                  extra: c === 1 ? { user_tags: ["Peak"], saved_for_later: true } : {} }));
    }
    results.push({ spotify: { artist: want.artist, title: want.title, all_artists: want.artist, album: "", duration_ms: 0, spotify_id: "" },
                   note: "single match", candidates, best_guess: [] });
  }
  return { playlist: { id: "", name: playlist, owner: "", track_count: tracks, source: "list" }, results };
}
