/*
 * Exercises the digest gate, which hashes a program named by a UTF-8 path and keeps that file
 * open, together with the path rewriting and the handle owner it relies on. A fixture gives each
 * test a fresh, uniquely named temporary directory and puts the current directory back afterwards.
 * Helpers write patterned files, launch a program and collect its exit code, and delete trees
 * whose paths pass the classic length limit. The cases cover digests around the read size, paths
 * that must be refused, relative and long path forms, sharing rules while the returned handle is
 * held, pipes, the impersonation level, and UniqueHandle's ownership rules.
 */
#include "service/hub/file_digest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "service/hub/expected_digest.h"
#include "service/hub/unique_handle.h"
#include "service/hub/wide_text.h"

namespace zorvent::hub {
namespace {

// Deterministic bytes that do not repeat with the 4096-byte read size. The
// expected digests below were computed from the same formula outside the
// helper (Python hashlib, checked with sha256sum).
std::string patterned_bytes(std::size_t count) {
  // Each byte comes from bits 13 to 20 of the index times a constant, wrapping modulo 2^32 in the
  // uint32_t; for example index 0 gives 0, and index 1 gives 2654435761 >> 13 = 324027, whose low
  // byte is 187.
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t mixed = static_cast<std::uint32_t>(i) * 2654435761u;
    bytes[i] = static_cast<char>((mixed >> 13) & 0xff);
  }
  return bytes;
}

std::string utf8(const std::wstring& text) { return to_utf8(text); }

bool write_file(const std::wstring& path, const std::string& bytes) {
  // Share mode 0 with CREATE_ALWAYS truncates an earlier file of the same name, which matters
  // because the known-content cases rewrite one file name with shorter contents.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // At most 1 MiB per call keeps the count within a DWORD; the 5 MiB + 17 byte case takes six
    // calls, five full ones and one of 17 bytes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    // A call that reports zero bytes written counts as failure, so a stalled write cannot loop
    // forever.
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// GetHandleInformation fails on a handle that is no longer open, which lets the UniqueHandle tests
// see whether a close happened.
bool is_open(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

std::wstring current_directory() {
  // Asked with a zero-sized buffer, the call returns the length including the terminator; the
  // second call returns the length without it, so the resize drops the trailing NUL.
  std::wstring dir(GetCurrentDirectoryW(0, nullptr), L'\0');
  dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
  return dir;
}

// Deletes a tree that may hold paths beyond the classic length limit, which
// std::filesystem of this toolchain cannot remove.
void remove_tree(const std::wstring& extended_dir) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((extended_dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // The . and .. entries must be skipped, or the recursion would walk into the same directory
      // or its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = extended_dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // The directory goes only after its contents; no result is checked, so anything that could not
  // be deleted just leaves the tree behind.
  RemoveDirectoryW(extended_dir.c_str());
}

std::wstring directory_of_this_program() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // Everything before the last separator of either kind is kept, giving the folder that holds the
  // test binary and the helper built beside it.
  return path.substr(0, path.find_last_of(L"\\/"));
}

// A fresh directory under the temporary folder per test; the current
// directory is put back afterwards since some tests move it.
class FileDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter lives for the whole process, so two tests in one run never share a directory
    // name even within one clock tick.
    static int counter = 0;
    std::wstring temp(MAX_PATH + 1, L'\0');
    // GetTempPathW returns the length without the terminator and a path ending in a backslash, so
    // the directory name is appended directly.
    temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    // Wine hands out the same process ids run after run: the clock tells runs apart.
    dir_ = temp + L"zorvent-digest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter);
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr)) << GetLastError();
    // Saved before any test body moves the current directory, so TearDown can restore it.
    saved_cwd_ = current_directory();
  }
  void TearDown() override {
    // The current directory is restored first, because a directory that is still the process's
    // current directory cannot be removed.
    SetCurrentDirectoryW(saved_cwd_.c_str());
    // The extended prefix lets removal reach the deep tree made by the long-path test.
    remove_tree(L"\\\\?\\" + dir_);
  }

  std::wstring file_with(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = dir_ + L"\\" + name;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(write_file(path, bytes)) << utf8(path);
    return path;
  }

  std::wstring dir_;
  std::wstring saved_cwd_;
};

