#include "tests/support/fake_web_service.h"

#include <chrono>

namespace velmora::testkit {

FakeWebService::FakeWebService() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        seen_.push_back({req.method, req.path, req.headers, req.body});
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        ++answered_;
        res.status = status_;
        res.set_content(body_, "application/json");
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    const int port = server_.bind_to_any_port("127.0.0.1");
    base_ = "http://127.0.0.1:" + std::to_string(port);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
}

FakeWebService::~FakeWebService() {
    release();
    server_.stop();
    thread_.join();
}

void FakeWebService::answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
}

void FakeWebService::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeWebService::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

std::string FakeWebService::Seen::header(const char* name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

std::vector<FakeWebService::Seen> FakeWebService::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::size_t FakeWebService::answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

bool FakeWebService::wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
}

}  // namespace velmora::testkit
