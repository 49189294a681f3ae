// Drives the service through the Service Control Manager for the system tests
// and writes what it saw as key=value lines to a result file.
//
//   scm_probe stop        <result-file>
//   scm_probe interrogate <result-file>
//   scm_probe port-taken  <result-file>
//
// The result goes to a file, never to stdout: under Wine a pipe handed to an
// early process can be inherited by services.exe and then never reaches EOF.
// Every line is flushed at once so that a probe that hangs or dies still leaves
// the evidence gathered so far.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr wchar_t kServiceName[] = L"ZorventHelperService";
constexpr unsigned short kServicePort = 47890;
constexpr DWORD kStopWaitMs = 15000;
constexpr DWORD kFatalExitWaitMs = 30000;
constexpr DWORD kPidPollMs = 100;
constexpr DWORD kPidPollLimitMs = 10000;

struct ResultFile {
  std::FILE* file = nullptr;

  void line(const char* key, unsigned long value) const {
    std::fprintf(file, "%s=%lu\n", key, value);
    std::fflush(file);
  }
  void hex(const char* key, unsigned long value) const {
    std::fprintf(file, "%s=0x%08lX\n", key, value);
    std::fflush(file);
  }
  void text(const char* key, const char* value) const {
    std::fprintf(file, "%s=%s\n", key, value);
    std::fflush(file);
  }
};

// The service manager and service handles, closed together when the probe ends.
struct ServiceHandles {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  ~ServiceHandles() {
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
};

bool open_service(ServiceHandles& handles, const ResultFile& out) {
  handles.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!handles.manager) {
    out.line("open_manager_error", GetLastError());
    return false;
  }
  handles.service = OpenServiceW(handles.manager, kServiceName,
                                 SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP |
                                     SERVICE_INTERROGATE);
  if (!handles.service) {
    out.line("open_service_error", GetLastError());
    return false;
  }
  return true;
}

std::optional<SERVICE_STATUS_PROCESS> query_status(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof status, &needed)) {
    return std::nullopt;
  }
  return status;
}

DWORD service_pid(SC_HANDLE service) {
  auto status = query_status(service);
  return status ? status->dwProcessId : 0;
}

// After StartServiceW the process id may show up a moment later; poll briefly
// for one that differs from the id of an earlier, already ended run.
DWORD wait_for_new_pid(SC_HANDLE service, DWORD old_pid) {
  for (DWORD waited = 0; waited < kPidPollLimitMs; waited += kPidPollMs) {
    DWORD pid = service_pid(service);
    if (pid != 0 && pid != old_pid) return pid;
    Sleep(kPidPollMs);
  }
  return 0;
}

HANDLE open_for_waiting(DWORD pid) {
  return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

// Waits (bounded) for the process to end and records how it ended.
void report_process_end(HANDLE process, DWORD wait_ms, const ResultFile& out) {
  DWORD waited = WaitForSingleObject(process, wait_ms);
  if (waited != WAIT_OBJECT_0) {
    out.text("wait", waited == WAIT_TIMEOUT ? "timeout" : "failed");
    return;
  }
  out.text("wait", "ended");
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) {
    out.line("exit_code_error", GetLastError());
    return;
  }
  out.line("exit_code", code);
  out.hex("exit_code_hex", code);
}

int probe_stop(SC_HANDLE service, const ResultFile& out) {
  DWORD pid = service_pid(service);
  out.line("pid", pid);
  if (pid == 0) return 1;
  HANDLE process = open_for_waiting(pid);
  if (!process) {
    out.line("open_process_error", GetLastError());
    return 1;
  }
  // Wine reports failure (109) here because the process ends inside the
  // handler; the SERVICE_STATUS filled by a failed call is not looked at.
  SERVICE_STATUS ignored{};
  BOOL sent = ControlService(service, SERVICE_CONTROL_STOP, &ignored);
  out.line("control_ok", sent ? 1 : 0);
  if (!sent) out.line("control_error", GetLastError());
  report_process_end(process, kStopWaitMs, out);
  CloseHandle(process);
  return 0;
}

int probe_interrogate(SC_HANDLE service, const ResultFile& out) {
  DWORD pid_before = service_pid(service);
  out.line("pid_before", pid_before);
  if (pid_before == 0) return 1;
  HANDLE process = open_for_waiting(pid_before);
  if (!process) {
    out.line("open_process_error", GetLastError());
    return 1;
  }
  SERVICE_STATUS status{};
  BOOL answered = ControlService(service, SERVICE_CONTROL_INTERROGATE, &status);
  out.line("control_ok", answered ? 1 : 0);
  if (!answered) out.line("control_error", GetLastError());

  // Give a wrongly handled control a moment to take the process down.
  Sleep(500);
  auto after = query_status(service);
  out.line("state_after", after ? after->dwCurrentState : 0);
  out.line("pid_after", after ? after->dwProcessId : 0);
  out.line("alive", WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? 1 : 0);
  CloseHandle(process);
  return 0;
}

// Holds the service's port so that its listener cannot bind.
SOCKET occupy_service_port(const ResultFile& out) {
  WSADATA data{};
  if (int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
    out.line("wsa_startup_error", static_cast<unsigned long>(error));
    return INVALID_SOCKET;
  }
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) {
    out.line("socket_error", static_cast<unsigned long>(WSAGetLastError()));
    return INVALID_SOCKET;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServicePort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    out.line("bind_error", static_cast<unsigned long>(WSAGetLastError()));
    closesocket(listener);
    return INVALID_SOCKET;
  }
  out.line("bind_error", 0);
  return listener;
}

int probe_port_taken(SC_HANDLE service, const ResultFile& out) {
  SOCKET listener = occupy_service_port(out);
  if (listener == INVALID_SOCKET) return 1;

  DWORD old_pid = service_pid(service);
  BOOL started = StartServiceW(service, 0, nullptr);
  out.line("start_ok", started ? 1 : 0);
  if (!started) {
    out.line("start_error", GetLastError());
    closesocket(listener);
    return 1;
  }
  DWORD pid = wait_for_new_pid(service, old_pid);
  out.line("pid", pid);
  int result = 1;
  if (pid != 0) {
    // The fatal path is quick, so the process may already have ended; the
    // service manager's own handle usually keeps its id valid until then.
    if (HANDLE process = open_for_waiting(pid)) {
      report_process_end(process, kFatalExitWaitMs, out);
      CloseHandle(process);
      result = 0;
    } else {
      out.line("open_process_error", GetLastError());
    }
  }
  closesocket(listener);
  WSACleanup();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: scm_probe stop|interrogate|port-taken <result-file>\n", stderr);
    return 2;
  }
  const char* command = argv[1];
  ResultFile out{std::fopen(argv[2], "w")};
  if (!out.file) return 2;

  int result = 1;
  ServiceHandles handles;
  if (open_service(handles, out)) {
    if (std::strcmp(command, "stop") == 0) {
      result = probe_stop(handles.service, out);
    } else if (std::strcmp(command, "interrogate") == 0) {
      result = probe_interrogate(handles.service, out);
    } else if (std::strcmp(command, "port-taken") == 0) {
      result = probe_port_taken(handles.service, out);
    } else {
      out.text("unknown_command", command);
      result = 2;
    }
  }
  out.text("probe", "done");
  std::fclose(out.file);
  return result;
}
