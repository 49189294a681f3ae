#include "service/hub/fatal_error.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <asio/io_context.hpp>

#include "service/hub/listener.h"
#include "service/hub/system_error_text.h"

namespace zorvent::hub {
namespace {

// The fail-fast status as a parent process sees it.
constexpr int FAIL_FAST_STATUS = static_cast<int>(0xC0000409);

TEST(FatalErrorDeathTest, WritesTheMessageAndFailsFast) {
  EXPECT_EXIT(fatal_error("something broke"), ::testing::ExitedWithCode(FAIL_FAST_STATUS), "^something broke\n$");
}

TEST(ListenerDeathTest, APortAlreadyTakenIsFatalWithTheBindMessage) {
  // Hold the port here first; the death test's child then cannot bind it.
  // (The child runs this body again, where this bind fails: not asserted.)
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(LISTEN_ADDRESS.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) listen(holder, 1);

  const std::string expected = "^error binding to 127\\.0\\.0\\.1:47890: error creating server listener: .* \\(os error 10048\\)\n$";
  EXPECT_EXIT(
      {
        asio::io_context context;
        asio::ip::tcp::acceptor acceptor(context);
        open_listener(acceptor);
      },
      ::testing::ExitedWithCode(FAIL_FAST_STATUS), expected);
  closesocket(holder);
}

TEST(SystemErrorText, OsErrorTextCarriesCodeAndHasNoTrailingLineBreak) {
  const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_FALSE(system_message(0x7FFFFFF0).empty());  // no system text: still some words
}

}  // namespace
}  // namespace zorvent::hub
