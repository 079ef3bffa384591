// Task definition files: the fixtures and their sources, the loader's
// refusals, user functions, and rr.tsk describing the TCBs of the
// round-robin kernel rr.elf run on the simulator (compared with what
// nios2-elf-gdb printed of them, rr.gdb.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emucmd.h"
#include "emu/emurun.h"
#include "emu/emuvalue.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "tools/taskdef/taskasm.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/views/views_fixture.h"
#include "window/win.h"
#include "core/cbf.h"
#include "window/windef.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The result ends in a slash, so callers append "fixtures/..." or "programs/..." directly.
std::string Dir() { return std::string(KVN_SOURCE_DIR) + "/tests/rtos/"; }

// Binary mode keeps every byte as stored, which the .tsk comparisons depend on. A file that cannot
// be opened gives an empty string and no error, so a missing fixture shows up later as a failed
// comparison or a refused definition.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
Bytes ReadBytes(const std::string& path) {
  const std::string t = ReadText(path);
  return Bytes(t.begin(), t.end());
}

// The fixture files and their assembled bytes: rr.tsk, rr_trace.tsk and the
// "#file" sections of malformed.tas.
std::map<std::string, Bytes> AssembledFixtures() {
  // Keyed by file name. If two "#file" sections carried the same name, the later one would replace
  // the earlier.
  std::map<std::string, Bytes> out;
  out["rr.tsk"] = taskasm::AssembleFile(ReadText(Dir() + "fixtures/rr.tas"));
  out["rr_trace.tsk"] = taskasm::AssembleFile(ReadText(Dir() + "fixtures/rr_trace.tas"));
  std::istringstream in(ReadText(Dir() + "fixtures/malformed.tas"));
  std::string line, name, source;
  const auto flush = [&] {
    // The name stays empty until the first "#file " line, so the flush made on reaching that line
    // stores nothing, and any text above it is dropped by the clear that follows.
    if (!name.empty()) out[name] = taskasm::AssembleFile(source);
  };
  while (std::getline(in, line)) {
    if (line.rfind("#file ", 0) == 0) {
      flush();
      // "#file " is six characters long, so the rest of the line, trailing blanks included,
      // becomes the file name.
      name = line.substr(6);
      source.clear();
    } else {
      // getline removes the newline. It is put back so that the assembler still sees separate
      // lines.
      source += line + "\n";
    }
  }
  // A section is stored when the next header appears. The last section has no header after it and
  // would be lost without this call.
  flush();
  return out;
}

// With KVN_WRITE_FIXTURES set (fixtures/make_fixtures.sh) the files are
// written; otherwise the committed files must be what their sources give.
TEST(TaskFixtures, AreWhatTheirSourcesAssembleTo) {
  // Only the presence of the variable counts: an empty value also turns writing on.
  const bool write = std::getenv("KVN_WRITE_FIXTURES") != nullptr;
  for (const auto& [name, bytes] : AssembledFixtures()) {
    SCOPED_TRACE(name);
    const std::string path = Dir() + "fixtures/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. The comparison below therefore reads the complete new file, and in write mode it
    // checks that the write succeeded.
    if (write) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(ReadBytes(path), bytes);
  }
}

