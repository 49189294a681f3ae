// Decoding throughput of the start body: a typical request and a large one
// full of escapes. Prints figures; asserts nothing.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <variant>

#include "service/hub/start_params_decoder.h"

namespace {

using zorvent::hub::decode_start_params;
using zorvent::hub::StartParams;

std::string typical_body() {
  return R"({"path":"C:\\Program Files\\Zorvent\\Helper\\bin\\zorvent-demo.exe",)"
         R"("arg":"--config=C:\\ProgramData\\Zorvent\\settings.json --log-level=info --port=8080",)"
         R"("client":{"name":"zorvent-tray","version":[1,4,2]}})";
}

// About 512 KiB: a long path of plain text and an argument where escapes and
// non-ASCII text alternate with plain runs, plus an ignored nested member.
std::string large_body() {
  std::string path(200 * 1024, 'p');
  std::string arg;
  while (arg.size() < 280 * 1024) arg += R"(segment\\with \"quotes\" \u00e9\u20ac\ud83d\ude00 caf)" "\xC3\xA9" R"( \t\n)";
  std::string ignored = "[";
  while (ignored.size() < 32 * 1024) ignored += R"({"k":[1,2.5,-3e4,true,null,"v"]},)";
  ignored += "0]";
  return R"({"path":")" + path + R"(","extra":)" + ignored + R"(,"arg":")" + arg + R"("})";
}

// About 512 KiB of text without a single escape: the plain-run fast path.
std::string plain_body() { return R"({"path":")" + std::string(512 * 1024, 'p') + R"(","arg":"a"})"; }

void measure(const char* name, const std::string& body, std::size_t iterations) {
  std::size_t decoded_bytes = 0;
  // One untimed run to warm caches and check the body decodes at all.
  if (!std::holds_alternative<StartParams>(decode_start_params(body))) {
    std::printf("%s: body does not decode\n", name);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < iterations; ++i) {
    const auto result = decode_start_params(body);
    decoded_bytes += std::get<StartParams>(result).arg.size();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double megabytes = static_cast<double>(body.size()) * static_cast<double>(iterations) / 1e6;
  std::printf("%-8s body %8zu bytes  %8zu runs  %8.3f s  %9.1f MB/s  %10.0f decodes/s  (checksum %zu)\n", name,
              body.size(), iterations, elapsed.count(), megabytes / elapsed.count(),
              static_cast<double>(iterations) / elapsed.count(), decoded_bytes);
}

}  // namespace

int main() {
  measure("typical", typical_body(), 2'000'000);
  measure("large", large_body(), 2'000);
  measure("plain", plain_body(), 2'000);
  return 0;
}
