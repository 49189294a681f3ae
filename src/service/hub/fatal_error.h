#pragma once
// The one way the service gives up: for failures it cannot recover from.

#include <string_view>

namespace zorvent::hub {

// Writes `message` and a line break to standard error (a service started by
// the service manager has none; that is ignored), then ends the process at
// once through the fail-fast facility with FAST_FAIL_FATAL_APP_EXIT (7).
// Nothing is unwound and no clean-up runs, so no lock is ever left poisoned
// and a launched child keeps running.
[[noreturn]] void fatal_error(std::string_view message);

// Routes allocation failures and std::terminate to fatal_error.
void install_fatal_handlers();

}  // namespace zorvent::hub
