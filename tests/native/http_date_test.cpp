/*
 * Checks that format_http_date turns Unix seconds into the fixed-width HTTP date text at the
 * epoch, a leap day and the last second of 2099, and that current_http_date always yields 29
 * characters ending in GMT.
 */
#include "service/hub/http_date.h"

#include <gtest/gtest.h>

namespace zorvent::hub {
namespace {

TEST(HttpDate, FormatsImfFixdate) {
  struct Case { std::int64_t seconds; const char* text; };
  const Case cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_http_date(c.seconds), c.text);
}

TEST(HttpDate, CurrentDateHasTheFixedLength) {
  EXPECT_EQ(current_http_date().size(), 29u);
  EXPECT_TRUE(current_http_date().ends_with(" GMT"));
}

}  // namespace
}  // namespace zorvent::hub
