// Printing a fixture window to the printer drivers and to files: the byte
// streams of RAW, NEC and LJ, their configuration lines and spool command,
// a failing device, the PRinTer commands (selection, file names, the open
// file, page size), the text formats and PostScript with its printer list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/drvslot.h"
#include "core/message.h"
#include "drivers/prtspool.h"
#include "tests/support/core_fixture.h"
#include "tools/prt.h"
#include "tools/prtdrivers.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

// Packs one screen cell: the attribute in bits 8 to 15, the character in the low byte. The cast to
// an unsigned byte keeps a character above 0x7F from sign-extending into the attribute. Cell(0x12,
// 'B') gives 0x1242.
constexpr std::uint32_t Cell(std::uint8_t attribute, char ch) {
  return static_cast<std::uint32_t>(attribute) << 8 | static_cast<std::uint8_t>(ch);
}

// The fixture window's lines: plain text with a gap of ten blanks, bold
// and underlined text, a graphic cell, and the characters PostScript
// strings escape.
std::vector<std::vector<std::uint32_t>> FixtureLines() {
  auto text = [](std::uint8_t attribute, const std::string& s) {
    std::vector<std::uint32_t> cells;
    for (char c : s) cells.push_back(Cell(attribute, c));
    return cells;
  };
  std::vector<std::vector<std::uint32_t>> lines;
  // "1234" starts at column 14, after four letters and ten blanks. The PostScript test relies on
  // that position when it expects "14 sc", so a change to the spacing here changes the expected
  // output of several tests.
  lines.push_back(text(0, "Size          1234    ok"));
  std::vector<std::uint32_t> styled = text(0x12, "Bold");
  // The blank before "under" is underlined too. RAW has no underline sequence in its expected
  // stream and shows this cell as "_", which is why the line reads "Bold_under" there.
  for (std::uint32_t c : text(0x01, " under")) styled.push_back(c);
  // The graphic cell carries character 0, and the formats treat it differently: a blank in the
  // RAW, NEC and LJ streams, "*" in ASCII, and nothing in WORDSTAR and CSV.
  styled.push_back(Cell(0xF0, 0));
  lines.push_back(styled);
  lines.push_back(text(0, "(\\)"));
  return lines;
}

// Draw callback of the fixture window. It writes the lines from the left edge of the body and
// blanks the rest of each row, so no older cells remain behind the text when a test reads back
// exact bytes.
int DrawFixture(WindowRecord&) {
  const auto lines = FixtureLines();
  WIN_SelectArea(kAreaBody);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    WIN_GoTo(0, static_cast<int>(i));
    WIN_PutCells(lines[i].data(), static_cast<int>(lines[i].size()));
    WIN_ClearToEol(' ');
  }
  return 1;
}

// Fixture that runs each test inside the temporary directory with a window named "fix" open. The
// tests put a driver into a slot or choose a file format, run commands as text, and then compare
// the bytes that reached the file.
class PrtTest : public CoreTest {
 protected:
  // Remembers the working directory before leaving it, because commands such as "PRT.FILE a07.lst"
  // use relative names that must land in the test directory. The file layer is told after the
  // chdir, and the tests later expect full paths under dir_ from it.
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    StartDebugger();
    char here[4096];
    if (getcwd(here, sizeof here)) home_ = here;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    FILE_UpdateCurrentDir();
    // The system directory holds the PostScript prolog, as installed.
    std::filesystem::copy_file(KVN_BINARY_DIR "/sys/kvnpro.ps", systemDir_ + "/kvnpro.ps");
    WindowRecord* w = WIN_Define(kDefTextPane, 0, 0, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    w->draw = &DrawFixture;
    w->name = "fix";
    // Thirty columns hold the longest fixture line of 24 cells with blanks to spare, and three
    // rows match the three lines of FixtureLines. The spare blanks let the tests check that line
    // ends are trimmed.
    w->requestedWidth = 30;
    w->requestedHeight = 3;
    WIN_Open();
  }
  // Clears slots 8 to 11 whatever the test did, since a failed ASSERT leaves a test before its own
  // cleanup. The old working directory is restored before the base class tears down, and skipped
  // if getcwd had failed.
  void TearDown() override {
    for (int slot = 8; slot < 12; ++slot) DRV_SetSlot(slot, nullptr, nullptr);
    if (!home_.empty()) {
      EXPECT_EQ(chdir(home_.c_str()), 0);
      FILE_UpdateCurrentDir();
    }
    CoreTest::TearDown();
  }
  static std::string Line() {
    char text[400] = {};
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // Runs one command line and returns an empty string on success, otherwise the help key of the
  // message. The message line is cleared first so that a key from an earlier command cannot be
  // mistaken for this one's. A warning from a successful command is not returned.
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  // Binary mode keeps carriage returns and control bytes as the driver wrote them. A file that
  // does not exist reads as an empty string, so tests about absence ask the file system instead.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A configuration line to the printer in the slot; the reply text.
  static std::string Configure(int slot, const std::string& line) {
    // The request is a two-byte length, the operation 2, the text and a closing zero, hence four
    // bytes more than the line. The length does not count itself: "NOR" gives 05 00 02 4E 4F 52
    // 00.
    std::vector<std::uint8_t> request(line.size() + 4, 0);
    StoreU16LE(request.data(), static_cast<std::uint16_t>(line.size() + 2));
    request[2] = 2;
    std::copy(line.begin(), line.end(), request.begin() + 3);
    std::vector<std::uint8_t> reply(256, 0);
    DRV_CallSlot(slot, request, reply);
    // A reply longer than two bytes carries an error text from byte 4 on. Anything shorter counts
    // as accepted and yields an empty string. The zero-filled buffer ends the text.
    const std::size_t n = DrvReplyLength(reply);
    return n > 2 ? std::string(reinterpret_cast<const char*>(reply.data() + 4)) : "";
  }
  // Installs a driver and sends its configuration lines in order. A failing ASSERT here returns
  // from this helper alone, so the calling test carries on with its next statement.
  void Printer(int slot, DriverEntry driver, const char* name, const std::vector<std::string>& lines) {
    DRV_SetSlot(slot, driver, name);
    for (const std::string& l : lines) ASSERT_EQ(Configure(slot, l), "") << l;
  }
  std::string home_;
};

// Turns bytes into spaced hex pairs so that a mismatch in escape sequences is readable in the test
// log. Iterating as unsigned char keeps 0xFE from printing as FFFFFFFE; the buffer holds two
// digits, a blank and the terminator.
std::string Hex(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X ", c);
    out += two;
  }
  return out;
}

