// The record of a background job (a scan the wizard started, a library
// rescan, the cover backfill): one per job kind for the whole process, written by the job's
// thread and read by progress requests. Every access holds the record's lock.
#pragma once

#include "webapp/frame/http.h"

#include <functional>
#include <mutex>
#include <string>

namespace velmora::webapp {

// "<prefix><Unix time in whole milliseconds>".
std::string new_job_id(const std::string& prefix);

// Seconds from a record's "started_at" to its "finished_at", or to now while
// that is 0; 0 when it has not started.
double elapsed_seconds(const Json& record);

class JobRecord {
public:
    // `initial` must hold "status"; a job without a "job_id" string is
    // started and reported with an empty id.
    explicit JobRecord(Json initial);

    struct Start {
        std::string job_id;
        bool already_running = false;
    };

    // The "running" test and the start are one step under the lock, so two
    // simultaneous calls start one job. While the status is "running" this
    // gives the running job's id and does nothing else. Otherwise `prepare`
    // turns a copy of the record into the new job's (it must set status
    // "running", and "job_id" when the record has ids); the copy replaces
    // the record and `work` starts on a detached thread that nothing waits
    // for at exit. A throw from `prepare`, or a thread that cannot be
    // started, leaves the record as it was and passes through.
    Start start(const std::function<void(Json&)>& prepare, std::function<void()> work);

    void update(const std::function<void(Json&)>& change);
    Json snapshot() const;

private:
    mutable std::mutex mutex_;
    Json record_;
};

}  // namespace velmora::webapp
