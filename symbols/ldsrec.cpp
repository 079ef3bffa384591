// The debugger's S-record formats (S1Record, S2Record, S3Record: load and
// save) and TekHex (load), with the symbol information that tools put into
// such files: "$$" module lines, symbol lines, ">G" and ">L" sections, S6
// records and TekHex symbol records.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/emusym.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/srec.h"

namespace {

// Connects the readers and writers of S-records and TekHex to the loader through the hook tables
// at the end. A load runs as Reset, ParseLoad and then repeated steps, in which SREC_LoadStep or
// TEKHEX_LoadStep calls a DataSink for data, entry points and symbol lines. A save repeats
// SaveStep, range by range, until it returns 0. The sink and the text reader are built anew in
// each load step, so whatever must last between steps, such as the current module or an open
// symbol section, is kept in g_srec.
constexpr std::size_t kNameMax = 4095;
constexpr int kSaveSpace = 7;
struct Range {
  AddressValue start;
  AddressValue end;
};

struct SrecState {
  SrecOptions options;
  int saveState = 0;
  bool firstModuleLine = true;  // the first "$$" line of a file is skipped
  bool started = false;
  // Set by a ">G" or ">L" line; while it is set, SectionLine takes lines as a name and a value. A
  // data record or another symbol line clears it.
  bool inSection = false;
  ModuleRecord* module = nullptr;  // the current module
  ModuleRecord* global = nullptr;
  std::vector<Range> ranges;
  std::size_t rangeIndex = 0;
  std::vector<std::uint8_t> block;
};
SrecState g_srec;
void SrecReset() { g_srec = SrecState{}; }
KvnResetRegistration g_srecReset(SrecReset);

LoadJob& Job() { return LOAD_CurrentJob(); }
LoadSettings& S() { return LOAD_Settings(); }

void Reset() {
  g_srec = SrecState{};
  LOAD_State().textFile = true;
  LOAD_WriteState().asyncWrites = false;
}

void ParseLoad() {
  LOAD_ParseAddressArgs(7);
  SREC_ParseOptions(g_srec.options, Job().loadOptions);
}

// Address results come in pairs of start and end. Without a range argument the list stays empty
// and SaveStep writes just the end record. The first range goes into the settings here; SaveStep
// moves on to the others.
void ParseSave() {
  const int kind = CBF_GetAddressArgument(0x100200u | kAdrEmpty);
  g_srec.ranges.clear();
  if (kind == static_cast<int>(kParAddressRange)) {
    const int n = PAR_Result().Count();
    for (int k = 0; k + 1 < n; k += 2) {
      Range r{EMU_ResultAddress(k), EMU_ResultAddress(k + 1)};
      EMU_ResolveProgramAccess(&r.start);
      EMU_ResolveProgramAccess(&r.end);
      if (r.end.offset < r.start.offset) CBF_ErrValueTooSmall();
      g_srec.ranges.push_back(r);
    }
  }
  g_srec.rangeIndex = 0;
  if (!g_srec.ranges.empty()) {
    S().rangeStart = g_srec.ranges[0].start;
    S().rangeEnd = g_srec.ranges[0].end;
    Job().cursor = S().rangeStart.offset;
  }
  SREC_ParseOptions(g_srec.options, Job().saveOptions);
}

// ---- Symbols -------------------------------------------------------------------------------------

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool LineEnd(int c) { return c < 0 || c == '\r' || c == '\n' || c == 0x1A; }

// Merges the current module's range into the program's.
void WidenProgramRange(std::uint32_t start, std::uint32_t end) {
  ProgramRecord* p = SYM_CurrentProgram();
  // A module that got no address still has start 0xFFFFFFFF and end 0 and must not touch the
  // program's range.
  if (!p || start > end) return;
  p->start = std::min(p->start, start);
  p->end = std::max(p->end, end);
}

// Called before the current module is replaced and at the end of the file, since a module's range
// is not final until its last label.
void MergeModule() {
  if (g_srec.module) WidenProgramRange(g_srec.module->start, g_srec.module->end);
}

void StartModule(const std::string& name) {
  MergeModule();
  ModuleRecord m;
  m.start = 0xFFFFFFFFu;  // start -1, end 0: no range yet
  m.end = 0;
  m.access = S().codeAccess;
  m.kind = kSymKindModule;
  m.flags = kSymFlagsDefault;
  m.parent = SYM_CurrentProgram();
  g_srec.module = SYMLOAD_AddModule(m, name.data(), static_cast<std::uint32_t>(name.size()));
}

// An end of value - 1 marks a label without a size. Outside a module the label belongs to the
// global module that FirstCall made.
void AddLabel(const std::string& name, std::uint32_t value) {
  SymbolRecord head;
  head.start = value;
  head.end = value - 1;
  head.access = S().codeAccess;
  head.kind = kSymKindLabel;
  head.flags = kSymFlagsDefault;
  head.parent = g_srec.module ? g_srec.module : g_srec.global;
  SYMLOAD_AddGlobal(head, name.data(), static_cast<std::uint32_t>(name.size()));
}

void WidenModule(std::uint32_t value) {
  if (!g_srec.module) return;
  ModuleRecord& m = *g_srec.module;
  // With start at 0xFFFFFFFF and end at 0 the first value sets both: 0x400 and then 0x380 give
  // 0x380 to 0x400.
  if (value < m.start) {
    m.start = value;
    m.access = S().codeAccess;
  }
  m.end = std::max(m.end, value);
}

// A hexadecimal value (either case); the character that ended it.
int ReadValue(LoadTextReader& in, std::uint32_t* value, int* digits) {
  *value = 0;
  *digits = 0;
  for (;;) {
    const int c = in.Next();
    const int v = c < 0 ? -1 : HexValue(c);
    // The end of the file comes as a negative character and stops the loop too; the digit count
    // lets the caller tell a missing value from a 0.
    if (v < 0) return c;
    *value = *value << 4 | static_cast<std::uint32_t>(v);
    ++*digits;
  }
}

// last is the character already read. When it ended the line there is nothing left to skip, and a
// skip would run into the next line. The 0x1A is put back so that it is met again as the next
// character.
void RestOfLine(LoadTextReader& in, int last) {
  if (!LineEnd(last)) in.SkipLine();
  if (last == 0x1A) --in.file()->cursor;
}

class DataSink : public SrecSink {
 public:
  // The clip takes address, length and data by pointer, so the write uses what it leaves of the
  // block; when it returns false nothing is written. A negative write result breaks off the load.
  void Store(std::uint32_t address, const std::uint8_t* data, std::uint32_t length) override {
    std::uint32_t a = address + g_srec.options.offset;
    std::uint32_t n = length;
    const std::uint8_t* p = data;
    if (LOAD_ClipToRange(&a, &n, &p) && LOAD_WriteBlock(AddressValue{a, S().offset.access}, n, p) < 0) LOAD_Throw();
  }

