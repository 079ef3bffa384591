// The file-system driver of slot 3 on real Windows files, directories, pipes
// and shortcuts.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winioctl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/services/winfile.h"
#include "platform/win32/services/winservices.h"
#include "tests/support/fs_same_replies.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A request record: length, operation, arguments.
struct Request {
  Bytes bytes{0, 0, 0};
  explicit Request(std::uint8_t op) { bytes[2] = op; }
  Request& U16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Request& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
  Request& U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32)); }
  Request& Text(const std::string& t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0);
    return *this;
  }
  Request& Data(const std::string& t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    return *this;
  }
};

struct Reply {
  Bytes bytes = Bytes(18000, 0);
  std::size_t length() const { return LoadU16LE(bytes.data()); }
  std::uint16_t status() const { return LoadU16LE(bytes.data() + 2); }
  std::uint32_t U32(std::size_t at) const { return LoadU32LE(bytes.data() + at); }
  std::uint64_t U64(std::size_t at) const { return U32(at) | static_cast<std::uint64_t>(U32(at + 4)) << 32; }
  std::string Text(std::size_t at = 4) const { return reinterpret_cast<const char*>(bytes.data() + at); }
};

Reply Send(Request r) {
  StoreU16LE(r.bytes.data(), static_cast<std::uint16_t>(r.bytes.size() - 2));
  Reply reply;
  StoreU16LE(reply.bytes.data(), 0x5555);
  std::uint32_t state = 0;
  WIN32_FileSystemDriver(DrvRecord(r.bytes), DrvRecord(reply.bytes), state);
  return reply;
}

constexpr std::uint16_t kRead = 0x0100, kWrite = 0x0200, kCreate = 0x0400, kTruncate = 0x1000;

class Win32FileDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[256] = {};
    WIN32_GetTempPath(temp);
    dir_ = std::string(temp) + "kvn_fs_" + std::to_string(GetCurrentProcessId()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CreateDirectoryA(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    WIN32_FIND_DATAA e{};
    HANDLE h = FindFirstFileA((dir_ + "\\*").c_str(), &e);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileA((dir_ + "\\" + e.cFileName).c_str());
      } while (FindNextFileA(h, &e));
      FindClose(h);
    }
    RemoveDirectoryA(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
  std::uint32_t OpenFile(const std::string& name, std::uint16_t mode) {
    const Reply r = Send(Request(24).U16(mode).Text(Path(name)));
    EXPECT_EQ(r.status(), 0) << name;
    return r.U32(4);
  }
  std::string dir_;
};

TEST_F(Win32FileDriver, AnswersUnknownOperationsWithFFFF) {
  for (int op : {4, 15, 28, 47, 67, 79, 84, 200}) {
    const Reply r = Send(Request(static_cast<std::uint8_t>(op)));
    EXPECT_EQ(r.length(), 2u) << op;
    EXPECT_EQ(r.status(), 0xFFFF) << op;
  }
  // A request whose arguments run past its length is refused the same way.
  Request cut(18);
  cut.U32(5);
  const Reply r = Send(cut);
  EXPECT_EQ(r.status(), 0xFFFF);
}

TEST_F(Win32FileDriver, CapabilityRecordAndLineEnds) {
  Reply caps = Send(Request(3));
  ASSERT_EQ(caps.length(), 81u);
  EXPECT_EQ(caps.bytes[2], 3);
  EXPECT_EQ(caps.Text(5), "NT FILE SYSTEM");
  EXPECT_EQ(caps.bytes[2 + 64], 1);
  EXPECT_EQ(caps.bytes[2 + 65], '\\');
  EXPECT_EQ(caps.bytes[2 + 70], 2);
  EXPECT_EQ(Send(Request(2).Text("EOL=CR")).length(), 0u);
  EXPECT_EQ(Send(Request(3)).bytes[2 + 64], 3);
  EXPECT_EQ(Send(Request(2).Text("EOL=LF")).length(), 0u);
  EXPECT_EQ(Send(Request(3)).bytes[2 + 64], 1);
  for (const char* bad : {"eol=cr", "EOL=CRX", "NOTHING"}) {
    const Reply r = Send(Request(2).Text(bad));
    EXPECT_EQ(r.length(), 32u) << bad;
    EXPECT_EQ(r.Text(4), "syntax error");
  }
}

