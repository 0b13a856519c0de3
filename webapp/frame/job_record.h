// The record of a background job (a scan the wizard started, a library
// rescan): one per job kind for the whole process, written by the job's
// thread and read by progress requests. Every access holds the record's lock.
#pragma once

#include "webapp/frame/http.h"

#include <functional>
#include <mutex>
#include <string>

namespace velmora::webapp {

// "<prefix><Unix time in whole milliseconds>".
std::string new_job_id(const std::string& prefix);

class JobRecord {
public:
    // `initial` must hold "job_id" and "status".
    explicit JobRecord(Json initial);

    struct Start {
        std::string job_id;
        bool already_running = false;
    };

    // The "running" test and the start are one step under the lock, so two
    // simultaneous calls start one job. While the status is "running" this
    // gives the running job's id and does nothing else. Otherwise `prepare`
    // turns a copy of the record into the new job's (it must set "job_id" and
    // status "running"); the copy replaces the record and `work` starts on a
    // detached thread that nothing waits for at exit. A throw from `prepare`,
    // or a thread that cannot be started, leaves the record as it was and
    // passes through.
    Start start(const std::function<void(Json&)>& prepare, std::function<void()> work);

    void update(const std::function<void(Json&)>& change);
    Json snapshot() const;

private:
    mutable std::mutex mutex_;
    Json record_;
};

}  // namespace velmora::webapp