// The cases split on what parsing alone can decide. Three of the accepted files, branchself,
// offsetffff and d32outside, parse here and fail only when their program runs, which
// RunawayAndOutOfAreaProgramsGiveNoAnswer covers.
TEST(TaskDefinitionParse, RefusesWhatWouldLoopOrReachPastTheFile) {
  const struct {
    const char* file;
    bool loads;
  } cases[] = {
      {"rr.tsk", true},           {"length0.tsk", false},    {"length7.tsk", false},
      {"fifthfunction.tsk", false}, {"noend.tsk", false},    {"pastend.tsk", false},
      {"command0.tsk", false},    {"type5.tsk", false},      {"shortcommand.tsk", false},
      {"branchself.tsk", true},   {"offsetffff.tsk", true},  {"d32outside.tsk", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TaskDefinition d;
    EXPECT_EQ(TASK_ParseDefinition(ReadBytes(Dir() + "fixtures/" + c.file), d), c.loads);
  }
  TaskDefinition d;
  // Forty zero bytes are refused, so having enough bytes is not sufficient: the contents must be
  // valid too.
  Bytes header(40, 0);
  EXPECT_FALSE(TASK_ParseDefinition(header, d));
  Bytes shortFile = ReadBytes(Dir() + "fixtures/rr.tsk");
  // A valid file cut to 39 bytes, one fewer than the zeroed buffer above, must be refused and not
  // read past its end.
  shortFile.resize(39);
  EXPECT_FALSE(TASK_ParseDefinition(shortFile, d));
}

TEST(TaskDefinitionParse, KeepsTheEntriesOfEveryRecordKind) {
  TaskDefinition d;
  ASSERT_TRUE(TASK_ParseDefinition(ReadBytes(Dir() + "fixtures/rr.tsk"), d));
  ASSERT_EQ(d.functions.size(), 1u);
  EXPECT_EQ(d.functions[0].name, "TASK.CONFIG");
  EXPECT_EQ(d.functions[0].resultType, 3);
  EXPECT_EQ(d.functions[0].ArgumentCount(), 1);
  // The program is held as an offset, here 40 + 28 = 68. A change to the size of what precedes it
  // in rr.tsk moves this number.
  EXPECT_EQ(d.functions[0].program, 40u + 28u);
  ASSERT_EQ(d.commands.size(), 1u);
  EXPECT_EQ(d.commands[0].shortName, "TCB");
  EXPECT_EQ(d.commands[0].longName, "TCBLIST");
  EXPECT_EQ(d.commands[0].label, " TCBLIST ");
  EXPECT_TRUE(d.taskIdProgram && d.taskNameProgram && d.taskListProgram);
  // A hook that the file does not define has an empty entry, which is how its absence can be told
  // from a program at some offset.
  EXPECT_FALSE(d.hookEntry[1]);
}

// Base for the tests that load a definition. The loaded definition is global state, so each test
// starts by registering the commands and functions and ends by freeing whatever it loaded.
// Configure goes through the TASK.CONFIG command and a real file, while Load calls the loader
// directly on a committed fixture.
class TaskDefinitionTest : public LoadTest {
 protected:
  // The value of an expression with the script functions; key receives the
  // help key of its error ("" when none).
  static ParserResult Eval(const std::string& text, std::string* key = nullptr) {
    // Without this, the key read below could be left over from an earlier evaluation.
    WIN_ClearMessageLine();
    // The lambda captures nothing and gets the text through the void pointer; the const_cast
    // serves only that parameter type, and the lambda restores the const. An error raised during
    // evaluation ends in CBF_TryCall, so the test goes on and can read its key. The result
    // returned afterwards is meaningful only when that key is empty.
    CBF_TryCall([](void* t) { PAR_Evaluate(static_cast<const std::string*>(t)->c_str(), 0); },
                const_cast<std::string*>(&text));
    if (key) *key = std::string(WIN_MessageHelpKey());
    return PAR_Result();
  }
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    // Registration comes after the base set-up and Up(), so the definition language is added to a
    // debugger that is already running.
    TASKDEF_Register();
  }
  void TearDown() override {
    // The definition is freed before the base fixture is taken down, so that the next test does
    // not find it still loaded.
    TASK_FreeDefinition();
    LoadTest::TearDown();
  }
  // TASK.CONFIG of an assembled definition written to a file.
  std::string Configure(const std::string& source) {
    // The result is the help key of the command's error, or "" when the definition was loaded.
    const Bytes bytes = taskasm::AssembleFile(source);
    Write("t.tsk", std::string(bytes.begin(), bytes.end()));
    return Run("TASK.CONFIG " + Path("t.tsk"));
  }
  // Gives the help key of the refusal, or "" when the file loads. The exception itself is not
  // examined; what was raised is read from the message line.
  static std::string Load(const std::string& name) {
    try {
      TASK_LoadDefinition(ReadBytes(Dir() + "fixtures/" + name));
    } catch (...) {
      return std::string(WIN_MessageHelpKey());
    }
    return "";
  }
};

