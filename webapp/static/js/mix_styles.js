// The mix ordering's transition styles as the DJ sees them: [value, label].
export const STYLES = [
  ["smooth", "Smooth"],
  ["build_to_peak", "Build to a peak"],
  ["cool_down", "Cool down"],
  ["wedding_arc", "Wedding arc (up, then down)"],
];