constexpr const char* EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* ABC_DIGEST = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(FileDigestTest, KnownContentsGiveTheStandardDigest) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* hex;
  };
  // The patterned sizes sit one below, at, and one above the 4096-byte read size, then at two full
  // reads and at a large size that is not a multiple of it.
  const Case cases[] = {
      {"empty", "", EMPTY_DIGEST},
      {"abc", "abc", ABC_DIGEST},
      {"two-block vector", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"one million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"4095 bytes", patterned_bytes(4095), "737375536b67381449cb5199c1c0217a4735c55e811a203da8f426c359b7080a"},
      {"4096 bytes", patterned_bytes(4096), "eff5b8865347b3811efb86683e68491956fe8cb758df5ea3cb119611c64e953e"},
      {"4097 bytes", patterned_bytes(4097), "1e5a892b4ff9e38ef09610af845cc8d1074803ddca145215e00e0b8ac1fc0747"},
      {"8192 bytes", patterned_bytes(8192), "90141a107e1045e9b6c8b0845df9394d6bb11e31e4badde2812816b03f3a59ce"},
      {"5 MiB + 17 bytes", patterned_bytes(5 * 1024 * 1024 + 17),
       "5ffe6224edeb8b7107779084d513db3cf991b3146a2c54a7a9ab5043e1399fb9"},
  };
  for (const Case& c : cases) {
    // The digest of the previous iteration is destroyed at the end of that iteration, which closes
    // its handle; while it is held, writers are refused, so this rewrite would fail.
    const std::wstring path = file_with(L"known.bin", c.bytes);
    FileDigest digest = sha256_hex_of_file(utf8(path));
    EXPECT_EQ(digest.hex, c.hex) << c.name;
    // The handle comes back open and names the file just hashed.
    ASSERT_TRUE(digest.file.valid()) << c.name;
    LARGE_INTEGER size{};
    // Reading the size through the returned handle shows it refers to the file just hashed, not
    // merely to some open handle.
    ASSERT_TRUE(GetFileSizeEx(digest.file.get(), &size)) << c.name;
    EXPECT_EQ(static_cast<std::size_t>(size.QuadPart), c.bytes.size()) << c.name;
  }
}

TEST_F(FileDigestTest, UnopenablePathsGiveTheEmptyTextAndNoHandle) {
  const std::wstring existing = file_with(L"present.bin", "abc");
  ASSERT_TRUE(CreateDirectoryW((dir_ + L"\\sub").c_str(), nullptr));
  struct Case {
    const char* name;
    std::string path;
  };
  // Both NUL cases must be refused rather than cut at the NUL; cutting would open the existing
  // file or a name prefix of it.
  const Case cases[] = {
      {"missing file", utf8(dir_ + L"\\absent.exe")},
      {"missing directory on the way", utf8(dir_ + L"\\nowhere\\present.bin")},
      {"no extension is added", utf8(dir_ + L"\\present")},
      {"a directory", utf8(dir_ + L"\\sub")},
      {"a directory with a trailing slash", utf8(dir_ + L"\\sub\\")},
      {"NUL after an existing name", utf8(existing) + std::string(1, '\0') + "x"},
      {"NUL inside the name", utf8(dir_ + L"\\pre") + std::string(1, '\0') + "sent.bin"},
      {"empty path", ""},
  };
  for (const Case& c : cases) {
    const FileDigest digest = sha256_hex_of_file(c.path);
    EXPECT_EQ(digest.hex, "") << c.name;
    EXPECT_FALSE(digest.file.valid()) << c.name;
  }
  EXPECT_EQ(sha256_hex_of_file(utf8(existing)).hex, ABC_DIGEST);  // the fixture itself is sound
}

TEST_F(FileDigestTest, MissingFileIsRefusedWithAnEmptyComputedDigest) {
  const FileDigest digest = sha256_hex_of_file(utf8(dir_ + L"\\absent.exe"));
  EXPECT_FALSE(digest_matches(digest.hex));
  EXPECT_EQ(refusal_message(digest.hex),
            "The SHA256 hash of the program requesting execution is: . The helper program only allows execution "
            "of applications with the SHA256 hash: " +
                std::string(EXPECTED_DIGEST) + ".");
}

