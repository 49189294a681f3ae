// The control handler's answers, called directly: Wine's service manager
// does not pass them through.
#include <gtest/gtest.h>

#include "service/windows/service_host.h"

namespace zorvent::service {
namespace {

TEST(ControlHandler, InterrogateSucceedsAndEverythingButStopIsNotImplemented) {
  EXPECT_EQ(control_handler(SERVICE_CONTROL_INTERROGATE, 0, nullptr, nullptr), static_cast<DWORD>(NO_ERROR));
  const DWORD not_implemented[] = {
      SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_CONTINUE, SERVICE_CONTROL_SHUTDOWN,
      SERVICE_CONTROL_PARAMCHANGE, SERVICE_CONTROL_NETBINDADD, SERVICE_CONTROL_NETBINDREMOVE,
      SERVICE_CONTROL_NETBINDENABLE, SERVICE_CONTROL_NETBINDDISABLE, SERVICE_CONTROL_DEVICEEVENT,
      SERVICE_CONTROL_HARDWAREPROFILECHANGE, SERVICE_CONTROL_POWEREVENT,
      SERVICE_CONTROL_SESSIONCHANGE, SERVICE_CONTROL_PRESHUTDOWN, 16 /* time change */,
      32 /* trigger event */, 128, 200, 255, 0, 17, 256, 0xFFFFFFFF,
  };
  for (DWORD control : not_implemented) {
    EXPECT_EQ(control_handler(control, 0, nullptr, nullptr), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED))
        << "control " << control;
  }
}

TEST(ControlHandlerDeathTest, StopEndsTheProcessWithExitCodeZero) {
  EXPECT_EXIT(control_handler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr), ::testing::ExitedWithCode(0), "");
}

TEST(WorkerThreadCount, OnePerLogicalProcessorAtLeastOne) {
  EXPECT_EQ(worker_thread_count(0), 1u);
  EXPECT_EQ(worker_thread_count(1), 1u);
  EXPECT_EQ(worker_thread_count(8), 8u);
}

TEST(Dispatcher, OutsideTheServiceManagerItFailsWithExitCodeOne) {
  // Run from a console (as this test is), the dispatcher cannot connect.
  EXPECT_EXIT(std::exit(run_dispatcher()), ::testing::ExitedWithCode(1), "^Error: .*\\(os error 1063\\)\n$");
}

}  // namespace
}  // namespace zorvent::service
