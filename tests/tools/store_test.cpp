// Settings scripts: the STOre writers, the STOre and ClipSTOre commands, and
// the settings block at the end of data files.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/screen_recorder.h"
#include "tools/store.h"
#include "window/scrproto.h"

namespace {

namespace fs = std::filesystem;

// Binary mode brings the markers and counts of a block back byte for byte. A file that cannot be
// opened gives an empty string and no error, so a test that cares whether the file exists has to
// ask for that separately.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Newlines are dropped and a final newline adds no extra element: " B::\n \n ENDDO\n" gives "
// B::", " " and " ENDDO". Leading blanks stay, because the tests compare them.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The commands run here need the file layer and the devices, so both are set up after the base
// fixture. Path names files in that fixture's directory.
class StoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    DEV_InitAll();
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // Writes the lines of the writers into an embedded block of a new file
  // that begins with `before`; the file's bytes.
  std::string Block(const std::string& before, void (*writers)()) {
    const std::string path = Path("data.bin");
    WriteFile(path, before);
    BufferedFile* file = FILE_Open(path.c_str(), kFileRead | kFileWrite);
    EXPECT_NE(file, nullptr);
    // The block is written at the file's current position, so the seek places it right behind
    // `before`; with "DATA" the first marker starts at offset 4.
    FILE_Seek64(file, static_cast<std::int64_t>(before.size()));
    // The store writers take no file argument: between this call and COM_EndEmbeddedStore their
    // lines go to `file` through FILE_Write. That is why `writers` can be a bare function pointer,
    // and a lambda passed for it may capture nothing.
    COM_BeginEmbeddedStore(file, &FILE_Write);
    writers();
    COM_EndEmbeddedStore();
    // Closing comes before reading, since ReadWhole opens the path on its own and would not see
    // bytes still held in the buffer.
    FILE_Close(file);
    return ReadWhole(path);
  }
};