TEST_F(Win32FileDriver, DiagLineOpensTheLogOnceAndStopClosesIt) {
  char cwd[260] = {};
  GetCurrentDirectoryA(260, cwd);
  SetCurrentDirectoryA(dir_.c_str());
  EXPECT_EQ(Send(Request(2).Text("DIAGNOSE ALL")).length(), 0u);
  EXPECT_EQ(Send(Request(2).Text("DIAG")).length(), 0u);  // the first log is closed first
  EXPECT_TRUE(WIN32_DiagLogOpen());
  EXPECT_EQ(Send(Request(20).Text(Path("missing.txt"))).status(), 32);
  EXPECT_EQ(Send(Request(1)).length(), 0u);
  EXPECT_FALSE(WIN32_DiagLogOpen());
  SetCurrentDirectoryA(cwd);
  std::FILE* log = std::fopen(Path("diag.kvn").c_str(), "r");
  ASSERT_NE(log, nullptr);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
  std::fclose(log);
  EXPECT_STREQ(line, "00000002\n");
}

TEST_F(Win32FileDriver, WritesReadsAndReportsTheEnd) {
  // No access bits: refused before the system is asked.
  EXPECT_EQ(Send(Request(16).U16(kCreate).Text(Path("f.txt"))).status(), 4096);
  EXPECT_EQ(Send(Request(16).U16(kRead).Text(Path("absent.txt"))).status(), 32);

  const std::uint32_t h = OpenFile("f.txt", kRead | kWrite | kCreate | kTruncate);
  EXPECT_EQ(Send(Request(27).U32(h).U64(~std::uint64_t{0}).U16(5).Data("hello")).status(), 0);
  Reply r = Send(Request(26).U32(h).U64(0).U16(100));
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.length(), 2u + 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data() + 4), 5), "hello");
  EXPECT_EQ(Send(Request(26).U32(h).U64(~std::uint64_t{0}).U16(10)).status(), 1) << "at the end of the file";
  // The 32-bit forms at the same handle.
  EXPECT_EQ(Send(Request(19).U32(h).U32(5).U16(3).Data("abc")).status(), 0);
  r = Send(Request(18).U32(h).U32(3).U16(10));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data() + 4), r.length() - 2), "loabc");
  // The repeated block: 40000 bytes of its four bytes (the two of the
  // count's upper half, then "xy") from position 8.
  Request block(22);
  block.U32(h).U32(8).U16(40000).U16(0).Data("xy");
  EXPECT_EQ(Send(block).status(), 0);
  EXPECT_EQ(Send(Request(23).U16(0).U32(h)).status(), 0);
  r = Send(Request(25).U16(0).U32(h));
  ASSERT_EQ(r.length(), 22u);
  EXPECT_EQ(r.U32(4), 0xFFFFFFFFu);
  EXPECT_EQ(r.U64(8), 8u + 40000u);
  // Information of the file and of a directory.
  r = Send(Request(64).Text(Path("f.txt")));
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.U32(4), 2u);
  EXPECT_EQ(r.U32(8), 40008u);
  EXPECT_EQ(r.length(), r.Text(34).size() + 33);
  r = Send(Request(66).Text(dir_));
  EXPECT_EQ(r.length(), 22u);
  EXPECT_EQ(r.U32(4), 1u);
  EXPECT_EQ(Send(Request(64).Text(dir_)).length(), 14u);
}

