// File-system driver (slot 3), on real files in a temporary directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "drivers/cfg.h"
#include "drivers/drvfile.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/support/fs_same_replies.h"

namespace {

using namespace drvtest;

constexpr std::uint16_t kRead = 0x0100, kWrite = 0x0200, kReadWrite = 0x0300;
constexpr std::uint16_t kCreate = 0x0400, kTruncate = 0x1000, kExclusive = 0x2000, kNoInfo = 0x0010;

class FileTest : public DrvTest {
 protected:
  static Bytes File(std::uint8_t op, const Bytes& args = {}, std::size_t room = 20000) {
    return Invoke(&DRV_FileSystemDriver, DriverForm(op, args), room);
  }
  static std::uint16_t StatusOf(const Bytes& reply) {
    EXPECT_GE(ReplyLength(reply), 2u);
    return LoadU16LE(reply.data() + 2);
  }
  // Reply data after the status word.
  static Bytes After(const Bytes& reply) {
    Bytes d = ReplyData(reply);
    return d.size() >= 2 ? Bytes(d.begin() + 2, d.end()) : Bytes{};
  }
  static std::string TextOf(const Bytes& reply) {
    Bytes d = After(reply);
    return d.empty() ? std::string() : std::string(reinterpret_cast<const char*>(d.data()));
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens with the 64-bit operation and answers the handle (or -status).
  int Open(const std::string& name, std::uint16_t flags) {
    Bytes reply = File(24, Cat(U16(flags | kNoInfo), Text(dir_ / name)));
    if (StatusOf(reply) != 0) return -StatusOf(reply);
    return static_cast<int>(LoadU32LE(After(reply).data()));
  }
  TempDir dir_;
};

TEST_F(FileTest, CapabilityRecord) {
  Bytes d = ReplyData(File(3));
  ASSERT_EQ(d.size(), 81u);
  EXPECT_EQ((Bytes{d[0], d[1], d[2]}), (Bytes{0x03, 0x17, 0x30}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 3)), "UNIX FILE SYSTEM");
  EXPECT_EQ(d[64], 0);  // line feeds end lines
  EXPECT_EQ(d[65], '/');
  EXPECT_EQ(Bytes(d.begin() + 66, d.begin() + 71), (Bytes{0x80, 0x1C, 0x00, 0x1C, 0}));
}

TEST_F(FileTest, StartStopAndSettings) {
  EXPECT_EQ(ReplyLength(File(0)), 0u);
  EXPECT_EQ(ReplyLength(File(1, {0})), 0u);
  EXPECT_EQ(ReplyLength(File(2, Text("NOFSTAT"))), 0u);
  Bytes bad = ReplyData(File(2, Text("NOFSTATX")));
  ASSERT_EQ(bad.size(), 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bad.data() + 2)), "syntax error");
}

TEST_F(FileTest, OpenReportsSizeAndTimeAndCloseReportsThemAgain) {
  Write("f", "hello world");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "f").c_str(), &st), 0);

  Bytes reply = File(16, Cat(U16(kRead), Text(dir_ / "f")));
  ASSERT_EQ(StatusOf(reply), 0);
  Bytes d = After(reply);
  ASSERT_EQ(d.size(), 12u);
  std::uint32_t fd = LoadU32LE(d.data());
  EXPECT_EQ(LoadU32LE(d.data() + 4), 11u);
  EXPECT_EQ(LoadU32LE(d.data() + 8), static_cast<std::uint32_t>(st.st_mtime));

  d = After(File(17, Cat(U16(0), U32(fd))));
  ASSERT_EQ(d.size(), 12u);
  EXPECT_EQ(LoadU32LE(d.data()), 0xFFFFFFFFu);
  EXPECT_EQ(LoadU32LE(d.data() + 4), 11u);
  EXPECT_EQ(fcntl(static_cast<int>(fd), F_GETFD), -1);  // closed

  reply = File(24, Cat(U16(kRead), Text(dir_ / "f")));
  d = After(reply);
  ASSERT_EQ(d.size(), 20u);
  fd = LoadU32LE(d.data());
  EXPECT_EQ(LoadU64LE(d.data() + 4), 11u);
  EXPECT_EQ(LoadU32LE(d.data() + 12), static_cast<std::uint32_t>(st.st_mtime));
  EXPECT_EQ(LoadU32LE(d.data() + 16), 0u);
  d = After(File(25, Cat(U16(0), U32(fd))));
  ASSERT_EQ(d.size(), 20u);
  EXPECT_EQ(LoadU64LE(d.data() + 4), 11u);

  // Without information only the handle, and close answers the status alone.
  fd = static_cast<std::uint32_t>(Open("f", kRead));
  Bytes closeReply = File(25, Cat(U16(kNoInfo), U32(fd)));
  EXPECT_EQ(ReplyData(closeReply), (Bytes{0, 0}));
}

