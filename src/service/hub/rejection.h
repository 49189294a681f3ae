#pragma once
// Why a route did not accept a request, and the response that earns.

#include <string>

#include "service/hub/http_message.h"

namespace zorvent::hub {

enum class RejectionKind {
  not_found,               // 404: the path segment differs
  method_not_allowed,      // 405: the method differs
  unsupported_media_type,  // 415: the start body is not JSON
  payload_too_large,       // 413: the start body exceeds its bound
  body_read,               // 400: the body could not be received
  body_decode,             // 400: the body is not valid start parameters
};

struct Rejection {
  RejectionKind kind;
  std::string cause;  // the HTTP layer's or the decoder's text, for the 400 kinds
};

int rejection_status(const Rejection& rejection);

// Keeps the more telling of two rejections: not-found gives way to anything,
// then method-not-allowed; otherwise the greater status wins, and on equal
// statuses the earlier one (`so_far`) stays.
Rejection combine_rejections(Rejection so_far, Rejection next);

Response rejection_response(const Rejection& rejection);

}  // namespace zorvent::hub