TEST_F(Win32FileDriver, SeeksPastFourGigabytes) {
  const std::uint32_t h = OpenFile("big.bin", kRead | kWrite | kCreate);
  // A sparse file: the gap before the data takes no room.
  DWORD ignored = 0;
  DeviceIoControl(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                  &ignored, nullptr);
  const std::uint64_t beyond = (std::uint64_t{1} << 32) + 10;
  EXPECT_EQ(Send(Request(27).U32(h).U64(beyond).U16(4).Data("tail")).status(), 0);
  const Reply r = Send(Request(26).U32(h).U64(beyond).U16(4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data() + 4), 4), "tail");
  const Reply closed = Send(Request(25).U16(0).U32(h));
  EXPECT_EQ(closed.U64(8), beyond + 4);
}

TEST_F(Win32FileDriver, ListsRenamesAndDeletes) {
  Send(Request(25).U16(0x10).U32(OpenFile("one.txt", kWrite | kCreate)));
  Send(Request(25).U16(0x10).U32(OpenFile("two.dat", kWrite | kCreate)));
  EXPECT_EQ(Send(Request(55).Text(Path("sub"))).status(), 0);
  EXPECT_EQ(Send(Request(51).Text(dir_).Text("*.txt")).status(), 0);
  Reply r = Send(Request(53).U16(10));
  ASSERT_EQ(r.status(), 0);
  ASSERT_EQ(LoadU16LE(r.bytes.data() + 4), 1u);
  EXPECT_EQ(r.bytes[6], 3 + 7);
  EXPECT_EQ(r.Text(8), "one.txt");
  EXPECT_EQ(Send(Request(52)).status(), 0);
  // An empty pattern lists everything: ".", "..", the files and "sub".
  Send(Request(51).Text(dir_ + "\\").Text(""));
  r = Send(Request(53).U16(100));
  EXPECT_EQ(LoadU16LE(r.bytes.data() + 4), 5u);
  // A directory that does not exist lists nothing.
  EXPECT_EQ(Send(Request(51).Text(Path("nowhere")).Text("")).status(), 0);
  r = Send(Request(53).U16(100));
  EXPECT_EQ(r.length(), 4u);
  EXPECT_EQ(LoadU16LE(r.bytes.data() + 4), 0u);

  EXPECT_EQ(Send(Request(21).Text(Path("one.txt")).Text(Path("three.txt"))).status(), 0);
  EXPECT_EQ(Send(Request(21).Text(Path("one.txt")).Text(Path("four.txt"))).status(), 32);
  EXPECT_EQ(Send(Request(20).Text(Path("three.txt"))).status(), 0);
  EXPECT_EQ(Send(Request(56).Text(Path("sub"))).status(), 0);
}

TEST_F(Win32FileDriver, ChangesDirectoryAndAnswersSettings) {
  char cwd[260] = {};
  GetCurrentDirectoryA(260, cwd);
  EXPECT_EQ(Send(Request(54).Text(dir_)).status(), 0);
  EXPECT_EQ(Send(Request(48)).Text(), dir_);
  EXPECT_EQ(Send(Request(54).Text("")).status(), 0);
  EXPECT_EQ(Send(Request(48)).Text(), dir_.substr(0, 3)) << "the root of the drive";
  SetCurrentDirectoryA(cwd);

  const char* home = std::getenv("HOME");
  const std::string saved = home ? home : "";
  _putenv("HOME=");
  EXPECT_EQ(Send(Request(58)).status(), 8) << "HOME unset";
  _putenv_s("HOME", "C:\\home");
  EXPECT_EQ(Send(Request(58)).Text(), "C:\\home");
  if (!saved.empty()) _putenv_s("HOME", saved.c_str());
}

