// The two background scans the web application runs: the setup wizard's first
// scan and the library rescan. Each has one process-wide record; a start while
// its job runs starts nothing. Both stop at the scanner's process-wide cancel
// request (scan::request_cancel), which therefore stops either.
#pragma once

#include "webapp/frame/http.h"
#include "webapp/frame/job_record.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora::webapp::scan_jobs {

// What the wizard's scan walks, as its start request settled it.
struct SetupScan {
    std::string drive;                 // the drive path the DJ chose (for the record)
    std::vector<std::string> subdirs;  // library folders; empty: every configured one
    bool with_covers = false;
};

// Starts the wizard's scan unless one runs. `configure` runs only when a job
// is about to start, under the record's lock: it saves the DJ's choices and
// gives the job's folders. A throw from it starts nothing and passes through.
JobRecord::Start start_setup_scan(const std::function<SetupScan()>& configure);

// Starts a rescan of the configured library folders (covers when the
// configuration's scan_covers is set) unless one runs.
JobRecord::Start start_library_rescan();

// A job's record plus `folder_progress` (the scanner's live per-folder
// counters), `files_seen` (their sum) and `elapsed` (seconds from the start to
// the end, or to now while running; 0 before any start).
Json setup_scan_progress();
Json library_rescan_progress();

// The scanner's progress map: {folder: {"files_seen", "started_at"}} for every
// folder being walked right now.
Json scan_progress_map();

}  // namespace velmora::webapp::scan_jobs
