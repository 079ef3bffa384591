// The Break command group.  Minimal for now: Break.Set with the type,
// implementation, DISable, TEMPorary and CMD options, and Break.Delete;
// the option parser of the full group (conditions, counters, actions, the
// list window and the dialog) completes it.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/state.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emuflag.h"

namespace {

struct BreakCmdState {
  std::uint32_t types = 0;
  std::uint32_t options = 0;
  std::string commands;
};
BreakCmdState g_cmd;
void BreakCmdReset() { g_cmd = BreakCmdState{}; }
KvnResetRegistration g_cmdReset(BreakCmdReset);

int SetType(std::uintptr_t value) {
  g_cmd.types |= static_cast<std::uint32_t>(value);
  return 1;
}
int SetOption(std::uintptr_t value) {
  g_cmd.options |= static_cast<std::uint32_t>(value);
  return 1;
}
// CMD "line": lines longer than the command block's line buffer are refused.
int SetCommand(std::uintptr_t) {
  CBF_TypedArg(kParString, " <command> ");
  const std::string line = PAR_Result().S();
  if (line.size() > kBpCommandLineMax) CBF_Error("##cbf_valtoolarge");
  if (g_cmd.commands.size() + line.size() + 1 > kBpCommandBlockMax) CBF_Error("##cbf_valtoolarge");
  if (!g_cmd.commands.empty()) g_cmd.commands += '\n';
  g_cmd.commands += line;
  g_cmd.options |= kBpOptCommand;
  return 1;
}

#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}

CommandEntry g_setOptions[] = {
    OPT("P", "PROGRAM", " Program ", kBpProgram, &SetType),
    OPT("R", "READ", "  Read   ", kBpRead, &SetType),
    OPT("W", "WRITE", "  Write  ", kBpWrite, &SetType),
    OPT("RW", "READWRITE", "ReadWrite", kBpRead | kBpWrite, &SetType),
    OPT("A", "ALPHA", "  Alpha  ", kBpAlpha, &SetType),
    OPT("B", "BETA", "  Beta   ", kBpBeta, &SetType),
    OPT("C", "CHARLY", " Charly  ", kBpCharly, &SetType),
    OPT("D", "DELTA", "  Delta  ", kBpDelta, &SetType),
    OPT("E", "ECHO", "  Echo   ", kBpEcho, &SetType),
    OPT("O", "ONCHIP", " Onchip  ", kBpOptOnchip, &SetOption),
    OPT("SOFT", nullptr, "  SOFT   ", kBpOptSoft, &SetOption),
    OPT("HARD", nullptr, "  HARD   ", kBpOptHard, &SetOption),
    OPT("DIS", "DISABLE", " DISable ", kBpOptDisable, &SetOption),
    OPT("DISHIT", "DISABLEHIT", "DISableHIT", kBpOptDisableHit, &SetOption),
    OPT("TEMP", "TEMPORARY", "TEMPorary", kBpOptTemporary, &SetOption),
    OPT("EX", "EXCLUDE", " EXclude ", kBpOptExclude, &SetOption),
    OPT("CMD", nullptr, "   CMD   ", 0, &SetCommand),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_deleteOptions[] = {
    OPT("P", "PROGRAM", " Program ", kBpProgram, &SetType),
    OPT("R", "READ", "  Read   ", kBpRead, &SetType),
    OPT("W", "WRITE", "  Write  ", kBpWrite, &SetType),
    OPT("RW", "READWRITE", "ReadWrite", kBpRead | kBpWrite, &SetType),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

struct Range {
  AddressValue start;
  AddressValue end;
  bool range;
};

std::vector<Range> Ranges() {
  std::vector<Range> out;
  const ParserResult& r = PAR_Result();
  if (r.type == kParAddressRange) {
    for (int k = 0; k + 1 < r.Count(); k += 2) out.push_back({EMU_ResultAddress(k), EMU_ResultAddress(k + 1), true});
  } else if (r.type == kParAddress) {
    const AddressValue a = EMU_ResultAddress();
    out.push_back({a, a, false});
  }
  return out;
}

int CmdSet(std::uintptr_t) {
  g_cmd = BreakCmdState{};
  CBF_GetAddressArgument(0x10B300);
  const std::vector<Range> ranges = Ranges();
  CBF_Options(g_setOptions);
  CBF_EndOfArgs();
  const std::uint32_t types = g_cmd.types ? g_cmd.types : kBpProgram;
  for (const Range& r : ranges) {
    BreakpointSetArgs a;
    a.start = r.start;
    a.end = r.end;
    a.hasEnd = r.range;
    a.types = types;
    a.options = g_cmd.options;
    a.commands = g_cmd.commands.c_str();
    EMU_SetBreakpoint(a);
  }
  return 1;
}

int CmdDelete(std::uintptr_t) {
  g_cmd = BreakCmdState{};
  const int kind = CBF_GetAddressArgument(0x10B300);
  const std::vector<Range> ranges = kind == static_cast<int>(kAdrEmpty) ? std::vector<Range>{} : Ranges();
  CBF_Options(g_deleteOptions);
  CBF_EndOfArgs();
  const std::uint32_t types = g_cmd.types ? g_cmd.types : 0xFFFFFFFFu;
  if (ranges.empty()) {
    const AddressValue all{0, 0};
    const AddressValue top{0xFFFFFFFFu, 0};
    EMU_DeleteBreakpoint(all, &top, types, 0);
    return 1;
  }
  for (const Range& r : ranges) EMU_DeleteBreakpoint(r.start, &r.end, types, 0);
  return 1;
}

CommandEntry g_breakTable[] = {
    {kCmdCommand, "S", "SET", "   Set   ", 0, &CmdSet, "emu:b.s"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, "emu:b.d"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry EMU_BreakpointRootRows[] = {
    {kCmdGroup, "B", "BREAK", "  Break  ", CBF_TableValue(g_breakTable), &CBF_SubCommand, "emu:b."},
    {kCmdGroup, "F", "FLAG", "  Flag   ", CBF_TableValue(FLAG_CommandTable), &FLAG_Group, "emu:f."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