  void Entry(std::uint32_t address) override {
    LOAD_AddEntryPoint(kLoadEntryPc, address + g_srec.options.offset + S().offset.offset);
  }

  void Records() override { g_srec.inSection = false; }

  // first is the character that opened the line and is already consumed. The line closes an open
  // section; a new one opens when SectionStart accepts it.
  void SymbolLine(int first, LoadTextReader& in) override {
    g_srec.inSection = false;
    if (first == '$') return ModuleLine(in);
    if (first == '>') return SectionStart(in);
    const int c = in.Next();
    if (c != ' ') return RestOfLine(in, c);
    PairLine(in);
  }

  bool SectionLine(int, LoadTextReader& in) override {
    if (!g_srec.inSection) return false;
    std::string name;
    const int end = in.Word(name, kNameMax);
    if (end != ' ') LOAD_ErrorWrongChar(end < 0 ? 0 : end);
    std::uint32_t value = 0;
    int digits = 0;
    const int last = ReadValue(in, &value, &digits);
    AddLabel(name, value);
    RestOfLine(in, last);
    return true;
  }

  bool SymbolRecord(LoadTextReader& in, int count) override {
    in.HexByte();  // a 16-bit field that is not used
    in.HexByte();
    // count covers the two bytes above, the entries and the checksum byte. An entry of 7 is 8 name
    // characters, in the room of 4 hexadecimal bytes, and 3 value bytes: a count of 17 leaves 14,
    // which is two entries.
    const int rest = count - 3;
    if (rest < 0 || (rest % 7 != 0 && rest % 11 != 0 && rest % 13 != 0)) LOAD_ErrorWrongChar('6');
    if (rest % 7 != 0) return false;  // entries of a form that this loader does not know
    for (int e = 0; e < rest / 7; ++e) {
      std::string name;
      for (int i = 0; i < 8; ++i) {
        const int c = in.Next();
        if (c < 0) LOAD_ErrEndOfFile();
        name.push_back(static_cast<char>(c));
      }
      // Short names are padded with blanks; without a blank find gives npos and the full 8
      // characters stay.
      name.resize(std::min(name.find(' '), name.size()));
      std::uint32_t value = 0;
      for (int i = 0; i < 3; ++i) value = value << 8 | in.HexByte();
      AddLabel(name, value);
    }
    in.Next();  // the checksum, not tested
    in.Next();
    in.SkipLine();
    return true;
  }