std::uint8_t g_flagA = 1;
std::uint8_t g_flagB = 0;
// Each entry is one case for COM_StoreTable, with the value field holding the address of a flag
// byte. A is written under its longer name, B has only the short one, and C (disabled), D (empty
// fourth string) and E (no flag address) must produce no line. The zero entry ends the table.
CommandEntry g_switches[] = {
    {kCmdKeyword, "A", "ALPHA", "  Alpha  ", reinterpret_cast<std::uintptr_t>(&g_flagA), nullptr, nullptr},
    {kCmdKeyword, "B", nullptr, "   B     ", reinterpret_cast<std::uintptr_t>(&g_flagB), nullptr, nullptr},
    {kCmdKeyword | kCmdDisabled, "C", "CHARLIE", " Charlie ", reinterpret_cast<std::uintptr_t>(&g_flagA), nullptr, nullptr},
    {kCmdKeyword, "D", "DELTA", "", reinterpret_cast<std::uintptr_t>(&g_flagA), nullptr, nullptr},
    {kCmdKeyword, "E", "ECHO", "  Echo   ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// Here the value field is the number itself, not an address. FAST stands before X and both have 2
// in the low byte, so a search that ignored the disabled flag would stop at FAST.
CommandEntry g_modes[] = {
    {kCmdKeyword, "S", "SLOW", "  Slow   ", 1, nullptr, nullptr},
    {kCmdKeyword | kCmdDisabled, "F", "FAST", "  Fast   ", 2, nullptr, nullptr},
    {kCmdKeyword, "X", nullptr, "   X     ", 0x102, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The order must be that of `expected` in the next test. Calls and lines pair up one to one, apart
// from COM_StoreTable, which gives two lines, and the search for 7, which gives none.
void AllWriters() {
  COM_StoreOnOff("TOOLBAR", 1);
  COM_StoreOnOff("STATUSBAR", 0);
  COM_StoreEnable("T.Mode", 1);
  COM_StoreCapture("T.Access", 0);
  COM_StoreBreakBus("S.Bus", 1);
  COM_StoreDec("W.Size", -5);
  COM_StoreHexLine("D.S", 0x1F, " %Long");
  COM_StoreHex64Line("D.Q", 0x123456789ull, "");
  COM_StoreTable("SW.", g_switches);
  EXPECT_EQ(COM_StoreArg("M.Mode ", g_modes, 2), 1);  // FAST is refused; X's low byte is 2
  EXPECT_EQ(COM_StoreArg("M.Mode ", g_modes, 7), 0);
  EXPECT_EQ(COM_StoreArgByTable("M.Mode ", g_modes, 1), 1);
  COM_StoreNewline();
  COM_StoreLine(std::string(5000, 'x').c_str());
}

TEST_F(StoreTest, WritersComposeOneLineEachWithALeadingBlank) {
  const std::string bytes = Block("DATA", &AllWriters);
  ASSERT_GE(bytes.size(), 16u);
  ASSERT_EQ(bytes.substr(0, 8), "DATA((((");
  ASSERT_EQ(bytes.substr(bytes.size() - 4), "))))");
  const std::uint32_t l = LoadU32LE(reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size() - 8));
  // The count covers the text alone: 4 bytes of DATA, 4 of start marker, l of text, 4 of count and
  // 4 of end marker make l + 16.
  ASSERT_EQ(l + 4 + 12, bytes.size());
  const std::vector<std::string> lines = Lines(bytes.substr(8, l));
  const std::vector<std::string> expected = {
      " TOOLBAR ON",      " STATUSBAR OFF", " T.Mode ENABLE", " T.Access DIRECT", " S.Bus BREAKBUS0",
      " W.Size -5.",      " D.S 0x1F %Long", " D.Q 0x123456789", " SW.ALPHA ON",    " SW.B OFF",
      " M.Mode X",        " M.Mode SLOW",    " ",
  };
  ASSERT_EQ(lines.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // A text longer than a command line is cut at 4200 characters.
  EXPECT_EQ(lines.back(), " " + std::string(kStoreCommandMax, 'x'));
}

TEST_F(StoreTest, BlockIsFoundCopiedAndRun) {
  const std::string bytes = Block("DATA", [] { COM_StoreLine("RADIX D"); });
  const std::string path = Path("data.bin");
  BufferedFile* file = FILE_Open(path.c_str(), kFileRead);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FILE_GetTrailerOffset(file), 4u);
  WriteFile(Path("copy.bin"), "HEAD");
  BufferedFile* copy = FILE_Open(Path("copy.bin").c_str(), kFileRead | kFileWrite);
  ASSERT_NE(copy, nullptr);
  FILE_Seek64(copy, 4);
  EXPECT_EQ(COM_CopyEmbeddedStore(copy, file), 0);
  FILE_Close(copy);
  // Everything from offset 4 on, with both markers and the count, must arrive unchanged, so the
  // new file carries a complete block of its own.
  EXPECT_EQ(ReadWhole(Path("copy.bin")), "HEAD" + bytes.substr(4));
  EXPECT_EQ(FILE_RunTrailerScript(file), 0);
  // Radix 10 shows that the line really ran; 16 is what remains when no script does, as the test
  // of damaged blocks checks.
  EXPECT_EQ(CBF_RadixMode(), 10);
  FILE_Close(file);
}

TEST_F(StoreTest, EmptyBlockIsTwelveBytesAndRunsOneEmptyLine) {
  const std::string bytes = Block("", [] {});
  // The length 12 is given because the literal holds zero bytes, at which a plain conversion from
  // char* would stop.
  EXPECT_EQ(bytes, std::string("((((\0\0\0\0))))", 12));
  BufferedFile* file = FILE_Open(Path("data.bin").c_str(), kFileRead);
  ASSERT_NE(file, nullptr);
  // Offset 0 means a block found at the very start of the file; a file without one reports its
  // size instead.
  EXPECT_EQ(FILE_GetTrailerOffset(file), 0u);
  EXPECT_EQ(FILE_RunTrailerScript(file), 0);
  FILE_Close(file);
}

// A file that only looks as if it had a block: nothing is run or copied.
TEST_F(StoreTest, FilesWithoutAWholeBlockAreLeftAlone) {
  // `l` is passed apart from `lines` so that the count can disagree with the text. The true length
  // of " RADIX D\n" is 9, which leaves the start marker as the only thing wrong in the first case.
  auto withLength = [](std::string lines, std::uint32_t l, const char* start) {
    std::uint8_t count[4];
    StoreU32LE(count, l);
    return std::string("xx") + start + lines + std::string(reinterpret_cast<char*>(count), 4) + "))))";
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"start marker wrong", withLength(" RADIX D\n", 9, "(((<")},
      {"length beyond the file", withLength(" RADIX D\n", 0xFFFFFF00u, "((((")},
      {"no end marker", "xx(((( RADIX D\n\x09\0\0\0)))x"},
      {"too short", "))))"},
  };
  for (const Case& c : cases) {
    WriteFile(Path("bad.bin"), c.bytes);
    BufferedFile* file = FILE_Open(Path("bad.bin").c_str(), kFileRead);
    ASSERT_NE(file, nullptr) << c.name;
    // Without a block the trailer offset is the file's size, so the whole file counts as data.
    EXPECT_EQ(FILE_GetTrailerOffset(file), c.bytes.size()) << c.name;
    EXPECT_NE(FILE_RunTrailerScript(file), 0) << c.name;
    WriteFile(Path("copy.bin"), "");
    BufferedFile* copy = FILE_Open(Path("copy.bin").c_str(), kFileRead | kFileWrite);
    EXPECT_NE(COM_CopyEmbeddedStore(copy, file), 0) << c.name;
    FILE_Close(copy);
    FILE_Close(file);
    EXPECT_EQ(fs::file_size(Path("copy.bin")), 0u) << c.name;
  }
  EXPECT_EQ(CBF_RadixMode(), 16);
}

TEST_F(StoreTest, ScriptOfTheHostDeviceHasHeaderAndEnd) {
  const std::string path = Path("host.cmm");
  ASSERT_EQ(CBF_Execute(("::STOre " + path).c_str()), 1) << WIN_MessageHelpKey();
  const std::vector<std::string> lines = Lines(ReadWhole(path));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("// kvn ")) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines.back(), " ENDDO");
  // The command line belongs to another device: its prefix ends the script.
  const std::vector<std::string> tail(lines.begin() + 2, lines.end());
  if (DEV_CommandLineDevice() != DEV_Host()) {
    EXPECT_EQ(tail, (std::vector<std::string>{std::string(" ") + DEV_CommandLineDevice()->prompt, " ", " ENDDO"}));
  } else {
    EXPECT_EQ(tail, (std::vector<std::string>{" ENDDO"}));
  }
}

