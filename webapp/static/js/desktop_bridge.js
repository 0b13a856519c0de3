// The desktop window's script bridge, when the page runs inside it: the
// object whose save_m3u(source, suggestedName) saves a file the server wrote
// through the window's save dialog. null in a plain browser.
export function desktopBridge() {
  const candidate = window.velmora || (window.pywebview && window.pywebview.api);
  return candidate && typeof candidate.save_m3u === "function" ? candidate : null;
}
