#pragma once
// The Date header value in HTTP's IMF-fixdate form.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvent::hub {

// "Sun, 06 Nov 1994 08:49:37 GMT" for the given seconds since 1970 (UTC).
std::string format_http_date(std::int64_t unix_seconds);

// The current date text. Formatted at most once per second on each thread
// and reused in between, so it needs no lock; it may lag the clock by up to
// one second. Valid until the calling thread's next call.
std::string_view current_http_date();

}  // namespace zorvent::hub