// After a refusal there must be neither a half-built definition nor a command table, as other code
// takes a non-null pointer to mean that a definition is in force.
TEST_F(TaskDefinitionTest, MalformedFilesRaiseTheirKeyAndLoadNothing) {
  for (const char* name : {"length0.tsk", "fifthfunction.tsk", "noend.tsk", "type5.tsk"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Load(name), "#task_taskder");
    EXPECT_EQ(TASK_LoadedDefinition(), nullptr);
    EXPECT_EQ(TASK_OtherCommands(), nullptr);
  }
}

TEST_F(TaskDefinitionTest, RunawayAndOutOfAreaProgramsGiveNoAnswer) {
  for (const char* name : {"branchself.tsk", "offsetffff.tsk", "d32outside.tsk"}) {
    SCOPED_TRACE(name);
    // Loading must succeed first. Otherwise the false result below would only show that no
    // definition was there to run.
    ASSERT_EQ(Load(name), "");
    std::int32_t id = 0;
    int status = 0;
    // The failure is reported through the return value, so callers must test it before using id or
    // status.
    EXPECT_FALSE(TASK_DefinitionTaskId(0x1000, id, status));
  }
}

// ---- rr.tsk on the kernel ------------------------------------------------------------------------
struct GdbTask {
  // What gdb printed for one task. The program counter and stack pointer in the same line of the
  // listing are read but not kept.
  std::uint32_t tcb = 0;
  std::int32_t id = 0;
  std::string name;
};

// Brings the simulator to the same point at which gdb made its listing, then loads rr.tsk. The
// tests compare what the definition's programs find in target memory with tasks_ and current_, so
// both sides must describe the same stop.
class RoundRobinTest : public TaskDefinitionTest {
 protected:
  void SetUp() override {
    TaskDefinitionTest::SetUp();
    std::istringstream in(ReadText(Dir() + "programs/rr.gdb.txt"));
    std::string word;
    // The listing is read word by word. Words other than "tcb" and "current" are skipped, so
    // headings and other text do no harm.
    while (in >> word) {
      if (word == "tcb") {
        GdbTask t;
        int index;
        // Both are read only to move the stream past them. The hex and dec manipulators stay in
        // force until changed, so the stream is set back to decimal before the next task's index
        // is read.
        std::uint32_t pc, sp;
        in >> index >> std::hex >> t.tcb >> std::dec >> t.id >> t.name >> std::hex >> pc >> sp >> std::dec;
        tasks_.push_back(t);
      } else if (word == "current") {
        in >> std::hex >> current_ >> std::dec;
      }
    }
    // The tests index tasks_[1] and tasks_[2] without checking. A fatal failure in SetUp keeps
    // googletest from running the test body, so a short listing cannot lead to an access past the
    // end.
    ASSERT_EQ(tasks_.size(), 3u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + Dir() + "programs/rr.elf"), "") << Message();
    // Execution starts at _start, so the kernel's own start-up code builds the TCBs that the
    // definition later reads.
    ASSERT_EQ(Run("Register.Set PC _start"), "");
    ASSERT_EQ(Run("Break.Set work"), "");
    // The eighth stop in work(), as gdb saw it.
    for (int stop = 0; stop < 8; ++stop) {
      ASSERT_EQ(Run("Go"), "");
      // Run state 0 means stopped. The wait is made at most 2000 times, so a program that misses
      // the breakpoint fails the assertion below and does not hang the test.
      for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
      ASSERT_EQ(EMU_RunState(), 0);
    }
    ASSERT_EQ(Run("TASK.CONFIG " + Dir() + "fixtures/rr.tsk"), "") << Message();
  }
  std::vector<GdbTask> tasks_;
  std::uint32_t current_ = 0;
};

