#include "core/shell/error_report.h"

#include "core/platform/version.h"
#include "core/text/utf8_text.h"

namespace velmora::error_report {

namespace {

std::string posted_text(const Json& posted, const char* key, std::size_t count) {
    auto it = posted.find(key);
    if (it == posted.end() || it->is_null()) return "";
    if (it->is_string()) return head(it->get_ref<const std::string&>(), count);
    return head(it->dump(-1, ' ', false, Json::error_handler_t::replace), count);
}

Json common(const char* source, std::int64_t now) {
    return {{"ts", now}, {"app_version", APP_VERSION}, {"source", source}};
}

}  // namespace

std::string head(std::string_view text, std::size_t count) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
        const auto d = utf8_text::decode_lenient(text, pos);
        if (d.valid) out.append(text.substr(pos, d.size));
        else utf8_text::append(out, d.cp);
        pos += d.size;
    }
    return out;
}

Json client_report(const Json& posted, std::string_view user_agent, std::int64_t now) {
    Json report = common("client", now);
    report["message"] = posted_text(posted, "message", MESSAGE_CHARS);
    report["stack"] = posted_text(posted, "stack", STACK_CHARS);
    report["url"] = posted_text(posted, "url", URL_CHARS);
    report["user_agent"] = head(user_agent, USER_AGENT_CHARS);
    report["context"] = posted_text(posted, "context", CONTEXT_CHARS);
    return report;
}

Json server_report(std::string_view message, std::string_view stack, std::string_view path,
                   std::string_view user_agent, std::int64_t now) {
    Json report = common("server", now);
    report["message"] = head(message, MESSAGE_CHARS);
    report["stack"] = head(stack, STACK_CHARS);
    report["url"] = head(path, URL_CHARS);
    report["user_agent"] = head(user_agent, USER_AGENT_CHARS);
    return report;
}

}  // namespace velmora::error_report
