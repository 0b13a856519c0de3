// The first scan's time estimate in the words a DJ would use:
// "about 2 minutes for your 18,000 tracks".
import { plural } from "../dom.js";

// A span of seconds, rounded the way people say it: seconds to the nearest
// five, minutes whole, hours with their minutes.
export function spokenSpan(seconds) {
  const s = Number(seconds);
  if (!(s >= 1)) return "under a second";
  if (s < 10) return "a few seconds";
  if (s < 57.5) return `about ${Math.round(s / 5) * 5} seconds`;
  const minutes = Math.max(1, Math.round(s / 60));
  if (minutes < 60) return `about ${plural(minutes, "minute")}`;
  const hours = Math.floor(minutes / 60), rest = minutes % 60;
  return `about ${plural(hours, "hour")}${rest ? ` ${plural(rest, "minute")}` : ""}`;
}

export function estimateText(seconds, tracks) {
  return `${spokenSpan(seconds)} for your ${plural(Number(tracks) || 0, "track")}`;
}