TEST_F(PrtTest, DriversWriteTheirStreamsForTheFixtureWindow) {
  struct Case {
    const char* name;
    const char* mode;
    DriverEntry driver;
    std::vector<std::string> options;
    // Pieces that contain a zero byte are built with an explicit length, because a plain literal
    // would end at that byte. "\x1b" "E" is split since E is a hex digit and would otherwise
    // become part of the escape.
    std::string expected;
  };
  // RAW: the ten blanks inside the first line print, those at a line's end
  // (ten and more) do not; the graphic cell prints its character class.
  // NEC and LJ switch bold and underline as they change.
  const Case cases[] = {
      {"RAW", "RAW", &DRV_PrinterRaw, {},
       std::string("\r") + "Size          1234    ok\r\n" + "Bold_under \r\n" + "(\\)\r\n" + "\f\r" + "\r"},
      {"RAW", "RAW", &DRV_PrinterRaw, {"EOL=LF"},
       std::string("\r") + "Size          1234    ok\n" + "Bold_under \n" + "(\\)\n" + "\f\r" + "\r"},
      {"NEC", "P5D", &DRV_PrinterNec, {"NOR"},
       std::string("\r\x1b@\x1b!\x01\x1bx\x00", 9) + "Size          1234    ok\r\n" + "\x1bG" "Bold" +
           std::string("\x1b-\x01", 3) + "\x1bH" + " under" + std::string("\x1b-\x00", 3) + " \r\n" + "(\\)\r\n" +
           "\f\r" + "\x1b@\r"},
      {"LJ", "LJP", &DRV_PrinterLj, {},
       std::string("\x1b" "E\x1b&l0O\x1b&l8C\x1b(s12H\r\x1b&a0R\x1b&a0C\x1b&k10H") + "Size          1234    ok\r\n" +
           "\x1b(s3B\x1b&k10H" "Bold" "\x1b&dD\x1b(s0B\x1b&k10H" + " under\x1b&d@ \r\n" + "(\\)\r\n" + "\f\r" +
           "\x1b" "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.options.empty() ? "" : " " + c.options[0]));
    // The cases share one output file and compare its whole contents, so they also require that a
    // new job replaces what the job before it wrote.
    std::vector<std::string> lines = {"DEV=" + (dir_ / "out.prn")};
    lines.insert(lines.end(), c.options.begin(), c.options.end());
    Printer(8, c.driver, c.name, lines);
    ASSERT_EQ(Run(std::string("PRT.SELECT ") + c.mode), "");
    ASSERT_EQ(Run("WINPRT fix"), "");
    const std::string out = Read("out.prn");
    EXPECT_EQ(Hex(out), Hex(c.expected)) << out;
    EXPECT_EQ(out.find("\x1bj"), std::string::npos);  // never a reverse feed with NOR
    EXPECT_EQ(Line(), "printout send to: printer (" + std::string(c.mode) + ")");
    DRV_SetSlot(8, nullptr, nullptr);
  }
}

// A graphic window's line: "A", a bitmap cell with "G" over it, then
// "B" on the next line.  Every cell's data is one plane of 4 by 2 pixels:
// pixels 0 and 2 in the first row, pixel 3 in the second.
int DrawGraphicFixture(WindowRecord&) {
  const std::uint32_t first[] = {Cell(0, 'A'), Cell(0xF8, 'G')};
  const std::uint32_t second[] = {Cell(0, 'B')};
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_PutCells(first, 2);
  WIN_ClearToEol(' ');
  WIN_GoTo(0, 1);
  WIN_PutCells(second, 1);
  WIN_ClearToEol(' ');
  return 1;
}

TEST_F(PrtTest, DotPrintersPrintGraphicCellsAsDots) {
  WindowRecord* w = WIN_Define(kDefTextPane, 0, 0, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  w->draw = &DrawGraphicFixture;
  w->name = "gfx";
  w->requestedWidth = 20;
  w->requestedHeight = 2;
  WIN_Open();
  w->graphicPrint = &CHART_PrintCell;
  w->stepX = 4;
  w->stepY = 2;
  w->bytesPerCell = 16;
  // The pixel buffer takes its size from the window's cells, so it is filled after WIN_Open. Its
  // 16 bytes per cell must agree with bytesPerCell; the bytes not set below stay zero.
  w->graphicCurrent.assign(w->cells.size() * 16, 0);
  for (std::size_t i = 0; i < w->cells.size(); ++i) {
    // The leftmost pixel is the highest of the four bits: 1010 sets pixels 0 and 2, 0001 sets
    // pixel 3. Doubled to eight dots for LJ, these become 11001100 (CC) and 00000011 (03), each
    // repeated for eight of the sixteen rows.
    w->graphicCurrent[i * 16] = 0b1010;
    w->graphicCurrent[i * 16 + 1] = 0b0001;
  }
  auto repeat = [](const std::string& bytes, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += bytes;
    return out;
  };
  // NEC P5D: 15 dots by 30 rows; pixel columns 0-3 cover dots 0-3, 4-7,
  // 8-10, 11-14, the first pixel row printer rows 0-14.  The text pass
  // prints rows 0-23, the strip pass rows 24-29, the "G" is printed raised.
  const std::string on(std::string("\xFF\xFE\x00", 3)), off(3, '\0'), low(std::string("\x00\x01\xFF", 3));
  // The count 0F 00 announces 15 columns of three bytes, top row in the highest bit. FF FE 00 sets
  // rows 0 to 14 and 00 01 FF rows 15 to 23. The columns add up as 4 + 4 + 3 + 4 = 15.
  const std::string necText = std::string("\x1b*\x27\x0f\x00", 5) + repeat(on, 4) + repeat(off, 4) +
                              repeat(on, 3) + repeat(low, 4);
  // After a feed of 6 the 24 rows of the head cover cell rows 6 to 29. FC in the third byte is
  // therefore rows 24 to 29, and the rows that the first pass already printed stay empty.
  const std::string necStrip = std::string("\x1b*\x27\x0f\x00", 5) + repeat(off, 11) +
                               repeat(std::string("\x00\x00\xFC", 3), 4);
  const std::string necOpen("\r\x1b@\x1b!\x01\x1bx\x00", 9), end = "B\r\n\f\r";
  // LJ LJP: 8 dots by 16 rows, pixel i covers dots 2i and 2i+1.
  const std::string ljGlyph = "\x1b*t100R\x1b&a0V\x1b*r1A" + repeat(std::string("\x1b*b2W\xCC\x00", 7), 8) +
                              repeat(std::string("\x1b*b2W\x03\x00", 7), 8) + "\x1b*rB\x1b&a0R\x1b&a1C";
  struct Case {
    const char* name;
    const char* mode;
    DriverEntry driver;
    std::vector<std::string> options;
    std::string expected;
  };
  const Case cases[] = {
      // Without dot graphics the cell prints its character.
      {"RAW", "RAW", &DRV_PrinterRaw, {}, "\rAG\r\n" + std::string("B\r\n\f\r\r")},
      {"NEC", "P5D", &DRV_PrinterNec, {"NOR"},
       necOpen + "A" + necText + "\r" + std::string("\x1bS\x00", 3) + " G\x1bT\r" + "\x1bJ\x06" + " " + necStrip +
           "\r\x1bJ\x18\r" + end + "\x1b@\r"},
      {"NEC", "P5D", &DRV_PrinterNec, {},
       necOpen + "A" + necText + "\r" + std::string("\x1bj\x00\x1bS\x00", 6) + " G\x1bT\r" +
           std::string("\x1bj\x00\r", 4) + "\x1bJ\x06" + " " + necStrip + "\x1bj\x06\r\n" + end + "\x1b@\r"},
      {"LJ", "LJP", &DRV_PrinterLj, {},
       std::string("\x1b" "E\x1b&l0O\x1b&l8C\x1b(s12H\r\x1b&a0R\x1b&a0C\x1b&k10H") + "A" + ljGlyph + "G\r\n" + end +
           "\x1b" "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.options.empty() ? "" : " " + c.options[0]));
    std::vector<std::string> lines = {"DEV=" + (dir_ / "gfx.prn")};
    lines.insert(lines.end(), c.options.begin(), c.options.end());
    Printer(8, c.driver, c.name, lines);
    ASSERT_EQ(Run(std::string("PRT.SELECT ") + c.mode), "");
    ASSERT_EQ(Run("WINPRT gfx"), "");
    const std::string out = Read("gfx.prn");
    EXPECT_EQ(Hex(out), Hex(c.expected));
    // The next case configures a new printer record.
    PRT_FreeSpool(DRV_SlotState(8));
    DRV_SetSlot(8, nullptr, nullptr);
  }
}

// A picture placeholder in the print stream: the mark at its column on a
// line of its own; a picture id of 0 writes nothing.
TEST_F(PrtTest, PicturePlaceholdersMarkTheirColumn) {
  struct Case {
    const char* name;
    DriverEntry driver;
    std::vector<std::string> options;
    std::uint8_t picture;
    std::string expected;  // between the open and close sequences
  };
  const Case cases[] = {
      {"NEC", &DRV_PrinterNec, {"NOR"}, 1, "\r   \xFE"},
      {"NEC", &DRV_PrinterNec, {}, 1, "\r\n\x1bj\x1e   \xFE"},
      {"NEC", &DRV_PrinterNec, {}, 0, ""},
      {"LJ", &DRV_PrinterLj, {}, 2, "\r   \xFC"},
      {"LJ", &DRV_PrinterLj, {"IBM"}, 2, "\r   \xFE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.options.empty() ? "" : " " + c.options[0]) + " " +
                 std::to_string(c.picture));
    std::vector<std::string> lines = {"DEV=" + (dir_ / "pic.prn")};
    lines.insert(lines.end(), c.options.begin(), c.options.end());
    Printer(8, c.driver, c.name, lines);
    // Sends raw operations behind a two-byte length that does not count itself, and returns the
    // reply's length. Unlike Configure it adds neither an operation byte nor a closing zero, so
    // the caller supplies both.
    auto call = [](const std::vector<std::uint8_t>& ops) {
      std::vector<std::uint8_t> request(ops.size() + 2, 0);
      StoreU16LE(request.data(), static_cast<std::uint16_t>(ops.size()));
      std::copy(ops.begin(), ops.end(), request.begin() + 2);
      std::vector<std::uint8_t> reply(64, 0);
      DRV_CallSlot(8, request, reply);
      return DrvReplyLength(reply);
    };
    // The three requests open the job, place the picture and close it. The file is read after the
    // third, because the expected bytes end with the printer's closing sequence.
    ASSERT_EQ(call({10, 1, 8, 0}), 0u);
    // With the IBM option the LJ opening gains "\x1b(10U" just before the pitch sequence, and the
    // mark for picture 2 changes from FC to FE.
    const bool ibm = !c.options.empty() && c.options[0] == "IBM";
    const std::string open = c.driver == &DRV_PrinterNec
                                 ? std::string("\r\x1b@\x1b!\x01\x1bx\x00", 9)
                                 : std::string("\x1b" "E\x1b&l0O\x1b&l8C\x1b(s12H\r\x1b&a0R\x1b&a0C") +
                                       (ibm ? "\x1b(10U" : "") + "\x1b&k10H";
    ASSERT_EQ(call({4, 3, 0, 10, 5, c.picture, 0}), 0u);
    ASSERT_EQ(call({9, 0}), 0u);
    const std::string out = Read("pic.prn");
    const std::string close = c.driver == &DRV_PrinterNec ? "\x1b@\r" : "\x1b" "E";
    EXPECT_EQ(Hex(out), Hex(open + c.expected + close));
    // The spool is freed through the slot's state, so this has to come before the slot is emptied.
    PRT_FreeSpool(DRV_SlotState(8));
    DRV_SetSlot(8, nullptr, nullptr);
  }
}

// DEV and SPOOL take the rest of the line, blanks included, while EOL must match exactly:
// "EOL=CRLF " with a trailing blank is refused. NOR is refused by RAW and IBM by NEC. The second
// half checks that setting SPOOL leaves the DEV path in the record.
TEST_F(PrtTest, ConfigurationLinesOfThePrinters) {
  struct Case {
    DriverEntry driver;
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {&DRV_PrinterRaw, "EOL=CRLF", ""},          {&DRV_PrinterRaw, "EOL=CRLF ", "syntax error"},
      {&DRV_PrinterRaw, "EOL=LF", ""},            {&DRV_PrinterRaw, "DEV=/tmp/a b", ""},
      {&DRV_PrinterRaw, "SPOOL=lpr -P x", ""},    {&DRV_PrinterRaw, "NOR", "syntax error"},
      {&DRV_PrinterNec, "NOR", ""},               {&DRV_PrinterNec, "IBM", "syntax error"},
      {&DRV_PrinterLj, "IBM", ""},                {&DRV_PrinterPs, "EOL=CR", ""},
      {&DRV_PrinterPs, "PAPER=A4", "syntax error"},
  };
  for (const Case& c : cases) {
    DRV_SetSlot(9, c.driver, "P");
    EXPECT_EQ(Configure(9, c.line), c.reply) << c.line;
  }
  DRV_SetSlot(9, &DRV_PrinterRaw, "RAW");
  ASSERT_EQ(Configure(9, "DEV=/tmp/a b"), "");
  ASSERT_EQ(Configure(9, "SPOOL=lpr -P x"), "");
  const PrinterRecord* p = PRT_Record(DRV_SlotState(9));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->spoolPath, "/tmp/a b");
  EXPECT_EQ(p->spoolCommand, "lpr -P x");
}

TEST_F(PrtTest, TheSpoolCommandRunsOncePerJobWithTheFileAsItsArgument) {
  // The command gets the file as its own argument, never through a shell:
  // the "$(touch pwned)" in its name stays text.
  const std::string script = dir_ / "spool.sh";
  // The script logs its argument count and first argument, then appends the file's contents to
  // "copies". The temporary stream closes at the end of the statement, so the script is complete
  // on disk before it is made executable and run.
  std::ofstream(script) << "#!/bin/sh\necho \"$#:$1\" >> " << (dir_ / "spool.log") << "\ncat \"$1\" >> "
                        << (dir_ / "copies") << "\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::string device = dir_ / "out $(touch pwned).prn";
  Printer(8, &DRV_PrinterRaw, "RAW", {"DEV=" + device, "SPOOL=" + script});
  ASSERT_EQ(Run("PRT.SELECT RAW"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  // The count of 1 shows that the blank in the device name did not split the argument. After the
  // second printout the log has two lines, one per job.
  EXPECT_EQ(Read("spool.log"), "1:" + device + "\n");
  EXPECT_EQ(Read("copies"), Read("out $(touch pwned).prn"));  // run after the file was complete
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_EQ(Read("spool.log"), "1:" + device + "\n1:" + device + "\n");
  // The working directory is the test directory, so a shell that expanded the name would have
  // created "pwned" here.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(PrtTest, AFailingDeviceEndsTheJobWithOnePrintError) {
  struct Case {
    DriverEntry driver;
    const char* name;
    const char* mode;
  };
  for (const Case& c : {Case{&DRV_PrinterRaw, "RAW", "RAW"}, Case{&DRV_PrinterPs, "PS", "PS"}}) {
    SCOPED_TRACE(c.name);
    Printer(8, c.driver, c.name, {"DEV=/nonexistent-kvn-dir/out.prn"});
    ASSERT_EQ(Run(std::string("PRT.SELECT ") + c.mode), "");
    EXPECT_EQ(Run("WINPRT fix"), "#prt_error");
    EXPECT_EQ(Line().find("printout send to"), std::string::npos) << Line();
    DRV_SetSlot(8, nullptr, nullptr);
  }
  // Requests a driver cannot carry out: the reply FF FF, the rest dropped.
  struct Request {
    DriverEntry driver;
    std::vector<std::uint8_t> ops;
    bool fails;
  };
  const Request requests[] = {
      {&DRV_PrinterRaw, {12, 0}, true},         {&DRV_PrinterRaw, {20, 0}, true},
      {&DRV_PrinterNec, {5, 'a', 'b'}, true},   {&DRV_PrinterLj, {10}, true},
      {&DRV_PrinterLj, {10, 0, 8, 9, 0}, false}, {&DRV_PrinterNec, {10, 99, 8, 9, 0}, false},
      {&DRV_PrinterRaw, {5, 'x', 4, 0}, true},  // no open file
      {&DRV_PrinterRaw, {11, 0}, false},
  };
  for (const Request& r : requests) {
    DRV_SetSlot(8, r.driver, "P");
    // The device is valid here, so a failure reply comes from the request itself and not from the
    // output file, unlike in the loop above.
    ASSERT_EQ(Configure(8, "DEV=" + (dir_ / "req.prn")), "");
    std::vector<std::uint8_t> request(r.ops.size() + 2);
    StoreU16LE(request.data(), static_cast<std::uint16_t>(r.ops.size()));
    std::copy(r.ops.begin(), r.ops.end(), request.begin() + 2);
    std::vector<std::uint8_t> reply(16, 0);
    DRV_CallSlot(8, request, reply);
    if (r.fails) {
      // The length excludes its own two bytes, so a reply of length 2 has its data in bytes 2 and
      // 3. The ASSERT comes first because those bytes mean nothing if the length is different.
      ASSERT_EQ(DrvReplyLength(reply), 2u) << Hex(std::string(r.ops.begin(), r.ops.end()));
      EXPECT_EQ(reply[2], 0xFF);
      EXPECT_EQ(reply[3], 0xFF);
    } else {
      EXPECT_LE(DrvReplyLength(reply), 1u) << Hex(std::string(r.ops.begin(), r.ops.end()));
    }
    DRV_SetSlot(8, nullptr, nullptr);
  }
}

TEST_F(PrtTest, PrinterCommandsChooseTargetsNamesAndPageSize) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case errors[] = {
      {"PRT.SELECT NOSUCH", "##prt_notexist"}, {"PRT.FT NOSUCH", "##prt_notexist"},
      {"PRT.CT ASCII", "##prt_notexist"},     {"PRT.SIZE 9.", "##cbf_valtoosmall"},
      {"PRT.SIZE 251.", "##cbf_valtoolarge"}, {"PRT.OFFSET 0. 251.", "##cbf_valtoolarge"},
  };
  for (const Case& c : errors) EXPECT_EQ(Run(c.line), c.error) << c.line;
  // Zero is accepted although 9 columns are too few: it switches the limit off, giving packed
  // columns and no paging.
  ASSERT_EQ(Run("PRT.SIZE 0. 0."), "");
  EXPECT_EQ(Line(), "columns: packed, lines: no paging");

  // FILE: numbered names step after each job; EXPORT makes CSV current.
  ASSERT_EQ(Run("PRT.FT ASCII"), "");
  // The number keeps its width as it steps: two printouts fill a07.lst and a08.lst, and a09.lst is
  // then the name waiting for the next job.
  ASSERT_EQ(Run("PRT.FILE a07.lst"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_EQ(Read("a07.lst"), "Size          1234    ok\nBold under*\n(\\)\n");
  EXPECT_EQ(Read("a08.lst"), Read("a07.lst"));
  EXPECT_EQ(PRT_FileName(), dir_ / "a09.lst");
  ASSERT_EQ(Run("PRT.FILE"), "");
  EXPECT_EQ(PRT_FileName().substr(PRT_FileName().size() - 7), "kvn.lst");
  // EXPORT sets the file name and the format in one command, so ASCII has to be chosen again
  // before the open-file part below.
  ASSERT_EQ(Run("PRT.EXPORT fields.csv"), "");
  EXPECT_EQ(PRT_FileFormat(), kPrtCsv);
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_EQ(Read("fields.csv"), "\"Size\",1234,\"ok\"\n\"Bold\",\"under\"\n\"(\\)\"\n");

  // OPEN collects printouts until CLOSE, without "printout send to: ".
  ASSERT_EQ(Run("PRT.FT ASCII"), "");
  ASSERT_EQ(Run("PRT.OPEN all.lst"), "");
  EXPECT_EQ(PRT_CurrentKind(), PrtKind::OpenFile);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run("WINPRT fix"), "");
    EXPECT_EQ(Line().find("printout send to"), std::string::npos) << Line();
  }
  ASSERT_EQ(Run("PRT.CLOSE"), "");
  EXPECT_EQ(PRT_CurrentKind(), PrtKind::File);
  // Both printouts stand directly one after the other in the open file, with no separator or page
  // break between them.
  const std::string one = "Size          1234    ok\nBold under*\n(\\)\n";
  EXPECT_EQ(Read("all.lst"), one + one);
}

TEST_F(PrtTest, TextFormatsPageAndFrameTheirOutput) {
  // ASCII PAGED breaks pages at the line count; after the window the
  // deferred empty lines and five more.
  ASSERT_EQ(Run("PRT.FT ASCIIP"), "");
  // With two lines to a page the third fixture line starts a new one, so the form feed stands
  // directly before "(\\)".
  ASSERT_EQ(Run("PRT.SIZE 80. 2."), "");
  ASSERT_EQ(Run("PRT.FILE paged.lst"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_EQ(Read("paged.lst"), "Size          1234    ok\nBold under*\n\f(\\)\n\n\n\n\n\n");
  // WORDSTAR SPECIAL frames the text, WORDSTAR does not.
  ASSERT_EQ(Run("PRT.FT WSX"), "");
  ASSERT_EQ(Run("PRT.FILE ws.lst"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  const std::string special = Read("ws.lst");
  EXPECT_EQ(special.substr(0, 4), std::string("\x06<\r\n"));
  EXPECT_EQ(special.substr(special.size() - 5), std::string("\x06>\r\n\x1a"));
  ASSERT_EQ(Run("PRT.FT WS"), "");
  ASSERT_EQ(Run("PRT.FILE ws.lst"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_EQ(Read("ws.lst"), "Size          1234    ok\r\nBold under\r\n(\\)\r\n");
}

// The rest of the screen is not fixed by this test, so it searches for two of the fixture's lines
// instead of comparing the whole file.
TEST_F(PrtTest, HardcopyPrintsTheScreenWithTheWindowOnIt) {
  ASSERT_EQ(Run("PRT.FT ASCII"), "");
  ASSERT_EQ(Run("PRT.FILE screen.lst"), "");
  ASSERT_EQ(Run("PRT.HARDCOPY"), "");
  const std::string screen = Read("screen.lst");
  EXPECT_NE(screen.find("Size          1234    ok"), std::string::npos) << screen;
  EXPECT_NE(screen.find("(\\)"), std::string::npos) << screen;
}

TEST_F(PrtTest, TheSelectionWindowListsTheTargetsAndSelectsThem) {
  Printer(8, &DRV_PrinterRaw, "RAW", {"DEV=" + (dir_ / "out.prn")});
  ASSERT_EQ(Run("PRT.SELECT"), "");
  WindowRecord* selection = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i)->title == "PRinTer") selection = WIN_At(i);
  ASSERT_NE(selection, nullptr);
  // The entries under their headers, the current printer checked; using
  // an entry gives its selection command.
  std::vector<std::string> labels;
  std::string fileFormat;
  // The element list has no count; an entry without an enable function ends it. Bit 0 of an
  // entry's state is its check mark, expected on RAW and not on CSV.
  for (const ElementEntry* e = selection->geometry.elements; e->enable; ++e) {
    labels.push_back(WIN_ElementLabel(*e));
    if (labels.back() == "CSV  (Comma Separated Value)") {
      EXPECT_EQ(WIN_ElementState(*e) & 1, 0);
      // The entry writes its command into this string through the pointer in args. The string
      // lives for one pass of the loop, so the text is copied to fileFormat and executed further
      // down.
      std::string command;
      ElementValueArgs args;
      args.call = ElementCall::Command;
      args.command = &command;
      ASSERT_NE(e->value(*e, args), 0);
      fileFormat = command;
    }
    if (labels.back() == "RAW  (RAW LINEPRINTER)") {
      EXPECT_EQ(WIN_ElementState(*e) & 1, 1);
    }
  }
  const std::vector<std::string> heads = {"Printer", "RAW  (RAW LINEPRINTER)", "IBM  (IBM LINEPRINTER)", "ClipType",
                                          "ASCIIE  (ASCII ENHANCED)", "CSV  (Comma Separated Value)", "FileType"};
  ASSERT_GE(labels.size(), heads.size());
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 7), heads);
  EXPECT_EQ(fileFormat, "PRT.FT CSV");
  ASSERT_EQ(Run(fileFormat), "");
  EXPECT_EQ(PRT_CurrentKind(), PrtKind::File);
  EXPECT_EQ(PRT_FileFormat(), kPrtCsv);
  ASSERT_EQ(Run("PRT. IBM"), "");
  EXPECT_EQ(PRT_CurrentKind(), PrtKind::Printer);
  EXPECT_EQ(PRT_CurrentTarget().mode.shortName, "IBM");
}

TEST_F(PrtTest, CopyingAWindowToTheClipboardKeepsTheChosenTarget) {
  ASSERT_EQ(Run("PRT.FT ASCIIP"), "");
  ASSERT_EQ(Run("PRT.SIZE 80. 20."), "");
  ASSERT_EQ(Run("PRT.FILE kept.lst"), "");
  WindowRecord* fixture = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i)->name == "fix") fixture = WIN_At(i);
  ASSERT_NE(fixture, nullptr);
  // Both variants of the copy must leave the file name unused and the format, page length and
  // print mode as they were. The printout after the loop then shows that the chosen file target
  // still works.
  for (bool whole : {false, true}) {
    WIN_SetCurrent(fixture);
    PRT_PrintWithMode(whole);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "kept.lst"));
    EXPECT_EQ(PRT_CurrentKind(), PrtKind::File);
    EXPECT_EQ(PRT_FileFormat(), kPrtAsciiPaged);
    EXPECT_EQ(PRT_PageLines(), 20);
    EXPECT_EQ(PRT_PrintMode(), 0);
  }
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "kept.lst"));
}