TEST_F(FileDigestTest, RelativePathResolvesAgainstTheCurrentDirectory) {
  ASSERT_TRUE(CreateDirectoryW((dir_ + L"\\sub").c_str(), nullptr));
  file_with(L"sub\\rel.bin", "abc");
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  // Backslashes, forward slashes and dot segments must all resolve to the same extended absolute
  // path, so relative input is made absolute against the current directory and normalized.
  for (const char* relative : {"sub\\rel.bin", "sub/rel.bin", ".\\sub\\..\\sub\\rel.bin"}) {
    EXPECT_EQ(to_openable_path(relative), L"\\\\?\\" + dir_ + L"\\sub\\rel.bin") << relative;
    EXPECT_EQ(sha256_hex_of_file(relative).hex, ABC_DIGEST) << relative;
  }
  // Another current directory, another file: nothing is remembered by path.
  ASSERT_TRUE(SetCurrentDirectoryW((dir_ + L"\\sub").c_str()));
  // With the current directory now dir_\sub, the same relative text names dir_\sub\sub\rel.bin.
  EXPECT_EQ(sha256_hex_of_file("sub\\rel.bin").hex, "");  // dir_\sub\sub does not exist yet
  ASSERT_TRUE(CreateDirectoryW((dir_ + L"\\sub\\sub").c_str(), nullptr));
  ASSERT_TRUE(write_file(dir_ + L"\\sub\\sub\\rel.bin", ""));
  // The new empty file gives the empty digest, showing the earlier result was not reused.
  EXPECT_EQ(sha256_hex_of_file("sub\\rel.bin").hex, EMPTY_DIGEST);
}

TEST_F(FileDigestTest, PathsLongerThan260CharactersOpen) {
  // Four levels of 70 characters put the file well past the classic limit.
  std::wstring deep = dir_;
  std::wstring relative;
  for (wchar_t level = L'a'; level < L'e'; ++level) {
    const std::wstring name(70, level);
    deep += L"\\" + name;
    relative += (relative.empty() ? L"" : L"\\") + name;
    // Each level is created through the extended prefix because the deeper levels already pass the
    // classic limit.
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
  }
  const std::wstring file = deep + L"\\long.bin";
  relative += L"\\long.bin";
  ASSERT_GT(file.size(), 300u);
  // The relative spelling is 4 × 70 name characters, 3 separators and the 9 characters of
  // \long.bin, which is 292.
  ASSERT_GT(relative.size(), 260u);
  // 4097 patterned bytes, so the expected digest below is the same as in the 4097-byte
  // known-content case.
  ASSERT_TRUE(write_file(L"\\\\?\\" + file, patterned_bytes(4097)));

  std::wstring forward = file;
  for (wchar_t& c : forward) c = c == L'\\' ? L'/' : c;
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  // Absolute, forward-slash, already extended, and relative from dir_: every spelling must reach
  // the same file.
  for (const std::wstring& spelling : {file, forward, L"\\\\?\\" + file, relative}) {
    const FileDigest digest = sha256_hex_of_file(utf8(spelling));
    EXPECT_EQ(digest.hex, "1e5a892b4ff9e38ef09610af845cc8d1074803ddca145215e00e0b8ac1fc0747") << utf8(spelling);
  }
}

