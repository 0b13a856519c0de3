#include "webapp/frame/job_record.h"


#include <chrono>
#include <thread>

namespace velmora::webapp {


std::string new_job_id(const std::string& prefix) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return prefix + std::to_string(ms);
}

JobRecord::JobRecord(Json initial) : record_(std::move(initial)) {}

JobRecord::Start JobRecord::start(const std::function<void(Json&)>& prepare, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (record_.value("status", "") == "running") {
        const Json& id = record_["job_id"];
        return {id.is_string() ? id.get<std::string>() : std::string(), true};
    }
    Json next = record_;
    prepare(next);
    Json previous = std::exchange(record_, std::move(next));
    try {
        std::thread(std::move(work)).detach();
    } catch (...) {
        record_ = std::move(previous);
        throw;
    }
    return {record_["job_id"].get<std::string>(), false};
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
