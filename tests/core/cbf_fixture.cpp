#include "tests/core/cbf_fixture.h"

#include "core/winstatus.h"
#include "window/wininput.h"

namespace cbftest {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::uint8_t g_toggle = 0;
std::uint8_t g_last = 0;
int g_breakOnPass = 0;

namespace {

constexpr const char* kNames[] = {"STATE", "UP", "DOWN", "GO", "FPU", "GONE", "SET"};

// A command without arguments.
int Record(std::uintptr_t value) {
  CBF_EndOfArgs();
  Calls().emplace_back(kNames[value]);
  return 1;
}

// An optional value.
int Dump(std::uintptr_t) {
  int type = CBF_ValueArg(" <value> ");
  CBF_EndOfArgs();
  Calls().push_back(type == 0x8000 ? "DUMP" : "DUMP " + std::to_string(CBF_ArgResult().value));
  return 1;
}

int Fail(std::uintptr_t) {
  CBF_EndOfArgs();
  Calls().emplace_back("FAIL");
  WIN_Error("#test_fail");
}

int Warn(std::uintptr_t) {
  CBF_EndOfArgs();
  Calls().emplace_back("WARN");
  WIN_Warning("#test_warn");
  return 1;
}

int Break(std::uintptr_t) {
  CBF_EndOfArgs();
  Calls().emplace_back("BRK");
  if (static_cast<int>(Calls().size()) == g_breakOnPass) WIN_SetBreakFlag(true);
  return 1;
}

// Runs another command and goes on after it.
int Nest(std::uintptr_t) {
  CBF_EndOfArgs();
  int inner = CBF_Execute("SYST");
  Calls().push_back("NEST " + std::to_string(inner));
  return 1;
}

int Toggle(std::uintptr_t) {
  CBF_OnOffToggleArg(&g_toggle);
  CBF_EndOfArgs();
  Calls().push_back("TOGGLE " + std::to_string(g_toggle));
  return 1;
}

int Last(std::uintptr_t) {
  CBF_LastOnOff(&g_last);
  Calls().push_back("LAST " + std::to_string(g_last));
  return 1;
}

// Options are read into a list; OPT acts on them after the end of the line.
std::vector<std::string> g_options;

int Option(std::uintptr_t value) {
  g_options.push_back(value == 1 ? "/FAST" : "/SLOW");
  return 1;
}

int Opt(std::uintptr_t) {
  g_options.clear();
  CBF_Options(kOptions);
  CBF_EndOfArgs();
  Calls().insert(Calls().end(), g_options.begin(), g_options.end());
  Calls().emplace_back("OPT");
  return 1;
}

int Word(std::uintptr_t) {
  CBF_WordArg(" <name>  ", 8, nullptr, nullptr);
  std::string word = CBF_KeywordBuffer();
  CBF_EndOfArgs();
  Calls().push_back("WORD " + word);
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

}  // namespace

CommandEntry kSysTable[] = {
    kOk,
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &Record, "emu:sys.state"},
    {kCmdSubCommand, "UP", nullptr, "   Up    ", 1, &Record, "emu:sys.up"},
    {kCmdSubCommand, "DOWN", nullptr, "  Down   ", 2, &Record, "emu:sys.down"},
    kEnd,
};

CommandEntry kDataTable[] = {
    {kCmdSubCommand, "DUMP", nullptr, "  DUMP   ", 0, &Dump, "emu:d.dump"},
    {kCmdSubCommand, "SET", nullptr, "   Set   ", 6, &Record, "emu:d.set"},
    kEnd,
};

CommandEntry kOptions[] = {
    {kCmdOption, "FAST", nullptr, "  FAST   ", 1, &Option, nullptr},
    {kCmdOption, "SLOW", nullptr, "  SLOW   ", 2, &Option, nullptr},
    kEnd,
};

CommandEntry kRoot[] = {
    {kCmdGroup, "SYS", "SYSTEM", " SYStem  ", CBF_TableValue(kSysTable), &CBF_SubCommand, "emu:sys"},
    {kCmdGroup, "D", "DATA", "  Data   ", CBF_TableValue(kDataTable), nullptr, "emu:d."},
    {kCmdCommand, "GO", nullptr, "   Go    ", 3, &Record, "emu:go"},
    {kCmdCommand | kCmdLocked, "FPU", nullptr, "   FPU   ", 4, &Record, "emu:fpu"},
    {kCmdCommand | kCmdDisabled, "GONE", nullptr, "  GONE   ", 5, &Record, nullptr},
    {kCmdCommand, "FAIL", nullptr, "  FAIL   ", 0, &Fail, nullptr},
    {kCmdCommand, "WARN", nullptr, "  WARN   ", 0, &Warn, nullptr},
    {kCmdCommand, "BRK", nullptr, "   BRK   ", 0, &Break, nullptr},
    {kCmdCommand, "NEST", nullptr, "  NEST   ", 0, &Nest, nullptr},
    {kCmdCommand, "TOGGLE", nullptr, " TOGGLE  ", 0, &Toggle, nullptr},
    {kCmdCommand, "LAST", nullptr, "  LAST   ", 0, &Last, nullptr},
    {kCmdCommand, "OPT", nullptr, "   OPT   ", 0, &Opt, nullptr},
    {kCmdCommand, "WORD", nullptr, "  WORD   ", 0, &Word, nullptr},
    kEnd,
};

}  // namespace cbftest

namespace {

// Every row of the test tables, for restoring flags a test changed.
std::vector<CommandEntry*> AllRows() {
  std::vector<CommandEntry*> rows;
  for (CommandEntry* t : {cbftest::kRoot, cbftest::kSysTable, cbftest::kDataTable, cbftest::kOptions}) {
    for (; t->flags; ++t) rows.push_back(t);
  }
  return rows;
}

}  // namespace

void CbfTest::SetUp() {
  CoreTest::SetUp();
  for (CommandEntry* row : AllRows()) savedFlags_.push_back(row->flags);
  cbftest::Calls().clear();
  cbftest::g_toggle = 0;
  cbftest::g_last = 0;
  cbftest::g_breakOnPass = 0;
  DEV_Debugger()->rootTable = cbftest::kRoot;
  DEV_InitAll();  // the command line starts with "B::"
}

void CbfTest::TearDown() {
  std::size_t i = 0;
  for (CommandEntry* row : AllRows()) row->flags = savedFlags_[i++];
  CoreTest::TearDown();
}

int CbfTest::Preview(const std::string& typed, int cursor) {
  CBF_SetTypedText(typed, cursor < 0 ? -1 : CBF_PromptLength() + cursor);
  return CBF_PreviewTypedLine();
}

int CbfTest::Type(const std::string& typed) {
  CBF_SetTypedText(typed, -1);
  return CBF_RunTypedLine();
}
