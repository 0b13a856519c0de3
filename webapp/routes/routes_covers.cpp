// Cover art: the cover folder's size, clearing it, the background backfill
// and its progress, and the images themselves.
#include "core/library/covers.h"
#include "core/library/scan.h"
#include "core/library/search_index.h"
#include "core/text/text_util.h"
#include "webapp/frame/file_response.h"
#include "webapp/frame/router.h"
#include "webapp/jobs/cover_jobs.h"
#include "webapp/routes/routes.h"

namespace velmora::webapp {

namespace {

// GET /api/library/cover-cache-stats
void cover_cache_stats(const Request&, Response& res) {
    const covers::FolderStats stats = covers::cover_cache_stats();
    json_answer(res, {{"size_bytes", stats.size_bytes}, {"file_count", stats.file_count}});
}

// POST /api/library/clear-cover-cache — safe to repeat.
void clear_cover_cache(const Request&, Response& res) {
    const std::int64_t removed = covers::clear_cover_cache();
    search_index::warm_in_background();  // the cache file was rewritten
    json_ok(res, {{"removed", removed}});
}

// POST /api/library/backfill-covers
void start_backfill(const Request&, Response& res) {
    if (cover_jobs::start_cover_backfill().already_running) return json_ok(res, {{"already_running", true}});
    json_ok(res);
}

// GET /api/library/backfill-covers-progress
void backfill_progress(const Request&, Response& res) { json_answer(res, cover_jobs::cover_backfill_progress()); }

// GET /api/cover?path= — an image of the cover folder, always as image/jpeg
// (the browser sniffs the real type); refusals are plain text. Only files
// strictly inside the folder, links followed, are ever sent.
void cover(const Request& req, Response& res) {
    const std::string requested = query_param(req, "path").value_or("");
    if (text_util::strip(requested).empty()) return plain_answer(res, 400, "Missing 'path'");
    if (requested.find('\0') != std::string::npos) return plain_answer(res, 400, "Bad 'path'");
    const fs::path folder = scan::covers_dir();
    const auto file = confined_path(requested, folder);
    std::error_code ec;
    if (!file || *file == fs::canonical(folder, ec)) return plain_answer(res, 403, "Path is outside the cover folder");
    if (!fs::is_regular_file(*file, ec) || !send_file(req, res, *file, "image/jpeg"))
        return plain_answer(res, 404, "Cover not found");
}

}  // namespace

void register_cover_routes(Router& router) {
    router.get("/api/library/cover-cache-stats", cover_cache_stats);
    router.post("/api/library/clear-cover-cache", clear_cover_cache);
    router.post("/api/library/backfill-covers", start_backfill);
    router.get("/api/library/backfill-covers-progress", backfill_progress);
    router.get("/api/cover", cover);
}

}  // namespace velmora::webapp