TEST(FileDigestPath, OpenablePathForms) {
  // The tail is 120 + 1 + 120 + 6 = 247 characters, so any path ending in it is past the threshold
  // tested below.
  const std::wstring long_tail = std::wstring(120, L'x') + L"\\" + std::wstring(120, L'y') + L"\\z.exe";
  struct Case {
    const char* name;
    std::wstring path;
    std::optional<std::wstring> openable;
  };
  const Case cases[] = {
      {"drive-absolute", L"C:\\dir\\a.exe", L"C:\\dir\\a.exe"},
      {"drive-absolute, forward slash", L"c:/dir/a.exe", L"c:/dir/a.exe"},
      {"drive-absolute is not normalized", L"C:\\dir\\..\\a.exe", L"C:\\dir\\..\\a.exe"},
      {"UNC", L"\\\\server\\share\\a.exe", L"\\\\server\\share\\a.exe"},
      {"double forward slash", L"//server/share/a.exe", L"//server/share/a.exe"},
      {"device path", L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
      {"extended, short", L"\\\\?\\C:\\a.exe", L"\\\\?\\C:\\a.exe"},
      {"extended, long, kept as written", L"\\\\?\\C:\\" + long_tail, L"\\\\?\\C:\\" + long_tail},
      {"long drive-absolute", L"C:\\" + long_tail, L"\\\\?\\C:\\" + long_tail},
      {"long drive-absolute, forward slashes", L"C:/" + std::wstring(250, L'q'),
       L"\\\\?\\C:\\" + std::wstring(250, L'q')},
      {"long UNC", L"\\\\server\\share\\" + long_tail, L"\\\\?\\UNC\\server\\share\\" + long_tail},
      {"246 units: as written", L"C:\\" + std::wstring(243, L'q'), L"C:\\" + std::wstring(243, L'q')},
      {"247 units: made extended", L"C:\\" + std::wstring(244, L'q'), L"\\\\?\\C:\\" + std::wstring(244, L'q')},
      // 2 UTF-8 bytes but one UTF-16 unit each: the limit counts units.
      {"246 units of non-ASCII", L"C:\\" + std::wstring(243, L'\u00e9'), L"C:\\" + std::wstring(243, L'\u00e9')},
      {"empty", L"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_openable_path(utf8(c.path)), c.openable) << c.name;
  }
  // A NUL byte makes the path unusable as a whole, not shorter.
  EXPECT_EQ(to_openable_path(std::string("C:\\a") + '\0' + ".exe"), std::nullopt);
}

TEST_F(FileDigestTest, FileThatAnotherHandleMayChangeIsRefused) {
  const std::wstring path = file_with(L"busy.exe", "abc");
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
  };
  // In each case the other handle is opened before hashing, and the gate must then give empty text
  // and no handle.
  const Case holders[] = {
      {"open for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"open for deleting", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"open without read sharing", GENERIC_READ, 0},
  };
  for (const Case& c : holders) {
    UniqueHandle other(CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(other.valid()) << c.name << ": " << GetLastError();
    const FileDigest digest = sha256_hex_of_file(utf8(path));
    EXPECT_EQ(digest.hex, "") << c.name;
    EXPECT_FALSE(digest.file.valid()) << c.name;
    other.reset();
    // Hashing succeeds again once the holder is closed, so the refusal came from that handle and
    // not from the file.
    EXPECT_EQ(sha256_hex_of_file(utf8(path)).hex, ABC_DIGEST) << c.name << " (after the other handle closed)";
  }
}

// Starts `program` (the path text as the gate opens it) and returns its exit
// code once it has ended; a failure to start or to end in time is reported
// as a test failure and yields a value no test program exits with.
DWORD run_to_end(const std::wstring& program) {
  // The quoted path becomes the new process's command line; the image itself is named by the first
  // argument.
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION launched{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &launched)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return 0xFFFFFFFF;
  }
  UniqueHandle process(launched.hProcess);
  UniqueHandle thread(launched.hThread);
  DWORD exit_code = 0xFFFFFFFF;
  // Waits at most 30 seconds; if the wait or the exit-code query fails, exit_code keeps its
  // initial value.
  if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.get(), &exit_code)) {
    ADD_FAILURE() << "the program did not end";
  }
  return exit_code;
}

