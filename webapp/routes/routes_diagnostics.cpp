// Diagnostics and reports: the diagnostics document, the update check, error
// reports from the pages, and the credits page.
#include "core/shell/credits.h"
#include "core/shell/diagnostics.h"
#include "core/shell/update_check.h"
#include "webapp/frame/error_reporting.h"
#include "webapp/frame/router.h"
#include "webapp/routes/routes.h"

namespace velmora::webapp {

namespace {

// GET /api/diagnostics
void diagnostics_document(const Request&, Response& res) { json_answer(res, diagnostics::document()); }

// GET /api/update-check — never a failure: a failing check answers "no update".
void check_for_update(const Request&, Response& res) { json_answer(res, update_check::check()); }

// POST /api/report-error — lenient body, read only when the DJ opted in.
// `forwarded` is false when reports are off, or when the sender was busy with
// a burst and dropped this one.
void report_error(const Request& req, Response& res) {
    if (!error_reporting::opted_in()) return json_ok(res, {{"forwarded", false}});
    json_ok(res, {{"forwarded", error_reporting::forward_client_report(req, lenient_json_body(req))}});
}

// GET /about/credits
void credits_page(const Request&, Response& res) { res.set_content(credits::page(), "text/html; charset=utf-8"); }

}  // namespace

void register_diagnostics_routes(Router& router) {
    router.get("/api/diagnostics", diagnostics_document);
    router.get("/api/update-check", check_for_update);
    router.post("/api/report-error", report_error);
    router.get("/about/credits", credits_page);
}

}  // namespace velmora::webapp