  // Symbol records carry no checksum; a field that does not parse (some
  // tools leave out the symbol type of data symbols) makes the rest of the
  // record a warning, and the load goes on.
  void TekHexSymbols(LoadTextReader& in, int& left) override {
    bool bad = false;
    const auto take = [&]() {
      // After the first failure nothing more is read, so left still counts the unread characters
      // that the loop at the end skips.
      if (bad || left <= 0) {
        bad = true;
        return 0;
      }
      --left;
      const int c = in.Next();
      if (c < 0) LOAD_ErrEndOfFile();
      return c;
    };
    const auto length = [&]() {
      const int v = HexValue(take());
      if (v < 0) bad = true;
      // A length digit of 0 stands for 16. 3ABC reads as the name ABC and 41000 as the value
      // 0x1000.
      return v <= 0 ? 16 : v;
    };
    const auto value = [&]() {
      const int n = length();
      std::uint32_t v = 0;
      for (int i = 0; i < n && !bad; ++i) {
        const int d = HexValue(take());
        if (d < 0) bad = true;
        v = v << 4 | static_cast<std::uint32_t>(d < 0 ? 0 : d);
      }
      return v;
    };
    const auto name = [&]() {
      const int n = length();
      std::string s;
      for (int i = 0; i < n && !bad; ++i) s.push_back(static_cast<char>(take()));
      return s;
    };
    const std::string section = name();
    while (left > 0 && !bad) {
      const int type = take();
      if (type == '0') {
        const std::uint32_t base = value();
        const std::uint32_t size = value();
        if (bad) break;
        RangeRecord r;
        r.start = base;
        r.end = base + size - 1;
        r.access = S().codeAccess;
        r.kind = kSymKindRange;
        r.flags = kSymFlagsDefault;
        r.parent = SYM_CurrentProgram();
        SYMLOAD_AddRangeRecord(r, section.data(), static_cast<std::uint32_t>(section.size()));
        // A size of 0 would make the end base - 1, so an empty section leaves the program's range
        // as it is.
        if (size) WidenProgramRange(base, base + size - 1);
      } else {
        const std::string label = name();
        const std::uint32_t v = value();
        if (!bad) AddLabel(label, v);
      }
    }
    if (!bad) return;
    LOAD_WarnWrongItem();
    // The position must end behind this record, or its remains would be read as the next one.
    for (; left > 0; --left)
      if (in.Next() < 0) LOAD_ErrEndOfFile();
  }

  void End() override { MergeModule(); }