TEST_F(FileDigestTest, WhileTheHandleIsOpenOnlyReadersAndLaunchesGetThrough) {
  const std::wstring helper_source = directory_of_this_program() + L"\\zorvent_exit_at_once.exe";
  const std::wstring program = dir_ + L"\\admitted.exe";
  // The helper is copied into the test directory so the test owns the copy and may delete it;
  // passing TRUE makes the copy fail if the target already exists.
  ASSERT_TRUE(CopyFileW(helper_source.c_str(), program.c_str(), TRUE)) << utf8(helper_source) << ": " << GetLastError();

  FileDigest digest = sha256_hex_of_file(utf8(program));
  // 64 hex characters means the file was opened and fully hashed.
  ASSERT_EQ(digest.hex.size(), 64u);
  ASSERT_TRUE(digest.file.valid());

  {
    // Cleared so the check below reads the error of this open only.
    SetLastError(0);
    UniqueHandle writer(CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "open for writing";
  }
  EXPECT_FALSE(MoveFileW(program.c_str(), (dir_ + L"\\renamed.exe").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "rename";
  EXPECT_FALSE(DeleteFileW(program.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "delete";
  {
    // An open that shares only reading succeeds, so the gate's own handle holds no write access.
    UniqueHandle reader(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(reader.valid()) << "open for reading: " << GetLastError();
  }

  // Launched through the same path text the gate opened.
  const std::wstring openable = *to_openable_path(utf8(program));
  // 42 is the helper's own exit code, so the launch really ran while the gate's handle was still
  // open.
  EXPECT_EQ(run_to_end(openable), 42u);

  // The gate's handle was what held the file: once it is closed, delete works.
  digest.file.reset();
  EXPECT_TRUE(DeleteFileW(program.c_str())) << GetLastError();
}

TEST_F(FileDigestTest, RelativeProgramPathLaunchesInItsExtendedForm) {
  const std::wstring helper_source = directory_of_this_program() + L"\\zorvent_exit_at_once.exe";
  ASSERT_TRUE(CopyFileW(helper_source.c_str(), (dir_ + L"\\rel.exe").c_str(), TRUE)) << GetLastError();
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  // A relative name against the current directory, as a client might send it.
  const FileDigest digest = sha256_hex_of_file("rel.exe");
  ASSERT_EQ(digest.hex.size(), 64u);
  const std::wstring openable = *to_openable_path("rel.exe");
  // The gate's form of a relative path is extended even though it is short, since it was made
  // absolute.
  ASSERT_TRUE(openable.starts_with(L"\\\\?\\"));
  EXPECT_EQ(run_to_end(openable), 42u);
}

TEST_F(FileDigestTest, PipeWhoseWriterHasGoneEndsLikeAFile) {
  // The process id keeps the pipe name apart from pipes of other test runs.
  const std::wstring name = L"\\\\.\\pipe\\zorvent-digest-" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle server(
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
  ASSERT_TRUE(server.valid()) << GetLastError();
  const std::string bytes = patterned_bytes(10000);
  // Written in pieces that straddle the read size, then the writer leaves: the
  // reader sees short reads and finally the broken-pipe error.
  std::thread writer([&] {
    // Blocks until the gate opens the pipe as a client.
    ConnectNamedPipe(server.get(), nullptr);
    // 10000 bytes go out as 3000, 3000, 3000 and 1000, each smaller than a 4096-byte read.
    for (std::size_t at = 0; at < bytes.size(); at += 3000) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(3000, bytes.size() - at));
      DWORD written = 0;
      WriteFile(server.get(), bytes.data() + at, chunk, &written, nullptr);
      Sleep(10);
    }
    server.reset();
  });
  const FileDigest digest = sha256_hex_of_file(utf8(name));
  // Should the gate never have connected, connect here so the writer thread
  // ends and the test fails instead of hanging.
  UniqueHandle unblock(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // The writer thread must end before the test does, because its lambda refers to locals of this
  // test body.
  writer.join();
  EXPECT_EQ(digest.hex, "9b4af870535174594d527267252cc68ab1d381b1e7da38b37bc73c2c86d9af77");
}

// The path comes from a client: a pipe server it names may learn who the
// service is, but must not act with the service's rights.
TEST_F(FileDigestTest, PipeServerCanOnlyIdentifyTheService) {
  const std::wstring name = L"\\\\.\\pipe\\zorvent-impersonation-" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle server(
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
  ASSERT_TRUE(server.valid()) << GetLastError();
  // Starts at a level the check below does not accept, so a token that could not be read fails the
  // test.
  SECURITY_IMPERSONATION_LEVEL level = SecurityDelegation;
  BOOL impersonated = FALSE;
  std::thread pipe_server([&] {
    ConnectNamedPipe(server.get(), nullptr);
    DWORD written = 0;
    // One byte is sent, so the gate hashes a one-byte stream and returns a 64-character digest.
    WriteFile(server.get(), "x", 1, &written, nullptr);
    impersonated = ImpersonateNamedPipeClient(server.get());
    if (impersonated) {
      HANDLE token = nullptr;
      // OpenAsSelf is TRUE, so the token is opened with the thread's own access rather than the
      // impersonated one.
      if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size);
        CloseHandle(token);
      }
      RevertToSelf();
    }
    server.reset();
  });
  const FileDigest digest = sha256_hex_of_file(utf8(name));
  UniqueHandle unblock(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  pipe_server.join();
  EXPECT_EQ(digest.hex.size(), 64u);
  ASSERT_TRUE(impersonated) << GetLastError();
  // Only Wine's ntdll exports wine_get_version, which tells the two platforms apart.
  const bool under_wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (under_wine) GTEST_SKIP() << "Wine grants impersonation whatever the client's quality-of-service flags";
  // At identification level the pipe server can query the caller's token but cannot act with its
  // rights.
  EXPECT_EQ(level, SecurityIdentification);
}

#ifdef ZORVENT_DIGEST_FROM_DEMO
// The default build admits exactly the demo program built beside it.
TEST_F(FileDigestTest, DefaultBuildAdmitsTheBundledDemo) {
  // The demo is looked for two folders above the test binary, under src.
  const std::wstring demo = directory_of_this_program() + L"\\..\\..\\src\\zorvent-demo.exe";
  const FileDigest digest = sha256_hex_of_file(utf8(demo));
  EXPECT_TRUE(digest_matches(digest.hex)) << digest.hex << " vs " << EXPECTED_DIGEST;
}
#endif

TEST(FileDigestExpected, ExpectedDigestMatchesItself) {
  EXPECT_TRUE(digest_matches(EXPECTED_DIGEST));
  // The fixed text of the message is 138 characters, and the two 64-character digests bring it to
  // 266.
  EXPECT_EQ(refusal_message(EXPECTED_DIGEST).size(), 266u);
}

// The owner type every Windows handle of the service lives in.
TEST(UniqueHandle, ClosesOnDestructionAndMovesOwnership) {
  // A manual-reset event serves as a closable handle with no file behind it.
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    UniqueHandle first(raw);
    EXPECT_TRUE(first.valid());
    UniqueHandle second(std::move(first));
    EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
    EXPECT_EQ(second.get(), raw);
    UniqueHandle third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    third = std::move(third);  // self-move keeps the handle
    // Neither the two moves nor the self-move closed the handle.
    EXPECT_TRUE(is_open(raw));
  }
  // Only third still owned the handle, and it closed it on leaving the scope.
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueHandle, ResetClosesTheOldHandleAndReleaseKeepsItOpen) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  UniqueHandle owner(a);
  // Resetting to the value already held must not close it.
  owner.reset(a);  // the same value: still owned, still open
  EXPECT_TRUE(is_open(a));
  owner.reset(b);
  EXPECT_FALSE(is_open(a));
  // release hands the handle back without closing it and leaves the owner empty, so the caller
  // closes b.
  EXPECT_EQ(owner.release(), b);
  EXPECT_FALSE(owner.valid());
  EXPECT_TRUE(is_open(b));
  CloseHandle(b);
}

TEST(UniqueHandle, NullAndInvalidHandleValueAreBothEmpty) {
  // Both null and INVALID_HANDLE_VALUE count as no handle, and a reset of either must close
  // nothing.
  for (HANDLE empty : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    UniqueHandle owner(empty);
    EXPECT_FALSE(owner.valid());
    EXPECT_FALSE(static_cast<bool>(owner));
    owner.reset();  // nothing to close, nothing closed
  }
  EXPECT_FALSE(UniqueHandle().valid());
}

}  // namespace
}  // namespace zorvent::hub
