/*
 * Formats Unix seconds as an HTTP Date value by splitting the time into a calendar day and a time
 * of day with std::chrono, and keeps the text for the current second in per-thread storage.
 */
#include "service/hub/http_date.h"

#include <chrono>
#include <cstdio>

namespace zorvent::hub {

std::string format_http_date(std::int64_t unix_seconds) {
  static constexpr const char* weekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::chrono::sys_seconds time{std::chrono::seconds(unix_seconds)};
  const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  // floor rounds toward the past, so the time of day is never negative: -1 gives day -1 and 86399
  // seconds, that is 23:59:59.
  const std::chrono::hh_mm_ss clock{time - day};
  const std::int64_t day_number = day.time_since_epoch().count();
  // The double modulo keeps the index in 0..6 for days before 1970: day -1 gives ((-1 % 7) + 7) %
  // 7 = 6, "Wed".
  const int weekday = static_cast<int>(((day_number % 7) + 7) % 7);  // 1970-01-01 was a Thursday

  char text[32];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", weekdays[weekday],
                static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string_view current_http_date() {
  // Starting at -1 makes the first call on each thread format the text.
  thread_local std::int64_t cached_second = -1;
  thread_local std::string cached_text;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  if (now != cached_second) {
    cached_text = format_http_date(now);
    cached_second = now;
  }
  return cached_text;
}

}  // namespace zorvent::hub
