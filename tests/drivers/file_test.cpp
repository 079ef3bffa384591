#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/trap.h"
#include "core/host/os.h"
#include "tests/support/kvn_test.h"

namespace {

namespace fs = std::filesystem;

// The real file-system driver, with a test's changes: another host's
// capability record, fixed directory replies, forced statuses, and counts of
// the window transfers.
struct HostChanges {
  // Minus one leaves the real driver's capability byte as it is. Zero cannot mean that, because a
  // separator of 0 is itself a tested setting.
  int lineEndKind = -1;
  int separator = -1;
  int caseInsensitive = -1;
  // Keyed by operation number; the text is answered behind a two-byte zero status.
  std::map<std::uint8_t, std::string> texts;
  // Keyed by operation number. A status here takes precedence over a reply or text planted for the
  // same operation.
  std::map<std::uint8_t, std::uint16_t> statuses;
  std::map<std::uint8_t, std::vector<std::uint8_t>> replies;  // whole reply data
  // Transfers are counted before any forced status applies, so refused ones count too.
  int reads = 0;
  int writes = 0;
  DriverEntry real = nullptr;  // the file-system driver that the program's layers registered
};
// The driver entry is a plain function, so the changes reach it through this global, which SetUp
// resets for each test.
HostChanges g_host;

// Looks for a planted status, then a reply, then a text, and calls the real driver only when there
// is none. The capability bytes are patched last, because the real driver has to fill them first.
void TestFileDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  // The operation stands behind the two-byte length; a shorter request is treated as operation 0.
  const std::uint8_t op = request.size() > 2 ? request[2] : 0;
  if (op == 26) ++g_host.reads;
  if (op == 27) ++g_host.writes;
  // The real driver is not called in this case, so a forced write failure leaves the disk
  // untouched.
  if (auto s = g_host.statuses.find(op); s != g_host.statuses.end()) {
    DrvReplySet(reply, 2);
    StoreU16LE(DrvReplyData(reply), s->second);
    return;
  }
  if (auto r = g_host.replies.find(op); r != g_host.replies.end()) {
    DrvReplySet(reply, r->second.size());
    std::memcpy(DrvReplyData(reply), r->second.data(), r->second.size());
    return;
  }
  if (auto t = g_host.texts.find(op); t != g_host.texts.end()) {
    // Room for status, characters and the terminating zero: "/work" takes 2 + 5 + 1 = 8 bytes.
    DrvReplySet(reply, 2 + t->second.size() + 1);
    StoreU16LE(DrvReplyData(reply), 0);
    std::memcpy(DrvReplyData(reply) + 2, t->second.c_str(), t->second.size() + 1);
    return;
  }
  if (g_host.real) g_host.real(request, reply, state);
  else DrvReplyEmpty(reply);
  // Byte 70 is the highest one patched, so the reply must hold at least 71 bytes.
  if (op == 3 && DrvReplyLength(reply) > 70) {
    std::uint8_t* d = DrvReplyData(reply);
    if (g_host.lineEndKind >= 0) d[64] = static_cast<std::uint8_t>(g_host.lineEndKind);
    if (g_host.separator >= 0) d[65] = static_cast<std::uint8_t>(g_host.separator);
    if (g_host.caseInsensitive >= 0) d[70] = static_cast<std::uint8_t>(g_host.caseInsensitive);
  }
}

// The count includes ".", ".." and the descriptor of the listing itself. It is meaningful only
// when compared with another result of this function.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Puts the test driver between the layer and the real driver and gives each test an empty
// directory.
class FileLayer : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    g_host = HostChanges{};
    // The real entry has to be fetched before the slot is replaced; afterwards the slot would
    // yield the test driver, which would then call itself.
    g_host.real = DRV_SlotEntry(kSlotFile);
    ASSERT_NE(g_host.real, nullptr);
    HOST_AllocBuffers();
    DRV_SetSlot(kSlotFile, TestFileDriver, "file system");
    // The process number keeps test processes running at the same time apart. The directory is
    // removed first in case an earlier process with that number left one behind.
    dir_ = fs::temp_directory_path() / ("kvn_file_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Planted before FILE_Init so that the layer's temporary files land in the test's own
    // directory, where TearDown removes them.
    g_host.texts[50] = dir_.string();  // the temporary directory
    FILE_Init();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    KvnTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the path is returned.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  std::string ReadFile(const std::string& name) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Reads the host settings again after a change of the fake host.
  void Rehost() { FILE_ReadHostInfo(); }
  fs::path dir_;
};

// ---- Line reading -----------------------------------------------------------------

struct LineCase {
  const char* name;
  std::string bytes;
  bool text;
  // Planted as capability byte 64. In text mode the cases show 1 ending lines at LF and dropping a
  // CR before it, 2 ending them at CR, and 3 ending them at CR with a following LF swallowed.
  int kind;
  long maximum;
  std::vector<std::pair<long, std::string>> lines;  // result and the characters stored
};