TEST_F(RoundRobinTest, TaskListIdsAndNamesAreThoseOfTheTcbs) {
  std::vector<std::uint32_t> magics;
  // A source leaves out an operation by a null pointer, so the pointer is checked before it is
  // called.
  ASSERT_NE(TASK_Source(TaskSourceKind::Definition).listMagics, nullptr);
  // The count is asserted and not merely expected, because the loop indexes magics by the position
  // of each TCB. It also fixes the order: the definition must list the tasks as gdb did.
  ASSERT_EQ(TASK_Source(TaskSourceKind::Definition).listMagics(magics), 3);
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    SCOPED_TRACE(tasks_[i].name);
    EXPECT_EQ(magics[i], tasks_[i].tcb);
    std::int32_t id = 0;
    int status = 0;
    ASSERT_TRUE(TASK_DefinitionTaskId(tasks_[i].tcb, id, status));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(id, tasks_[i].id);
    std::string name;
    ASSERT_TRUE(TASK_DefinitionTaskName(tasks_[i].tcb, name, status));
    EXPECT_EQ(name, tasks_[i].name);
  }
}

TEST_F(RoundRobinTest, TheConfigFunctionNamesTheCurrentTaskVariable) {
  std::uint64_t address = 0, size = 0;
  const TaskSource& s = TASK_Source(TaskSourceKind::Definition);
  // The "magic" selector answers with the address of the variable that holds the current task, not
  // with the task itself, so the value has to be fetched from target memory below.
  ASSERT_TRUE(s.callFunction("TASK.CONFIG", "magic", address));
  ASSERT_TRUE(s.callFunction("TASK.CONFIG", "magicsize", size));
  EXPECT_EQ(size, 4u);
  const auto values = Memory(static_cast<std::uint32_t>(address), 4);
  // Assembles a little-endian word: the bytes 40 12 00 10 give 0x10001240. The top byte is widened
  // to unsigned first, since shifting a promoted int by 24 would reach the sign bit for values
  // from 0x80.
  const std::uint32_t current = values[0] | (values[1] << 8) | (values[2] << 16) | (static_cast<std::uint32_t>(values[3]) << 24);
  EXPECT_EQ(current, current_);
  // Starts at 7 so that the 0 expected below proves that the call stored it. An unknown selector
  // is answered with 0 and still counts as a success.
  std::uint64_t other = 7;
  ASSERT_TRUE(s.callFunction("TASK.CONFIG", "something", other));
  EXPECT_EQ(other, 0u);
}

TEST_F(RoundRobinTest, StackBoundsComeFromTheTaskListProgram) {
  // All three start at zero, so the inequalities below hold only if the call has filled them. In
  // the call, the upper bound comes before the lower.
  std::uint32_t sp = 0, high = 0, low = 0;
  const TaskSource& s = TASK_Source(TaskSourceKind::Definition);
  ASSERT_TRUE(s.stackBounds(tasks_[1].tcb, sp, high, low));
  EXPECT_LT(low, high);
  EXPECT_NE(sp, 0u);
  // The lower bound must equal the word at offset 24 of the TCB, so this line depends on the
  // layout of struct tcb in rr.elf.
  const auto tcb = Memory(tasks_[1].tcb + 24, 8);
  EXPECT_EQ(low, tcb[0] | (tcb[1] << 8) | (tcb[2] << 16) | (static_cast<std::uint32_t>(tcb[3]) << 24));
}

// The cell readers of the views tests.
struct Cells : ViewsTest {
  using ViewsTest::BodyCells;
  using ViewsTest::BodyLine;
  using ViewsTest::DrawAll;
  using ViewsTest::HeaderLine;
};

