// Test module tables of the timing-analyser compiler (see zhta_module.h).
#include "tests/trace_trigger/zhta_module.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Stands in for the probe and integrator hardware behind the compiler's two function tables. The
// callbacks are captureless, so they share their state through this one record: a test resets it,
// builds a table, lets the compiler call through it and then reads back what was stored. Name
// callbacks parse at the caller's cursor and record the lookup mode. Download callbacks copy the
// image they are given and report success with 1.
ZhtaModuleRecord g_module;

// Reads ahead without moving the caller's cursor, so a failed lookup leaves the text in place for
// the next parser. The result is upper case, which makes the names case-insensitive. The casts
// matter because the character functions are undefined for negative char values.
std::string Word(const char** cursor) {
  std::string w;
  const char* p = *cursor;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
    w += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
  return w;
}

// A name "<prefix><number>" in the range; the cursor moves behind it when known.
int Numbered(const char** cursor, const char* prefix, int base, int first, int last, int mode) {
  // Recorded before the match is tried, so lookups that fail are listed too.
  g_module.lookupModes.push_back(mode);
  const std::string w = Word(cursor);
  const std::size_t n = std::strlen(prefix);
  if (w.size() <= n || w.compare(0, n, prefix) != 0) return -1;
  char* end = nullptr;
  const long v = std::strtol(w.c_str() + n, &end, base);
  // The number must use up the whole word: with prefix "L" and range 0 to 63, "L63" gives 63,
  // while "L64" and "L6X" give -1 and leave the cursor alone.
  if (*end || v < first || v > last) return -1;
  *cursor += w.size();
  return static_cast<int>(v);
}

struct NamedWord {
  const char* name;
  std::vector<std::int32_t> lines;
};

// Matches the whole word only, so "NIBX" does not find "NIB". The result is a list ended by -1, or
// null for an unknown name.
const std::int32_t* Lookup(const char** cursor, const std::vector<NamedWord>& words, int mode) {
  g_module.lookupModes.push_back(mode);
  const std::string w = Word(cursor);
  for (const NamedWord& n : words) {
    if (w == n.name) {
      *cursor += w.size();
      // Points into the caller's table, which therefore has to outlive the compiler's use of it;
      // both word tables are function-local statics for that reason.
      return n.lines.data();
    }
  }
  return nullptr;
}

const std::vector<NamedWord>& ProbeWords() {
  static const std::vector<NamedWord> words = {
      {"NIB", {0, 1, 2, 3, -1}}, {"WIDE", {4, 5, 6, 7, 8, 9, 10, 11, -1}}, {"HIGHW", {40, 41, 42, 43, -1}}};
  return words;
}

const std::vector<NamedWord>& IntegratorWords() {
  static const std::vector<NamedWord> words = {{"BUS", {0x10000, 0x10001, 0x10002, 0x10003, -1}},
                                                {"SPAN", {0x10002, 0x10003, 0x10004, 0x10005, -1}}};
  return words;
}

const std::uint8_t* SocTable() {
  static std::uint8_t table[64 * 4];
  for (int line = 0; line < 64; ++line) table[4 * line + 2] = line >= 32 && line < 48 ? static_cast<std::uint8_t>(line - 24) : 0xFF;
  return table;
}