// The result is the number of characters stored plus one for a line end. "ab", CR, LF gives 4 in
// binary, where the CR is stored, and 3 in text mode, where it is dropped. A last line without an
// end gives its bare length, so an empty line returns 1 and only the end of the file returns 0.
TEST_F(FileLayer, ReadLineFixtures) {
  const std::string crlf = "ab\r\ncd\n\r\nxyz";
  // The CR becomes byte 16383, the last of the first 16384-byte window, and the LF opens the next.
  // The pair must still be taken as one line end: 16383 + 1 = 16384.
  std::string windowEdge(16383, 'x');
  windowEdge += "\r\ny";
  const std::vector<LineCase> cases = {
      {"binary", crlf, false, 1, 100, {{4, "ab\r"}, {3, "cd"}, {2, "\r"}, {3, "xyz"}, {0, ""}}},
      {"text crlf lf-ends", crlf, true, 1, 100, {{3, "ab"}, {3, "cd"}, {1, ""}, {3, "xyz"}, {0, ""}}},
      {"text crlf cr-ends", "ab\r\ncd\rx\n\rq", true, 3, 100, {{3, "ab"}, {3, "cd"}, {3, "x\n"}, {1, "q"}, {0, ""}}},
      {"text cr", "a\rb\nc", true, 2, 100, {{2, "a"}, {3, "b\nc"}, {0, ""}}},
      {"maximum", "abcdefg\nh", false, 0, 3, {{3, "abc"}, {3, "def"}, {2, "g"}, {1, "h"}, {0, ""}}},
      {"empty last line", "a\n\n", false, 0, 100, {{2, "a"}, {1, ""}, {0, ""}}},
      {"cr at window end", windowEdge, true, 1, 20000, {{16384, std::string(16383, 'x')}, {1, "y"}, {0, ""}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_host.lineEndKind = c.kind;
    Rehost();
    const std::string path = WriteFile("lines.txt", c.bytes);
    BufferedFile* f = FILE_Open(path.c_str(), kFileRead | (c.text ? kFileText : 0));
    ASSERT_NE(f, nullptr);
    // The spare bytes leave room for a terminator behind the longest line.
    std::vector<char> buffer(static_cast<std::size_t>(c.maximum) + 16);
    for (const auto& [result, line] : c.lines) {
      // A fresh vector holds zeros, which would pass for a terminator; the filler makes sure that
      // the layer wrote it.
      std::fill(buffer.begin(), buffer.end(), '#');
      const long n = FILE_ReadLine(f, buffer.data(), c.maximum);
      EXPECT_EQ(n, result);
      EXPECT_EQ(std::string(buffer.data(), line.size()), line);
      // Terminated unless the line filled the maximum.
      if (n != c.maximum) {
        EXPECT_EQ(buffer[line.size()], '\0');
      }
    }
    EXPECT_EQ(FILE_Close(f), 0);
  }
}

TEST_F(FileLayer, ExactWindowAndReadsAtTheEnd) {
  const std::string data(16384, 'q');
  BufferedFile* f = FILE_Open(WriteFile("w.bin", data).c_str(), kFileRead);
  ASSERT_NE(f, nullptr);
  std::vector<char> buffer(20000);
  // The file fills exactly one window, so the larger request comes back short.
  EXPECT_EQ(FILE_Read(f, buffer.data(), 20000), 16384);
  EXPECT_EQ(FILE_Tell64(f), 16384);
  EXPECT_EQ(FILE_Read(f, buffer.data(), 10), 0);
  EXPECT_EQ(FILE_GetChar(f), -1);
  EXPECT_EQ(FILE_Seek64(f, 100000), 16384);  // positions clamp to the length
  EXPECT_EQ(FILE_SetPosition(f, -5), 0);
  // Neither the reads at the end nor the clamped positions may cause another transfer.
  EXPECT_EQ(g_host.reads, 1);
  FILE_Close(f);
}

TEST_F(FileLayer, WritingANewFileSendsWindowsInOrder) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  // The low 16 bits are the mask of errors that raise; with all of them set, an unexpected failure
  // throws instead of returning a code.
  BufferedFile* f = FILE_Open(Path("new.bin").c_str(), kFileWrite | kFileCreate | kFileStartEmpty | 0xFFFF);
  ASSERT_NE(f, nullptr);
  // 10000 bytes fit in the first window, so nothing is sent yet. The next write passes 16384, and
  // the remaining 3616 bytes go out at close.
  EXPECT_EQ(FILE_Write(f, data.data(), 10000), 10000);
  EXPECT_EQ(g_host.writes, 0);
  EXPECT_EQ(FILE_Write(f, data.data() + 10000, 10000), 10000);
  EXPECT_EQ(g_host.writes, 1);  // the first window went when the second was loaded
  // The length includes data that is still in the buffer: only 16384 bytes have been sent at this
  // point.
  EXPECT_EQ(FILE_GetLength(f), 20000u);
  EXPECT_EQ(FILE_Close(f), 0);
  EXPECT_EQ(g_host.writes, 2);
  EXPECT_EQ(ReadFile("new.bin"), data);
  EXPECT_EQ(FILE_Stat(Path("new.bin").c_str(), 0xFFFF), 0);
  EXPECT_EQ(FILE_LastInfo().length, 20000u);
}

TEST_F(FileLayer, OverwriteInTheMiddleAndLinesOut) {
  WriteFile("mid.txt", std::string(40000, '.'));
  BufferedFile* f = FILE_Open(Path("mid.txt").c_str(), kFileWrite | 0xFFFF);
  ASSERT_NE(f, nullptr);
  FILE_Seek64(f, 16380);
  // Four bytes land in positions 16380 to 16383 and four in the next window. The file was opened
  // without kFileStartEmpty, so the dots around them must survive.
  EXPECT_EQ(FILE_Write(f, "ABCDEFGH", 8), 8);  // across a window boundary
  FILE_Seek64(f, 40000);
  FILE_WriteLine(f, "end");
  EXPECT_EQ(FILE_PutChar(f, 'Z'), 'Z');
  FILE_Close(f);
  const std::string content = ReadFile("mid.txt");
  // 40000 old bytes, "end" with its LF and the "Z" make 40005.
  ASSERT_EQ(content.size(), 40005u);
  EXPECT_EQ(content.substr(16378, 12), "..ABCDEFGH..");
  EXPECT_EQ(content.substr(40000), "end\nZ");
}

TEST_F(FileLayer, SeekingKeepsOrLoadsWindows) {
  std::string data(50000, 'x');
  // The single different byte lies in the second window, bytes 16384 to 32767, so a character
  // taken from the wrong window would show as "x".
  data[20000] = 'y';
  BufferedFile* f = FILE_Open(WriteFile("s.bin", data).c_str(), kFileRead);
  ASSERT_NE(f, nullptr);
  FILE_Seek64(f, 1000);
  EXPECT_EQ(FILE_GetChar(f), 'x');
  EXPECT_EQ(g_host.reads, 1);
  FILE_Seek64(f, 10);  // the same window
  EXPECT_EQ(FILE_GetChar(f), 'x');
  EXPECT_EQ(g_host.reads, 1);
  FILE_Seek64(f, 20000);  // another window: loaded at the next access only
  EXPECT_EQ(g_host.reads, 1);
  EXPECT_EQ(FILE_GetChar(f), 'y');
  EXPECT_EQ(g_host.reads, 2);
  FILE_Seek64(f, 0);
  FILE_GetChar(f);
  EXPECT_EQ(g_host.reads, 2);  // both windows are in the cache
  FILE_Close(f);
}

// A large read takes the windows the cache holds from it and reads the others
// straight into the caller's buffer, one transfer each, without keeping them.
TEST_F(FileLayer, LargeReadsPassTheCacheBy) {
  std::string data;
  // The pattern repeats every 251 bytes, which does not divide the window size, so a window put in
  // the wrong place changes the data.
  for (int i = 0; i < 70000; ++i) data.push_back(static_cast<char>(i * 7 % 251));
  BufferedFile* f = FILE_Open(WriteFile("big.bin", data).c_str(), kFileRead);
  ASSERT_NE(f, nullptr);
  FILE_Seek64(f, 16389);
  // FILE_GetChar returns 0 to 255 and keeps -1 for the end. A plain char may be negative, hence
  // the cast of the expected value.
  EXPECT_EQ(FILE_GetChar(f), static_cast<std::uint8_t>(data[16389]));  // window 1 cached
  EXPECT_EQ(g_host.reads, 1);
  FILE_Seek64(f, 100);
  std::vector<char> buffer(60000);
  // Bytes 100 to 60099 touch windows 0 to 3. Window 1 is cached already, 0 and 3 are needed only
  // in part, and window 2, bytes 32768 to 49151, is needed whole and can go straight to the
  // caller.
  ASSERT_EQ(FILE_Read(f, buffer.data(), 60000), 60000);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), data.substr(100, 60000));
  EXPECT_EQ(FILE_Tell64(f), 60100);
  EXPECT_EQ(g_host.reads, 4);  // windows 0 and 3 through the cache, 2 straight
  EXPECT_EQ(FILE_GetChar(f), static_cast<std::uint8_t>(data[60100]));
  EXPECT_EQ(g_host.reads, 4);
  FILE_Seek64(f, 32768 + 9);
  EXPECT_EQ(FILE_GetChar(f), static_cast<std::uint8_t>(data[32768 + 9]));
  EXPECT_EQ(g_host.reads, 5);  // window 2 was not kept
  // Up to the end: the last, partial window comes through the cache.
  FILE_Seek64(f, 16384);
  std::vector<char> rest(70000);
  // 53616 bytes remain from the second window on, the last 4464 of them in the partial window that
  // starts at 65536.
  ASSERT_EQ(FILE_Read(f, rest.data(), 70000), 70000 - 16384);
  EXPECT_EQ(std::string(rest.data(), 70000 - 16384), data.substr(16384));
  EXPECT_EQ(FILE_Tell64(f), 70000);
  EXPECT_EQ(FILE_Read(f, rest.data(), 10), 0);
  FILE_Close(f);
}

