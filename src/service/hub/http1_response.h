#pragma once
// Writes a response in HTTP/1 form.

#include <string>
#include <string_view>

#include "service/hub/http_message.h"

namespace zorvent::hub {

// The standard reason phrase for a status code ("OK", "Method Not Allowed").
std::string_view reason_phrase(int status);

// Status line, the response's header fields in order with lower-case names,
// content-length, date, "connection: keep-alive" when asked for (HTTP/1.0
// keep-alive), the empty line and the body: one buffer for one write.
std::string serialize_http1_response(const Response& response, int version_minor,
                                     bool announce_keep_alive, std::string_view date);

}  // namespace zorvent::hub
