// The file and directory commands of the host: the ciphered and packed
// copies, ComPare, PATH and the viewers' FIND and PATCH.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "core/filecmd.h"
#include "tools/fileview.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Runs the host's file commands as command lines and checks them by the files they leave and by
// the text and key of the message line. A test writes its input into tempDir_, passes a line to
// Run, which gives 1 on success and 0 on an error, and looks at the outcome with Read, Exists and
// Line. Commands in a test build on each other: FIND goes on from the position of the FIND before,
// and PATH changes a list that stays between lines. ViewerWindowTest adds the debugger and reads
// window cells back as text.
class FileCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_InitAll();
  }
  static std::string Line() {
    char text[400];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // A file that can't be opened reads as an empty string, so a check for a missing file has to use
  // Exists.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool Exists(const std::string& path) { return std::ifstream(path).good(); }
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
  // run and a failure can be repeated.
  static std::string Bytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
  }
  static bool HaveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
  }
  // The time limit covers the program at the start of the command. When it runs out, timeout ends
  // with a nonzero status, so a hanging tool fails the comparison with 0 instead of blocking the
  // tests.
  static int Shell(const std::string& command) { return std::system(("timeout 60 " + command).c_str()); }
  int Run(const std::string& line) { return CBF_Execute(line.c_str()); }
  // The path goes unquoted into command lines, so names must not contain blanks.
  std::string P(const std::string& name) const { return tempDir_ + "/" + name; }
};

TEST_F(FileCommandTest, EncryptThenDecryptGivesTheOriginal) {
  // An empty file, one that doesn't fill its last 8-byte block, and a large one that is an exact
  // multiple of 8.
  for (const std::size_t size : {std::size_t{0}, std::size_t{9}, std::size_t{100000}}) {
    const std::string plain = Bytes(size, static_cast<unsigned>(size));
    WriteFile(P("plain.bin"), plain);
    ASSERT_EQ(Run("ENCRYPT \"secret-key\" " + P("plain.bin") + " " + P("crypt.bin")), 1) << WIN_MessageHelpKey();
    const std::string crypted = Read(P("crypt.bin"));
    // A 64-byte header, then the data rounded up to blocks of 8: 0 bytes give 64, 9 give 64 + 16 =
    // 80, and 100000 give 100064. The padding must be gone again after DECRYPT.
    EXPECT_EQ(crypted.size(), 64 + (size + 7) / 8 * 8) << size;
    // Searching for an empty string succeeds at position 0, so the check makes sense only with
    // data.
    if (size) {
      EXPECT_EQ(crypted.find(plain), std::string::npos) << size;
    }
    ASSERT_EQ(Run("DECRYPT \"secret-key\" " + P("crypt.bin") + " " + P("back.bin")), 1) << WIN_MessageHelpKey();
    EXPECT_EQ(Read(P("back.bin")), plain) << size;
    EXPECT_FALSE(Exists(P("back.$$$"))) << size;
  }
}