TEST_F(FileLayer, SeekLines) {
  std::string ten;
  // Each line is 7 bytes long, so line n starts at 7 * n; position 63 is the start of the last
  // line, and 70 is the end.
  for (int i = 0; i < 10; ++i) ten += "line" + std::to_string(i) + " \n";
  ASSERT_EQ(ten.size(), 70u);
  BufferedFile* f = FILE_Open(WriteFile("ten.txt", ten).c_str(), kFileRead);
  ASSERT_NE(f, nullptr);
  long moved = 0;
  FILE_Seek64(f, 63);
  // Only nine lines lie before position 63. With a place for the count, the seek stops at the
  // start of the file and reports how far it came.
  EXPECT_EQ(FILE_SeekLines(f, -20, &moved), 0);
  EXPECT_EQ(moved, -9);
  FILE_Seek64(f, 63);
  EXPECT_EQ(FILE_SeekLines(f, 20, &moved), 70);
  EXPECT_EQ(moved, 1);
  FILE_Seek64(f, 63);
  // Without a place for the count, a seek that falls short is an error, while the exact -9 further
  // down succeeds.
  EXPECT_EQ(FILE_SeekLines(f, 20, nullptr), -1);
  EXPECT_EQ(FILE_LastErrorCode(), 1u);
  FILE_Seek64(f, 63);
  EXPECT_EQ(FILE_SeekLines(f, -1, &moved), 56);
  EXPECT_EQ(moved, -1);
  FILE_Seek64(f, 63);
  EXPECT_EQ(FILE_SeekLines(f, -9, nullptr), 0);
  FILE_Seek64(f, 14);
  // Three lines of 7 bytes lead from 14 to 35.
  EXPECT_EQ(FILE_SeekLines(f, 3, &moved), 35);
  EXPECT_EQ(FILE_SeekLines(f, 0, &moved), 35);
  EXPECT_EQ(moved, 0);
  FILE_Close(f);

  std::string many;
  for (int i = 0; i < 6000; ++i) many += "abcdef\n";
  f = FILE_Open(WriteFile("many.txt", many).c_str(), kFileRead);
  ASSERT_NE(f, nullptr);
  // 2400 lines of 7 bytes end at 16800, beyond the first window; going back 2300 lines gives 700,
  // so both directions cross a window boundary.
  EXPECT_EQ(FILE_SeekLines(f, 2400, &moved), 16800);
  EXPECT_EQ(FILE_SeekLines(f, -2300, &moved), 16800 - 2300 * 7);
  EXPECT_EQ(moved, -2300);
  FILE_Close(f);
}

