// A stand-in for one outside web service on a loopback port (the update
// service, the error webhook): every request, whatever its method and path,
// is recorded and gets the one canned answer. A held service keeps each
// request waiting, after recording it, until it is released: a slow service
// without timing anything.
#pragma once

#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testkit {

class FakeWebService {
public:
    FakeWebService();
    ~FakeWebService();  // releases held requests first
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    // "http://127.0.0.1:{port}", no trailing "/".
    std::string base_url() const { return base_; }

    // The answer every later request gets (200 "{}" until set).
    void answer(int status, std::string body);
    void hold();
    void release();

    struct Seen {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        std::string header(const char* name) const;
    };
    std::vector<Seen> requests() const;
    // Requests answered so far (held ones are not).
    std::size_t answered() const;
    // Waits up to 20 seconds for at least `count` requests to arrive; false
    // (and no failure recorded) when they did not.
    bool wait_for(std::size_t count) const;

private:
    httplib::Server server_;
    std::thread thread_;
    std::string base_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int status_ = 200;
    std::string body_ = "{}";
    bool held_ = false;
    std::size_t answered_ = 0;
    std::vector<Seen> seen_;
};

}  // namespace velmora::testkit