TEST_F(FileCommandTest, DecryptOfAFileWithoutTheMagicIsRefusedAndWritesNothing) {
  // At 100 bytes the file is longer than the 64-byte header, so it is refused for its content and
  // not for being short.
  WriteFile(P("plain.txt"), std::string(100, 'p'));
  EXPECT_EQ(Run("DECRYPT \"secret-key\" " + P("plain.txt") + " " + P("out.txt")), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#crypt_invmagic");
  EXPECT_FALSE(Exists(P("out.txt")));
  EXPECT_FALSE(Exists(P("out.$$$")));
  // Only files of the plain ENCRYPT are deciphered.
  ASSERT_EQ(Run("ENCRYPTDO \"secret-key\" " + P("plain.txt") + " " + P("script.bin")), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Run("DECRYPT \"secret-key\" " + P("script.bin") + " " + P("out.txt")), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#crypt_invmagic");
  // A key that is too short is a command error.
  EXPECT_EQ(Run("ENCRYPT \"short\" " + P("plain.txt") + " " + P("out.txt")), 0);
  // All three failing commands name out.txt, so this also covers the DECRYPT of the ENCRYPTDO
  // file.
  EXPECT_FALSE(Exists(P("out.txt")));
}

TEST_F(FileCommandTest, ZipWritesGzipAndUnzipReadsGzipOfOtherPackers) {
  if (!HaveTool("gzip")) GTEST_SKIP() << "no gzip on this host";
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 317) + " of the text\n";
  // The repeated lines pack well, while the random bytes hardly pack at all, so one file exercises
  // both kinds of data.
  text += Bytes(5000, 7);
  WriteFile(P("data.txt"), text);
  ASSERT_EQ(Run("ZIP " + P("data.txt") + " " + P("data.gz")), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Shell("gzip -t " + P("data.gz")), 0);
  ASSERT_EQ(Shell("gzip -dc " + P("data.gz") + " > " + P("gunzipped.txt")), 0);
  EXPECT_EQ(Read(P("gunzipped.txt")), text);
  ASSERT_EQ(Run("ZIP " + P("data.txt") + " " + P("data9.gz") + " /9"), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Shell("gzip -t " + P("data9.gz")), 0);

  // The host's gzip stores the input's name in the header, so UNZIP also has to get past an
  // optional field.
  ASSERT_EQ(Shell("gzip -9 -c " + P("data.txt") + " > " + P("other.gz")), 0);
  ASSERT_EQ(Run("UNZIP " + P("other.gz") + " " + P("unzipped.txt")), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Read(P("unzipped.txt")), text);
}

TEST_F(FileCommandTest, CorruptContainersLeaveNoDestination) {
  std::string text(30000, 'a');
  WriteFile(P("data.txt"), text);
  ASSERT_EQ(Run("ZIP " + P("data.txt") + " " + P("data.gz")), 1) << WIN_MessageHelpKey();
  ASSERT_EQ(Run("PACK " + P("data.txt") + " " + P("data.lzw")), 1) << WIN_MessageHelpKey();
  // The undamaged file must unpack first; otherwise the failures below would prove nothing about
  // the damage.
  ASSERT_EQ(Run("UNPACK " + P("data.lzw") + " " + P("data.out")), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Read(P("data.out")), text);
  for (const char* name : {"data.gz", "data.lzw"}) {
    std::string packed = Read(P(name));
    ASSERT_GT(packed.size(), 20u);
    // More than 20 bytes cut in half lose over ten, which takes away the 8-byte trailer of the
    // gzip file with its checksum and length.
    packed.resize(packed.size() / 2);
    // The fixed gzip header takes 10 bytes, so starting at 12 leaves its magic intact and the
    // error has to come from the data behind it.
    for (std::size_t i = 12; i < packed.size(); i += 7) packed[i] = static_cast<char>(packed[i] ^ 0x5A);
    WriteFile(P(name), packed);
  }
  EXPECT_EQ(Run("UNZIP " + P("data.gz") + " " + P("fromgz.txt")), 0);
  EXPECT_FALSE(Exists(P("fromgz.txt")));
  // Neither the destination nor a partial file under the $$$ extension may stay behind after the
  // failure.
  EXPECT_FALSE(Exists(P("fromgz.$$$")));
  EXPECT_EQ(Run("UNPACK " + P("data.lzw") + " " + P("fromlzw.txt")), 0);
  EXPECT_FALSE(Exists(P("fromlzw.txt")));
  EXPECT_FALSE(Exists(P("fromlzw.$$$")));
}

TEST_F(FileCommandTest, CompareNamesTheFirstDifferenceAndTheEndOfTheShorterFile) {
  const std::string text = "first line\nSecond line\nthird\n";
  struct Case {
    std::string other;
    const char* options;
    std::string shown;
  };
  for (const Case& c : {
           // The first line takes offsets 0 to 10, so 15 bytes end after "Seco". Offset 15 is the
           // 'n' (6E) of the longer file against the end of the other, in column 15 - 11 + 1 = 5.
           Case{text.substr(0, 15), "", "difference 6E/EOF found  at offset 15. line 2. column 5."},
           Case{"first line\nsecond line\nthird\n", "", "no difference found "},
           Case{"first line\nsecond line\nthird\n", " /Case", "difference 53/73 found  at offset 11. line 2. column 1."},
           Case{text, " /Case", "no difference found "},
       }) {
    WriteFile(P("a.txt"), text);
    WriteFile(P("b.txt"), c.other);
    // A difference is a result and not an error: the command gives 1 either way and only the
    // message line tells them apart.
    ASSERT_EQ(Run("ComPare " + P("a.txt") + " " + P("b.txt") + c.options), 1) << WIN_MessageHelpKey();
    EXPECT_EQ(Line(), c.shown) << c.other << c.options;
  }
}

TEST_F(FileCommandTest, CopyRenameDeleteAndDirectories) {
  const std::string data = Bytes(10000, 5);
  WriteFile(P("a.bin"), data);
  ASSERT_EQ(Run("COPY " + P("a.bin") + " " + P("b.bin")), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Read(P("b.bin")), data);
  EXPECT_FALSE(Exists(P("b.$$$")));
  ASSERT_EQ(Run("MKDIR " + P("sub")), 1) << WIN_MessageHelpKey();
  // The new name lies in another directory, so REN has to move the file as well as rename it.
  ASSERT_EQ(Run("REN " + P("b.bin") + " " + P("sub/c.bin")), 1) << WIN_MessageHelpKey();
  EXPECT_FALSE(Exists(P("b.bin")));
  EXPECT_EQ(Read(P("sub/c.bin")), data);
  ASSERT_EQ(Run("DEL " + P("sub/c.bin")), 1) << WIN_MessageHelpKey();
  EXPECT_FALSE(Exists(P("sub/c.bin")));
  ASSERT_EQ(Run("RMDIR " + P("sub")), 1) << WIN_MessageHelpKey();
  EXPECT_FALSE(std::ifstream(P("sub")).good());
  // A missing source gives the file layer's error and writes nothing.
  EXPECT_EQ(Run("COPY " + P("none.bin") + " " + P("d.bin")), 0);
  EXPECT_FALSE(Exists(P("d.bin")));
  EXPECT_EQ(Run("DEL " + P("none.bin")), 0);
}

TEST_F(FileCommandTest, PathKeepsThirtyDirectories) {
  std::string many = "PATH";
  // The test creates none of these directories: PATH takes names without their existing.
  for (int i = 0; i < kPathEntries; ++i) many += " " + P("d" + std::to_string(i));
  ASSERT_EQ(Run(many), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(COM_PathCount(), kPathEntries);
  // A directory already there moves to the end and takes no new place.
  ASSERT_EQ(Run("PATH + " + P("d0")), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(COM_PathCount(), kPathEntries);
  EXPECT_EQ(COM_PathEntry(kPathEntries - 1), P("d0"));
  // With the list full, a new directory is refused and the list stays as it was, unlike d0 above,
  // which only changed its place.
  EXPECT_EQ(Run("PATH + " + P("one-more")), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#com_tmspath");
  EXPECT_EQ(COM_PathCount(), kPathEntries);
  // Without the "+" the names replace the whole list, so a single entry remains.
  ASSERT_EQ(Run("PATH " + P("only")), 1);
  EXPECT_EQ(COM_PathCount(), 1);
}

// The offset that grep reports for a byte string, -1 when it finds none.
long GrepOffset(const std::string& file, const std::string& pattern) {
  // With -o and -b grep prints the offset of the match itself, as "offset:text", and cut keeps the
  // number. -F takes the pattern literally and -a reads binary data as text. The pattern stands in
  // single quotes, so it must not contain one.
  const std::string command = "timeout 60 grep -obUaF '" + pattern + "' " + file + " | head -1 | cut -d: -f1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char out[64] = {};
  // Without a hit the pipe delivers no line, and this is what leads to -1.
  const bool got = std::fgets(out, sizeof out, pipe) != nullptr;
  pclose(pipe);
  return got ? std::strtol(out, nullptr, 10) : -1;
}

TEST_F(FileCommandTest, FindSeesAPatternAcrossTheBlockBoundary) {
  std::string data(3 * kFindBlock, '.');
  const std::string pattern = "needle-across-blocks";
  // The pattern has 20 bytes: its first 7, "needle-", end the first block and the other 13 begin
  // the second. A search that looked at each block alone would miss it.
  const std::size_t at = kFindBlock - 7;
  data.replace(at, pattern.size(), pattern);
  data.replace(2 * kFindBlock + 100, pattern.size(), pattern);
  WriteFile(P("hay.bin"), data);
  ASSERT_EQ(Run("FIND " + P("hay.bin") + " , \"" + pattern + "\""), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(VIEW_SharedPosition().offset, static_cast<std::int64_t>(at));
  // rfind with position 0 tests for a prefix, so whatever follows the offset in the message is
  // left open.
  EXPECT_EQ(Line().rfind("found at " + std::to_string(at) + ".", 0), 0u) << Line();
  if (HaveTool("grep")) {
    EXPECT_EQ(GrepOffset(P("hay.bin"), pattern), static_cast<long>(at));
  }
  // FIND without arguments goes on from the hit, /Back comes back.
  ASSERT_EQ(Run("FIND"), 1);
  EXPECT_EQ(VIEW_SharedPosition().offset, static_cast<std::int64_t>(2 * kFindBlock + 100));
  // A search that finds nothing still gives 1; the message line alone reports it.
  ASSERT_EQ(Run("FIND"), 1);
  EXPECT_EQ(Line(), "not found.");
  // Naming the file starts a new search, and with /Back it starts from the end, so the later of
  // the two hits comes first.
  ASSERT_EQ(Run("FIND " + P("hay.bin") + " , \"" + pattern + "\" /Back"), 1);
  EXPECT_EQ(VIEW_SharedPosition().offset, static_cast<std::int64_t>(2 * kFindBlock + 100));
  ASSERT_EQ(Run("FIND , /Back"), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(VIEW_SharedPosition().offset, static_cast<std::int64_t>(at));
}

TEST_F(FileCommandTest, FindRefusesPatternsOverSixtyThreeBytes) {
  WriteFile(P("hay.bin"), std::string(200, 'x'));
  // The longest allowed pattern matches at the very start of the 200 equal bytes, which shows it
  // is really searched for and not just accepted.
  ASSERT_EQ(Run("FIND " + P("hay.bin") + " , \"" + std::string(kFindPatternMax, 'x') + "\""), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(VIEW_SharedPosition().offset, 0);
  EXPECT_EQ(Run("FIND " + P("hay.bin") + " , \"" + std::string(kFindPatternMax + 1, 'x') + "\""), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_serror");
}

TEST_F(FileCommandTest, PatchOverwritesBytesAndNeverGoesBeyondTheEnd) {
  WriteFile(P("p.bin"), "0123456789");
  ASSERT_EQ(Run("PATCH " + P("p.bin") + " 2. \"ab\""), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Read(P("p.bin")), "01ab456789");
  // Two bytes at offset 8 end exactly at the file's size of 10, the last place where they fit.
  ASSERT_EQ(Run("PATCH " + P("p.bin") + " 8. \"yz\""), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Read(P("p.bin")), "01ab4567yz");
  // 9 + 2 = 11 goes one byte beyond the end. The patch is refused as a whole: the comparison below
  // shows that not even the byte that would fit is written.
  EXPECT_EQ(Run("PATCH " + P("p.bin") + " 9. \"yz\""), 0);
  EXPECT_EQ(Run("PATCH " + P("p.bin") + " 20. \"q\""), 0);
  EXPECT_EQ(Read(P("p.bin")), "01ab4567yz");
}

}  // namespace

// ---- Viewer windows following a FIND hit --------------------------------------------------------

class ViewerWindowTest : public FileCommandTest {
 protected:
  void SetUp() override {
    FileCommandTest::SetUp();
    StartDebugger();
  }
  // Every line of the window's cell buffer as text.
  static std::vector<std::string> Rows(WindowRecord& w) {
    // Asks for a complete redraw, so that the cells show the window's present state when they are
    // read.
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
    std::vector<std::string> rows;
    const std::size_t width = static_cast<std::size_t>(w.bufferWidth);
    // A width of 0 would never advance the loop, so it ends at once. An incomplete last row is
    // left out.
    for (std::size_t at = 0; width && at + width <= w.cells.size(); at += width) {
      std::string s;
      for (std::size_t i = 0; i < width; ++i) {
        // The low byte of a cell is its character; the byte above it holds the attribute.
        const auto c = static_cast<unsigned char>(w.cells[at + i] & 0xFF);
        // Each cell gives exactly one character, with '.' for what can't be printed, so a position
        // in the string is also the column in the cell buffer. Trimming blanks at the end only
        // keeps this true.
        s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
      }
      while (!s.empty() && s.back() == ' ') s.pop_back();
      rows.push_back(s);
    }
    return rows;
  }
  static bool Shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& r : rows)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ViewerWindowTest, TrackingTypeAndDumpWindowsMoveToTheFindHit) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of the viewed file\n";
  WriteFile(P("view.txt"), text);
  ASSERT_EQ(Run("TYPE " + P("view.txt") + " /Track"), 1) << WIN_MessageHelpKey();
  // Must be fetched before DUMP opens its own window and becomes the current one.
  WindowRecord* type = WIN_Current();
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(Run("DUMP " + P("view.txt") + " /Track"), 1) << WIN_MessageHelpKey();
  WindowRecord* dump = WIN_Current();
  ASSERT_NE(dump, nullptr);
  ASSERT_NE(dump, type);
  const std::vector<std::string> before = Rows(*type);
  // Lines show their text only, the line end not as a character.
  EXPECT_TRUE(Shows(before, "line 0 of the viewed file"));
  // Rows turns a control character into '.', so a line feed drawn as a cell would show up as
  // "file.".
  EXPECT_FALSE(Shows(before, "viewed file."));
  EXPECT_FALSE(Shows(before, "line 2500 "));

  ASSERT_EQ(Run("FIND " + P("view.txt") + " , \"line 2500 \""), 1) << WIN_MessageHelpKey();
  // A line has 25 bytes plus the digits of its number. The 2500 lines before the hit give 62500 +
  // 8890 = 71390.
  const std::int64_t hit = VIEW_SharedPosition().offset;
  ASSERT_EQ(static_cast<std::size_t>(hit), text.find("line 2500 "));
  const std::vector<std::string> typed = Rows(*type);
  EXPECT_TRUE(Shows(typed, "line 2500 of the viewed file"));
  // The cursor line is marked as text (the body attribute with its reverse
  // bit); the bar attribute would draw its letters as bar-graph glyphs.
  {
    const std::size_t width = static_cast<std::size_t>(type->bufferWidth);
    const auto row = static_cast<std::size_t>(
        std::find_if(typed.begin(), typed.end(), [](const std::string& r) { return r.find("line 2500 ") != std::string::npos; }) -
        typed.begin());
    // If no row matches, find_if returns the end and row equals the size; stopping here keeps the
    // cell index below in range.
    ASSERT_LT(row, typed.size());
    const std::size_t column = typed[row].find("line 2500 ");
    for (std::size_t i = 0; i < 10; ++i)
      EXPECT_EQ((type->cells[row * width + column + i] >> 8) & 0xFF, 0xC5u) << "column " << column + i;
  }
  // The dump shows the line that holds the hit's offset.
  std::vector<std::int64_t> starts;
  for (const std::string& row : Rows(*dump)) {
    const std::size_t mark = row.find("./");
    // Not the status line's "./0x".
    if (mark == std::string::npos || mark < 10 || row.compare(mark + 2, 2, "0x") == 0) continue;
    // The ten columns before the mark hold the row's offset in decimal; stoll skips the leading
    // blanks. The test for mark < 10 above keeps the start of substr from wrapping around.
    starts.push_back(std::stoll(row.substr(mark - 10, 10)));
  }
  ASSERT_GE(starts.size(), 2u);
  // The bytes per dump row come from the distance of the first two rows, so the check doesn't
  // depend on a fixed row length. At least two rows are needed for it.
  const std::int64_t width = starts[1] - starts[0];
  EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](std::int64_t s) { return s <= hit && hit < s + width; }))
      << starts.front() << ".." << starts.back();
}