 private:
  void ModuleLine(LoadTextReader& in) {
    const int c = in.Next();
    if (c != '$') return RestOfLine(in, c);
    if (g_srec.firstModuleLine) {
      g_srec.firstModuleLine = false;
      in.SkipLine();
      return;
    }
    const int next = in.Next();
    // A bare "$$" line changes nothing: the current module stays open.
    if (LineEnd(next)) return RestOfLine(in, next);
    if (next != ' ') LOAD_ErrorWrongChar(next);
    std::string name;
    const int end = in.Word(name, kNameMax);
    if (name.empty()) return RestOfLine(in, end);
    if (LineEnd(end)) {
      StartModule(name);
      return RestOfLine(in, end);
    }
    in.SkipLine();  // a name and more text: not a module line
  }

  void SectionStart(LoadTextReader& in) {
    const int c = in.Next();
    if (c == 'G') {
      MergeModule();
      g_srec.module = nullptr;
      g_srec.inSection = true;
      return RestOfLine(in, in.Next());
    }
    if (c == 'L' && in.Next() == ' ') {
      std::string name;
      const int end = in.Word(name, kNameMax);
      StartModule(name);
      g_srec.inSection = true;
      return RestOfLine(in, end);
    }
    RestOfLine(in, c);
  }

  // Pairs of a name, a blank, "$" and a value; the value ends at a blank or
  // at the line end.
  void PairLine(LoadTextReader& in) {
    for (;;) {
      std::string name;
      int c = in.Word(name, kNameMax);
      // A blank behind the last pair leads here with an empty name, which ends the line normally.
      if (name.empty() && LineEnd(c)) return RestOfLine(in, c);
      if (c != ' ') LOAD_ErrorWrongChar(c < 0 ? 0 : c);
      c = in.Next();
      if (c != '$') LOAD_ErrorWrongChar(c < 0 ? 0 : c);
      std::uint32_t value = 0;
      int digits = 0;
      c = ReadValue(in, &value, &digits);
      // A "$" without digits leaves the value at 0, so the digit count is needed to refuse it.
      if (digits == 0 || (c != ' ' && !LineEnd(c))) LOAD_ErrorWrongChar(c < 0 ? 0 : c);
      WidenModule(value);
      AddLabel(name, value);
      if (LineEnd(c)) return RestOfLine(in, c);
    }
  }
};

void FirstCall() {
  // The step is repeated for one file, but the global module must be made once and the total set
  // once.
  if (g_srec.started) return;
  g_srec.started = true;
  g_srec.global = SYMLOAD_AddGlobalModule();
  LOAD_SetSymbolTotal(FILE_GetLength64(Job().file));
}

int SrecLoad() {
  FirstCall();
  LoadTextReader in(Job().file);
  DataSink sink;
  const int r = SREC_LoadStep(in, sink, Job().blockSize, OS_GetTimeMs() + Job().progressInterval);
  LOAD_State().symbolDone = FILE_Tell(Job().file);
  return r;
}

int TekHexLoad() {
  FirstCall();
  LoadTextReader in(Job().file);
  DataSink sink;
  const int r = TEKHEX_LoadStep(in, sink, OS_GetTimeMs() + Job().progressInterval);
  LOAD_State().symbolDone = FILE_Tell(Job().file);
  return r;
}

// ---- Saving -------------------------------------------------------------------------------------------

// A range whose addresses do not fit the record type is refused: the
// record would carry another address.
void CheckAddressWidth(int type) {
  if (type == 3) return;
  const std::uint32_t limit = type == 1 ? 0xFFFFu : 0xFFFFFFu;
  for (const Range& r : g_srec.ranges) {
    // The addresses as written: the offset added, unsigned 32-bit.
    const std::uint32_t first = r.start.offset + g_srec.options.offset;
    const std::uint32_t last = r.end.offset + g_srec.options.offset;
    // For S1 with an offset of 0x100, a range up to 0xFFFF would end at 0x100FF and is refused.
    // last < first catches a sum that wrapped past 32 bits.
    if (last > limit || last < first) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", last);
      WIN_SetMessageArg(1, text);
      LOAD_Error("#load_addrwidth");
    }
  }
}