TEST_F(FileLayer, ErrorsRaiseOnlyUnderTheMask) {
  EXPECT_EQ(FILE_Open(Path("missing").c_str(), kFileRead), nullptr);
  EXPECT_STREQ(FILE_LastErrorText(), "file not found");
  EXPECT_STREQ(FILE_LastErrorKey(), "#FILE_ERRNFD");
  try {
    // 32 is the bit for a missing file. The same open that returned null above now raises, and the
    // error key is already set when the exception arrives.
    FILE_Open(Path("missing").c_str(), kFileRead | 32);
    FAIL() << "not raised";
  } catch (const TrapJump&) {
    EXPECT_STREQ(FILE_LastErrorKey(), "#FILE_ERRNFD");
  }
  // The name is longer than the 128 characters that one path element may have, so it is refused as
  // a syntax error.
  const std::string longName(200, 'n');
  EXPECT_EQ(FILE_Open(longName.c_str(), kFileRead), nullptr);
  EXPECT_STREQ(FILE_LastErrorKey(), "##FILE_ERRSYNTAX");
  EXPECT_STREQ(FILE_LastErrorText(), "filename wrong");
  g_host.statuses[24] = 0x4000 | 0x8000;  // no status the layer knows
  EXPECT_EQ(FILE_Open(Path("x").c_str(), kFileRead), nullptr);
  EXPECT_STREQ(FILE_LastErrorText(), "file general malfunction");
  EXPECT_STREQ(FILE_LastErrorKey(), "#FILE_ERRPHYSICAL");
  // The planted open status would otherwise hide the result of the exclusive open below.
  g_host.statuses.clear();
  std::string exclusive = WriteFile("exists.txt", "x");
  EXPECT_EQ(FILE_Open(exclusive.c_str(), kFileWrite | kFileCreate | kFileExclusive), nullptr);
  EXPECT_STREQ(FILE_LastErrorText(), "file exists");
}

TEST_F(FileLayer, StaleHeadsAreRefusedWithoutReadingThem) {
  BufferedFile* f = FILE_Open(WriteFile("a.txt", "abc").c_str(), kFileRead);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FILE_Close(f), 0);
  // A closed head, memory that never was a head and a null pointer must be refused alike, and by
  // raising although the caller gave no mask.
  for (BufferedFile* stale : {f, reinterpret_cast<BufferedFile*>(&g_host), static_cast<BufferedFile*>(nullptr)}) {
    try {
      FILE_Close(stale);
      FAIL() << "not raised";
    } catch (const TrapJump&) {
      EXPECT_STREQ(FILE_LastErrorKey(), "#FILE_ERRPHYSICAL");
      EXPECT_STREQ(FILE_LastErrorName(), "undefined");
    }
    EXPECT_THROW(FILE_Truncate(stale), TrapJump);
  }
}

TEST_F(FileLayer, FailedFlushSurfacesAtClose) {
  BufferedFile* f = FILE_Open(Path("full.bin").c_str(), kFileWrite | kFileCreate | kFileStartEmpty);
  ASSERT_NE(f, nullptr);
  g_host.statuses[27] = 2048;  // no space
  const std::string data(40000, 'd');
  // The data fills the window exactly and nothing is sent yet, so the write succeeds although the
  // disk is already reported full.
  EXPECT_EQ(FILE_Write(f, data.data(), 16384), 16384);
  // The next window's load sends the first, which fails: reported there.
  EXPECT_EQ(FILE_Write(f, data.data(), 100), -1);
  EXPECT_STREQ(FILE_LastErrorKey(), "#FILE_ERRNOSPACE");
  EXPECT_EQ(FILE_Close(f), -1);  // the last window cannot be sent either
  EXPECT_STREQ(FILE_LastErrorKey(), "#FILE_ERRNOSPACE");

  f = FILE_Open(Path("full2.bin").c_str(), kFileWrite | kFileCreate | kFileStartEmpty | 2048);
  ASSERT_NE(f, nullptr);
  FILE_Write(f, data.data(), 100);
  EXPECT_THROW(FILE_Close(f), TrapJump);  // raised, and the file is gone all the same
  // With the planted status gone, the second throw can only come from the stale head: the first
  // close released the file although it raised.
  g_host.statuses.clear();
  EXPECT_THROW(FILE_Close(f), TrapJump);
}

