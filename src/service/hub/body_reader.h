#pragma once
// How a body stage receives the request body: the HTTP layer reads it only
// when a stage asks, so that a request refused for its headers leaves its
// body unread.

#include <cstddef>
#include <string>

#include <asio/awaitable.hpp>

namespace zorvent::hub {

struct BodyRead {
  enum class Status { complete, too_large, failed };
  Status status = Status::complete;
  std::string body;   // the whole body when complete
  std::string error;  // the HTTP layer's error text when failed
};

class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Collects the whole body. Stops with too_large as soon as it is known to
  // exceed `limit` bytes, without holding more of it.
  virtual asio::awaitable<BodyRead> read_all(std::size_t limit) = 0;
};

}  // namespace zorvent::hub
