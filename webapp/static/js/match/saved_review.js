// The review kept across a reload: the paste, the /api/match answer, the
// picks and the crate name, in the browser's storage. A reload, a crash of
// the tab or a closed window then brings the DJ's work back as it was.
// Storage is passed in (window.localStorage on the page), so the rules are
// testable without a browser.

export const STORAGE_KEY = "velmora.review";
const VERSION = 1;

// The kept files of every track by path, in playlist order; a track's paths
// in rank order. Paths, not row numbers, so a restore never ticks a
// different file.
export function pickPaths(tracks) {
  return tracks.map((track) => [...track.picks].sort((a, b) => a - b).map((row) => track.rows[row].path));
}

// Ticks the stored paths again. A track whose stored list is missing, or a
// path the track no longer offers, leaves that track as the matcher picked it.
export function applyPickPaths(tracks, picks) {
  if (!Array.isArray(picks)) return;
  tracks.forEach((track, t) => {
    const paths = picks[t];
    if (!Array.isArray(paths)) return;
    const rows = paths.map((path) => track.rows.findIndex((cand) => cand.path === path));
    if (rows.some((row) => row < 0)) return;
    track.picks = new Set(rows);
    if (rows.length) track.cursor = Math.min(...rows);
  });
}

// Whether the DJ changed any pick from what the matcher picked.
export function picksChanged(tracks) {
  return tracks.some((track) => {
    const auto = new Set();
    track.rows.forEach((cand, row) => { if (row < track.guessFrom && cand.auto_picked) auto.add(row); });
    return auto.size !== track.picks.size || [...auto].some((row) => !track.picks.has(row));
  });
}

// Stores the review; answers whether it was kept. A review too large for the
// storage is kept without the match answer (the page matches the paste
// again on restore); if even that fails, nothing stale is left behind.
export function saveReview(storage, { input, parseFormat = "", name = "", answer = null, picks = [] }) {
  const record = { v: VERSION, input, parseFormat, name, picks, answer };
  for (const attempt of [record, { ...record, answer: null }]) {
    try {
      storage.setItem(STORAGE_KEY, JSON.stringify(attempt));
      return true;
    } catch {
      // full: try smaller, then give up
    }
  }
  clearReview(storage);
  return false;
}

// The stored review, or null when there is none or it is damaged.
export function loadReview(storage) {
  let record;
  try {
    record = JSON.parse(storage.getItem(STORAGE_KEY) || "null");
  } catch {
    return null;
  }
  if (!record || typeof record !== "object" || record.v !== VERSION || typeof record.input !== "string" || !record.input.trim()) {
    return null;
  }
  const answer = record.answer && typeof record.answer === "object" && Array.isArray(record.answer.results) ? record.answer : null;
  return {
    input: record.input,
    parseFormat: typeof record.parseFormat === "string" ? record.parseFormat : "",
    name: typeof record.name === "string" ? record.name : "",
    picks: Array.isArray(record.picks) ? record.picks : [],
    answer,
  };
}

export function clearReview(storage) {
  try { storage.removeItem(STORAGE_KEY); } catch { /* storage unavailable */ }
}