TEST_F(RoundRobinTest, TheAddedWindowShowsOneLinePerTcbWithItsFields) {
  const TaskDefinition* d = TASK_LoadedDefinition();
  ASSERT_NE(d, nullptr);
  // The definition's own table must be the one in force, since that is where TASK.TCB comes from.
  ASSERT_EQ(TASK_OtherCommands(), TASK_DefinitionCommands());
  const int before = WIN_Count();
  {
    ASSERT_EQ(Run("TASK.TCB"), "") << Message();
  }
  ASSERT_EQ(WIN_Count(), before + 1);
  // A new window takes index 0. The Data.dump window opened further down is found in the same way.
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Cells::DrawAll();
  EXPECT_EQ(Cells::HeaderLine(*w), "magic     id  name");
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    SCOPED_TRACE(tasks_[i].name);
    char expected[64];
    // The magic takes eight hex digits, cells 0 to 7, and cell 8 is the blank behind it. The cell
    // checks below rely on these positions.
    std::snprintf(expected, sizeof expected, "%08X %d.  %s", tasks_[i].tcb, tasks_[i].id, tasks_[i].name.c_str());
    EXPECT_EQ(Cells::BodyLine(*w, static_cast<int>(i)), expected);
    // The magic is a field: its cells carry the field's number.
    const std::vector<std::uint32_t> cells = Cells::BodyCells(*w, static_cast<int>(i));
    // The upper 16 bits of a cell hold the number of its field, counted from 512: the rows give
    // 512, 513 and 514. The blank at cell 8 belongs to no field and has 0 there.
    EXPECT_EQ(cells[0] >> 16, 512u + i);
    EXPECT_EQ(cells[8] >> 16, 0u);
  }
  EXPECT_EQ(Cells::BodyLine(*w, 3), "");
  const std::vector<TaskField>* fields = TASK_WindowFields(*w);
  ASSERT_NE(fields, nullptr);
  // One field for each TCB, in row order, so index 1 is the second row's magic.
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[1].value.offset, tasks_[1].tcb);
  EXPECT_EQ((*fields)[1].command, "Data.dump");
  // Pressing on the second magic selects it; a double click runs the field's
  // command with its value.
  WIN_Pointer().cell = Cells::BodyCells(*w, 1)[2];
  // The handler finds the field through the global pointer cell set just before, not through an
  // argument. Here 2 stands for the press and 4, below, for the double click; the result is 1 when
  // a field was hit and 0 otherwise.
  ASSERT_EQ(w->elementCommand(*w, 2), 1);
  EXPECT_EQ(EMU_Selection().address.offset, tasks_[1].tcb);
  WIN_Pointer().cell = Cells::BodyCells(*w, 1)[12];  // the name: no field
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
  WIN_Pointer().cell = Cells::BodyCells(*w, 2)[0];
  const int windows = WIN_Count();
  ASSERT_EQ(w->elementCommand(*w, 4), 1);
  EXPECT_EQ(WIN_Count(), windows + 1);  // the Data.dump window of the third TCB
  WIN_Close(*WIN_At(0));
  // A new description closes the content of the window.
  ++TASK_State().definitionGeneration;
  w->redraw |= kRedrawFull;
  Cells::DrawAll();
  EXPECT_EQ(Cells::BodyLine(*w, 0), "");
  // The window still has a field list after this, only an empty one, so the pointer can be
  // followed.
  EXPECT_TRUE(TASK_WindowFields(*w)->empty());
  WIN_Close(*w);
}

// A command that reads every kind of argument and answers on the message line.
constexpr const char* kArgumentsDefinition = R"(
.header 1
.record command "ARGS","","  ARGS   "
        arg " <value> "
        save 0,0
        argkey " <mode>  ","RUN"=1,"STOP"=2,""=0
        save 0,4
        argopt 8,6," <text>  "
        save 0,16
        endargs
        ret
        .byte 5,0,0,0,0,0,0,0
        load 0,0
        print 2,0
        load 0,4
        print 1,3
        load 0,16
        print 1,3
        printtext 12,8,6
        end
.record end
)";

// The definition saves the value at 0, the mode at 4, the kind of the optional argument at 16 and
// its text at 8, then prints them. In the first case 0x12 prints as 00000012, STOP as 2 and the
// kind as 2 for a text. The second case gives kind 1, as 0x41 is a number, shown as the character
// A. With no arguments the mode is 1, the first keyword, and the kind is 0.
TEST_F(TaskDefinitionTest, AddedCommandsReadTheirArgumentsAndAnswerOnTheMessageLine) {
  ASSERT_EQ(Configure(kArgumentsDefinition), "") << Message();
  const struct {
    const char* line;
    // The help key of the expected error, or "" for success. "toolong" has seven characters where
    // argopt allows six, and the last case has one argument more than the definition reads.
    const char* key;
    // Null in the error cases, where only the key is compared.
    const char* message;
  } cases[] = {
      {"TASK.ARGS 0x12 STOP \"abc\"", "", "00000012 2.   2.   abc"},
      {"TASK.ARGS 0x12 stop 0x41", "", "00000012 2.   1.   A"},
      {"TASK.ARGS", "", "00000000 1.   0."},
      {"TASK.ARGS 1 BOGUS", "##task_unenum", nullptr},
      {"TASK.ARGS 1 RUN \"toolong\"", "##cbf_valtoolarge", nullptr},
      {"TASK.ARGS 1 RUN 5 6", "##cbf_nomorearg", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Clears the text of the case before, so a command that prints nothing cannot pass with an old
    // message.
    WIN_ClearMessageLine();
    EXPECT_EQ(Run(c.line), c.key);
    if (!c.message) continue;
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    std::string shown(text);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, c.message);
  }
}