// A full disk and a read-only file system, met at open, at a window sent
// before the next one loads and at close, each report their cause with the
// file's path; the read-only code raises under the access mode's bit.
TEST_F(FileLayer, DiskFullAndReadOnlyNameTheirCause) {
  struct Case {
    std::uint32_t status;
    std::uint32_t mask;  // the bit under which it raises
    const char* text;
    const char* key;
  };
  // For the full disk, the driver's status and the raising bit are the same number. For the
  // read-only case, status 0x3000 raises under bit 4096, so the two are kept apart.
  const Case cases[] = {{2048, 2048, "disk full", "#FILE_ERRNOSPACE"},
                        {0x3000, 4096, "read-only file system", "#FILE_ERRREADONLY"}};
  const std::string data(20000, 'd');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string path = Path("out.bin");
    g_host.statuses[24] = static_cast<std::uint16_t>(c.status);
    try {
      FILE_Open(path.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | c.mask);
      ADD_FAILURE() << "not raised";
    } catch (const TrapJump&) {
    }
    EXPECT_STREQ(FILE_LastErrorKey(), c.key);
    EXPECT_STREQ(FILE_LastErrorText(), c.text);
    EXPECT_EQ(FILE_LastErrorName(), path);
    // Opening must work again, so that the next failure comes from the write operation.
    g_host.statuses.clear();

    BufferedFile* f = FILE_Open(path.c_str(), kFileWrite | kFileCreate | kFileStartEmpty);
    ASSERT_NE(f, nullptr);
    g_host.statuses[27] = static_cast<std::uint16_t>(c.status);
    EXPECT_EQ(FILE_Write(f, data.data(), 16384), 16384);
    EXPECT_EQ(FILE_Write(f, data.data(), 100), -1);  // the first window is refused
    EXPECT_STREQ(FILE_LastErrorKey(), c.key);
    EXPECT_EQ(FILE_LastErrorName(), path);
    EXPECT_EQ(FILE_Close(f), -1);
    EXPECT_STREQ(FILE_LastErrorKey(), c.key);
    g_host.statuses.clear();
  }
}

TEST_F(FileLayer, TemporaryAndDeferredFiles) {
  std::string name;
  BufferedFile* t = FILE_CreateTempFile(&name, kFileWrite | kFileCreate | kFileStartEmpty | kFileTemporary | 0xFFFF);
  ASSERT_NE(t, nullptr);
  // The numbering starts at 1 for each test and goes on after a file is deleted: the second file
  // below gets 2.
  EXPECT_EQ(name, "kvn00001");
  EXPECT_TRUE(fs::exists(dir_ / name));
  FILE_WriteLine(t, "temp");
  EXPECT_EQ(FILE_Close(t), 0);
  // kFileTemporary makes the close delete the file.
  EXPECT_FALSE(fs::exists(dir_ / name));
  BufferedFile* t2 = FILE_CreateTempFile(nullptr, kFileWrite | kFileCreate | kFileStartEmpty | kFileTemporary);
  ASSERT_NE(t2, nullptr);
  EXPECT_STREQ(FILE_GetBaseName(t2), "kvn00002");
  FILE_Close(t2);

  const std::string path = WriteFile("d.txt", "deferred");
  const int before = OpenDescriptors();
  // A failed and a successful open take turns, so a descriptor lost on either path would add up
  // over the 1000 rounds.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(FILE_Open(Path("nothing-here").c_str(), kFileRead | kFileDeferredClose), nullptr);
    BufferedFile* f = FILE_Open(path.c_str(), kFileRead | kFileDeferredClose);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FILE_GetChar(f), 'd');
    // The file is still open at this point; FILE_CloseDeferred below is what closes it.
    if (i % 100 == 0) {
      EXPECT_GT(OpenDescriptors(), before);
    }
    FILE_CloseDeferred();  // the main loop's step
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileLayer, Truncate) {
  BufferedFile* f = FILE_Open(WriteFile("t.txt", "0123456789").c_str(), kFileWrite | 0xFFFF);
  ASSERT_NE(f, nullptr);
  FILE_Seek64(f, 5);
  // The file is emptied whatever the position is: from 5, both length and position go to 0.
  EXPECT_EQ(FILE_Truncate(f), 0);
  EXPECT_EQ(FILE_GetLength(f), 0u);
  EXPECT_EQ(FILE_Tell(f), 0u);
  EXPECT_EQ(FILE_GetChar(f), -1);
  FILE_Write(f, "ab", 2);
  EXPECT_EQ(FILE_GetLength(f), 2u);
  FILE_Close(f);
  EXPECT_EQ(ReadFile("t.txt").substr(0, 2), "ab");
}

