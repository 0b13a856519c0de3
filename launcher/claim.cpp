#include "launcher/claim.h"

#include "core/platform/log.h"
#include "launcher/port_owners.h"
#include "launcher/probe.h"

#include <httplib.h>

namespace velmora::launcher {

namespace {

std::string listed(const std::vector<int>& pids) {
    std::string out = "[";
    for (std::size_t i = 0; i < pids.size(); ++i) out += (i ? ", " : "") + std::to_string(pids[i]);
    return out + "]";
}

void ask_to_quit(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(2));
    client.set_write_timeout(std::chrono::seconds(2));
    client.set_keep_alive(false);
    if (auto answer = client.Post("/api/quit", "", "application/json"))
        log::info("Stale server acked /api/quit (HTTP " + std::to_string(answer->status) + ")");
    else
        log::info("Stale server has no /api/quit (" + httplib::to_string(answer.error()) + ") — falling back to kill");
}

// Whatever holds the port must still probe as this product before it is
// signalled: between two steps the old server may have gone and something
// else taken the port.
bool still_ours(int port) {
    const Probe again = probe_existing_server(port);
    if (again.kind == Probe::Kind::crate) return true;
    log::warn("Port " + std::to_string(port) + " no longer answers as Velmora — sending no signal");
    return false;
}

}  // namespace

bool shutdown_stale_server(int port) {
    ask_to_quit(port);
    if (wait_port_free(port, 3.0)) return true;

    if (!still_ours(port)) return wait_port_free(port, 5.0);
    const std::vector<int> pids = pids_on_port(port);
    log::info("Force-stopping stale server PID(s): " + listed(pids));
    for (int pid : pids) stop_pid(pid, Stop::ask);
    if (wait_port_free(port, 3.0)) return true;

#ifndef _WIN32
    if (!still_ours(port)) return wait_port_free(port, 5.0);
    for (int pid : pids_on_port(port)) stop_pid(pid, Stop::force);
#endif
    return wait_port_free(port, 5.0);
}

Claim claim_port(int port, const std::string& own_version) {
    const Probe found = probe_existing_server(port);
    const std::string p = std::to_string(port);
    switch (found.kind) {
    case Probe::Kind::nothing:
        return Claim::start;
    case Probe::Kind::foreign:
        log::error("Port " + p + " is held by a non-Velmora application");
        return Claim::foreign;
    case Probe::Kind::crate:
        break;
    }
    if (found.version == own_version) {
        log::info("Same-version server already on port " + p + " — reusing it");
        return Claim::reuse;
    }
    log::warn("Stale Velmora " + (found.version.empty() ? std::string("<unknown version>") : found.version) +
              " holding port " + p + " (this bundle is " + own_version + ") — replacing");
    return shutdown_stale_server(port) ? Claim::start : Claim::stale_kept;
}

}  // namespace velmora::launcher
