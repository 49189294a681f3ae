#pragma once
// Completion token for awaited operations that yields (error, results...) as
// a tuple: errors stay values instead of exceptions.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace zorvent::hub {

inline constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace zorvent::hub