TEST_F(StoreTest, DebuggerScriptWithoutDateBeginsWithItsPrefix) {
  const std::string path = Path("b.cmm");
  ASSERT_EQ(CBF_Execute(("B::STOre " + path + " ND").c_str()), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Lines(ReadWhole(path)), (std::vector<std::string>{" B::", " ", " ENDDO"}));
  EXPECT_FALSE(COM_StoreDate());
}

TEST_F(StoreTest, DefaultAndAllWriteTheDebuggerComponents) {
  const std::string def = Path("default.cmm");
  const std::string all = Path("all.cmm");
  ASSERT_EQ(CBF_Execute(("B::STOre " + def + " ND DEFAULT").c_str()), 1) << WIN_MessageHelpKey();
  ASSERT_EQ(CBF_Execute(("B::STOre " + all + " ND ALL").c_str()), 1) << WIN_MessageHelpKey();
  const std::string defaults = ReadWhole(def);
  EXPECT_NE(defaults.find("SYSTEM.RESET"), std::string::npos) << defaults;
  // ALL writes what DEFAULT writes, then breakpoints and windows.
  const std::string everything = ReadWhole(all);
  // Eight characters come off the end: the seven of " ENDDO\n" and the newline before them. What
  // is left must appear in one piece in the longer script, where other lines may follow it instead
  // of ENDDO.
  EXPECT_NE(everything.find(defaults.substr(0, defaults.size() - 8)), std::string::npos) << everything;
}

