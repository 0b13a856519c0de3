// Sends the page's own failures (uncaught errors, rejected promises nobody
// handled) to /api/report-error. The server decides: it forwards them only
// when the DJ turned error reporting on in the settings, so the page reports
// every time and never asks. A page that keeps failing in a loop reports each
// distinct failure once and at most MAX_REPORTS in all.

export const MAX_REPORTS = 10;

// The report body for an "error" or "unhandledrejection" event.
export function reportOf(event, url) {
  const failure = event.type === "unhandledrejection" ? event.reason : (event.error ?? null);
  const message = failure instanceof Error ? `${failure.name}: ${failure.message}`
    : failure != null ? String(failure)
    : String(event.message ?? "");
  const stack = failure instanceof Error && typeof failure.stack === "string" ? failure.stack : "";
  const where = event.filename ? `${event.filename}:${event.lineno ?? 0}:${event.colno ?? 0}` : "";
  return { message, stack, url, context: event.type + (where ? ` at ${where}` : "") };
}

// Listens on `target` (the window) and hands each new report to `send`,
// whose failures are ignored: reporting must never cause a failure of its own.
export function installErrorReports(target, send, url = () => target.location?.href ?? "") {
  const seen = new Set();
  const report = (event) => {
    const body = reportOf(event, url());
    const key = `${body.message}\n${body.context}`;
    if (seen.has(key) || seen.size >= MAX_REPORTS) return;
    seen.add(key);
    try {
      Promise.resolve(send(body)).catch(() => {});
    } catch {
      // ignored, as above
    }
  };
  target.addEventListener("error", report);
  target.addEventListener("unhandledrejection", report);
}