TEST_F(RoundRobinTest, TheMachineTraceWindowShowsTheExecutedInstructions) {
  ASSERT_EQ(Run("TASK.MTXTRC"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  std::int32_t id = 0;
  int status = 0;
  // The trace window is open but has no run to show yet; this call runs the task ID program, whose
  // instructions then fill the rows.
  ASSERT_TRUE(TASK_DefinitionTaskId(tasks_[2].tcb, id, status));
  w->redraw |= kRedrawFull;
  Cells::DrawAll();
  EXPECT_EQ(Cells::HeaderLine(*w), "command                    accu");
  char line[80];
  std::snprintf(line, sizeof line, "    0 CMD_LOAD   0000            %08X", tasks_[2].tcb);
  EXPECT_EQ(Cells::BodyLine(*w, 0), line);
  // The accumulator column follows the run: the TCB address in the first row and that address plus
  // 4 in the second. For a TCB at 0x10002000 the rows show 10002000 and 10002004.
  std::snprintf(line, sizeof line, "    1 CMD_RETURN                 %08X", tasks_[2].tcb + 4);
  EXPECT_EQ(Cells::BodyLine(*w, 1), line);
  EXPECT_EQ(Cells::BodyLine(*w, 2), "");
  WIN_Close(*w);
}

// User functions: numbers at offsets 0 and 4, a text at 8; a text result of
// at most 256 characters; the error instruction's text.
constexpr const char* kFunctionsDefinition = R"(
.header 0
.record function "SUM",4,0,4,4
        load 0,0
        arith 0,4
        save 0,0
        ret
.record function "ECHO",7,0,7,0
        ; Copies the text at 8 to 0, byte by byte through two pointers.
        li 8
        save 0,1000
        li 0
        save 0,1004
copy:   load 0,1000
        load 11,0
        save 9,1004
        beq 0,done
        arith 16,1000,1
        arith 16,1004,1
        b copy
done:   ret
.record function "FAIL",4,0,0,0
        error "no kernel here"
.record function "NONE",4,0,0,0
        end
.record hook1
        trace 1
        save 0,0
        tracenext
        ret
        trace 1
        save 0,4
        ret
.record end
)";

TEST_F(TaskDefinitionTest, UserFunctionsTakeTheirArgumentsAndGiveTheirResult) {
  ASSERT_EQ(Configure(kFunctionsDefinition), "") << Message();
  // The first flag marks an argument as given and the second marks it as text; the number and the
  // text follow. A default-constructed argument stands for one that was left out.
  TaskFunctionArgument two{true, false, 2, {}};
  TaskFunctionArgument forty{true, false, 40, {}};
  TaskFunctionArgument text{true, true, 0, "abcdefg"};
  TaskFunctionResult r;
  // Starts as true so that the EXPECT_FALSE below proves that the call wrote it.
  bool raised = true;
  // SUM finds 2 at offset 0 and 40 at offset 4, adds them and saves 42 at offset 0, where the
  // result is taken from.
  ASSERT_TRUE(TASK_CallDefinitionFunction(TASK_FindDefinitionFunction("SUM"), r, two, forty, &raised));
  EXPECT_FALSE(raised);
  EXPECT_EQ(r.value, 42u);
  ASSERT_TRUE(TASK_CallDefinitionFunction(TASK_FindDefinitionFunction("ECHO"), r, text, TaskFunctionArgument{}));
  EXPECT_EQ(r.text, "abcdefg");
  // Even uncut, 600 characters placed at offset 8 end at 607, below the two pointers that ECHO
  // keeps at 1000 and 1004. The shortened result therefore comes from the limit of 256 and not
  // from overwritten pointers.
  TaskFunctionArgument longText{true, true, 0, std::string(600, 'x')};
  ASSERT_TRUE(TASK_CallDefinitionFunction(TASK_FindDefinitionFunction("ECHO"), r, longText, TaskFunctionArgument{}));
  EXPECT_EQ(r.text.size(), 256u);
  EXPECT_FALSE(TASK_CallDefinitionFunction(TASK_FindDefinitionFunction("FAIL"), r, two, two, &raised));
  EXPECT_TRUE(raised);
  EXPECT_EQ(TASK_DefinitionErrorText(), "no kernel here");
  // NONE stops at "end" without reaching "ret". That gives no result but is not an error, so
  // raised must go back from true to false.
  EXPECT_FALSE(TASK_CallDefinitionFunction(TASK_FindDefinitionFunction("NONE"), r, two, two, &raised));
  EXPECT_FALSE(raised);
  // The definition has four functions, numbered 0 to 3, so 4 is the first index out of range.
  EXPECT_FALSE(TASK_CallDefinitionFunction(4, r, two, two, &raised));
  EXPECT_EQ(TASK_FindDefinitionFunction("TASK.CONFIG"), -1);
}

TEST_F(TaskDefinitionTest, HooksReadTheTraceRecordsOfSteppedRunsAndKeepTheirContinuation) {
  // Two steps over "addi r2, r2, 1" recorded by ART.
  ASSERT_EQ(Run("Trace.METHOD ART"), "");
  // Three copies of the instruction for two steps, so the processor still stands on a known
  // instruction after the second.
  ASSERT_EQ(Run("Data.Set P:0x10000100 %Long 0x10800044 0x10800044 0x10800044"), "");
  ASSERT_EQ(Run("Register.Set PC 0x10000100"), "");
  ASSERT_EQ(Run("ART.INIT"), "");
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Run("Step"), "");
  TraceObject& art = ART_Source();
  ART_StateFn(&art, nullptr);
  // First and last are record numbers, so a difference of 1 means two records, one for each step.
  ASSERT_EQ(art.Last() - art.First(), 1);
  ASSERT_EQ(Configure(kFunctionsDefinition), "") << Message();
  const TaskSource& s = TASK_Source(TaskSourceKind::Definition);
  ASSERT_NE(s.analysisActive, nullptr);
  EXPECT_TRUE(s.analysisActive());
  std::vector<std::uint8_t> data(kTaskDataArea);
  // The definition has a hook1 record but none for hook 0, so there is nothing to run.
  EXPECT_FALSE(TASK_RunHook(data, 0, &art, art.First()));
  // The first part of the hook reads the program counter of the record it is given and saves it at
  // offset 0.
  ASSERT_TRUE(TASK_RunHook(data, 1, &art, art.First()));
  EXPECT_EQ(LoadU32LE(data.data()), 0x10000100u);
  const TaskDefinition* d = TASK_LoadedDefinition();
  // After tracenext, the place behind the "ret" is remembered in the definition, so the hook can
  // go on with the following record in a later run.
  ASSERT_TRUE(d->hookContinuation[1].has_value());
  EXPECT_EQ(d->image[*d->hookContinuation[1]], 34);  // the second part begins behind RETURN
  // The continuation reads the next record.
  TaskMachine m = TASK_DefinitionMachine();
  m.traceObject = &art;
  // The record must be advanced by hand here, as the machine is driven directly and not through
  // TASK_RunHook. The second part saves to offset 4: 0x10000100 plus one four-byte instruction is
  // 0x10000104.
  m.currentRecord = art.First() + 1;
  ASSERT_TRUE(TASK_RunProgram(m, *d->hookContinuation[1], data));
  EXPECT_EQ(LoadU32LE(data.data() + 4), 0x10000104u);
  EXPECT_FALSE(TASK_GetModuleList(data));  // hook 3 is not defined
}

