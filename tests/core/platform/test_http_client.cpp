#include "core/platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace velmora;

namespace {

// A peer on loopback that echoes what it received.
class EchoPeer {
public:
    EchoPeer() {
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Seen-Agent", req.get_header_value("User-Agent"));
            res.set_content(req.body, "text/plain");
        });
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1800));
            res.set_content("late", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~EchoPeer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace

TEST(HttpClient, SendsTheProgramsUserAgentUnlessTheCallerChoseOne) {
    EXPECT_EQ(http_client::_USER_AGENT(), "Velmora/2.3.0 (Macintosh; Intel Mac OS X)");
    EchoPeer peer;
    auto plain = http_client::perform(http_client::ua_request(peer.url("/echo"), {}, "POST", "hi"));
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_EQ(plain.body, "hi");
    EXPECT_EQ(plain.headers["x-seen-agent"], http_client::_USER_AGENT());

    auto own = http_client::perform(
        http_client::ua_request(peer.url("/echo"), {{"user-agent", "Custom/1"}}, "POST", "x"));
    EXPECT_EQ(own.headers["X-Seen-Agent"], "Custom/1");
}

TEST(HttpClient, TransportFailuresComeBackAsErrorsNotExceptions) {
    EchoPeer peer;
    auto request = http_client::ua_request(peer.url("/slow"));
    request.timeout_seconds = 1;
    auto timed_out = http_client::perform(request);
    EXPECT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.status, 0);
    EXPECT_FALSE(timed_out.error.empty());

    auto refused = http_client::perform(http_client::ua_request("http://127.0.0.1:1/"));
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error.empty());

    auto bad_scheme = http_client::perform(http_client::ua_request("file:///etc/passwd"));
    EXPECT_FALSE(bad_scheme.ok());
    EXPECT_TRUE(bad_scheme.body.empty());
}

TEST(HttpClient, AnAnswerLongerThanTheLimitIsAnError) {
    EchoPeer peer;
    const std::string body(1000, 'x');
    for (const auto& [limit, ok] : std::vector<std::pair<std::size_t, bool>>{{0, true}, {1000, true}, {999, false}}) {
        SCOPED_TRACE(limit);
        auto request = http_client::ua_request(peer.url("/echo"), {}, "POST", body);
        request.max_body_bytes = limit;
        auto response = http_client::perform(request);
        EXPECT_EQ(response.ok(), ok) << response.error;
        EXPECT_EQ(response.body, ok ? body : "");
    }
}