TEST_F(Win32FileDriver, ResolvesAShortcut) {
  const std::string target = Path("target.txt");
  Send(Request(25).U16(0x10).U32(OpenFile("target.txt", kWrite | kCreate)));
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                         reinterpret_cast<void**>(&link))));
  link->SetPath(target.c_str());
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  const std::string lnk = Path("short.lnk");
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, lnk.c_str(), -1, wide, MAX_PATH);
  ASSERT_TRUE(SUCCEEDED(file->Save(wide, TRUE)));
  file->Release();
  link->Release();

  // The target comes in its short form.
  const auto longForm = [](const std::string& path) {
    char full[MAX_PATH] = {};
    GetLongPathNameA(path.c_str(), full, MAX_PATH);
    return std::string(full);
  };
  Reply r = Send(Request(65).Text(lnk));
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(_stricmp(longForm(r.Text()).c_str(), target.c_str()), 0) << r.Text();
  // Without its ".lnk", the missing name is resolved through the shortcut.
  r = Send(Request(65).Text(Path("short")));
  EXPECT_EQ(_stricmp(longForm(r.Text()).c_str(), target.c_str()), 0) << r.Text();
  // A name that is neither there nor a shortcut: the mapped error.
  EXPECT_EQ(Send(Request(65).Text(Path("nothing"))).status(), 32);
  // An existing ordinary file has nothing to resolve.
  r = Send(Request(65).Text(target));
  EXPECT_EQ(r.length(), 2u);
  EXPECT_EQ(r.status(), 0);
}

TEST_F(Win32FileDriver, PipeServerAndClientInOneProcess) {
  const std::string name = "\\\\.\\pipe\\kvn_test_" + std::to_string(GetCurrentProcessId());
  Reply server = Send(Request(80).U16(kRead | kWrite | kCreate).Text(name));
  ASSERT_EQ(server.status(), 0);
  const std::uint32_t s = server.U32(4);
  Reply client = Send(Request(80).U16(kRead | kWrite).Text(name));
  ASSERT_EQ(client.status(), 0);
  const std::uint32_t c = client.U32(4);
  EXPECT_NE(s, c);
  EXPECT_GE(s, 1u);
  EXPECT_LE(c, 9u);
  // Nothing there yet: length 2, status 0.
  Reply r = Send(Request(82).U32(s).U32(0).U16(64));
  EXPECT_EQ(r.length(), 2u);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(Send(Request(83).U32(c).U32(0).U16(4).Data("ping")).status(), 0);
  r = Send(Request(82).U32(s).U32(0).U16(64));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data() + 4), r.length() - 2), "ping");
  // Numbers outside 1 to 9, or of a free slot, are refused.
  for (std::uint32_t bad : {0u, 10u, 0xFFFFFFFFu})
    EXPECT_NE(Send(Request(82).U32(bad).U32(0).U16(4)).status(), 0) << bad;
  EXPECT_EQ(Send(Request(81).U16(0).U32(c)).status(), 0);
  EXPECT_NE(Send(Request(83).U32(c).U32(0).U16(1).Data("x")).status(), 0) << "a closed slot";
  EXPECT_EQ(Send(Request(81).U16(0).U32(s)).status(), 0);
  EXPECT_EQ(Send(Request(80).U16(kCreate).Text(name)).status(), 4096);
}

TEST_F(Win32FileDriver, RefusesATenthPipe) {
  std::vector<std::uint32_t> open;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "\\\\.\\pipe\\kvn_ten_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(i);
    const Reply r = Send(Request(80).U16(kRead | kWrite | kCreate).Text(name));
    ASSERT_EQ(r.status(), 0) << i;
    open.push_back(r.U32(4));
  }
  const Reply tenth = Send(Request(80).U16(kRead | kWrite | kCreate).Text("\\\\.\\pipe\\kvn_ten_more"));
  EXPECT_EQ(tenth.status(), 512);
  for (std::uint32_t p : open) EXPECT_EQ(Send(Request(81).U16(0).U32(p)).status(), 0);
}

// The replies that the driver of kvnview gives to the same requests.
TEST_F(Win32FileDriver, RepliesThatTheLinuxDriverShares) {
  char before[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, before);
  SetCurrentDirectoryA(dir_.c_str());
  fssame::RunScenario([](const Bytes& record) {
    Bytes reply(18000, 0xEE);
    std::uint32_t state = 0;
    Bytes request = record;
    WIN32_FileSystemDriver(DrvRecord(request), DrvRecord(reply), state);
    return reply;
  });
  SetCurrentDirectoryA(before);
}

}  // namespace