TEST_F(RoundRobinTest, SymbolsGiveAddressesSizesAndMemberSizes) {
  const struct {
    const char* program;
    // A 0 stands for the current task that gdb printed, which is known only at run time, so no
    // case can expect a real 0. An unknown member gives 0xFFFFFFFF and the program still runs to
    // its end.
    std::uint32_t expected;
  } cases[] = {
      {"sym 2,\"tcbs\"", 3 * 80},
      {"sym 2,\"struct tcb\"", 80},
      {"sym 2,\"tcbs[1].name\"", 16},
      {"sym 2,\"*current_task\"", 80},
      {"sym 2,\"struct tcb.name\"", 16},
      {"sym 2,\"struct tcb.no_member\"", 0xFFFFFFFF},
      {"sym 1,\"current_task\"\nread 4,0\nload 0,0", 0},  // replaced below by gdb's current task
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // The added lines store the accumulator at offset 0 and end the run, so each case needs to
    // state only the instructions that leave a value there.
    const Bytes image = taskasm::AssembleProgram(std::string(c.program) + "\nsave 0,0\nret");
    TaskMachine m = TASK_DefinitionMachine();
    // The machine is taken from the loaded definition but runs this image instead, starting at
    // offset 0.
    m.image = image;
    std::vector<std::uint8_t> data(kTaskDataArea);
    ASSERT_TRUE(TASK_RunProgram(m, 0, data));
    const std::uint32_t value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    EXPECT_EQ(value, c.expected != 0 ? c.expected : current_);
  }
}

