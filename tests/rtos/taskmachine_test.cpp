// The task definition machine on the built-in simulator: the accumulator
// instructions, the data area and its confinement, the ends of a run, the
// output and fields of window drawing, target memory, trace records of
// stepped runs, and the instruction ring of TASK.MTXTRC.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "rtos/taskmachine.h"
#include "tools/taskdef/taskasm.h"
#include "tests/support/sim_debugger.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "window/winout.h"

namespace {

// Assembles short programs, runs them on the interpreter and compares what they leave behind. Most
// tests go through a helper that builds the code image, runs it over a fresh copy of one data area
// and hands back that area, so a program stores its answer at offset 0 and the test reads it
// there. Printing tests send window output to a local buffer or cell array before the run and must
// reset it afterwards. Tests that need limits, flags, fields, a trace source or the instruction
// ring set up their own machine and inspect it after the run.
std::uint32_t D32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
// Stores the low byte first, the order D32 reads back: 0x104 becomes 04 01 00 00. The index is not
// checked, so at + 3 must lie inside d.
void Put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The data area every case starts from:
//   0x100..0x1FF  bytes 0x00..0xFF        0x200  pointer 0x104
//   0x210         0xFF 0xFF               0x220  7, -1, 0x80000000, 0
//   0x240         "idle"                  0x248  "idlf"
//   0x300         table 10, 20, 30        0x30C  its count 3
std::vector<std::uint8_t> Area() {
  // The size and the zero fill both matter to the cases: 0x400 is the first offset outside, and
  // the untouched word at 0x330 serves as a zero divisor and as the count of an empty table.
  std::vector<std::uint8_t> d(1024, 0);
  // Each byte equals the low byte of its own offset, so a value read shows where it came from and
  // in which order: four bytes at 0x104 give 0x07060504.
  for (int i = 0; i < 256; ++i) d[0x100 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  Put32(d, 0x200, 0x104);
  // Two bytes with the top bit set separate plain from sign-extending loads: 255 against
  // 0xFFFFFFFF.
  d[0x210] = 0xFF;
  d[0x211] = 0xFF;
  Put32(d, 0x220, 7);
  // Used both as the divisor -1 and as the lower limit of the range branches, with the 7 at 0x220
  // as the upper one.
  Put32(d, 0x224, 0xFFFFFFFFu);
  // The low five bits are zero, so as a shift count mod 32 this word leaves the accumulator
  // unchanged.
  Put32(d, 0x228, 0x80000000u);
  // Five bytes, so that the terminating zero is copied with the four letters.
  std::memcpy(&d[0x240], "idle", 5);
  std::memcpy(&d[0x248], "idlf", 5);
  Put32(d, 0x300, 10);
  Put32(d, 0x304, 20);
  Put32(d, 0x308, 30);
  Put32(d, 0x30C, 3);
  return d;
}

// The eight letters of "producer" are what the name length, padding and cutting cases count on.
std::string NameOf(std::uint32_t magic) { return magic == 0x1234 ? "producer" : "(other)"; }

// Entries without an initializer are zero. Index 19 is the last one, which makes "lc 20" the first
// index past the end.
const std::int32_t kConfig[20] = {0x100015e8, 0, 0, 0x55};

class MachineTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    // An empty text from Run means that the command succeeded.
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  // Sets just the image, the configuration values and the name service. Tests that print, collect
  // fields, read a trace or fill the ring set those members themselves.
  TaskMachine Machine(const std::vector<std::uint8_t>& image) {
    TaskMachine m;
    m.image = image;
    m.configValues = kConfig;
    m.services.formatName = &NameOf;
    return m;
  }
  // Runs source; the data area after the run and whether it gave a result.
  struct Outcome {
    bool result = false;
    // Filled even when the run gives no result, so a test can check that nothing was stored.
    std::vector<std::uint8_t> data;
    std::uint64_t steps = 0;
  };
  // Pass a machine in use to preset its limits or to look at its flags afterwards. Its image is
  // replaced by the assembled source, which is why callers can build it from an empty one.
  Outcome Exec(const std::string& source, TaskMachine* use = nullptr) {
    image_ = taskasm::AssembleProgram(source);
    TaskMachine local = Machine(image_);
    TaskMachine& m = use ? *use : local;
    m.image = image_;
    Outcome o;
    o.data = Area();
    o.result = TASK_RunProgram(m, 0, o.data).has_value();
    o.steps = m.steps;
    return o;
  }
  // The text that source prints on one output line.
  std::string Printed(const std::string& source) {
    image_ = taskasm::AssembleProgram(source);
    TaskMachine m = Machine(image_);
    m.output = true;
    // Zeroed, and offered to the output with one byte less than its size, so the text stays
    // terminated.
    char text[200] = {};
    WIN_OutputToBuffer(text, sizeof text - 1);
    std::vector<std::uint8_t> data = Area();
    TASK_RunProgram(m, 0, data);
    // The output must not keep pointing at text, which ends with this function.
    WIN_ResetOutput();
    // Trailing blanks are dropped, since a print leaves a blank behind its item. Cases that check
    // padding therefore print a "|" last.
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::uint8_t> image_;
};

struct AccuCase {
  const char* name;
  const char* program;  // leaves its answer in A; "save 0,0 / ret" follows
  // Negative answers are written as their 32-bit pattern: -15 / 7 is truncated to -2, which is
  // 0xFFFFFFFE.
  std::uint32_t expected;
};

TEST_F(MachineTest, InstructionsLeaveTheirValueInTheAccumulator) {
  // Some answers traced: "load 12" with A = 0x1FE reads FE FF and gives 0xFFFE; 1 shifted by the 7
  // at 0x220 gives 0x80; 30 is entry 2 of the table, counted from 0. strncmp gives -1 when its
  // second operand sorts later, while strcmp gives 1 when its literal does.
  const AccuCase cases[] = {
      {"immediate", "li 0x12345678", 0x12345678},
      {"configuration value 3", "lc 3", 0x55},
      {"d32", "load 0,0x220", 7},
      {"byte", "load 1,0x210", 255},
      {"signed byte", "load 5,0x210", 0xFFFFFFFF},
      {"16 bits in target order", "load 2,0x101", 0x0201},
      {"signed 16 bits", "load 6,0x210", 0xFFFFFFFF},
      {"32 bits in target order", "load 4,0x104", 0x07060504},
      {"through a pointer: d32", "load 7,0x200", 0x07060504},
      {"through a pointer: 16 bits", "load 8,0x200", 0x0504},
      {"through a pointer: byte", "load 9,0x200", 0x04},
      {"at A: d32", "li 0x220\nload 10,0", 7},
      {"at A: byte", "li 0x1FE\nload 11,0", 0xFE},
      {"at A: 16 bits", "li 0x1FE\nload 12,0", 0xFFFE},
      {"at A: 32 bits", "li 0x108\nload 14,0", 0x0B0A0908},
      {"load 3 keeps A", "li 9\nload 3,0x220", 9},
      {"add d32", "li 1\narith 0,0x220", 8},
      {"add immediate", "li 1\narith 1,0,41", 42},
      {"subtract", "li 1\narith 2,0x220", 0xFFFFFFFA},
      {"negate", "li 5\narith 3", 0xFFFFFFFB},
      {"multiply", "li 6\narith 4,0x220", 42},
      {"multiply immediate", "li 6\narith 5,0,-2", 0xFFFFFFF4},
      {"divide signed, truncated", "li -15\narith 6,0x220", 0xFFFFFFFE},
      {"divide by immediate", "li 100\narith 7,0,-7", 0xFFFFFFF2},
      {"0x80000000 / -1 does not trap", "li 0x80000000\narith 6,0x224", 0x80000000},
      {"strncmp equal up to 3", "strncmp 0x240,0x248,3", 0},
      {"strncmp differs at 4", "strncmp 0x240,0x248,4", 0xFFFFFFFF},
      {"strcmp with the text", "strcmp 0x240,\"idle\"", 0},
      {"strcmp greater", "strcmp 0x240,\"idlz\"", 1},
      {"and", "li 0xFF\narith 10,0x220", 7},
      {"and immediate", "li 0xF0F0\narith 11,0,0xFF", 0xF0},
      {"or", "li 0x10\narith 12,0x220", 0x17},
      {"or immediate", "li 0x10\narith 13,0,1", 0x11},
      {"shift by d32 mod 32", "li 1\narith 14,0x220", 0x80},
      {"shift by 0x80000000 mod 32", "li 3\narith 14,0x228", 3},
      {"table search hit", "li 30\narith 15,0x300,0x30C", 2},
      {"table search miss", "li 31\narith 15,0x300,0x30C", 0xFFFFFFFF},
      {"table search of 0 entries", "li 10\narith 15,0x300,0x330", 0xFFFFFFFF},
      {"increment a data word", "arith 16,0x220,5\nload 0,0x220", 12},
      {"save and load back", "li 0xA1B2C3D4\nsave 0,0x10\nload 0,0x10", 0xA1B2C3D4},
      {"save a byte", "li 0x1FF\nsave 1,0x220\nload 0,0x220", 0xFF},
      {"save 16 bits", "li 0x12345\nsave 2,0x10\nload 0,0x10", 0x2345},
      {"save through a pointer", "li 0x99\nsave 9,0x200\nload 1,0x104", 0x99},
      {"task name of a magic", "li 0x1234\ntaskname 0x20,3\nload 0,0x20", 0x6F7270},
      {"task name length", "li 0x1234\ntaskname 0x20,20", 8},
      {"symbol not found", "sym 1,\"no_such_symbol\"", 0xFFFFFFFF},
  };
  for (const AccuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The ret is needed as well as the save, because a program that runs off its end gives no
    // result.
    const Outcome o = Exec(std::string(c.program) + "\nsave 0,0\nret");
    ASSERT_TRUE(o.result);
    EXPECT_EQ(D32(o.data, 0), c.expected);
  }
}

struct BranchCase {
  // The instruction up to its last operand; the test appends the target label.
  const char* branch;
  std::int32_t a;
  bool taken;
};

TEST_F(MachineTest, BranchesCompareSignedAndJumpFromThemselves) {
  // The pairs pin the edge of each comparison: "bge 0" is taken at 0, "bgt -1" is not taken at -1.
  // The range branches name the offsets of their limits, and 7 not being outside shows that the
  // upper limit belongs to the range.
  const BranchCase cases[] = {
      {"b", 0, true},
      {"beq 5,", 5, true},           {"beq 5,", 6, false},
      {"bne 5,", 5, false},          {"bne 5,", 6, true},
      {"blt 0,", -1, true},          {"blt 0,", 0, false},
      {"bge 0,", 0, true},           {"bge 0,", -1, false},
      {"bgt -1,", 0, true},          {"bgt -1,", -1, false},
      {"ble -1,", -1, true},         {"ble -1,", 0, false},
      {"binside 0x224,0x220,", 3, true},   // -1 <= 3 <= 7
      {"binside 0x224,0x220,", 8, false},
      {"boutside 0x224,0x220,", -2, true},
      {"boutside 0x224,0x220,", 7, false},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(std::string(c.branch) + " " + std::to_string(c.a));
    // Falling through stores 0 and the target stores 1. With A = 6, "beq 5" falls through to "li
    // 0"; with A = 5 it reaches "yes".
    const std::string source = "li " + std::to_string(c.a) + "\n" + c.branch + (std::string(c.branch) == "b" ? " " : " ") +
                               "yes\nli 0\nsave 0,0\nret\nyes: li 1\nsave 0,0\nret";
    const Outcome o = Exec(source);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(D32(o.data, 0), c.taken ? 1u : 0u);
  }
}

TEST_F(MachineTest, GosubMovesTheDataBaseAndEndsWithItsSubroutine) {
  // RETURN of the subroutine: execution continues; the subroutine's offset 0
  // is the caller's 0x220.
  Outcome o = Exec("gosub sub,0x220\nsave 0,0\nret\nsub: load 0,0\narith 1,0,1\nret");
  ASSERT_TRUE(o.result);
  // The subroutine loads 7 and adds 1. The 8 arrives at the caller's offset 0, so the accumulator
  // survives the return while the data base goes back to the caller's.
  EXPECT_EQ(D32(o.data, 0), 8u);
  // END in the subroutine ends the caller without result.
  o = Exec("gosub sub,0\nli 1\nsave 0,0\nret\nsub: end");
  EXPECT_FALSE(o.result);
  // The caller's "li 1" and save were not reached, so the word still has the zero of the fresh
  // area.
  EXPECT_EQ(D32(o.data, 0), 0u);
}

TEST_F(MachineTest, RunawayAndOutOfBoundsProgramsEndWithoutResult) {
  // Several cases sit right at an edge: a word at 1022 would need bytes up to 1025, and a base
  // moved by 0x100 per GOSUB reaches 0x400 on the fourth call. The strncmp case first fills the
  // last four bytes with letters, so that no zero ends the comparison before the area does.
  const struct {
    const char* name;
    const char* program;
  } cases[] = {
      {"END", "end"},
      {"error", "error \"no task\""},
      {"a branch to itself", "self: b self"},
      {"a backward loop", "li 0\nloop: arith 1,0,1\nb loop"},
      {"endless GOSUB recursion", "sub: gosub sub,0"},
      {"GOSUB walking the base off the area", "sub: gosub sub,0x100"},
      {"GOSUB base below the area", "gosub sub,-4\nret\nsub: ret"},
      {"pc leaves the image", "b 0x4000"},
      {"pc before the image", "li 1\nb -0x100"},
      {"running off the end", "li 1"},
      {"a cut instruction", ".byte 48,0,0"},
      {"divide by a zero d32", "li 1\narith 6,0x330"},
      {"divide by immediate 0", "li 1\narith 7,0,0"},
      {"offset 0xFFFF", "load 0,0xFFFF\nret"},
      {"offset past the area end", "save 0,1022\nret"},
      {"d32 pointer outside the area", "li 0xFFFFFF00\nsave 0,0x10\nload 7,0x10\nret"},
      {"A as an offset outside", "li 0x400\nload 10,0\nret"},
      {"strncmp past the area", "li 0x41414141\nsave 0,1020\nstrncmp 1020,1020,8\nret"},
      {"strcmp text past the image", ".byte 52,9,0,2,0,0,0,0,65"},
      {"print 6 table past the image", ".byte 64,6,12,0, 1,0,0,0, 1,0,0,0, 65,0,0,0"},
      {"print 7 entries past the image", ".byte 64,7,4,200"},
      {"text past the image", ".byte 67,65,65"},
      {"configuration value 20", "lc 20\nret"},
      {"unknown opcode", ".byte 99"},
      {"branch kind 10", ".byte 16,10,0,0,0,0,0,0"},
      {"trace record without a reader", "trace 1\nret"},
      {"breakpoint kind 0", ".byte 35,0,0,0,0,0,0,0"},
      {"field with kind 2", ".byte 72,2,0,0"},
      {"an argument outside a command", "arg \"x\"\nret"},
      {"end of arguments outside a command", "endargs\nret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskMachine m = Machine({});
    // Keeps the endless loops short, since nothing in those programs ends them.
    m.stepBudget = 10000;
    const Outcome o = Exec(c.program, &m);
    EXPECT_FALSE(o.result);
    // The count may be one above the budget, which leaves room for the step that exceeds it.
    EXPECT_LE(o.steps, m.stepBudget + 1);
  }
}

TEST_F(MachineTest, WithoutTargetChangesWritesBreakpointsAndPcEndTheRun) {
  // Each program ends in ret, so a missing result comes from the instruction before it being
  // refused.
  for (const char* program : {"li 0x2000\nwrite 4,0x104\nret", "li 0x2000\nbp 1\nret", "li 0x2000\nsetpc\nret"}) {
    SCOPED_TRACE(program);
    TaskMachine m = Machine({});
    m.targetChanges = false;
    EXPECT_FALSE(Exec(program, &m).result);
  }
  // Cleared first, so that the 4 read back below can come only from the program's write of the
  // bytes at 0x104.
  ASSERT_EQ(Run("Data.Set D:0x2000 %Long 0"), "");
  TaskMachine m = Machine({});
  EXPECT_TRUE(Exec("li 0x2000\nwrite 4,0x104\nret", &m).result);
  std::uint8_t back[4] = {};
  const AddressValue at{0x2000, 0x21000000u};
  ASSERT_EQ(EMU_ReadMemory(&at, back, 4), 1);
  EXPECT_EQ(back[0], 4);
}

TEST_F(MachineTest, ErrorInstructionKeepsItsText) {
  TaskMachine m = Machine({});
  // The outcome is ignored because an error ends the run without a result; the flag and the text
  // stay in the machine passed in.
  Exec("error \"task list broken\"", &m);
  EXPECT_TRUE(m.errorFlag);
  EXPECT_EQ(m.errorText, "task list broken");
}

struct PrintCase {
  const char* name;
  const char* program;
  // Compared after Printed has removed trailing blanks.
  const char* text;
};

TEST_F(MachineTest, PrintsFormatTheAccumulatorAndTheDataArea) {
  // A blank follows an item in addition to its column: width 6 pads "idle" to six characters and
  // the "|" comes after a seventh. The mask table takes the row whose value equals A & mask: 0x12
  // & 0xF0 is 0x10, "ready", while 0x32 gives 0x30 and falls to the last row, whose mask 0 matches
  // everything. 3725 seconds are 3600 + 2 * 60 + 5.
  const PrintCase cases[] = {
      {"hex 2", "li 0x1AB\nprint 0,2", "AB"},
      {"hex 4", "li 0x1ABCD\nprint 0,4", "ABCD"},
      {"hex 8", "li 0xAB\nprint 0,8", "000000AB"},
      {"hex width 3 prints nothing", "li 0xAB\nprint 0,3\ntext \"|\"", " |"},
      {"decimal with its point and column", "li -12\nprint 1,6\ntext \"|\"", "-12.    |"},
      {"8 hex digits", "li 0xC0FFEE\nprint 2,0", "00C0FFEE"},
      {"data text of 4", "printtext 4,0x240,4\ntext \"|\"", "idle |"},
      {"hours", "li 3725\nprinttime", "01:02:05"},
      {"mask table", "li 0x12\nprintmask 16,0xF0,0x10,\"ready\",0xF0,0x20,\"wait\",0,0,\"dead\"", "ready"},
      {"mask table default", "li 0x32\nprintmask 16,0xF0,0x10,\"ready\",0xF0,0x20,\"wait\",0,0,\"dead\"", "dead"},
      {"indexed text", "li 1\nprintindex 8,\"?\",\"run\",\"sleep\"", "sleep"},
      {"indexed: A equal to the count is the default", "li 2\nprintindex 8,\"?\",\"run\",\"sleep\"", "?"},
      {"indexed: negative is the default", "li -1\nprintindex 8,\"?\",\"run\",\"sleep\"", "?"},
      {"version bytes", "li 0x010203\nprintver", "01:02:03"},
      {"text by offset and length", "li 0x240\nsave 0,0x10\nli 3\nsave 0,0x14\nprintdata 0x10,0x14", "idl"},
      {"padded zero-terminated text", "printtext 12,0x240,6\ntext \"|\"", "idle   |"},
      {"date 0", "li 0\nprint 13,0", "1980 jan 01  00:00:00"},
      {"task name padded", "li 0x1234\nprint 15,10\ntext \"|\"", "producer   |"},
      {"task name cut", "li 0x1234\nprint 15,4\ntext \"|\"", "prod |"},
      {"column skip", "text \"a\"\nskip 3\ntext \"b\"", "a   b"},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printed(std::string(c.program) + "\nret"), c.text);
  }
}

TEST_F(MachineTest, DatesCountFrom1980WithTheLeapCorrection) {
  EXPECT_EQ(TASK_FormatDate(0), "1980 jan 01  00:00:00");
  // 31 days pass January and 3661 seconds are one hour, one minute and one second.
  EXPECT_EQ(TASK_FormatDate(86400u * 31u + 3661u), "1980 feb 01  01:01:01");
  // 1980 is a leap year, so day 366 is the first of 1981; with 365 days to the year it would come
  // out as January 2.
  EXPECT_EQ(TASK_FormatDate(86400u * 366u), "1981 jan 01  00:00:00");
}

TEST_F(MachineTest, FieldsTagTheNextPrintedItem) {
  // The value of a field is settled by its own instruction: "field 4" takes A + 4, "fieldmenu"
  // takes A itself, and "fieldd 0x220,1" takes the 7 stored there plus 1.
  image_ = taskasm::AssembleProgram(
      "li 0x1000\nfield 4\nprint 0,2\nfieldmenu \"TASKS\",\"Data.dump\"\nprint 0,2\nfieldd 0x220,1\ntext \"x\"\nret");
  TaskMachine m = Machine(image_);
  std::vector<TaskField> fields;
  m.output = true;
  m.fields = &fields;
  std::uint32_t cells[40] = {};
  WIN_OutputToCells(cells, 40);
  std::vector<std::uint8_t> data = Area();
  ASSERT_TRUE(TASK_RunProgram(m, 0, data));
  WIN_ResetOutput();
  // Stops here on a wrong count, since the checks below index the vector directly.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].value.offset, 0x1004u);
  EXPECT_EQ(fields[1].value.offset, 0x1000u);
  EXPECT_EQ(fields[1].menu, "TASKS");
  EXPECT_EQ(fields[1].command, "Data.dump");
  EXPECT_EQ(fields[2].value.offset, 8u);
  // "00 00 x": the cells of each item carry their field's number from 512.
  EXPECT_EQ(cells[0] & 0xFF, '0');
  // A cell holds its character in the low byte and the field number in the upper 16 bits; the
  // number is 512 plus the index in fields.
  EXPECT_EQ(cells[0] >> 16, 512u);
  EXPECT_EQ(cells[2] >> 16, 0u);  // the blank behind a print has no tag
  EXPECT_EQ(cells[3] >> 16, 513u);
  EXPECT_EQ(cells[6] & 0xFF, 'x');
  EXPECT_EQ(cells[6] >> 16, 514u);
}

TEST_F(MachineTest, ReadsAndWritesTargetMemoryInItsAccessClass) {
  // The words from 0x1004 on hold the bytes of "hello", low byte first, and the zeros of the last
  // word end the text.
  ASSERT_EQ(Run("Data.Set D:0x1000 %Long 0x11223344 0x6C6C6568 0x6F"), "");
  // The read copies four target bytes to offset 0 of the data area, the write copies the four at
  // offset 0x104 to the target, and the last print takes its text from the target address in A.
  image_ = taskasm::AssembleProgram(
      "li 0x1000\nread 4,0\nli 0x2000\nwrite 4,0x104\nli 0x1004\nprint 8,8\nret");
  TaskMachine m = Machine(image_);
  m.output = true;
  char text[64] = {};
  WIN_OutputToBuffer(text, sizeof text - 1);
  std::vector<std::uint8_t> data = Area();
  ASSERT_TRUE(TASK_RunProgram(m, 0, data));
  WIN_ResetOutput();
  EXPECT_EQ(m.memoryStatus, 1);
  EXPECT_EQ(D32(data, 0), 0x11223344u);
  // Read from the buffer unstripped: five letters, three blanks up to width 8 and the one behind
  // the item.
  EXPECT_STREQ(text, "hello    ");
  std::uint8_t back[4] = {};
  const AddressValue at{0x2000, 0x21000000u};
  ASSERT_EQ(EMU_ReadMemory(&at, back, 4), 1);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[3], 7);
}

TEST_F(MachineTest, TraceRecordsOfSteppedRunsAreReadOneByOne) {
  ASSERT_EQ(Run("Trace.METHOD ART"), "");
  ASSERT_EQ(Run("ART.RESET"), "");
  for (std::uint32_t i = 1; i <= 3; ++i) {
    // The program counter is set before each recorded step, giving records at 0x100, 0x200 and
    // 0x300 in that order.
    EMU_RegisterContext(kRegCurrent)[kRegWordPp] = 0x100 * i;
    ART_RecordStep(3);
    ART_NotifyStop();
  }
  TraceObject& art = ART_Source();
  ASSERT_EQ(ART_StateFn(&art, nullptr), 1);
  // Address of the current record, then of the next one.
  image_ = taskasm::AssembleProgram("trace 1\nsave 0,0\ntracenext\ntrace 1\nsave 0,4\ntrace 0\nsave 0,8\nret");
  TaskMachine m = Machine(image_);
  m.traceObject = &art;
  // The program starts at the first record; its single tracenext then leaves the machine on the
  // second, and the third is not visited.
  m.currentRecord = art.First();
  std::vector<std::uint8_t> data = Area();
  ASSERT_TRUE(TASK_RunProgram(m, 0, data));
  EXPECT_EQ(D32(data, 0), 0x100u);
  EXPECT_EQ(D32(data, 4), 0x200u);
  EXPECT_EQ(D32(data, 8), 1u);  // a flow record
  EXPECT_EQ(m.lastRecord, art.First() + 1);
}

TEST_F(MachineTest, TheRingRecordsControlAndDataInstructionsUntilEnd) {
  TaskTraceRing ring;
  // Has to be switched on before the run; the END instruction switches it off, as checked below.
  ring.recording = true;
  TaskMachine m = Machine({});
  m.trace = &ring;
  // Seven instructions are executed but six are expected in the ring, as "li" leaves no entry. The
  // entries follow execution, so RETURN comes before END although the subroutine stands last in
  // the source.
  Exec("li 7\nload 0,0x220\nbeq 7,next\nnext: save 1,0x10\ngosub sub,0\nend\nsub: ret", &m);
  EXPECT_FALSE(ring.recording);
  ASSERT_EQ(ring.count, 6u);
  // The branch goes to the instruction right behind it and still shows 0008, as its distance
  // counts from its own start and so includes its own length.
  const char* texts[] = {"CMD_LOAD   0220            ", "CMD_BEQ    0008,00000007   ",
                         "CMD_SAVE_X 0010,1          ", "CMD_GOSUB  0007,0000       ",
                         "CMD_RETURN                 ", "CMD_END                    "};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TASK_TraceEntryText(ring.At(i)), texts[i]);
    // The word loaded from 0x220 is also 7 and nothing later changes A, so every entry shows the
    // same accumulator.
    EXPECT_EQ(ring.At(i).accumulator, 7u);
  }
}

}  // namespace
