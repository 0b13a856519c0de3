// The cover backfill: one background job for the process that copies the
// covers embedded in the library's files into the cover folder
// (covers::backfill_covers). A start while it runs starts nothing.
#pragma once

#include "webapp/frame/http.h"
#include "webapp/frame/job_record.h"

namespace velmora::webapp::cover_jobs {

// Starts the backfill unless it runs; the record has no job id.
JobRecord::Start start_cover_backfill();

// The record (status "idle", "running", "done" or "error", started_at,
// finished_at, processed, found, total, error) plus `elapsed`: seconds from
// the start to the end, or to now while running; 0 before any start.
Json cover_backfill_progress();

}  // namespace velmora::webapp::cover_jobs
