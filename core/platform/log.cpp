#include "core/platform/log.h"

#include <memory>
#include <mutex>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace velmora::log {

namespace {

std::mutex setup_mutex;

spdlog::logger& logger() {
    static std::shared_ptr<spdlog::logger> instance = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        auto made = std::make_shared<spdlog::logger>("velmora", sink);
        made->set_pattern("%Y-%m-%d %H:%M:%S %l %v");
        made->set_level(spdlog::level::info);
        made->flush_on(spdlog::level::warn);
        return made;
    }();
    return *instance;
}

// The level as the log file names it: INFO, WARNING, ERROR.
class LevelName final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name = "INFO";
        if (msg.level >= spdlog::level::err) name = "ERROR";
        else if (msg.level == spdlog::level::warn) name = "WARNING";
        else if (msg.level < spdlog::level::info) name = "DEBUG";
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

}  // namespace

void info(std::string_view message) { logger().info("{}", message); }
void warn(std::string_view message) { logger().warn("{}", message); }
void error(std::string_view message) { logger().error("{}", message); }

void add_file(const char* path) {
    std::lock_guard lock(setup_mutex);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);  // appends
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e %* %v");
    sink->set_formatter(std::move(formatter));
    logger().sinks().push_back(sink);
    // A log file is read after something went wrong: every line reaches it at once.
    logger().flush_on(spdlog::level::info);
}

void flush() { logger().flush(); }

}  // namespace velmora::log