TEST_F(FileTest, OpenStatusesFollowTheHostErrors) {
  Write("exists", "x");
  std::filesystem::create_directory(dir_ / "dir");
  struct Case {
    const char* what;
    std::string name;
    std::uint16_t flags;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"no access bits", "exists", 0, kFileMode},
      {"missing", "missing", kRead, kFileNotFound},
      {"exclusive create of an existing file", "exists", kWrite | kCreate | kExclusive, kFileExists},
      {"directory for writing", "dir", kWrite, kFileIsDir},
      {"through a file", "exists/x", kRead, kFileNotDir},
      {"create", "new", kWrite | kCreate, kFileOk},
  };
  for (const Case& c : cases) {
    int result = Open(c.name, c.flags);
    if (c.status == kFileOk) EXPECT_GE(result, 0) << c.what;
    else EXPECT_EQ(result, -c.status) << c.what;
    if (result >= 0) close(result);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));  // access 0 touched nothing either
}

TEST_F(FileTest, CreatedFilesAndDirectoriesGetTheirPermissions) {
  mode_t old = umask(022);
  int fd = Open("made", kWrite | kCreate);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(StatusOf(File(55, Text(dir_ / "sub"))), 0);
  umask(old);
  EXPECT_EQ(std::filesystem::status(dir_ / "made").permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(std::filesystem::status(dir_ / "sub").permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(StatusOf(File(55, Text(dir_ / "sub"))), kFileExists);
  EXPECT_EQ(StatusOf(File(56, Text(dir_ / "sub"))), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sub"));
}

TEST_F(FileTest, TruncateEmptiesTheFile) {
  Write("t", "content");
  int fd = Open("t", kWrite | kTruncate);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(Read("t"), "");
}

TEST_F(FileTest, PositionedReadsAndWrites) {
  Write("rw", "0123456789");
  int fd = Open("rw", kReadWrite);
  ASSERT_GE(fd, 0);
  // 64-bit read at position 3, then at the current position (all ones).
  Bytes reply = File(26, Cat(Cat(U32(fd), U64(3)), U16(4)));
  EXPECT_EQ(StatusOf(reply), 0);
  EXPECT_EQ(After(reply), (Bytes{'3', '4', '5', '6'}));
  reply = File(26, Cat(Cat(U32(fd), U64(~0ull)), U16(10)));
  EXPECT_EQ(After(reply), (Bytes{'7', '8', '9'}));
  // At the end: status 1, no data.
  reply = File(26, Cat(Cat(U32(fd), U64(~0ull)), U16(10)));
  EXPECT_EQ(ReplyData(reply), (Bytes{1, 0}));
  // 32-bit write at position 1, 64-bit write at the current position.
  EXPECT_EQ(StatusOf(File(19, Cat(Cat(Cat(U32(fd), U32(1)), U16(2)), {'a', 'b'}))), 0);
  EXPECT_EQ(StatusOf(File(27, Cat(Cat(Cat(U32(fd), U64(~0ull)), U16(1)), {'c'}))), 0);
  // 32-bit read of everything.
  reply = File(18, Cat(Cat(U32(fd), U32(0)), U16(100)));
  EXPECT_EQ(After(reply), (Bytes{'0', 'a', 'b', 'c', '4', '5', '6', '7', '8', '9'}));
  close(fd);
}

// A write that the host takes only in part goes on with the rest, so its
// status is the host's reason for ending it (here the file size limit, as a
// full disk gives "no space") rather than the bare short write.
TEST_F(FileTest, AWriteTakenInPartReportsWhyItEnded) {
  Write("part", "");
  int fd = Open("part", kReadWrite);
  ASSERT_GE(fd, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Bytes data(200, 'x');
  const std::uint16_t narrow = StatusOf(File(19, Cat(Cat(Cat(U32(fd), U32(0)), U16(200)), data)));
  const std::uint16_t wide = StatusOf(File(27, Cat(Cat(Cat(U32(fd), U64(50)), U16(200)), data)));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  close(fd);
  EXPECT_EQ(narrow, kFileTooLarge);
  EXPECT_EQ(wide, kFileTooLarge);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "part").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100);
}

TEST_F(FileTest, CountsBeyondTheRecordsAreRefused) {
  Write("c", std::string(100, 'c'));
  int fd = Open("c", kReadWrite);
  ASSERT_GE(fd, 0);
  // A read whose count does not fit the reply record.
  Bytes reply = File(26, Cat(Cat(U32(fd), U64(0)), U16(60)), 40);
  EXPECT_EQ(ReplyData(reply), (Bytes{16, 0}));
  // A write whose count claims more bytes than the request carries.
  reply = File(27, Cat(Cat(Cat(U32(fd), U64(0)), U16(500)), {'z'}));
  EXPECT_EQ(StatusOf(reply), kFileInvalid);
  reply = File(19, Cat(Cat(U32(fd), U32(0)), U16(2)));
  EXPECT_EQ(StatusOf(reply), kFileInvalid);
  // Arguments cut short.
  EXPECT_EQ(StatusOf(File(26, U32(fd))), kFileInvalid);
  EXPECT_EQ(Read("c"), std::string(100, 'c'));
  close(fd);
  // A reply record too small for even the status word stays empty.
  EXPECT_EQ(ReplyLength(File(23, {}, 3)), 0u);
}

TEST_F(FileTest, DirectWindowServesOneRequest) {
  Write("d", "abcdefgh");
  int fd = Open("d", kReadWrite);
  ASSERT_GE(fd, 0);
  std::array<std::uint8_t, 8> window{};
  DRV_FileSetDirectData(window);
  Bytes reply = File(26, Cat(Cat(U32(fd), U64(2)), U16(4)));
  EXPECT_EQ(ReplyData(reply), (Bytes{0, 0}));  // status only; the bytes went to the window
  EXPECT_EQ(std::string(window.begin(), window.begin() + 4), "cdef");
  // The next read answers through the reply again.
  reply = File(26, Cat(Cat(U32(fd), U64(0)), U16(2)));
  EXPECT_EQ(After(reply), (Bytes{'a', 'b'}));

  std::array<std::uint8_t, 3> out{'X', 'Y', 'Z'};
  DRV_FileSetDirectData(out);
  EXPECT_EQ(StatusOf(File(27, Cat(Cat(U32(fd), U64(5)), U16(3)))), 0);
  EXPECT_EQ(Read("d"), "abcdeXYZ");
  // A count beyond the window is refused.
  DRV_FileSetDirectData(out);
  EXPECT_EQ(StatusOf(File(27, Cat(Cat(U32(fd), U64(0)), U16(4)))), kFileInvalid);
  close(fd);
}

TEST_F(FileTest, WriteBlockWritesAllItsData) {
  int fd = Open("b", kWrite | kCreate);
  ASSERT_GE(fd, 0);
  Bytes data(40000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  Bytes args = Cat(Cat(Cat(U32(fd), U32(0)), U32(static_cast<std::uint32_t>(data.size()))), data);
  Bytes request = DriverForm(22, {});
  request.resize(3);
  request.insert(request.end(), args.begin(), args.end());
  StoreU16LE(request.data(), static_cast<std::uint16_t>(1 + args.size()));  // fits 16 bits
  Bytes reply = Invoke(&DRV_FileSystemDriver, request);
  EXPECT_EQ(StatusOf(reply), 0);
  close(fd);
  std::string written = Read("b");
  EXPECT_EQ(Bytes(written.begin(), written.end()), data);
  EXPECT_EQ(StatusOf(File(22, Cat(Cat(U32(0), U32(0)), U32(100)))), kFileInvalid);
}

TEST_F(FileTest, DeleteRenameAndNoReplace) {
  Write("a", "A");
  Write("b", "B");
  EXPECT_EQ(StatusOf(File(21, Cat(Text(dir_ / "a"), Text(dir_ / "b")))), kFileExists);
  EXPECT_EQ(Read("a"), "A");
  EXPECT_EQ(Read("b"), "B");
  EXPECT_EQ(StatusOf(File(21, Cat(Text(dir_ / "a"), Text(dir_ / "c")))), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
  EXPECT_EQ(Read("c"), "A");
  EXPECT_EQ(StatusOf(File(21, Cat(Text(dir_ / "missing"), Text(dir_ / "d")))), kFileNotFound);
  EXPECT_EQ(StatusOf(File(21, Text(dir_ / "c"))), kFileInvalid);  // no new name
  EXPECT_EQ(StatusOf(File(20, Text(dir_ / "c"))), 0);
  EXPECT_EQ(StatusOf(File(20, Text(dir_ / "c"))), kFileNotFound);
  EXPECT_EQ(StatusOf(File(23)), 0);
}

TEST_F(FileTest, UnterminatedPathIsInvalid) {
  std::string path = dir_ / "x";
  Bytes args = U16(kWrite | kCreate);
  args.insert(args.end(), path.begin(), path.end());
  EXPECT_EQ(StatusOf(File(24, args)), kFileInvalid);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FileTest, ChangeDirectoryAndCurrentDirectory) {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::create_directory(dir_ / "cd");
  EXPECT_EQ(StatusOf(File(54, Text(dir_ / "cd"))), 0);
  std::string now = TextOf(File(48));
  std::filesystem::current_path(old);
  EXPECT_EQ(now, std::filesystem::canonical(dir_ / "cd").string());
  EXPECT_EQ(StatusOf(File(54, Text(dir_ / "nope"))), kFileNotFound);
}

TEST_F(FileTest, SettingsOfTheConfiguration) {
  ScopedEnv sys("KVNSYS", "/opt/kvn");
  ScopedEnv tmp("KVNTMP", "/var/tmp");
  ScopedEnv help("KVNHELP", "/h");
  ScopedEnv fcc("KVNSYSFCC", "/f");
  ScopedEnv cpu("KVNSYSFCCCPU", "/c");
  CFG_SetProgramArguments({"/bin/kvnview"}, "");
  CFG_ReadEnvironment();
  EXPECT_EQ(TextOf(File(49)), "/opt/kvn/");
  EXPECT_EQ(TextOf(File(50)), "/var/tmp/");
  EXPECT_EQ(TextOf(File(57)), "kvn");
  EXPECT_EQ(TextOf(File(60)), "/h/");
  EXPECT_EQ(TextOf(File(61)), "/f/");
  EXPECT_EQ(TextOf(File(62)), "/c/");
  EXPECT_EQ(TextOf(File(63)), "/bin/kvnview");
  EXPECT_EQ(ReplyData(File(59)), (Bytes{0, 0, 0}));  // no configuration read: empty text
  {
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(TextOf(File(58)), "/home/someone");
  }
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(ReplyData(File(58)), (Bytes{8, 0}));
  // A text that does not fit the reply record is refused.
  EXPECT_EQ(ReplyData(File(49, {}, 8)), (Bytes{16, 0}));
}

TEST_F(FileTest, FileInformationMatchesStat) {
  Write("info", std::string(1234, 'i'));
  std::filesystem::create_directory(dir_ / "idir");
  for (bool wide : {false, true}) {
    Bytes reply = File(wide ? 66 : 64, Text(dir_ / "info"));
    ASSERT_EQ(ReplyLength(reply), wide ? 67u : 59u);
    Bytes d = After(reply);
    std::size_t fields = wide ? 20 : 12;
    EXPECT_EQ(LoadU32LE(d.data()), 0u);
    std::uint64_t size = wide ? LoadU64LE(d.data() + 4) : LoadU32LE(d.data() + 4);
    EXPECT_EQ(std::to_string(size), Shell("stat -c %s " + (dir_ / "info")));
    std::uint32_t mtime = LoadU32LE(d.data() + (wide ? 12 : 8));
    EXPECT_EQ(std::to_string(mtime), Shell("stat -c %Y " + (dir_ / "info")));
    std::time_t t = mtime;
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(LoadU16LE(d.data() + fields + 2), local.tm_min);
    EXPECT_EQ(LoadU16LE(d.data() + fields + 10), local.tm_year);
    std::string text(reinterpret_cast<const char*>(d.data() + fields + 18));
    EXPECT_EQ(text, Shell("LC_ALL=C date -d @" + std::to_string(mtime) + " '+%a %b %e %H:%M:%S %Y'"));
  }
  EXPECT_EQ(LoadU32LE(After(File(66, Text(dir_ / "idir"))).data()), 1u);
  EXPECT_EQ(StatusOf(File(66, Text(dir_ / "none"))), kFileNotFound);
}

TEST_F(FileTest, ReadLinkMatchesReadlink) {
  std::filesystem::create_symlink("some/target/path", dir_ / "link");
  EXPECT_EQ(TextOf(File(65, Text(dir_ / "link"))), Shell("readlink " + (dir_ / "link")));
  Write("plain", "");
  EXPECT_EQ(StatusOf(File(65, Text(dir_ / "plain"))), kFileInvalid);
}

class ListingTest : public FileTest {
 protected:
  // Lists the directory with a pattern; names and directory flags.
  std::map<std::string, int> List(const std::string& pattern, std::uint16_t maximum = 1000) {
    Bytes args = Text(dir_.path());
    if (!pattern.empty()) args = Cat(args, Text(pattern));
    EXPECT_EQ(StatusOf(File(51, args)), 0);
    std::map<std::string, int> names;
    Bytes reply = File(53, U16(maximum));
    Bytes d = After(reply);
    std::size_t count = LoadU16LE(d.data());
    std::size_t at = 2;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t size = d[at];
      std::string name(reinterpret_cast<const char*>(d.data() + at + 2));
      EXPECT_EQ(size, name.size() + 3);
      names[name] = d[at + 1];
      at += size;
    }
    EXPECT_EQ(at, d.size());
    EXPECT_EQ(StatusOf(File(52)), 0);
    return names;
  }
};

TEST_F(ListingTest, PatternsAndDirectoryFlags) {
  for (const char* name : {"abc", "abcbd", "ac", "axc", "b.txt", "B.TXT"}) Write(name, "");
  std::filesystem::create_directory(dir_ / "adir");
  struct Case {
    std::string pattern;
    std::set<std::string> names;
  };
  const std::vector<Case> cases = {
      {"a*c", {"abc", "ac", "axc"}},  // "abcbd": the "*" stops at the first "c"
      {"a?c", {"abc", "axc"}},
      {"*.txt", {"b.txt"}},
      {"a*", {"abc", "abcbd", "ac", "axc", "adir"}},
      {"*", {".", "..", "abc", "abcbd", "ac", "axc", "b.txt", "B.TXT", "adir"}},
      {"", {".", "..", "abc", "abcbd", "ac", "axc", "b.txt", "B.TXT", "adir"}},
      {"zz", {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> got;
    for (auto& [name, dir] : List(c.pattern)) got.insert(name);
    EXPECT_EQ(got, c.names) << "pattern " << c.pattern;
  }
  auto all = List("");
  EXPECT_EQ(all["adir"], 1);
  EXPECT_EQ(all["."], 1);
  EXPECT_EQ(all["abc"], 0);
}

TEST_F(ListingTest, CountLimitsAndMissingListing) {
  for (int i = 0; i < 5; ++i) Write("f" + std::to_string(i), "");
  EXPECT_EQ(List("f*", 0).size(), 0u);
  EXPECT_EQ(StatusOf(File(51, Cat(Text(dir_.path()), Text("f*")))), 0);
  EXPECT_EQ(LoadU16LE(After(File(53, U16(2))).data()), 2u);
  EXPECT_EQ(LoadU16LE(After(File(53, U16(10))).data()), 3u);  // the rest
  EXPECT_EQ(LoadU16LE(After(File(53, U16(10))).data()), 0u);
  EXPECT_EQ(StatusOf(File(52)), 0);
  EXPECT_EQ(ReplyData(File(53, U16(10))), (Bytes{8, 0}));
  EXPECT_EQ(ReplyData(File(52)), (Bytes{8, 0}));
  EXPECT_EQ(StatusOf(File(51, Text(dir_ / "nope"))), kFileNotFound);
}

TEST_F(ListingTest, LongListingsComeInPiecesThatFitTheReply) {
  std::set<std::string> expected{".", ".."};
  for (int i = 0; i < 200; ++i) {
    std::string name = std::string(40, 'n') + std::to_string(i);
    Write(name, "");
    expected.insert(name);
  }
  ASSERT_EQ(StatusOf(File(51, Text(dir_.path()))), 0);
  std::set<std::string> got;
  for (std::size_t room : {20000u, 300u, 20000u, 20000u}) {
    Bytes reply = File(53, U16(1000), room);
    Bytes d = After(reply);
    EXPECT_LE(ReplyLength(reply), room - 2);
    EXPECT_LE(d.size(), 3838u + 2 + 255);
    std::size_t count = LoadU16LE(d.data());
    for (std::size_t i = 0, at = 2; i < count; ++i) {
      got.insert(reinterpret_cast<const char*>(d.data() + at + 2));
      at += d[at];
    }
  }
  EXPECT_EQ(got, expected);
}

TEST_F(FileTest, NamedPipes) {
  std::string fifo = dir_ / "fifo";
  Bytes reply = File(80, Cat(U16(kRead | kCreate), Text(fifo)));
  ASSERT_EQ(StatusOf(reply), 0);
  std::uint32_t reader = LoadU32LE(After(reply).data());
  reply = File(80, Cat(U16(kWrite), Text(fifo)));
  ASSERT_EQ(StatusOf(reply), 0);
  std::uint32_t writer = LoadU32LE(After(reply).data());
  EXPECT_EQ(fcntl(static_cast<int>(writer), F_GETFL) & O_NONBLOCK, 0);  // the writer blocks
  EXPECT_NE(fcntl(static_cast<int>(reader), F_GETFL) & O_NONBLOCK, 0);

  EXPECT_EQ(StatusOf(File(83, Cat(Cat(Cat(U32(writer), U32(~0u)), U16(3)), {'p', 'i', 'p'}))), 0);
  reply = File(82, Cat(Cat(U32(reader), U32(~0u)), U16(10)));
  EXPECT_EQ(After(reply), (Bytes{'p', 'i', 'p'}));
  // Nothing more in the pipe: the non-blocking read fails.
  EXPECT_EQ(StatusOf(File(82, Cat(Cat(U32(reader), U32(~0u)), U16(10)))), kFileOther);

  EXPECT_EQ(StatusOf(File(81, Cat(U16(0), U32(writer)))), 0);
  EXPECT_EQ(StatusOf(File(81, Cat(U16(0), U32(reader)))), 0);
  EXPECT_EQ(StatusOf(File(81, Cat(U16(0), U32(reader)))), kFileNotFound);
  EXPECT_EQ(StatusOf(File(80, Cat(U16(kRead | kCreate), Text(fifo)))), kFileExists);
  EXPECT_EQ(StatusOf(File(80, Cat(U16(0), Text(fifo)))), kFileMode);
}

TEST_F(FileTest, UnknownOperationAnswersFfff) {
  for (std::uint8_t op : {4, 15, 28, 47, 67, 79, 84, 255}) EXPECT_EQ(ReplyData(File(op)), (Bytes{0xFF, 0xFF})) << int(op);
}

// Each host error maps to one bit; a read-only file system is the access
// mode's bit with the one that tells the cause.
TEST_F(FileTest, HostErrorsMapToOneBit) {
  struct Case {
    int error;
    std::uint16_t status;
  };
  const Case cases[] = {{EPERM, 4},    {EACCES, 4},   {ENOENT, 32},  {ENODEV, 32},  {EBADF, 32},
                        {EEXIST, 64},  {ENOTDIR, 256}, {EISDIR, 128}, {EINVAL, 16},  {EMFILE, 512},
                        {ENFILE, 512}, {EMLINK, 512}, {ETXTBSY, 2},  {EFBIG, 1024}, {ENOSPC, 2048},
                        {EDQUOT, 2048}, {EROFS, 0x3000}, {EIO, 8},    {ESPIPE, 8}};
  for (const Case& c : cases) EXPECT_EQ(DRV_FileErrorCode(c.error), c.status) << c.error;
}

TEST_F(FileTest, DirectAccessFunctions) {
  Write("u", "unbuffered");
  int fd = open((dir_ / "u").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(DRV_FileSeekDirect(fd, 2), 2);
  char buffer[4];
  EXPECT_EQ(DRV_FileReadDirect(fd, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "buff");
  EXPECT_EQ(DRV_FileWriteDirect(fd, "!!", 2), 2);
  close(fd);
  EXPECT_EQ(Read("u"), "unbuff!!ed");
  EXPECT_EQ(DRV_FileReadDirect(fd, buffer, 4), -32);
  EXPECT_EQ(DRV_FileSeekDirect(fd, 0), -32);
}

// The replies that the driver of kvnview-win gives to the same requests.
TEST_F(FileTest, RepliesThatTheWindowsDriverShares) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  fssame::RunScenario([](const Bytes& record) { return Invoke(&DRV_FileSystemDriver, record); });
  std::filesystem::current_path(before);
}

}  // namespace