// The softkey lists of the names: a line of each target.
CommandEntry g_names[] = {{kCmdKeyword, "L1", "L1", "   L1    ", 0, nullptr, nullptr},
                          {kCmdKeyword, "CH10001", "CH10001", " CH10001 ", 0, nullptr, nullptr},
                          {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
const std::uint32_t g_context[] = {0x5, 0};
const std::uint32_t g_addressClass = 0x5;

int Download(std::vector<std::uint8_t>& into, const std::uint8_t* image, std::size_t length) {
  into.assign(image, image + length);
  return 1;
}

// Keeps the 13 arguments in call order, so usage is at index 9 and the last three follow it.
// Negative values are stored as their unsigned wrap, -1 as 0xFFFFFFFF.
int Counters(int k0, int k1, int k2, std::uint32_t l0, std::uint32_t h0, std::uint32_t l1, std::uint32_t h1,
             std::uint32_t l2, std::uint32_t h2, int usage, int a, int b, int c) {
  g_module.counters = {static_cast<std::uint32_t>(k0), static_cast<std::uint32_t>(k1), static_cast<std::uint32_t>(k2),
                       l0, h0, l1, h1, l2, h2, static_cast<std::uint32_t>(usage), static_cast<std::uint32_t>(a),
                       static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(c)};
  return 1;
}

}  // namespace

ZhtaModuleRecord& ZhtaModule() { return g_module; }
// Assigning a fresh record also replaces its vectors, so an integrator table built earlier must be
// built again: it holds raw pointers into two of them.
void ZhtaModuleReset() { g_module = ZhtaModuleRecord{}; }

ZhExternalFunctionTable ZhtaProbeTable() {
  ZhExternalFunctionTable t{};
  t.switchOff = [] { return ++g_module.switchedOff; };
  t.takeOver = [] { return ++g_module.takenOver; };
  t.arm = [](int) { return ++g_module.armed; };
  // Independent of the arm callback, which only counts; a test sets this answer itself.
  t.isArmed = [] { return g_module.isArmed ? 1 : 0; };
  t.readSettings = [](int* a, int* b, int* c, int* d) {
    *a = g_module.settings[0];
    *b = g_module.settings[1];
    *c = g_module.settings[2];
    *d = g_module.settings[3];
  };
  t.socTable = SocTable();
  t.prepareSelectorLookup = [] { return 0; };
  t.prepareConditionLookup = [] { return 0; };
  t.parseExternalLine = [](const char** p, int mode) { return Numbered(p, "L", 10, 0, 63, mode); };
  t.parseSocLine = [](const char** p, int mode) { return Numbered(p, "S", 10, 32, 63, mode); };
  // The added 1 turns the lookup result into a count-like answer: "G0" gives 1 and a failed match
  // gives 0.
  t.parseGroup = [](const char** p, int mode) { return Numbered(p, "G", 10, 0, 0, mode) + 1; };
  t.parseWord = [](const char** p, int mode) { return Lookup(p, ProbeWords(), mode); };
  for (const CommandEntry*& l : t.softkeyLists) l = g_names;
  t.downloadRam = [](const std::uint8_t* image, std::size_t length) {
    ++g_module.ramDownloads;
    return Download(g_module.ram, image, length);
  };
  t.programCounters = &Counters;
  t.writeProgramData = [](const std::uint8_t* image, std::size_t length) {
    return Download(g_module.probeData, image, length);
  };
  return t;
}

HvExternalFunctionTable ZhtaIntegratorTable() {
  HvExternalFunctionTable t{};
  t.switchOff = [] { return ++g_module.switchedOff; };
  t.takeOver = [] { return ++g_module.takenOver; };
  t.arm = [](int) { return ++g_module.armed; };
  t.isArmed = [] { return g_module.isArmed ? 1 : 0; };
  t.readSettings = [](int* a, int* b, int* c, int* d, int* e) {
    *a = g_module.settings[0];
    *b = g_module.settings[1];
    *c = g_module.settings[2];
    *d = g_module.settings[3];
    *e = g_module.settings[4];
  };
  t.prepareMuxLookup = [] { return 0; };
  t.prepareNameLookup = [] { return 0; };
  t.parseChannel = [](const char** p, int mode) { return Numbered(p, "CH", 16, 0x10000, 0x1010D, mode); };
  t.parseGroup = [](const char** p, int mode) { return Numbered(p, "G", 10, 0, 0, mode) + 1; };
  t.parseWord = [](const char** p, int mode) { return Lookup(p, IntegratorWords(), mode); };
  for (const CommandEntry*& l : t.softkeyLists) l = g_names;
  t.downloadRam = [](const std::uint8_t* image, std::size_t length) {
    ++g_module.ramDownloads;
    return Download(g_module.ram, image, length);
  };
  t.programCounters = &Counters;
  t.writeDselBank = [](const std::uint8_t* bank, int number) {
    ++g_module.dselWrites;
    // Bank 4 has its own length of 384 bytes. The number indexes the record's five banks directly,
    // so it must be 0 to 4.
    const std::size_t length = number == 4 ? 384 : zhta::kDselBankBytes;
    g_module.dselBanks[static_cast<std::size_t>(number)].assign(bank, bank + length);
    return 1;
  };
  t.classifyTransient = [](int channel) {
    const int i = channel - 0x10000;
    // Channels 0x10100 to 0x1010D are accepted by the channel parser but lie beyond the 256
    // entries, so they read as 0.
    return i >= 0 && i < 256 ? g_module.transient[i] : 0;
  };
  // Taken when the table is built: later changes to element values are seen, but a change that
  // reallocates the vector leaves this pointer stale.
  t.simpleLines = g_module.simpleLines.data();
  t.simpleModes = g_module.simpleModes.data();
  t.downloadBmux = [](const std::uint8_t* image, std::size_t length) {
    ++g_module.bmuxDownloads;
    return Download(g_module.bmux, image, length);
  };
  t.sourceLine = [](int type, int* line) {
    // Finds the slot whose single bit equals the type: 32 gives slot 0, 128 gives slot 2. Any
    // other value runs to 13 and yields line -1, still with return value 1.
    int slot = 0;
    while (slot < 13 && (32 << slot) != type) ++slot;
    *line = slot < 13 ? g_module.sourceLines[slot] : -1;
    return 1;
  };
  t.commitComparators = [] { return ++g_module.commits; };
  t.setComparator = [](const ZhtaComparator& c) {
    g_module.comparators.push_back(c);
    return 1;
  };
  t.deleteComparators = [](std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t type, int) {
    g_module.deleted.push_back(type);
    return 1;
  };
  t.comparatorContext = g_context;
  t.addressClass = &g_addressClass;
  t.programSelectorRanges = [](const ZhtaSelectorRange* const* list, int, int) {
    // Only the latest call's ranges are kept, whereas comparators and deletions accumulate until
    // the reset.
    g_module.ranges.clear();
    // The list ends at its first null entry or at the maximum, so a full list needs no terminator.
    for (int i = 0; i < zhta::kMaxSelectorRanges && list[i]; ++i) g_module.ranges.push_back(*list[i]);
    return 1;
  };
  return t;
}
