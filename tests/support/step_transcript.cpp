/*
 * Replays recorded gdb walks on the emulator core and reports where the stops first differ.
 * ReadWalks turns a "|"-separated transcript into walks of stops. CompareWalk runs to the
 * breakpoint, then issues one step command per further recorded stop and compares each with a
 * fresh CurrentStop. Both sides go through Describe, so names are first cut to gdb's form and
 * paths to their last part. CurrentStop reads the PC from the register context, so the target has
 * to be stopped before it is called.
 */
#include "tests/support/step_transcript.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/inlscope.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/symstop.h"

namespace steptx {

namespace {

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(v));
  return b;
}

// A name as gdb's frame line shows it: without the parameter list.
std::string FrameName(std::string_view raw) {
  // Parentheses inside template arguments do not end the name: "Foo<int (*)()>::bar(int)" gives
  // "Foo<int (*)()>::bar". Index 0 is skipped so that "(anonymous namespace)::f(int)" is not cut
  // to an empty name.
  std::string name = SYM_DisplayName(raw);
  int depth = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (name[i] == '(' && depth == 0 && i > 0) return name.substr(0, i);
  }
  return name;
}

// Empty fields in the middle are kept, an empty last one is dropped: "a||b|" gives three fields.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) out.push_back(field);
  return out;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

AddressValue Code(std::uint32_t pc) { return AddressValue{pc, EMU_CoreState().programAccessDefault}; }

}  // namespace

// The stop number is left out, so two stops compare by PC, function and place alone, as in
// "00000174 main loop.c:12".
std::string Describe(const Stop& s) { return Hex(s.pc) + " " + s.function + " " + s.where; }

std::string FixturePath(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/optstep/" + name;
}

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::uint32_t ElfEntry(const std::string& elf) {
  std::uint32_t e = 0;
  // The entry field lies at offset 24, low byte first, so the loop goes from its last byte down:
  // 74 01 00 00 gives 0x174. Fewer than 28 bytes make at() throw.
  for (int i = 3; i >= 0; --i) e = e << 8 | static_cast<unsigned char>(elf.at(24 + static_cast<std::size_t>(i)));
  return e;
}

std::vector<Walk> ReadWalks(const std::string& program) {
  std::ifstream in(FixturePath(program + ".steps"));
  std::vector<Walk> walks;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Split(line, '|');
    if (f.size() != 6) continue;
    Stop s;
    s.n = std::stoi(f[2]);
    s.pc = static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 16));
    s.function = f[4];
    s.where = f[5] == "-" ? "-" : BaseName(f[5]);
    // Stop number 0 opens a new walk. The empty() test keeps back() valid when the first line has
    // another number.
    if (s.n == 0 || walks.empty()) walks.push_back(Walk{f[0], f[1], {}});
    walks.back().stops.push_back(s);
  }
  return walks;
}

Stop CurrentStop(int n) {
  Stop s;
  s.n = n;
  s.pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  const AddressValue a = Code(s.pc);
  const std::vector<InlinedFrame> frames = SYM_InlinedFramesAtStop(a);
  if (!frames.empty()) {
    s.function = FrameName(std::string_view(frames.front().name, frames.front().nameLength));
  } else if (const SymbolRecord* f = SYM_FindSymbolAtAddress(a)) {
    s.function = FrameName(std::string_view(f->name, f->nameLength));
  } else if (const SymbolRecord* label = SYM_FindNearestCodeSymbol(a)) {
    // Code without debugging information: gdb names the label before it.
    s.function = FrameName(std::string_view(label->name, label->nameLength));
  } else {
    s.function = "??";
  }
  std::uint32_t line = 0;
  const SourceFileRecord* source = nullptr;
  if (SYM_StopSourceLine(a, &line, &source) && source)
    s.where = BaseName(std::string(source->name, source->nameLength)) + ":" + std::to_string(line);
  else
    s.where = "-";
  return s;
}

std::string GoCommand(const Walk& walk) {
  // A function by its name, as gdb's "break" has it; a line by the address
  // of gdb's first stop there.
  if (walk.breakpoint.find(':') == std::string::npos) return "Go " + walk.breakpoint;
  // front() needs a stop in the walk; ReadWalks adds one to each walk it opens. A first stop at
  // 0x1f4 gives "Go P:0x000001f4".
  return "Go P:0x" + Hex(walk.stops.front().pc);
}

std::string CompareWalk(const Walk& walk, std::string (*run)(const std::string& line), bool (*waitStopped)()) {
  const std::string title = walk.command + " from " + walk.breakpoint + ": ";
  const std::string go = GoCommand(walk);
  if (const std::string e = run(go); !e.empty()) return title + go + ": " + e;
  if (!waitStopped()) return title + "the breakpoint was not reached";
  const char* command = walk.command == "step" ? "Step.Hll" : "Step.Over";
  for (const Stop& gdb : walk.stops) {
    // Stop 0 is the breakpoint's own and is compared without stepping first.
    if (gdb.n > 0) {
      if (const std::string e = run(command); !e.empty()) return title + "stop " + std::to_string(gdb.n) + ": " + e;
      if (EMU_RunState() != 0) {
        // Gives the target a chance to stop before the caller goes on; the result does not change
        // the report.
        waitStopped();
        return title + "stop " + std::to_string(gdb.n) + ": the step left the target running";
      }
    }
    const Stop here = CurrentStop(gdb.n);
    if (Describe(here) != Describe(gdb))
      return title + "stop " + std::to_string(gdb.n) + ": gdb " + Describe(gdb) + ", here " + Describe(here);
  }
  return "";
}

}  // namespace steptx
