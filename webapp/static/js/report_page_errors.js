// Imported first by every page's main module: the page's failures go to the
// server's error reports (forwarded only on the DJ's opt-in).
import { post } from "./api.js";
import { installErrorReports } from "./error_reports.js";

installErrorReports(window, (body) => post("/api/report-error", body));
