#include "webapp/jobs/cover_jobs.h"

#include "core/library/covers.h"
#include "core/library/search_index.h"
#include "core/platform/log.h"
#include "core/platform/wall_clock.h"

namespace velmora::webapp::cover_jobs {

namespace {

// Never destroyed: the detached job may still write it while the process exits.
JobRecord& backfill_record() {
    static JobRecord* record = [] {
        Json initial = Json::object();
        initial["status"] = "idle";
        initial["started_at"] = 0.0;
        initial["finished_at"] = 0.0;
        initial["processed"] = 0;
        initial["found"] = 0;
        initial["total"] = 0;
        initial["error"] = "";
        return new JobRecord(std::move(initial));
    }();
    return *record;
}

void run_backfill() {
    std::string status = "done", error;
    try {
        covers::backfill_covers([](const covers::BackfillProgress& progress) {
            backfill_record().update([&](Json& record) {
                record["processed"] = progress.processed;
                record["found"] = progress.found;
                record["total"] = progress.total;
            });
        });
    } catch (const std::exception& e) {
        log::warn(std::string("Cover backfill failed: ") + e.what());
        status = "error";
        error = e.what();
    } catch (...) {
        status = "error";
        error = "Unknown failure";
    }
    backfill_record().update([&](Json& record) {
        record["status"] = status;
        record["error"] = error;
        record["finished_at"] = wall_clock::now_seconds();
    });
    search_index::warm_in_background();  // the cache file was rewritten
}

}  // namespace

JobRecord::Start start_cover_backfill() {
    return backfill_record().start(
        [](Json& record) {
            record["status"] = "running";
            record["started_at"] = wall_clock::now_seconds();
            record["finished_at"] = 0.0;
            record["processed"] = 0;
            record["found"] = 0;
            record["total"] = 0;
            record["error"] = "";
        },
        run_backfill);
}

Json cover_backfill_progress() {
    Json record = backfill_record().snapshot();
    record["elapsed"] = elapsed_seconds(record);
    return record;
}

}  // namespace velmora::webapp::cover_jobs
