#include "service/windows/service_host.h"

#include <cstdio>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "service/hub/fatal_error.h"
#include "service/hub/serve_hub.h"
#include "service/hub/system_error_text.h"
#include "service/hub/wide_text.h"

namespace zorvent::service {
namespace {

// Written straight to the standard error handle, unbuffered; a process
// without one (or a failing write) is ignored.
void write_error_line(const std::string& line) {
  const HANDLE error_handle = GetStdHandle(STD_ERROR_HANDLE);
  if (error_handle == nullptr || error_handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(error_handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The one status this service ever reports.
SERVICE_STATUS running_status() {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_RUNNING;
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  status.dwWin32ExitCode = NO_ERROR;
  return status;
}

}  // namespace

int run_dispatcher() {
  std::wstring name = *hub::to_wide(SERVICE_NAME);  // the constant holds no NUL
  SERVICE_TABLE_ENTRYW table[] = {
      {name.data(), service_main},
      {nullptr, nullptr},
  };
  if (StartServiceCtrlDispatcherW(table)) return 0;
  const DWORD error = GetLastError();
  write_error_line("Error: the service control dispatcher could not be started: " +
                   hub::os_error_text(error) + "\n");
  return 1;
}

unsigned worker_thread_count(DWORD logical_processors) {
  return logical_processors == 0 ? 1 : logical_processors;
}

void WINAPI service_main(DWORD, LPWSTR*) {
  hub::install_fatal_handlers();
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const unsigned workers = worker_thread_count(system.dwNumberOfProcessors);

  std::optional<asio::io_context> runtime;
  try {
    runtime.emplace(static_cast<int>(workers));
  } catch (const std::system_error&) {
    return;  // no status, no message: the process idles on in the dispatcher
  }

  std::promise<void> finished;
  asio::co_spawn(*runtime, run_service(),
                 [&finished](std::exception_ptr, std::optional<DWORD>) { finished.set_value(); });
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&runtime] { runtime->run(); });
  finished.get_future().wait();

  // Pending connections are dropped; output threads are not the runtime's.
  runtime->stop();
  for (std::thread& thread : threads) thread.join();
}

asio::awaitable<std::optional<DWORD>> run_service() {
  SERVICE_STATUS_HANDLE status_handle;
  {
    std::wstring name = *hub::to_wide(SERVICE_NAME);
    status_handle = RegisterServiceCtrlHandlerExW(name.c_str(), control_handler, nullptr);
  }
  if (status_handle == nullptr) co_return GetLastError();
  SERVICE_STATUS status = running_status();
  if (!SetServiceStatus(status_handle, &status)) co_return GetLastError();
  // Reported before the listener is bound: a client may find the service
  // running a moment before the port accepts connections.
  co_await hub::serve_hub();
  co_return std::nullopt;
}

DWORD WINAPI control_handler(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // No orderly shutdown: requests in progress are cut off and a launched
      // child keeps running.
      std::fflush(stdout);
      ExitProcess(0);
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

}  // namespace zorvent::service