int SaveStep(int type) {
  LoadJob& job = Job();
  if (g_srec.saveState == 0) {
    g_srec.saveState = 1;
    CheckAddressWidth(type);
    std::uint64_t total = 0;
    // Summed in 64 bits, because the range 0 to 0xFFFFFFFF alone has 0x100000000 bytes.
    for (const Range& r : g_srec.ranges) total += static_cast<std::uint64_t>(r.end.offset) - r.start.offset + 1;
    LOAD_SetProgressTotal(total);
  }
  if (g_srec.ranges.empty()) {
    SREC_WriteEndRecord(job.file, type);
    return 0;
  }
  const std::uint32_t record = std::clamp<std::uint32_t>(g_srec.options.recordLength, 1, SREC_MaxRecordData(type));
  // The block is a whole number of records, at least one: 32 data bytes and a block size of 1000
  // give 31 * 32 = 992. Otherwise short records would appear at the block borders.
  std::uint32_t n = record * std::max<std::uint32_t>(1, job.blockSize / record);
  g_srec.block.resize(n);
  AddressValue at;
  const int r = job.readBlock(kSaveSpace, &at, g_srec.block.data(), &n);
  if (r < 0) LOAD_Throw();
  if (r == 0) {
    ++g_srec.rangeIndex;
    if (g_srec.rangeIndex < g_srec.ranges.size()) {
      S().rangeStart = g_srec.ranges[g_srec.rangeIndex].start;
      S().rangeEnd = g_srec.ranges[g_srec.rangeIndex].end;
      LOAD_RestartSaveRange();
      return 1;
    }
    SREC_WriteEndRecord(job.file, type);
    return 0;
  }
  if (n == 0) return 1;
  job.cursor = at.offset + n;
  // The option offset goes into the written address and not into the cursor, which stays in the
  // addresses that are read.
  SREC_WriteRecords(job.file, type, at.offset + g_srec.options.offset, g_srec.block.data(), n, record);
  return 1;
}

int SaveS1() { return SaveStep(1); }
int SaveS2() { return SaveStep(2); }
int SaveS3() { return SaveStep(3); }

}  // namespace

// Five hooks for loading, then five for saving. Loading does not depend on the record type, so the
// three S-record formats differ in the save step and the name.
const LoadFormatDescriptor LOAD_S1Format{&Reset, &ParseLoad, &LOAD_DefaultPrepare, &SrecLoad, &LOAD_DoneHook,
                                         &Reset, &ParseSave, &LOAD_DefaultPrepare, &SaveS1,   &LOAD_DoneHook,
                                         "S1Record"};
const LoadFormatDescriptor LOAD_S2Format{&Reset, &ParseLoad, &LOAD_DefaultPrepare, &SrecLoad, &LOAD_DoneHook,
                                         &Reset, &ParseSave, &LOAD_DefaultPrepare, &SaveS2,   &LOAD_DoneHook,
                                         "S2Record"};
const LoadFormatDescriptor LOAD_S3Format{&Reset, &ParseLoad, &LOAD_DefaultPrepare, &SrecLoad, &LOAD_DoneHook,
                                         &Reset, &ParseSave, &LOAD_DefaultPrepare, &SaveS3,   &LOAD_DoneHook,
                                         "S3Record"};
// TekHex can be loaded but not saved: the second group holds the hooks for what is not
// implemented.
const LoadFormatDescriptor LOAD_TekHexFormat{&Reset,
                                             &ParseLoad,
                                             &LOAD_DefaultPrepare,
                                             &TekHexLoad,
                                             &LOAD_DoneHook,
                                             &LOAD_NotImplemented,
                                             &LOAD_NotImplemented,
                                             &LOAD_NotImplementedStep,
                                             &LOAD_NotImplementedStep,
                                             &LOAD_NotImplemented,
                                             "TekHex"};
