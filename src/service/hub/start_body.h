#pragma once
// The body stage of the start route: media type, body collection, decoding.

#include <cstddef>
#include <variant>

#include <asio/awaitable.hpp>

#include "service/hub/body_reader.h"
#include "service/hub/http_message.h"
#include "service/hub/rejection.h"
#include "service/hub/start_params_decoder.h"

namespace zorvent::hub {

// Far above what any launchable request needs (a Windows command line holds
// at most 32,767 UTF-16 units), small enough that a client cannot make the
// service hold an unbounded body.
inline constexpr std::size_t MAX_START_BODY_BYTES = 1048576;

using StartBodyOutcome = std::variant<StartParams, Rejection>;

// Checks the Content-Type before a byte of the body is read, then collects
// the whole body and decodes it.
asio::awaitable<StartBodyOutcome> decode_start_body(const Request& request, BodyReader& body);

}  // namespace zorvent::hub
