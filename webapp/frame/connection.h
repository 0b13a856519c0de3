// The server's own connection loop: one reading stream per connection, so
// pipelined requests are answered in order; capped request headers; a POST
// without Content-Length read as an empty body; a deeper listen queue; and a
// way for a handler to learn that its client has gone.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>

namespace velmora::webapp {

// Pending connections the kernel queues before accept (the library's own
// default of 5 refused clients under load).
inline constexpr int LISTEN_BACKLOG = 128;
// Limits of one request's head (request line and header lines); beyond either
// the request is answered 400 and the connection closed.
inline constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_HEAD_LINES = 100;

class HttpServer : public httplib::Server {
public:
    // Re-listens on the bound socket with LISTEN_BACKLOG. Call after binding.
    void deepen_listen_queue();

private:
    bool process_and_close_socket(socket_t sock) override;
};

// True when the client of the request this thread is serving has closed its
// connection (or it broke). Never blocks; false outside a request thread.
bool client_gone();

// client_gone as a callback for long work in the core.
std::function<bool()> client_gone_check();

}  // namespace velmora::webapp