TEST_F(StoreTest, BadOrRepeatedKeywordsAreRefusedBeforeWriting) {
  struct Case {
    const char* arguments;
    const char* key;
  };
  // HIST twice and W followed by WIN both meet a keyword that is already taken, WIN being another
  // spelling of W; NOSUCH and JX are no keywords at all.
  for (const Case& c : {Case{"HIST HIST", "##cbf_lockkeyw"}, Case{"NOSUCH", "##cbf_invkeyw"},
                        Case{"JX", "##cbf_invkeyw"}, Case{"W WIN", "##cbf_lockkeyw"}}) {
    const std::string path = Path("refused.cmm");
    EXPECT_EQ(CBF_Execute(("B::STOre " + path + " " + c.arguments).c_str()), 0) << c.arguments;
    EXPECT_EQ(WIN_MessageHelpKey(), c.key) << c.arguments;
    EXPECT_FALSE(fs::exists(path)) << c.arguments;
  }
  // Each command starts with all keywords free again.
  EXPECT_EQ(CBF_Execute(("B::STOre " + Path("ok.cmm") + " HIST W").c_str()), 1);
  EXPECT_EQ(CBF_Execute("B::STOre"), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_morearg");
}

TEST_F(StoreTest, ClipStoreSendsTheScriptToTheClipboard) {
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
  ASSERT_EQ(CBF_Execute("B::ClipSTOre ND"), 1) << WIN_MessageHelpKey();
  std::string stream;
  for (const auto& r : ScreenRecorder::Requests()) stream.append(r.stream.begin(), r.stream.end());
  const std::size_t prefix = stream.find(" B::\n");
  const std::size_t end = stream.find(" ENDDO\n");
  EXPECT_NE(prefix, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  EXPECT_LT(prefix, end);
}

// A settings script takes the place of its file only when it was written
// whole: a STOre that cannot write (here a file-size limit, as a full disk)
// leaves the previous file as it was and no unfinished file beside it.
TEST_F(StoreTest, AFailedStoreKeepsThePreviousFileWhole) {
  const std::string path = Path("settings.cmm");
  WriteFile(path, " RADIX D\n ENDDO\n");
  ASSERT_EQ(CBF_Execute(("B::STOre " + path + " ND").c_str()), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(Lines(ReadWhole(path)), (std::vector<std::string>{" B::", " ", " ENDDO"}));
  EXPECT_FALSE(fs::exists(path + ".$$$"));

  WriteFile(path, " RADIX D\n ENDDO\n");
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write fails with an error instead, and that is the failure STOre has to handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  // Only the soft limit goes down, so the process may raise it again by itself. Four bytes are
  // fewer than the first line " B::\n" needs.
  limited.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int result = CBF_Execute(("B::STOre " + path + " ND").c_str());
  // Limit and handler go back before the first check, so that nothing written after the command is
  // held to four bytes.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(WIN_MessageKind(), kMsgError);
  EXPECT_EQ(ReadWhole(path), " RADIX D\n ENDDO\n");
  EXPECT_FALSE(fs::exists(path + ".$$$"));

  // A directory of that name is not replaced either.
  const std::string folder = Path("folder.cmm");
  fs::create_directory(folder);
  EXPECT_EQ(CBF_Execute(("B::STOre " + folder + " ND").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder + ".$$$"));
}

// A settings file reached through a symbolic link is rewritten where the link
// points; the link stays.
TEST_F(StoreTest, StoreThroughALinkRewritesItsTarget) {
  fs::create_directory(Path("real"));
  const std::string target = Path("real/target.cmm");
  WriteFile(target, "old\n");
  const std::string link = Path("link.cmm");
  // The link text is relative and is resolved from the link's own directory, so it leads to
  // real/target.cmm beside the link.
  ASSERT_EQ(symlink("real/target.cmm", link.c_str()), 0);
  ASSERT_EQ(CBF_Execute(("B::STOre " + link + " ND").c_str()), 1) << WIN_MessageHelpKey();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Lines(ReadWhole(target)), (std::vector<std::string>{" B::", " ", " ENDDO"}));
  EXPECT_FALSE(fs::exists(target + ".$$$"));
}

// AutoSTOre's default file lies in the shared temporary directory: it is
// written owner-only, never through a symbolic link, and read only when it
// belongs to this user and nobody else may write it.
TEST_F(StoreTest, PrivateFilesRefuseLinksAndFilesOthersMayWrite) {
  const std::string target = Path("target.txt");
  WriteFile(target, "keep");
  const std::string link = Path("link.cmm");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // kFileStartEmpty makes the moment of the refusal matter: the target must not have been emptied
  // by then, as the next check shows.
  EXPECT_EQ(FILE_Open(link.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | kFilePrivate), nullptr);
  EXPECT_EQ(ReadWhole(target), "keep");

  const std::string shared = Path("shared.cmm");
  WriteFile(shared, " RADIX D\n");
  // The mode is set explicitly, because the umask may have removed the write bits when the file
  // was created.
  chmod(shared.c_str(), 0666);
  EXPECT_EQ(FILE_Open(shared.c_str(), kFileRead | kFilePrivate), nullptr);
  chmod(shared.c_str(), 0644);
  BufferedFile* ok = FILE_Open(shared.c_str(), kFileRead | kFilePrivate);
  EXPECT_NE(ok, nullptr);
  if (ok) FILE_Close(ok);

  const std::string fresh = Path("fresh.cmm");
  BufferedFile* created = FILE_Open(fresh.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | kFilePrivate);
  ASSERT_NE(created, nullptr);
  FILE_Close(created);
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, AutoStoreRemembersAndQuitWritesItOnce) {
  const std::string path = Path("auto.cmm");
  ASSERT_EQ(CBF_Execute(("B::AutoSTOre " + path + " ND").c_str()), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(COM_AutoStoreName(), path);
  EXPECT_FALSE(fs::exists(path));  // nothing is written now
  COM_WriteAutoStore();
  EXPECT_EQ(Lines(ReadWhole(path)), (std::vector<std::string>{" B::", " ", " ENDDO"}));
  // Writing also forgets the name, which is why the second call below creates no file.
  EXPECT_EQ(COM_AutoStoreName(), "");
  fs::remove(path);
  COM_WriteAutoStore();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(StoreTest, AutoStoreWithoutNameUsesTheInstanceFileInTheTemporaryDirectory) {
  ASSERT_EQ(CBF_Execute("B::AutoSTOre"), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(COM_AutoStoreName(), tempDir_ + "/kvnstore.cmm");
  COM_WriteAutoStore();
  struct stat st {};
  ASSERT_EQ(stat((tempDir_ + "/kvnstore.cmm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
