// Timing programs of the probe and integrator modules: the first byte picks
// the integrator (bit 0) or the probe, the Classic radix (bit 1), a
// re-program (bit 2), the probe's fast sampling (bit 3) and the editor's
// check of the text as it is typed instead of a compile (bit 4); the rest is
// the program text.  The module tables know a few names and keep nothing; a
// program that compiles stays within the limits of names, levels, counters
// and multiplexers, and every image has its size; the words the editor's
// check posts lie within the text.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/trigger/zhta.h"

namespace {

// Compiles or checks one trigger program per input against made-up probe and integrator modules.
// The entry point sets the radix and the sampling flag, resets the chosen module with its function
// table, and then runs either the editor's check or the compiler. The compiler reaches the module
// through the table's callbacks, which accept what they get and leave behind just the length of a
// download. The limits are checked afterwards on the compiler's own results.
bool g_fast = false;
// Holds the length of the latest download, whichever callback slot it came through; the integrator
// uses the same function for two of them.
std::size_t g_ram = 0;

// Reads a prefix and a number up to last, and moves the cursor only on success. With prefix "L"
// and last 63, "L12," returns 12 and leaves the cursor on the comma, while "L64" returns -1 and
// leaves it on the "L".
int Line(const char** cursor, const char* prefix, int base, int last) {
  const std::size_t n = std::strlen(prefix);
  if (std::strncmp(*cursor, prefix, n) != 0) return -1;
  char* end = nullptr;
  const long v = std::strtol(*cursor + n, &end, base);
  // An end equal to the start means there were no digits. A number too large for strtol comes back
  // as the largest long and is refused by the upper bound.
  if (end == *cursor + n || v < 0 || v > last) return -1;
  *cursor = end;
  return static_cast<int>(v);
}

// Each line or channel list closes with -1, so kNoLines, which has nothing else, is an empty list.
const std::int32_t kWord[] = {0, 1, 2, 3, 9, -1};
const std::int32_t kChannels[] = {0x10000, 0x10001, 0x10031, -1};
const std::int32_t kNoLines[] = {-1};
const std::int32_t kModes[] = {0};
std::uint8_t g_soc[256];
const std::uint32_t kClass[] = {5, 0};
CommandEntry g_none[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};

// Matches the two letters alone, so in "WDx" the cursor stops at the "x"; without a match it stays
// put and the result is null.
const std::int32_t* Word(const char** cursor, const std::int32_t* lines) {
  if (std::strncmp(*cursor, "WD", 2) != 0) return nullptr;
  *cursor += 2;
  return lines;
}

int Download(const std::uint8_t*, std::size_t length) {
  g_ram = length;
  return 1;
}
int Counters(int, int, int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
             std::uint32_t, int, int, int, int) {
  return 1;
}

ZhExternalFunctionTable Probe() {
  ZhExternalFunctionTable t{};
  t.switchOff = t.takeOver = t.isArmed = t.prepareSelectorLookup = t.prepareConditionLookup = [] { return 0; };
  t.arm = [](int) { return 0; };
  t.readSettings = [](int* a, int* b, int* c, int* d) {
    *a = 1;
    *b = g_fast ? 1 : 0;
    *c = 0;
    *d = 1;
  };
  for (int line = 0; line < 64; ++line) g_soc[4 * line + 2] = line >= 32 && line < 48 ? static_cast<std::uint8_t>(line) : 0xFF;
  t.socTable = g_soc;
  t.parseExternalLine = [](const char** p, int) { return Line(p, "L", 10, 63); };
  t.parseSocLine = [](const char** p, int) { return Line(p, "S", 10, 63); };
  // Adding 1 turns the -1 of a failed match into 0, so groups G0 to G3 come back as 1 to 4.
  t.parseGroup = [](const char** p, int) { return Line(p, "G", 10, 3) + 1; };
  t.parseWord = [](const char** p, int) { return Word(p, kWord); };
  for (const CommandEntry*& l : t.softkeyLists) l = g_none;
  t.downloadRam = &Download;
  t.programCounters = &Counters;
  t.writeProgramData = [](const std::uint8_t*, std::size_t length) {
    // The length is checked inside the callback because it is not kept for later.
    if (length != zhta::kProbeDataBytes) __builtin_trap();
    return 1;
  };
  return t;
}

HvExternalFunctionTable Integrator() {
  HvExternalFunctionTable t{};
  t.switchOff = t.takeOver = t.isArmed = t.prepareMuxLookup = t.prepareNameLookup = t.commitComparators = [] {
    return 0;
  };
  t.arm = [](int) { return 0; };
  t.readSettings = [](int* a, int* b, int* c, int* d, int* e) { *a = *b = *c = *d = *e = 0; };
  // Channel numbers are hexadecimal here, so "CH10031" gives 0x10031, one of the channels in
  // kChannels.
  t.parseChannel = [](const char** p, int) { return Line(p, "CH", 16, 0x1010D); };
  t.parseGroup = [](const char** p, int) { return Line(p, "G", 10, 3) + 1; };
  t.parseWord = [](const char** p, int) { return Word(p, kChannels); };
  for (const CommandEntry*& l : t.softkeyLists) l = g_none;
  t.downloadRam = &Download;
  t.programCounters = &Counters;
  t.writeDselBank = [](const std::uint8_t*, int) { return 1; };
  t.classifyTransient = [](int) { return 1; };
  t.simpleLines = kNoLines;
  t.simpleModes = kModes;
  t.downloadBmux = &Download;
  // Type 32 alone has a line; other types get -1, yet the call still reports success.
  t.sourceLine = [](int type, int* line) {
    *line = type == 32 ? 525 : -1;
    return 1;
  };
  t.setComparator = [](const ZhtaComparator&) { return 1; };
  t.deleteComparators = [](std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t, int) { return 1; };
  t.comparatorContext = kClass;
  t.addressClass = kClass;
  t.programSelectorRanges = [](const ZhtaSelectorRange* const*, int, int) { return 1; };
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::uint8_t control = data[0];
  // The radix is set for every input, since it would otherwise carry over from the one before.
  CBF_SetRadixMode((control & 2) ? 0 : 16);
  g_fast = (control & 8) != 0;
  const bool integrator = (control & 1) != 0;
  const std::string text(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([&] {
    // The tables are built once and reused. The fast sampling bit still follows each input because
    // readSettings looks at g_fast when it is called.
    static ZhExternalFunctionTable probe = Probe();
    static HvExternalFunctionTable hv = Integrator();
    if (integrator)
      ZHTA_HV_Reset(&hv);
    else
      ZHTA_ZH_Reset(&probe);
    g_ram = 0;
    if (control & 16) {
      // The length is taken up to the first zero byte, as the check receives a C string and sees
      // no further.
      const std::size_t length = std::strlen(text.c_str());
      if (integrator)
        ZHTA_HV_EditorCheck(text.c_str());
      else
        ZHTA_ZH_EditorCheck(text.c_str());
      // Levels count from 1. Every level must start within the text, but the end is checked only
      // for accepted ones.
      for (int i = 1; i <= CBF_ParseDepth(); ++i) {
        const ParseLevel& level = CBF_ParseLevelAt(i);
        if (level.start > length) __builtin_trap();
        if (level.accepted && (level.end < level.start || static_cast<std::size_t>(level.end) > length))
          __builtin_trap();
      }
      return;
    }
    if (!ZHTA_CompileText(integrator, text, "f.tap", (control & 4) != 0)) return;
    const TriggerCompiler& c = ZHTA_Compiler();
    if (TRIG_NameCount(c) > 127) __builtin_trap();
    const ZhtaPass1& p1 = ZHTA_Pass1();
    if (p1.levelCount > zhta::kMaxLevels || p1.selectorCount > zhta::kSelectors) __builtin_trap();
    const ZhtaPass2& p2 = ZHTA_Pass2();
    for (const ZhtaLevelMux& m : p2.mux)
      if (m.count > zhta::kMuxes) __builtin_trap();
    // The length was cleared before the compile, so a program that compiles without downloading
    // anything fails here too.
    if (g_ram != zhta::kRamBytes) __builtin_trap();
  });
  return 0;
}