TEST_F(FileLayer, UnbufferedFiles) {
  BufferedFile* f = FILE_Open(Path("u.bin").c_str(), kFileWrite | kFileCreate | kFileStartEmpty | kFileUnbuffered);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FILE_Write(f, "hello world", 11), 11);
  EXPECT_EQ(FILE_Seek64(f, 6), 6);
  // FILE_Read adds no terminator; the zeros of the array end the text for the comparison.
  char out[8] = {};
  EXPECT_EQ(FILE_Read(f, out, 5), 5);
  EXPECT_STREQ(out, "world");
  EXPECT_EQ(FILE_Close(f), 0);
  EXPECT_EQ(ReadFile("u.bin"), "hello world");
}

TEST_F(FileLayer, ReadUntilAndWindows) {
  BufferedFile* f = FILE_Open(WriteFile("u.txt", "key=value;rest").c_str(), kFileRead);
  ASSERT_NE(f, nullptr);
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  // The delimiter is consumed but neither stored nor counted, so the next read starts at "value".
  EXPECT_EQ(FILE_ReadUntil(f, buffer, 31, '='), 3);
  EXPECT_STREQ(buffer, "key");
  // The limit of 2 takes "va", which leaves the eight characters "lue;rest" for the window call.
  EXPECT_EQ(FILE_ReadUntil(f, buffer, 2, ';'), 2);  // stopped by the count
  const std::uint8_t* window = nullptr;
  EXPECT_EQ(FILE_GetReadWindow(f, &window, 100), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window), 8), "lue;rest");
  // Handing out a window also moves the position past it, so the second call finds the end of the
  // file.
  EXPECT_EQ(FILE_GetReadWindow(f, &window, 100), 0);
  FILE_Close(f);
}

// ---- File operations -----------------------------------------------------------------

TEST_F(FileLayer, DirectoriesRenameDeleteAndListings) {
  EXPECT_EQ(FILE_MakeDirectory(Path("sub").c_str(), 0xFFFF), 1);
  EXPECT_EQ(FILE_Stat(Path("sub").c_str(), 0xFFFF), 1);
  EXPECT_EQ(FILE_MakeDirectory(Path("sub").c_str(), 0), -1);
  EXPECT_STREQ(FILE_LastErrorText(), "file exists");
  WriteFile("sub/a.txt", "1");
  WriteFile("sub/b.txt", "22");
  WriteFile("sub/c.dat", "333");
  EXPECT_EQ(FILE_Rename(Path("sub/b.txt").c_str(), Path("sub/a.txt").c_str(), 0), -1);  // never replaced
  EXPECT_STREQ(FILE_LastErrorText(), "file exists");
  EXPECT_EQ(FILE_Rename(Path("sub/b.txt").c_str(), Path("sub/d.txt").c_str(), 0), 1);
  EXPECT_EQ(FILE_OpenDirectory(Path("sub").c_str(), "*.txt", 0xFFFF), 1);
  // The filler shows below that nothing was written behind the reported number of bytes.
  std::vector<std::uint8_t> buffer(8192, 0xEE);
  std::uint32_t bytes = 0;
  EXPECT_EQ(FILE_ReadDirectory(&bytes, buffer.data(), 100, buffer.size()), 2);
  std::vector<std::string> names;
  // Each entry starts with its own length in one byte and has its zero-terminated name at offset
  // 2; adding the length leads to the next entry.
  for (std::size_t at = 0; at < bytes; at += buffer[at]) names.emplace_back(reinterpret_cast<char*>(&buffer[at + 2]));
  // The order of a directory listing is up to the host, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "d.txt"}));
  EXPECT_EQ(buffer[bytes], 0xEE);
  FILE_CloseDirectory();
  // No entry matches: error 32 under the listing's mask.
  FILE_OpenDirectory(Path("sub").c_str(), "*.none", 32);
  EXPECT_THROW(FILE_ReadDirectory(&bytes, buffer.data(), 100, buffer.size()), TrapJump);
  FILE_OpenDirectory(Path("sub").c_str(), "", 0);
  EXPECT_EQ(FILE_ReadDirectory(&bytes, buffer.data(), 100, 4096), -1);  // too small a buffer
  EXPECT_EQ(FILE_LastErrorCode(), 32u);
  FILE_CloseDirectory();
  EXPECT_EQ(FILE_Delete(Path("sub/a.txt").c_str(), 0), 1);
  EXPECT_EQ(FILE_Delete(Path("sub/a.txt").c_str(), 0), -1);
  EXPECT_EQ(FILE_RemoveDirectory(Path("sub").c_str(), 0), -1);  // not empty
  EXPECT_EQ(FILE_HostDelete(Path("sub/c.dat").c_str()), 1);
  FILE_Delete(Path("sub/d.txt").c_str(), 0);
  EXPECT_EQ(FILE_RemoveDirectory(Path("sub").c_str(), 0xFFFF), 1);
}

