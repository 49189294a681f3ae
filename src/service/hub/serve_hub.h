#pragma once
// The control API: the loopback listener and its route table.

#include <asio/awaitable.hpp>

namespace zorvent::hub {

// Binds the listener (fatal when it cannot) and serves connections for the
// life of the process. Returns only if the server had to stop.
asio::awaitable<void> serve_hub();

}  // namespace zorvent::hub