TEST_F(PrtTest, CsvFieldsAreQuotedTextAndNumbers) {
  const std::string line = "Size    1234    ok  Fa";
  std::vector<std::uint32_t> cells;
  for (char c : line) cells.push_back(Cell(0, c));
  const int n = static_cast<int>(cells.size());
  EXPECT_EQ(PRT_ConvertCells(cells.data(), n, 1, n, kPrtCsv, 0), "\"Size\",1234,\"ok\",\"Fa\"\n");
  // With the hex flag a word made up of hex digits becomes a number with a 0x prefix, so "Fa"
  // turns from quoted text into 0xFa. "Size" and "ok" contain other letters and stay quoted.
  EXPECT_EQ(PRT_ConvertCells(cells.data(), n, 1, n, kPrtCsv, kPrtFlagHex), "\"Size\",0x1234,\"ok\",0xFa\n");
}

TEST_F(PrtTest, PostScriptPagesEscapeStringsAndFollowTheList) {
  // The prolog of the system directory lists the PostScript printers after
  // the six built-in formats.
  const std::vector<PrintTarget> files = PRT_TargetList(PrtKind::File);
  ASSERT_EQ(Run("PRT.FT PS"), "") << "the shipped prolog offers PS";
  ASSERT_EQ(Run("PRT.FILE page.ps"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  const std::string ps = Read("page.ps");
  EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u);
  EXPECT_NE(ps.find("%%Page: 1 1\n/saveobj save def\nmark\n1 1 printer\n"), std::string::npos) << ps;
  // Each of the three characters in the fixture line "(\\)" gets a backslash of its own inside the
  // PostScript string.
  EXPECT_NE(ps.find("(\\(\\\\\\)) s\ncrlf\n"), std::string::npos) << ps;
  // Ten blanks between two words: no blanks, one position command.
  EXPECT_NE(ps.find("(Size) s\n14 sc\n(1234    ok) s\n"), std::string::npos) << ps;
  EXPECT_NE(ps.find("%%EndPage: 1 1\n\n%%Trailer\n%%Pages: 1\n%%EOF\n"), std::string::npos) << ps;
  // The open file collects one page per printout, the prolog once.
  ASSERT_EQ(Run("PRT.OPEN two.ps"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  ASSERT_EQ(Run("PRT.CLOSE"), "");
  const std::string two = Read("two.ps");
  // The first and last position of the header agree when it is not repeated, so the second
  // printout added a page without another prolog.
  EXPECT_EQ(two.find("%!PS-Adobe-3.0"), two.rfind("%!PS-Adobe-3.0"));
  EXPECT_NE(two.find("%%Page: 2 2\n/saveobj save def\nmark\n2 1 printer\n"), std::string::npos) << two;
  EXPECT_NE(two.find("%%Trailer\n%%Pages: 2\n%%EOF\n"), std::string::npos) << two;
}

TEST_F(PrtTest, AMalformedPrologOffersNoPostScriptPrinters) {
  // The prolog of the default directory comes before the system one.
  std::ofstream(dir_ / "kvnpro.ps") << "%!PS\n% KVN-PRINTERS\n% 1 80 66 F PS one\n% 2 80 66 F TOOLONG two\n";
  WIN_ClearMessageLine();
  PS_LoadPrinterList();
  EXPECT_EQ(WIN_MessageHelpKey(), "#prt_errpshead");
  // One bad line rejects the whole list: the "PS" entry before it is well formed, yet the six
  // built-in formats are what remains.
  EXPECT_EQ(PRT_TargetList(PrtKind::File).size(), 6u);
  EXPECT_EQ(Run("PRT.FT PS"), "##prt_notexist");
}

TEST_F(PrtTest, AMissingPrologWarnsAndOffersNoPostScriptPrinters) {
  // Removes the copy made by SetUp. The test directory holds no prolog of its own, so loading the
  // list again finds none in either place.
  std::filesystem::remove(systemDir_ + "/kvnpro.ps");
  WIN_ClearMessageLine();
  PS_LoadPrinterList();
  // The file layer's "not found", as a warning.
  EXPECT_EQ(WIN_MessageHelpKey(), "#FILE_ERRNFD");
  EXPECT_EQ(PRT_TargetList(PrtKind::File).size(), 6u);
  EXPECT_EQ(Run("PRT.FT PS"), "##prt_notexist");
}

// Needs no fixture because the parser works on text alone. A short name of seven characters and a
// long name of 34 are refused, as are a missing head line and a number that is not one. After a
// refusal the model list is empty, even when an earlier line was valid.
TEST(PrtPrinterList, ModelsFollowTheHeadText) {
  struct Case {
    const char* text;
    bool ok;
    std::size_t models;
  };
  const Case cases[] = {
      {"%!PS\n% KVN-PRINTERS\n% 3 80 66 P AB A long name\n%%EndComments\n", true, 1},
      {"% KVN-PRINTERS\n% 1 80 66 F PS one\n% 2 132 66 F PSW two\n", true, 2},
      {"% KVN-PRINTERS\n% 1 80 66 F PS one\n% 2 132 66 F SEVENCH two\n", false, 0},
      {"% KVN-PRINTERS\n% 1 80 66 F PS 0123456789012345678901234567890123\n", false, 0},
      {"% no list here\n", false, 0},
      {"% KVN-PRINTERS\n% x 80 66 F PS one\n", false, 0},
  };
  for (const Case& c : cases) {
    std::vector<PrintMode> models;
    EXPECT_EQ(PS_ParsePrinterList(c.text, models), c.ok) << c.text;
    EXPECT_EQ(models.size(), c.models) << c.text;
  }
  std::vector<PrintMode> models;
  ASSERT_TRUE(PS_ParsePrinterList(cases[0].text, models));
  // Traced from "3 80 66 P AB A long name": the 3 arrives as 0x83, with the top bit set, and 80
  // and 66 go to params[2] and params[3]. The long name keeps its blanks and runs to the end of
  // the line.
  EXPECT_EQ(models[0].params[0], 0x83);
  EXPECT_EQ(models[0].params[1], 2);
  EXPECT_EQ(models[0].params[2], 80);
  EXPECT_EQ(models[0].params[3], 66);
  EXPECT_EQ(models[0].shortName, "AB");
  EXPECT_EQ(models[0].longName, "A long name");
}

TEST_F(PrtTest, TwoPrintersOfOneDriverGetUniqueNames) {
  Printer(8, &DRV_PrinterRaw, "RAW", {"DEV=" + (dir_ / "one.prn")});
  Printer(9, &DRV_PrinterRaw, "RAW", {"DEV=" + (dir_ / "two.prn")});
  const std::vector<PrintTarget> list = PRT_TargetList(PrtKind::Printer);
  // Every RAW driver offers two targets, RAW and IBM, so two of them make four, and the second
  // printer's RAW stands at index 2 with "-2" added to its name.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2].uniqueName, "RAW-2");
  ASSERT_EQ(Run("PRT.SELECT RAW-2"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  // The second printer is used first so that the missing one.prn can prove the job did not go to
  // the first printer, whose short name is the same.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "one.prn"));
  EXPECT_NE(Read("two.prn").find("Size"), std::string::npos);
  ASSERT_EQ(Run("PRT.SELECT RAW"), "");
  ASSERT_EQ(Run("WINPRT fix"), "");
  EXPECT_NE(Read("one.prn").find("Size"), std::string::npos);
}

}  // namespace
