/*
 * Maps each rejection kind to its HTTP status, merges the rejections gathered while routing into
 * one, and turns the survivor into a response. combine_rejections compares statuses from
 * rejection_status, so the statuses set here decide which rejection wins.
 */
#include "service/hub/rejection.h"

#include "service/hub/start_body.h"

namespace zorvent::hub {

int rejection_status(const Rejection& rejection) {
  switch (rejection.kind) {
    case RejectionKind::not_found: return 404;
    case RejectionKind::method_not_allowed: return 405;
    case RejectionKind::unsupported_media_type: return 415;
    case RejectionKind::payload_too_large: return 413;
    case RejectionKind::body_read:
    case RejectionKind::body_decode: return 400;
  }
  // Reached only for a value outside the enumerators, since every listed kind returns inside the
  // switch.
  return 400;
}

Rejection combine_rejections(Rejection so_far, Rejection next) {
  const int old_status = rejection_status(so_far);
  const int new_status = rejection_status(next);
  // Example: so_far 405 and next 415 returns next at the third test; so_far 413 and next 400
  // passes all four tests and keeps so_far at the last line.
  if (old_status == 404) return next;
  if (new_status == 404) return so_far;
  if (old_status == 405) return next;
  if (new_status == 405) return so_far;
  return new_status > old_status ? next : so_far;
}

Response rejection_response(const Rejection& rejection) {
  const int status = rejection_status(rejection);
  switch (rejection.kind) {
    case RejectionKind::not_found:
      // Not-found gets neither a content type nor a body.
      return Response{404, {}, {}};
    case RejectionKind::method_not_allowed:
      return text_response(status, TEXT_UTF8, "HTTP method not allowed");
    case RejectionKind::unsupported_media_type:
      return text_response(status, TEXT_UTF8, "The request's content-type is not supported");
    case RejectionKind::payload_too_large:
      return text_response(status, TEXT_UTF8,
                           "Request body is larger than the limit of " +
                               std::to_string(MAX_START_BODY_BYTES) + " bytes");
    case RejectionKind::body_read:
      return text_response(status, TEXT_UTF8, "Request body read error: " + rejection.cause);
    case RejectionKind::body_decode:
      return text_response(status, TEXT_UTF8,
                           "Request body deserialize error: " + rejection.cause);
  }
  // Like the fallback above, only an unlisted kind gets here: its status with an empty response.
  return Response{status, {}, {}};
}

}  // namespace zorvent::hub
