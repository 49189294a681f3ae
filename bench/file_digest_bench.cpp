// Speed and memory of the digest gate.
//
// 1. Peak memory after hashing a 1 MiB file and then a 256 MiB file: the gate
//    keeps one 4 KiB buffer, so the peak must not grow with the file.
// 2. Throughput of the gate on the 256 MiB file against a bare loop of the
//    same 4 KiB reads and CNG calls, alternated in one run; best of each.
// 3. What opening the CNG provider costs per call, to judge whether caching
//    it would be worth the shared state.
//
// Run under Wine with stdout going to a file, e.g.
//   wine64 file_digest_bench.exe >bench.txt 2>&1 </dev/null
#include <windows.h>
#include <bcrypt.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "service/hub/file_digest.h"
#include "service/hub/unique_handle.h"
#include "service/hub/wide_text.h"

namespace {

using zorvent::hub::UniqueHandle;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t MIB = 1024 * 1024;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes `size` patterned bytes through one small buffer, so creating the big
// file does not itself raise the peak that is measured afterwards.
bool write_patterned_file(const std::wstring& path, std::uint64_t size) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return false;
  static std::array<unsigned char, 64 * 1024> chunk;
  for (std::uint64_t done = 0; done < size;) {
    const DWORD count = static_cast<DWORD>(std::min<std::uint64_t>(chunk.size(), size - done));
    for (DWORD i = 0; i < count; ++i) {
      chunk[i] = static_cast<unsigned char>((static_cast<std::uint32_t>(done + i) * 2654435761u) >> 13);
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), chunk.data(), count, &written, nullptr) || written != count) return false;
    done += written;
  }
  return true;
}

// The gate without its path handling and wrappers: same open, same reads,
// same CNG calls.
std::string bare_sha256_hex(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  std::array<unsigned char, 4096> buffer;
  DWORD got = 0;
  while (ReadFile(file.get(), buffer.data(), 4096, &got, nullptr) && got != 0) {
    BCryptHashData(hash, buffer.data(), got, 0);
  }
  std::array<unsigned char, 32> digest;
  BCryptFinishHash(hash, digest.data(), 32, 0);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  std::string hex;
  for (unsigned char byte : digest) {
    hex.push_back("0123456789abcdef"[byte >> 4]);
    hex.push_back("0123456789abcdef"[byte & 15]);
  }
  return hex;
}

PROCESS_MEMORY_COUNTERS memory_now() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

void print_memory(const char* label, const PROCESS_MEMORY_COUNTERS& m) {
  std::printf("%-34s peak working set %8.2f MiB, peak pagefile usage %8.2f MiB\n", label,
              static_cast<double>(m.PeakWorkingSetSize) / MIB, static_cast<double>(m.PeakPagefileUsage) / MIB);
}

}  // namespace

int main() {
  std::wstring temp(MAX_PATH + 1, L'\0');
  temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
  const std::wstring small = temp + L"zorvent-digest-bench-1mib.bin";
  const std::wstring large = temp + L"zorvent-digest-bench-256mib.bin";
  const std::wstring tiny = temp + L"zorvent-digest-bench-4kib.bin";
  if (!write_patterned_file(small, 1 * MIB) || !write_patterned_file(large, 256 * MIB) ||
      !write_patterned_file(tiny, 4096)) {
    std::printf("could not write the bench files under %ls\n", temp.c_str());
    return 1;
  }
  const std::string small_utf8 = zorvent::hub::to_utf8(small);
  const std::string large_utf8 = zorvent::hub::to_utf8(large);
  const std::string tiny_utf8 = zorvent::hub::to_utf8(tiny);

  // 1. Memory.
  print_memory("before hashing:", memory_now());
  const std::string small_hex = zorvent::hub::sha256_hex_of_file(small_utf8).hex;
  const PROCESS_MEMORY_COUNTERS after_small = memory_now();
  const std::string large_hex = zorvent::hub::sha256_hex_of_file(large_utf8).hex;
  const PROCESS_MEMORY_COUNTERS after_large = memory_now();
  print_memory("after the gate on 1 MiB:", after_small);
  print_memory("after the gate on 256 MiB:", after_large);
  std::printf("peak working set growth from 1 MiB to 256 MiB: %+lld KiB\n",
              (static_cast<long long>(after_large.PeakWorkingSetSize) -
               static_cast<long long>(after_small.PeakWorkingSetSize)) / 1024);
  std::printf("1 MiB digest   %s\n256 MiB digest %s\n", small_hex.c_str(), large_hex.c_str());

  // 2. Throughput, alternated (and the order swapped every round) so that both
  //    see the same cache state and the same background load.
  constexpr int ROUNDS = 4;
  double best_gate = 1e9;
  double best_bare = 1e9;
  bool same = true;
  const auto time_gate = [&] {
    const auto start = Clock::now();
    same = same && zorvent::hub::sha256_hex_of_file(large_utf8).hex == large_hex;
    best_gate = std::min(best_gate, seconds_since(start));
  };
  const auto time_bare = [&] {
    const auto start = Clock::now();
    same = same && bare_sha256_hex(large) == large_hex;
    best_bare = std::min(best_bare, seconds_since(start));
  };
  for (int round = 0; round < ROUNDS; ++round) {
    if (round % 2 == 0) {
      time_gate();
      time_bare();
    } else {
      time_bare();
      time_gate();
    }
  }
  const double megabytes = 256.0 * MIB / 1e6;
  std::printf("256 MiB, best of %d: gate %.1f MB/s, bare loop %.1f MB/s, ratio gate/bare %.3f%s\n", ROUNDS,
              megabytes / best_gate, megabytes / best_bare, best_bare / best_gate,
              same ? "" : "  (DIGESTS DIFFER)");

  // 3. Provider open cost against a whole gate call on a 4 KiB file.
  constexpr int CALLS = 2000;
  auto start = Clock::now();
  for (int i = 0; i < CALLS; ++i) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  const double open_us = seconds_since(start) * 1e6 / CALLS;
  start = Clock::now();
  for (int i = 0; i < CALLS; ++i) (void)zorvent::hub::sha256_hex_of_file(tiny_utf8);
  const double gate_us = seconds_since(start) * 1e6 / CALLS;
  std::printf("CNG provider open+close %.2f us per call; whole gate on 4 KiB %.2f us per call (%.1f%%)\n", open_us,
              gate_us, 100.0 * open_us / gate_us);

  DeleteFileW(small.c_str());
  DeleteFileW(large.c_str());
  DeleteFileW(tiny.c_str());
  return same ? 0 : 1;
}
