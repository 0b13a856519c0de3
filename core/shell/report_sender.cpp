#include "core/shell/report_sender.h"

#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/shell/service_url.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora::report_sender {

namespace {

struct Pending {
    Webhook webhook;
    std::string body;
};

// The process-wide sender. Never destroyed: its thread may still wait on it
// while the process exits, and nothing waits for that thread.
struct Sender {
    std::mutex mutex;
    std::condition_variable wake;
    Webhook webhook;
    std::deque<Pending> queue;
    bool thread_started = false;

    void run() {
        while (true) {
            Pending next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return !queue.empty(); });
                next = std::move(queue.front());
                queue.pop_front();
            }
            post(next);
        }
    }

    static void post(const Pending& pending) {
        http_client::Headers headers{{"Content-Type", "application/json"}};
        if (!pending.webhook.secret.empty()) headers[SECRET_HEADER] = pending.webhook.secret;
        auto request = http_client::ua_request(pending.webhook.url, std::move(headers), "POST", pending.body);
        request.timeout_seconds = TIMEOUT_SECONDS;
        // The webhook's answer is of no interest; a long one is cut short.
        request.max_body_bytes = 64 * 1024;
        http_client::perform(request);
    }
};

Sender& sender() {
    static Sender* instance = new Sender();
    return *instance;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

Webhook webhook_from_environment() {
    Webhook webhook{environment(WEBHOOK_VARIABLE), environment(SECRET_VARIABLE)};
    if (!webhook.url.empty() && !service_url::allowed(webhook.url)) {
        log::warn(std::string(WEBHOOK_VARIABLE) +
                  " is not an https:// address (http:// only on this machine); error reports are not sent");
        webhook.url.clear();
    }
    return webhook;
}

void configure(Webhook webhook) {
    Sender& s = sender();
    std::lock_guard lock(s.mutex);
    s.webhook = std::move(webhook);
}

bool submit(const Json& report) noexcept {
    try {
        Sender& s = sender();
        std::lock_guard lock(s.mutex);
        if (s.webhook.url.empty()) return true;
        if (s.queue.size() >= QUEUE_CAPACITY) return false;
        if (!s.thread_started) {
            std::thread([&s] { s.run(); }).detach();
            s.thread_started = true;
        }
        s.queue.push_back({s.webhook, report.dump(-1, ' ', false, Json::error_handler_t::replace)});
        s.wake.notify_one();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace velmora::report_sender
