/*
 * Keeps a job's state as one JSON object behind a mutex and starts its work on a thread. start()
 * replaces the record and launches the work, update() changes it in place, and snapshot() hands
 * out a copy that elapsed_seconds can read without the lock. The work must finally set a status
 * other than "running", or start() keeps refusing new jobs.
 */
#include "webapp/frame/job_record.h"

#include "core/platform/wall_clock.h"

#include <chrono>
#include <thread>

namespace velmora::webapp {


std::string new_job_id(const std::string& prefix) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return prefix + std::to_string(ms);
}

namespace {

std::string job_id_of(const Json& record) {
    auto id = record.find("job_id");
    return id != record.end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

double elapsed_seconds(const Json& record) {
    const double started = record.value("started_at", 0.0);
    const double finished = record.value("finished_at", 0.0);
    if (started == 0.0) return 0.0;
    // Started at 100 and finished at 130 gives 30.
    return (finished != 0.0 ? finished : wall_clock::now_seconds()) - started;
}

JobRecord::JobRecord(Json initial) : record_(std::move(initial)) {}

// `prepare` runs with the mutex held, and the mutex is not recursive: calling this record's
// methods from it would deadlock. The same holds for `change` in update().
JobRecord::Start JobRecord::start(const std::function<void(Json&)>& prepare, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (record_.value("status", "") == "running") return {job_id_of(record_), true};
    Json next = record_;
    prepare(next);
    // The old record is kept until the thread exists, so a failed launch can put it back. An
    // update() from the new thread waits until start() releases the lock.
    Json previous = std::exchange(record_, std::move(next));
    try {
        std::thread(std::move(work)).detach();
    } catch (...) {
        record_ = std::move(previous);
        throw;
    }
    return {job_id_of(record_), false};
}

void JobRecord::update(const std::function<void(Json&)>& change) {
    std::lock_guard lock(mutex_);
    change(record_);
}

Json JobRecord::snapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
}

}  // namespace velmora::webapp
