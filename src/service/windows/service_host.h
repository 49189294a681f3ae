#pragma once
// The service host: hand-over to the service control dispatcher, the service
// main with its runtime, and the control handler.

#include <windows.h>

#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

namespace zorvent::service {

inline constexpr std::string_view SERVICE_NAME = "ZorventHelperService";

// The process entry's whole work: connects the main thread to the service
// control dispatcher and returns the process exit code (0, or 1 with an
// "Error: " line on standard error when the dispatcher cannot start, as when
// the program is run from a console).
int run_dispatcher();

// Started by the dispatcher on the service thread. Builds the runtime and
// blocks until run_service has completed.
void WINAPI service_main(DWORD argument_count, LPWSTR* arguments);

// Registers control_handler, reports SERVICE_RUNNING once and serves the
// control API. Completes with the Win32 error code of a failed service
// manager call, or with no value after the control API has stopped.
asio::awaitable<std::optional<DWORD>> run_service();

// Stop ends the process at once with exit code 0; Interrogate answers
// NO_ERROR; everything else ERROR_CALL_NOT_IMPLEMENTED.
DWORD WINAPI control_handler(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context);

// How many worker threads the runtime gets: one per logical processor, at
// least one.
unsigned worker_thread_count(DWORD logical_processors);

}  // namespace zorvent::service