TEST_F(TaskDefinitionTest, UserFunctionRowsTakeTheDefinitionsNamesUntilTheReset) {
  ASSERT_EQ(Configure(kFunctionsDefinition), "") << Message();
  std::string key;
  EXPECT_EQ(Eval("SUM(2.,40.)", &key).I(), 42u);
  EXPECT_EQ(key, "");
  EXPECT_EQ(std::string(Eval("ECHO(\"idle\")", &key).S()), "idle");
  EXPECT_EQ(key, "");
  Eval("FAIL()", &key);
  EXPECT_EQ(key, "#task_usrferr");
  // For a script, a function that ends without a result looks the same as one that is not defined:
  // both raise #task_fndef.
  Eval("NONE()", &key);
  EXPECT_EQ(key, "#task_fndef");
  // While the definition is loaded, the first function row answers to SUM, so the default name is
  // an error. After the reset it is the other way round: TASK.F1 is known but undefined, and SUM
  // fails with some other key.
  Eval("TASK.F1()", &key);
  EXPECT_NE(key, "");
  ASSERT_EQ(Run("TASK.RESET"), "") << Message();
  EXPECT_EQ(TASK_LoadedDefinition(), nullptr);
  Eval("TASK.F1()", &key);
  EXPECT_EQ(key, "#task_fndef");
  Eval("SUM(2.,40.)", &key);
  EXPECT_NE(key, "");
  EXPECT_NE(key, "#task_fndef");
}

TEST_F(RoundRobinTest, ScriptFunctionsAnswerWhatGdbPrintedOfTheTcbs) {
  std::string key;
  for (const GdbTask& t : tasks_) {
    SCOPED_TRACE(t.name);
    char text[64];
    // The name is looked up by TCB address, while TASK.ID and TASK.MAGIC below go the other way
    // and take the name. Together they show that both directions agree for each task.
    std::snprintf(text, sizeof text, "TASK.NAME(0x%X)", t.tcb);
    EXPECT_EQ(std::string(Eval(text, &key).S()), t.name) << key;
    EXPECT_EQ(Eval("TASK.ID(\"" + t.name + "\")", &key).I(), static_cast<std::uint64_t>(t.id)) << key;
    EXPECT_EQ(Eval("TASK.MAGIC(\"" + t.name + "\")", &key).I(), t.tcb) << key;
  }
  EXPECT_EQ(Eval("TASK.CONFIG(\"magicsize\")", &key).I(), 4u) << key;
  std::uint32_t magic = 0;
  ASSERT_TRUE(TASK_ReadCurrentTask(magic));
  EXPECT_EQ(magic, current_);
  // rr.tsk defines a single function, so the second row keeps its default name and reports that
  // nothing is defined for it.
  Eval("TASK.F2()", &key);
  EXPECT_EQ(key, "#task_fndef");
}

}  // namespace
