// The character-coded memory images: AsciiHex and AsciiOct with their
// separator variants (byte numbers with a separator, "$A" address records,
// a closing "$S" sum, framed by start and end characters), load and save;
// and AsciiDump, which loads the text of a printed dump window.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/par.h"
#include "emu/emucore.h"
#include "symbols/load.h"
#include "symbols/srec.h"

namespace {

constexpr std::uint32_t kMaxBlock = 4098;
constexpr int kSaveSpace = 7;

struct Variant {
  const char* name;
  bool octal;
  char separator;
  char terminator;
  int start;  // 0: none
  int end;
};

// By the order of LOAD_AsciiFormats.
constexpr Variant kVariants[kLoadAsciiVariants] = {
    {"AsciiHex", false, ' ', ',', 2, 3},    {"AsciiHexP", false, '%', ',', 2, 3},
    {"AsciiHexA", false, '\'', ',', 2, 3},  {"AsciiHexS", false, '\'', ',', 18, 20},
    {"AsciiHexC", false, ',', '.', 2, 3},   {"AsciiHexB", false, ' ', '\0', 0, 0},
    {"AsciiOct", true, ' ', ',', 2, 3},     {"AsciiOctP", true, '%', ',', 2, 3},
    {"AsciiOctA", true, '\'', ',', 2, 3},   {"AsciiOctS", true, '\'', ',', 18, 20},
};

struct AsciiState {
  const Variant* variant = &kVariants[0];
  int state = 0;  // 0 before the start character, 1 after it, 2 after the first saved block
  std::uint32_t offset = 0;
  std::uint32_t position = 0;  // the next load address between steps
  std::uint16_t sum = 0;
  std::vector<std::uint8_t> block;
  int dumpLimit = 0;  // the data columns of a printed dump
};
AsciiState g_ascii;
void AsciiReset() { g_ascii = AsciiState{}; }
KvnResetRegistration g_asciiReset(AsciiReset);

LoadJob& Job() { return LOAD_CurrentJob(); }

template <int N>
void ResetVariant() {
  g_ascii = AsciiState{};
  g_ascii.variant = &kVariants[N];
  LOAD_WriteState().asyncWrites = false;
  Job().cursor = 0xFFFFFFFFu;
}

void ResetDump() {
  g_ascii = AsciiState{};
  LOAD_WriteState().asyncWrites = false;
  Job().cursor = 0xFFFFFFFFu;
}

int SetOffset(std::uintptr_t) {
  if (CBF_StdValueArg() != static_cast<int>(kParEmpty))
    g_ascii.offset = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

CommandEntry g_options[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "OFFSET", nullptr, " OFFSET  ", 0, &SetOffset, nullptr},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void Parse(CommandEntry* other) {
  g_options[2].value = CBF_TableValue(other);
  g_options[2].flags = other ? kCmdNested : (kCmdNested | kCmdDisabled);
  Job().parseAddressArgs(7);
  CBF_Option(g_options);
}
void ParseLoad() { Parse(Job().loadOptions); }
void ParseSave() { Parse(Job().saveOptions); }

bool TimeUp(std::uint32_t deadline) { return static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0; }

int DigitValue(int c, bool octal) {
  if (octal) return c >= '0' && c <= '7' ? c - '0' : -1;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number from the held character on; the character that ended it (-1 at
// the end of the file).
int ReadNumber(LoadTextReader& in, int c, std::uint32_t* value) {
  const bool octal = g_ascii.variant->octal;
  const std::uint32_t base = octal ? 8 : 16;
  *value = 0;
  for (;;) {
    const int d = c < 0 ? -1 : DigitValue(c, octal);
    if (d < 0) return c;
    *value = *value * base + static_cast<std::uint32_t>(d);
    c = in.Next();
  }
}

// The pending block of one step at its load address.
class Pending {
 public:
  explicit Pending(std::uint32_t address) : address_(address) {
    g_ascii.block.clear();
    g_ascii.block.reserve(kMaxBlock);
  }
  void Restart(std::uint32_t address) {
    Flush();
    address_ = address;
  }
  void Add(std::uint8_t b) { g_ascii.block.push_back(b); }
  std::size_t Size() const { return g_ascii.block.size(); }
  std::uint32_t End() const { return address_ + static_cast<std::uint32_t>(Size()); }
  void Flush() {
    std::vector<std::uint8_t>& b = g_ascii.block;
    if (b.empty()) return;
    std::uint32_t a = address_ + g_ascii.offset;
    std::uint32_t n = static_cast<std::uint32_t>(b.size());
    const std::uint8_t* p = b.data();
    address_ += n;
    if (LOAD_ClipToRange(&a, &n, &p) && LOAD_WriteBlock(AddressValue{a, LOAD_Settings().offset.access}, n, p) < 0) {
      b.clear();
      LOAD_Throw();
    }
    b.clear();
  }

 private:
  std::uint32_t address_;
};

int AsciiLoad() {
  const Variant& v = *g_ascii.variant;
  const std::uint32_t deadline = OS_GetTimeMs() + Job().progressInterval;
  const std::size_t maxBlock = std::min<std::uint32_t>(Job().blockSize ? Job().blockSize : kMaxBlock, kMaxBlock);
  LoadTextReader in(Job().file);
  Pending pending(g_ascii.position);
  const auto finish = [&]() {
    pending.Flush();
    return 0;
  };
  int c = 0;
  bool held = false;  // c holds the next character already
  if (g_ascii.state == 0 && v.start) {
    for (;;) {
      c = in.Next();
      if (c < 0) return 0;
      if (c == v.start) break;
      if (TimeUp(deadline)) return 1;
    }
    g_ascii.state = 1;
    pending.Restart(0);
    c = in.Next();
    if (c < 0) return 0;
    held = c == '$';
  }
  for (;;) {
    if (!held) {
      do c = in.Next();
      while (c == '\r' || c == '\n' || c == ' ');
    }
    held = false;
    if (c < 0) return finish();
    if (v.end && c == v.end) {
      pending.Flush();
      std::uint32_t value = 0;
      if (in.Next() != '$' || in.Next() != 'S') return 0;
      const int next = in.Next();
      if (next < 0 || DigitValue(next, v.octal) < 0) return 0;
      ReadNumber(in, next, &value);
      if (value != g_ascii.sum) LOAD_WarnChecksum(g_ascii.sum, value);
      return 0;
    }
    if (c == '$') {
      pending.Flush();
      c = in.Next();
      if (c < 0) return finish();
      if (c != 'A') LOAD_ErrorWrongChar(c);
      std::uint32_t address = 0;
      c = ReadNumber(in, in.Next(), &address);
      if (c < 0) return finish();
      if (c != v.terminator) LOAD_ErrorWrongChar(c);
      pending.Restart(address);
      continue;
    }
    std::uint32_t value = 0;
    c = ReadNumber(in, c, &value);
    pending.Add(static_cast<std::uint8_t>(value));
    g_ascii.sum = static_cast<std::uint16_t>(g_ascii.sum + (value & 0xFFFFu));
    if (c < 0) return finish();
    if (c != v.separator) LOAD_ErrorWrongChar(c);
    if (pending.Size() >= maxBlock || (pending.Size() % 16 == 0 && TimeUp(deadline))) {
      pending.Flush();
      g_ascii.position = pending.End();
      return 1;
    }
  }
}

// ---- Saving -----------------------------------------------------------------------------------------

class Out {
 public:
  explicit Out(BufferedFile* file) : file_(file) {}
  ~Out() = default;
  void Put(char c) { text_.push_back(c); }
  void Text(const char* s) { text_ += s; }
  void Number(std::uint32_t value, bool wide) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (g_ascii.variant->octal) {
      for (int shift = wide ? 15 : 6; shift >= 0; shift -= 3) Put(kDigits[(value >> shift) & 7]);
    } else {
      for (int shift = wide ? 12 : 4; shift >= 0; shift -= 4) Put(kDigits[(value >> shift) & 15]);
    }
  }
  void Flush() {
    if (text_.empty()) return;
    const long n = static_cast<long>(text_.size());
    if (FILE_Write(file_, text_.data(), n) != n) LOAD_IOError();
    text_.clear();
  }

 private:
  BufferedFile* file_;
  std::string text_;
};

int AsciiSave() {
  const Variant& v = *g_ascii.variant;
  LoadJob& job = Job();
  Out out(job.file);
  if (g_ascii.state == 0 && v.start) {
    out.Put(static_cast<char>(v.start));
    g_ascii.state = 1;
  }
  std::uint32_t n = std::min<std::uint32_t>(job.blockSize ? job.blockSize : kMaxBlock, kMaxBlock);
  g_ascii.block.resize(n);
  AddressValue at;
  const int r = job.readBlock(kSaveSpace, &at, g_ascii.block.data(), &n);
  if (r < 0) {
    out.Flush();
    LOAD_Throw();
  }
  if (r == 0) {
    if (v.end) {
      out.Put(static_cast<char>(v.end));
      out.Text("$S");
      out.Number(g_ascii.sum, true);
    }
    out.Flush();
    return 0;
  }
  if (n == 0) {
    out.Flush();
    return 1;
  }
  if (g_ascii.state == 1) {
    g_ascii.state = 2;
    job.cursor = at.offset + 1;
  }
  if (at.offset != job.cursor) {
    out.Text("$A");
    out.Number(at.offset & 0xFFFFu, true);
    out.Put(v.terminator);
    out.Text("\r\n");
    job.cursor = at.offset;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t b = g_ascii.block[i];
    out.Number(b, false);
    out.Put(v.separator);
    g_ascii.sum = static_cast<std::uint16_t>(g_ascii.sum + b);
    if (((at.offset + i) & 15) == 15) out.Text("\r\n");
  }
  job.cursor = at.offset + n;
  out.Flush();
  return 1;
}

// ---- Printed dumps ------------------------------------------------------------------------------------

constexpr std::size_t kDumpLineMax = 4096;

int UpperHex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void StoreValue(std::vector<std::uint8_t>& bytes, std::uint32_t value, int digits) {
  const int n = digits == 2 ? 1 : digits == 4 ? 2 : digits == 8 ? 4 : 0;
  const bool little = EMU_IsLittleEndian() != 0;
  for (int i = 0; i < n; ++i) {
    const int shift = little ? 8 * i : 8 * (n - 1 - i);
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// One line without its line end; false at the end of the file.
bool DumpLine(LoadTextReader& in, std::string& line, bool* atEof) {
  line.clear();
  *atEof = false;
  for (;;) {
    const int c = in.Next();
    if (c < 0) {
      *atEof = true;
      return !line.empty();
    }
    if (c == '\n') return true;
    if (c == '\r') continue;
    if (line.size() < kDumpLineMax) line.push_back(static_cast<char>(c));
  }
}

// One data line per step.  A heading line (one that starts with "_", or,
// as the print path writes the dump's heading, one without a colon) sets
// the data columns: they end where the character column's "01" begins.
int DumpLoad() {
  LoadTextReader in(Job().file);
  std::string line;
  bool eof = false;
  std::size_t colon = std::string::npos;
  for (;;) {
    if (!DumpLine(in, line, &eof)) return 0;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    colon = line.find(':');
    if (line[first] == '_' || colon == std::string::npos) {
      const std::size_t pair = line.find("01");
      if (line[first] == '_' || pair != std::string::npos)
        g_ascii.dumpLimit = static_cast<int>(pair == std::string::npos ? line.size() + 1 : pair);
      continue;
    }
    if (colon + 1 < line.size() && line[colon + 1] == ':') continue;  // a command line
    break;
  }
  const auto at = [&](std::size_t i) -> int {
    if (i < line.size()) return static_cast<unsigned char>(line[i]);
    if (eof) LOAD_IOError();
    LOAD_ErrorWrongChar('\n');
  };
  std::uint32_t address = 0;
  std::size_t i = colon + 1;
  for (;; ++i) {
    const int c = at(i);
    if (c == ':') {
      address = 0;
      continue;
    }
    const int d = UpperHex(c);
    if (d < 0) break;
    address = address << 4 | static_cast<std::uint32_t>(d);
  }
  if (at(i) != '|' && at(i) != '*') LOAD_ErrorWrongChar(at(i));
  i += 2;
  std::vector<std::uint8_t>& bytes = g_ascii.block;
  bytes.clear();
  std::uint32_t value = 0;
  int digits = 0;
  const std::size_t limit = std::min(line.size(), static_cast<std::size_t>(std::max(g_ascii.dumpLimit, 0)));
  for (; i < limit; ++i) {
    const int c = static_cast<unsigned char>(line[i]);
    if (c == ' ' || c == '>') {
      StoreValue(bytes, value, digits);
      value = 0;
      digits = 0;
      continue;
    }
    const int d = UpperHex(c);
    if (d < 0) LOAD_ErrorWrongChar(c);
    value = value << 4 | static_cast<std::uint32_t>(d);
    ++digits;
  }
  StoreValue(bytes, value, digits);
  std::uint32_t a = address + g_ascii.offset;
  std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
  const std::uint8_t* p = bytes.data();
  if (n && LOAD_ClipToRange(&a, &n, &p) && LOAD_WriteBlock(AddressValue{a, LOAD_Settings().offset.access}, n, p) < 0)
    LOAD_Throw();
  return 1;
}

template <int N>
constexpr LoadFormatDescriptor Descriptor() {
  return LoadFormatDescriptor{&ResetVariant<N>, &ParseLoad, &LOAD_DefaultPrepare, &AsciiLoad, &LOAD_DoneHook,
                              &ResetVariant<N>, &ParseSave, &LOAD_DefaultPrepare, &AsciiSave, &LOAD_DoneHook,
                              kVariants[N].name};
}

}  // namespace

const LoadFormatDescriptor LOAD_AsciiFormats[kLoadAsciiVariants] = {
    Descriptor<0>(), Descriptor<1>(), Descriptor<2>(), Descriptor<3>(), Descriptor<4>(),
    Descriptor<5>(), Descriptor<6>(), Descriptor<7>(), Descriptor<8>(), Descriptor<9>(),
};
const LoadFormatDescriptor LOAD_AsciiDumpFormat{&ResetDump,
                                                &ParseLoad,
                                                &LOAD_DefaultPrepare,
                                                &DumpLoad,
                                                &LOAD_DoneHook,
                                                &LOAD_NotImplemented,
                                                &LOAD_NotImplemented,
                                                &LOAD_NotImplementedStep,
                                                &LOAD_NotImplementedStep,
                                                &LOAD_NotImplemented,
                                                "AsciiDump"};