TEST_F(FileLayer, StatFields) {
  const std::string path = WriteFile("st.txt", "12345");
  // FILE_Stat returns 0 for a file, 1 for a directory and -1 for a failure; the details are then
  // read from FILE_LastInfo.
  ASSERT_EQ(FILE_Stat(path.c_str(), 0xFFFF), 0);
  const FileInfo& info = FILE_LastInfo();
  EXPECT_EQ(info.length, 5u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(info.date[0], static_cast<std::uint32_t>(st.st_mtime));
  std::tm tm{};
  const std::time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  EXPECT_EQ(info.year, tm.tm_year);  // years since 1900 from this host's driver: 100 and more are kept
  EXPECT_EQ(info.day, tm.tm_mday);
  EXPECT_EQ(info.month, tm.tm_mon);
  EXPECT_FALSE(info.dateText.empty());
  EXPECT_EQ(FILE_Stat(Path("none").c_str(), 0), -1);

  // Two-digit years, and a reply without a date text.
  for (const auto& [sent, kept] : std::vector<std::pair<int, int>>{{9, 2009}, {99, 1999}, {109, 109}, {2009, 2009}}) {
    // A two-byte status and a 38-byte record, with the date at offset 12 and seven 16-bit fields
    // from offset 20. The date text is left empty, so the layer has to build it from the fields.
    std::vector<std::uint8_t> r(2 + 38, 0);
    StoreU32LE(r.data() + 2 + 12, 1234);
    // The fields are second, minute, hour, day, month counted from 0, and year: 5, 4, 3, 2, 1 and
    // 2009 become "Feb 2 03:04:05 2009".
    const std::uint16_t fields[] = {5, 4, 3, 2, 1, static_cast<std::uint16_t>(sent), 0};
    for (int i = 0; i < 7; ++i) StoreU16LE(r.data() + 2 + 20 + 2 * i, fields[i]);
    g_host.replies[66] = r;
    ASSERT_EQ(FILE_Stat(path.c_str(), 0xFFFF), 0);
    // 9 becomes 2009 and 99 becomes 1999, while 109 and 2009 are kept as they are.
    EXPECT_EQ(FILE_LastInfo().year, kept);
    EXPECT_EQ(FILE_LastInfo().dateText, "Feb 2 03:04:05 " + std::to_string(kept));
  }
  g_host.replies[66] = {0, 0, 1, 0, 0, 0};  // too short for more than the directory flag
  EXPECT_EQ(FILE_Stat(path.c_str(), 0xFFFF), 1);
  // Fields that a short reply does not reach are cleared and do not keep the values of the
  // previous call.
  EXPECT_EQ(FILE_LastInfo().length, 0u);
  EXPECT_TRUE(FILE_LastInfo().dateText.empty());
}

TEST_F(FileLayer, ChangeDirectory) {
  // The current directory is put back below, because TearDown deletes the one the test changes to.
  const std::string before = FILE_CurrentDir();
  FILE_ChangeDirectory(dir_.string().c_str(), 0xFFFF);
  EXPECT_EQ(FILE_CurrentDir(), dir_.string());
  WriteFile("rel.txt", "r");
  BufferedFile* f = FILE_Open("rel.txt", kFileRead | 0xFFFF);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(FILE_GetName(f)), dir_.string() + "/rel.txt");
  FILE_Close(f);
  FILE_ChangeDirectory(before.c_str(), 0xFFFF);
  EXPECT_THROW(FILE_ChangeDirectory(Path("no-such-dir").c_str(), 0xFFFF), TrapJump);
}

// ---- Paths ------------------------------------------------------------------------------

struct PathCase {
  const char* name;
  const char* base;
  const char* expected;  // null: the expansion fails at failAt
  // An offset into name, compared only when expected is null.
  int failAt;
};

void CheckPaths(const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) {
    char out[kPathBuffer];
    // Returns null on success and otherwise a pointer into the name at the place that was refused.
    const char* fail = FILE_ExpandPath(out, c.name, c.base);
    if (c.expected) {
      EXPECT_EQ(fail, nullptr) << c.name << " against " << c.base;
      if (!fail) {
        EXPECT_STREQ(out, c.expected) << c.name << " against " << c.base;
      }
    } else {
      // An assertion that ends the check here, because the offset below cannot be computed from a
      // null pointer.
      ASSERT_NE(fail, nullptr) << c.name << " against " << c.base;
      EXPECT_EQ(fail - c.name, c.failAt) << c.name << " against " << c.base;
    }
  }
}

