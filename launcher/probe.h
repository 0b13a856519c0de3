// What answers on the program's port, learnt from plain HTTP GETs only, and
// the waits around it. Every request goes to 127.0.0.1 with short time-outs,
// so a silent or foreign listener never holds up the start for long.
#pragma once

#include <string>

namespace velmora::launcher {

struct Probe {
    enum class Kind {
        nothing,  // no answer: refused, time-out or another socket failure
        crate,    // a server of this product; `version` may be empty
        foreign,  // something answers, but not this product
    };
    Kind kind = Kind::nothing;
    std::string version;
    bool operator==(const Probe&) const = default;
};

// "http://127.0.0.1:<port>/".
std::string root_url(int port);

// The largest part of the root page the probe reads.
inline constexpr std::size_t PROBE_BODY_LIMIT = 128 * 1024;

// GETs the root (redirects followed only while they stay on
// 127.0.0.1:<port>) and /api/diagnostics, one second each at most.
// The diagnostics' `app_version` names a server of this product; failing
// that, a root page mentioning "velmora" does, with the first version-shaped
// text in it (or none).
Probe probe_existing_server(int port);

// True when 127.0.0.1:<port> can be bound now (the socket is closed again).
bool port_is_free(int port);

// Tests the port every 0.2 s until it is free (true) or `seconds` have
// passed; one last test at the deadline decides.
bool wait_port_free(int port, double seconds);

// Polls the root every 0.25 s (0.5 s per attempt, same-port redirects
// followed) until it answers 200 (true) or `seconds` have passed.
bool wait_for_server(int port, double seconds = 60.0);

}  // namespace velmora::launcher
