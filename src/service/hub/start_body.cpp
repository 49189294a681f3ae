/*
 * Runs the start route's body stage as three checks, each able to end in a Rejection: media type,
 * bounded read, decoding. Only a completely read, decoded body yields StartParams.
 */
#include "service/hub/start_body.h"

namespace zorvent::hub {

asio::awaitable<StartBodyOutcome> decode_start_body(const Request& request, BodyReader& body) {
  const std::string* content_type = find_header(request.headers, "content-type");
  // A missing Content-Type passes; only a present one that is not JSON is refused.
  if (content_type != nullptr && !is_json_media_type(*content_type)) {
    co_return Rejection{RejectionKind::unsupported_media_type, {}};
  }
  BodyRead read = co_await body.read_all(MAX_START_BODY_BYTES);
  switch (read.status) {
    case BodyRead::Status::too_large:
      co_return Rejection{RejectionKind::payload_too_large, {}};
    case BodyRead::Status::failed:
      co_return Rejection{RejectionKind::body_read, std::move(read.error)};
    case BodyRead::Status::complete:
      break;
  }
  auto decoded = decode_start_params(read.body);
  if (auto* error = std::get_if<DecodeError>(&decoded)) {
    co_return Rejection{RejectionKind::body_decode, std::move(error->message)};
  }
  co_return std::get<StartParams>(std::move(decoded));
}

}  // namespace zorvent::hub