TEST_F(FileLayer, PathTable) {
  // Operation 49 supplies the directory for "~~", 58 for "~", 50 for "~~~" and 48 for "~~~~".
  g_host.texts[49] = "/opt/sys/";
  g_host.texts[58] = "/home/u";
  g_host.texts[50] = "/var/tmp";
  g_host.texts[48] = "/work";
  Rehost();
  EXPECT_EQ(FILE_SystemDir(), "/opt/sys");
  const std::string longName(129, 'n');
  const std::string longBase = "/" + std::string(510, 'b');
  // A leading "../" takes one level off the base and ".../" two, so ".../x" against "/a/b/c" gives
  // "/a/x". Later ".." parts and a bare ".." are kept as written. Climbing above the root, an
  // empty element, an element over 128 characters and an overlong base are refused.
  CheckPaths({
      {"~~/kvn.men", "/x", "/opt/sys/kvn.men", 0},
      {"~/f", "/x", "/home/u/f", 0},
      {"~~~/t", "/x", "/var/tmp/t", 0},
      {"~~~~/s.cmm", "/x", "/work/s.cmm", 0},
      {"~user/x", "/x", "~user/x", 0},
      {"../x", "/home/u", "/home/x", 0},
      {".../x", "/a/b/c", "/a/x", 0},
      {"../../x", "/a/b/c", "/a/x", 0},
      {"../", "/a/b", "/a/", 0},
      {"../", "/a", "/", 0},
      {"./", "/a/b", "/a/b/", 0},
      {"../x", "/", nullptr, 1},
      {"a//b", "/b", nullptr, 2},
      {longName.c_str(), "/b", nullptr, 128},
      {"x", longBase.c_str(), nullptr, 0},
      {"", "/base", "/base", 0},
      {"x", "", "/x", 0},
      {"/abs/y", "/b", "/abs/y", 0},
      {"//net/y", "/b", "//net/y", 0},
      {"a/../b", "/c", "/c/a/../b", 0},
      {"..", "/c", "/c/..", 0},
      {".profile", "/h", "/h/.profile", 0},
  });
  // A script directory set by the program takes precedence over the one the driver reports.
  FILE_SetScriptDir("/scripts");
  CheckPaths({{"~~~~/s.cmm", "/x", "/scripts/s.cmm", 0}});

  EXPECT_EQ(FILE_FindExtension(".profile"), nullptr);
  // A dot in the directory part does not start an extension, nor does one at the beginning of the
  // name.
  EXPECT_EQ(FILE_FindExtension("a.b/c"), nullptr);
  EXPECT_STREQ(FILE_FindExtension("x.tar.gz"), ".gz");
  EXPECT_STREQ(STR_BaseName("/a/b/c.txt"), "c.txt");
  char d[kPathBuffer], n[kPathBuffer];
  FILE_SplitPath("/a/b/c.txt", d, n);
  EXPECT_STREQ(d, "/a/b");
  EXPECT_STREQ(n, "c.txt");
  FILE_SplitPath("/c.txt", d, n);
  // The root keeps its slash, while other directories are returned without a trailing one.
  EXPECT_STREQ(d, "/");
  EXPECT_LT(FILE_CompareNames("abc", "abd"), 0);
  EXPECT_EQ(FILE_CompareNames("abc", "abc"), 0);
  EXPECT_NE(FILE_CompareNames("ABC", "abc"), 0);
  char sys[kPathBuffer];
  g_host.texts[61] = "/fw";
  g_host.texts[62] = "/cpufw";
  Rehost();
  // The file name chooses the directory: "fcc.kvn" takes the one from operation 61, "fccnios.kvn"
  // the one from 62 although it also begins with "fcc", and other names the system directory.
  ASSERT_EQ(FILE_ExpandSystemPath(sys, "fcc.kvn"), nullptr);
  EXPECT_STREQ(sys, "/fw/fcc.kvn");
  ASSERT_EQ(FILE_ExpandSystemPath(sys, "fccnios.kvn"), nullptr);
  EXPECT_STREQ(sys, "/cpufw/fccnios.kvn");
  ASSERT_EQ(FILE_ExpandSystemPath(sys, "kvn.men"), nullptr);
  EXPECT_STREQ(sys, "/opt/sys/kvn.men");
}

TEST_F(FileLayer, PathsOnOtherHosts) {
  g_host.caseInsensitive = 1;
  Rehost();
  // Only the name is turned into capitals; the base keeps its case.
  CheckPaths({{"dir/file", "/b", "/b/DIR/FILE", 0}});
  EXPECT_EQ(FILE_CompareNames("ABC", "abc"), 0);

  g_host.caseInsensitive = 0;
  g_host.lineEndKind = 1;  // CR LF: drive letters
  g_host.separator = '\\';
  Rehost();
  // Slashes become backslashes, and a leading backslash keeps the drive of the base. A drive
  // letter counts only with a backslash behind it, so "C:x" fails at offset 2.
  CheckPaths({
      {"\\x", "D:\\y", "D:\\x", 0},
      {"a/b", "D:\\y", "D:\\y\\a\\b", 0},
      {"C:x", "D:\\y", nullptr, 2},
      {"ab:c", "D:\\y", nullptr, 2},
      {"C:\\w", "D:\\y", "C:\\w", 0},
      {"\\\\srv\\s", "D:\\y", "\\\\srv\\s", 0},
  });
  EXPECT_STREQ(STR_BaseName("C:name"), "name");

  g_host.lineEndKind = 0;
  g_host.separator = 0;  // bracket syntax
  Rehost();
  // A leading dot in the brackets goes down from the base, a "-" goes up, and a plain name
  // replaces the directory. Going up from "[a]" gives "[000000]", and a second step up is refused
  // at offset 2.
  CheckPaths({
      {"[.c]x", "dev:[a.b]", "dev:[a.b.c]x", 0},
      {"[-]x", "dev:[a.b]", "dev:[a]x", 0},
      {"[-.c]x", "dev:[a.b]", "dev:[a.c]x", 0},
      {"[c]x", "dev:[a.b]", "dev:[c]x", 0},
      {"[-]x", "dev:[a]", "dev:[000000]x", 0},
      {"[--]x", "dev:[a]", nullptr, 2},
      {"x", "dev:[a]", "dev:[a]x", 0},
      {"other:[z]y", "dev:[a]", "other:[z]y", 0},
  });
  EXPECT_STREQ(STR_BaseName("dev:[a.b]file.txt"), "file.txt");
}

}  // namespace
