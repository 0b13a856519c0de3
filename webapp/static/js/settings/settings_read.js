// The settings as the page found them when it opened: one read of
// GET /api/settings that the page and its Appearance section (a module of
// its own, which may start later) both draw from. A failed read is tried
// afresh on the next call. Reads that must show what a save just stored ask
// the server themselves.
import { get } from "../api.js";

let first = null;

export function readSettingsOnce() {
  first ??= get("/api/settings").catch((err) => {
    first = null;
    throw err;
  });
  return first;
}
