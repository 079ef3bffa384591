// The S-record and TekHex codec.
#include "symbols/srec.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/par.h"
#include "symbols/load.h"

namespace {

// Turns S-record and TekHex text into memory blocks for a caller's sink, and writes memory back as
// S-records. A loader step reads characters through LoadTextReader, picks a handler by a line's
// first character and returns 1 when its deadline has passed, so the caller repeats it until it
// returns 0. S-record data is gathered into contiguous blocks before it reaches Store, whereas
// TekHex data goes there record by record. Option parsing passes its target to the callbacks
// through a file-level pointer.
constexpr std::uint32_t kMaxLoaderBlock = 4098;

// Lower-case digits give -1, so both formats reject them.
int UpperHex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The signed difference keeps the test right when the millisecond counter wraps: with deadline
// 0xFFFFFFF0 and time 0x10 the difference is 0x20, so time is up.
bool TimeUp(std::uint32_t deadline) { return static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0; }

// The pending block of one step: contiguous record data, stored when a
// record does not continue it and at the end of the step.
class Pending {
 public:
  Pending(SrecSink& sink, std::uint32_t maxBlock) : sink_(sink), max_(maxBlock) { bytes_.reserve(maxBlock); }
  // An empty block is never handed on, so calling this twice is harmless. Nothing flushes on
  // destruction, so each normal return of a load step must do it first.
  void Flush() {
    if (bytes_.empty()) return;
    sink_.Store(start_, bytes_.data(), static_cast<std::uint32_t>(bytes_.size()));
    bytes_.clear();
  }
  // Makes room for n bytes at address; the block's end afterwards.
  void Begin(std::uint32_t address, std::uint32_t n) {
    const std::uint32_t length = static_cast<std::uint32_t>(bytes_.size());
    // The last test catches a block that ends at the top of the address space: start 0xFFFFFFF0
    // plus 16 bytes wraps to 0, and a record at 0 would otherwise count as its continuation.
    if (!bytes_.empty() && (length + n > max_ || address != start_ + length || address < start_)) Flush();
    if (bytes_.empty()) start_ = address;
  }
  void Add(std::uint8_t b) { bytes_.push_back(b); }

 private:
  SrecSink& sink_;
  std::uint32_t max_;
  std::uint32_t start_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// The next character that is not a line end; -1 at the end of the file.
int NextLineStart(LoadTextReader& in) {
  int c = in.Next();
  while (c == '\r' || c == '\n') c = in.Next();
  return c;
}

// An S-record after its "S".
void ReadRecord(LoadTextReader& in, SrecSink& sink, Pending& pending, std::uint32_t maxBlock) {
  const int type = in.Next();
  if (type < 0) LOAD_ErrEndOfFile();
  if (type < '0' || type > '9' || type == '4') LOAD_ErrorWrongChar(type);
  const std::uint8_t count = in.HexByte();
  switch (type) {
    case '1':
    case '2':
    case '3': {
      const int addressBytes = type - '0' + 1;
      unsigned sum = count;
      std::uint32_t address = 0;
      for (int i = 0; i < addressBytes; ++i) {
        const std::uint8_t b = in.HexByte();
        sum += b;
        address = address << 8 | b;
      }
      // The count covers address, data and checksum: an S1 record with count 05 has 5 - 2 - 1 = 2
      // data bytes. A count too small for its address gives a negative length, which the next test
      // rejects.
      const int dataLength = count - addressBytes - 1;
      // The upper limit also ensures that one record fits an empty pending block, since Begin only
      // flushes and does not split.
      if (dataLength < 0 || static_cast<std::uint32_t>(dataLength) > maxBlock) LOAD_ErrorWrongChar(type);
      pending.Begin(address, static_cast<std::uint32_t>(dataLength));
      for (int i = 0; i < dataLength; ++i) {
        const std::uint8_t b = in.HexByte();
        sum += b;
        pending.Add(b);
      }
      sum += in.HexByte();
      // By now the bytes are already in the pending block, so a mismatch is reported without
      // taking them back.
      if ((sum & 0xFF) != 0xFF) LOAD_WarnChecksum(sum & 0xFF, 0xFF);
      return;
    }
    case '7': {
      std::uint32_t address = 0;
      for (int i = 0; i < 4; ++i) address = address << 8 | in.HexByte();
      in.SkipLine();
      // The pending block is not flushed first, so the sink can receive the entry address before
      // the data that preceded it.
      sink.Entry(address);
      return;
    }
    case '6':
      if (!sink.SymbolRecord(in, count)) in.SkipLine();
      return;
    default:  // S0, S5, S8, S9
      in.SkipLine();
      return;
  }
}

}  // namespace

// ---- The reader -------------------------------------------------------------------------------------

bool LoadTextReader::Refill() {
  const int r = FILE_FillBuffer(file_, kFileRead);
  if (r < 0) LOAD_IOError();
  // Next dereferences the cursor right after a true result, so an empty window must count as the
  // end of the file.
  return r > 0 && file_->cursor != file_->end;
}

bool LoadTextReader::SkipLine() {
  for (;;) {
    const int c = Next();
    if (c < 0) return false;
    if (c == 0x1A) {
      // Stepping back is possible because Next has just advanced within the same window. The load
      // loop then meets 0x1A itself and finishes.
      --file_->cursor;  // the end character ends the file for the caller
      return false;
    }
    if (c == '\n') return true;
  }
}

std::uint8_t LoadTextReader::HexByte() {
  int value = 0;
  for (int k = 0; k < 2; ++k) {
    const int c = Next();
    if (c < 0) LOAD_ErrEndOfFile();
    const int v = UpperHex(c);
    if (v < 0) LOAD_ErrorWrongChar(c);
    value = value << 4 | v;
  }
  return static_cast<std::uint8_t>(value);
}

int LoadTextReader::Word(std::string& out, std::size_t max) {
  out.clear();
  for (;;) {
    const int c = Next();
    if (c < 0 || c == ' ' || c == '\r' || c == '\n' || c == 0x1A) return c;
    // Checked before the append, so a word of exactly max characters passes if a terminator
    // follows. The terminator is consumed; after a line feed, SkipLine would drop the following
    // line.
    if (out.size() >= max) LOAD_ErrWrongItem();
    out.push_back(static_cast<char>(c));
  }
}

// ---- Default sink operations ------------------------------------------------------------------------

void SrecSink::SymbolLine(int, LoadTextReader& in) { in.SkipLine(); }
bool SrecSink::SectionLine(int, LoadTextReader&) { return false; }
void SrecSink::Entry(std::uint32_t) {}
bool SrecSink::SymbolRecord(LoadTextReader&, int) { return false; }
void SrecSink::TekHexSymbols(LoadTextReader& in, int& left) {
  for (; left > 0; --left)
    if (in.Next() < 0) LOAD_ErrEndOfFile();
}

// ---- Loading -----------------------------------------------------------------------------------------

int SREC_LoadStep(LoadTextReader& in, SrecSink& sink, std::uint32_t maxBlock, std::uint32_t deadline) {
  maxBlock = std::min(maxBlock, kMaxLoaderBlock);
  // Lives for one step only; a block that spans two steps reaches the sink in two parts.
  Pending pending(sink, maxBlock);
  for (;;) {
    const int c = NextLineStart(in);
    if (c < 0 || c == 0x1A) {
      pending.Flush();
      sink.End();
      return 0;
    }
    // The order of the tests matters: "S" and ">" are taken even inside a symbol section, while
    // "$" and a blank go to SectionLine first and count as symbol lines only when it declines.
    if (c == 'S') {
      sink.Records();
      ReadRecord(in, sink, pending, maxBlock);
    } else if (c == '>') {
      pending.Flush();
      sink.SymbolLine(c, in);
    } else if (sink.SectionLine(c, in)) {
    } else if (c == '$' || c == ' ') {
      pending.Flush();
      sink.SymbolLine(c, in);
    } else {
      LOAD_ErrorWrongChar(c);
    }
    // Tested after a line has been handled, so a step makes progress even if its deadline had
    // already passed.
    if (TimeUp(deadline)) {
      pending.Flush();
      return 1;
    }
  }
}

namespace {

// TekHex fields: each character read counts down the record's characters.
class TekRecord {
 public:
  TekRecord(LoadTextReader& in, int& left) : in_(in), left_(left) {}
  int Char() {
    // Counted before the read, so a field cannot run past the record's stated length into the next
    // line.
    if (--left_ < 0) LOAD_ErrorWrongChar(0);
    const int c = in_.Next();
    if (c < 0) LOAD_ErrorWrongChar(0);
    return c;
  }
  int Digit(unsigned& sum) {
    if (--left_ < 0) LOAD_ErrorWrongChar(0);
    const int c = in_.Next();
    if (c < 0) LOAD_ErrEndOfFile();
    const int v = UpperHex(c);
    if (v < 0) LOAD_ErrorWrongChar(c);
    sum += static_cast<unsigned>(v);
    return v;
  }

 private:
  LoadTextReader& in_;
  int& left_;
};

}  // namespace

int TEKHEX_LoadStep(LoadTextReader& in, SrecSink& sink, std::uint32_t deadline) {
  for (;;) {
    const int c = NextLineStart(in);
    if (c < 0 || c == 0x1A) {
      sink.End();
      return 0;
    }
    if (c != '%') LOAD_ErrorWrongChar(c);
    int left = 5;  // length, type and checksum
    TekRecord r(in, left);
    unsigned sum = 0;
    const int lengthHigh = r.Digit(sum);
    const int length = lengthHigh << 4 | r.Digit(sum);
    const int type = r.Char();
    sum += static_cast<unsigned>(type - '0');
    unsigned ignored = 0;
    const int checksum = r.Digit(ignored) << 4 | r.Digit(ignored);
    // The length counts the five header characters but not "%". In "%0E61C410000102" it is 14,
    // leaving 9: one for the address length 4, four for address 1000 and four for the bytes 01 02.
    left = length - 5;
    if (left < 0) LOAD_ErrorWrongChar(type);
    if (type == '6') {
      const int addressLength = r.Char() - '0';
      if (addressLength < 1 || addressLength > 8) LOAD_ErrorWrongChar(addressLength + '0');
      sum += static_cast<unsigned>(addressLength);
      std::uint32_t address = 0;
      for (int i = 0; i < addressLength; ++i) address = address << 4 | static_cast<std::uint32_t>(r.Digit(sum));
      // Large enough for the longest record: 255 - 5 leaves 250 characters, at least two go to the
      // address, and 248 digits make 124 bytes.
      std::uint8_t data[128];
      std::uint32_t n = 0;
      while (left > 0) {
        if (left < 2) LOAD_ErrorWrongChar(0);
        const int high = r.Digit(sum);
        data[n++] = static_cast<std::uint8_t>(high << 4 | r.Digit(sum));
      }
      // The sum adds digit values, not bytes: 0+14+6+4+1+0+0+0+0+1+0+2 = 28 = 1C in the example
      // above. A mismatch is reported and the data is still stored.
      if ((sum & 0xFF) != static_cast<unsigned>(checksum)) LOAD_WarnChecksum(sum & 0xFF, static_cast<std::uint32_t>(checksum));
      if (n) sink.Store(address, data, n);
    } else if (type == '3') {
      sink.TekHexSymbols(in, left);
    } else {
      for (; left > 0; --left)
        if (in.Next() < 0) LOAD_ErrEndOfFile();
    }
    // Catches a sink whose TekHexSymbols counted down past the end of the record.
    if (left < 0) LOAD_ErrorWrongChar(0);
    if (TimeUp(deadline)) return 1;
  }
}

// ---- Writing --------------------------------------------------------------------------------------------

std::uint32_t SREC_MaxRecordData(int type) { return static_cast<std::uint32_t>(255 - (type + 1) - 1); }

void SREC_WriteRecords(BufferedFile* file, int type, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, std::uint32_t recordLength) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int addressBytes = type + 1;
  // The lower bound keeps the loop advancing when 0 is passed; the upper one keeps the count
  // within its byte, so a RECORDLEN of 256 becomes 252 for S1.
  recordLength = std::clamp<std::uint32_t>(recordLength, 1, SREC_MaxRecordData(type));
  char line[2 + 2 + 8 + 2 * 256 + 2 + 1];
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(recordLength, length - done);
    const std::uint32_t at = address + done;
    std::size_t p = 0;
    const auto put = [&](std::uint8_t b) {
      line[p++] = kDigits[b >> 4];
      line[p++] = kDigits[b & 15];
    };
    line[p++] = 'S';
    line[p++] = static_cast<char>('0' + type);
    const std::uint8_t count = static_cast<std::uint8_t>(n + static_cast<std::uint32_t>(addressBytes) + 1);
    unsigned sum = count;
    put(count);
    for (int i = addressBytes - 1; i >= 0; --i) {
      const std::uint8_t b = static_cast<std::uint8_t>(at >> (8 * i));
      sum += b;
      put(b);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      sum += data[done + i];
      put(data[done + i]);
    }
    // The complement makes all bytes after the type add up to FF in the low byte, which ReadRecord
    // checks. Bytes 01 02 at 1000 sum to 05+10+00+01+02 = 18, giving "S10510000102E7".
    put(static_cast<std::uint8_t>(0xFF - (sum & 0xFF)));
    line[p] = '\0';
    if (FILE_WriteLine(file, line) < 0) LOAD_IOError();
    done += n;
  }
}

void SREC_WriteEndRecord(BufferedFile* file, int type) {
  static constexpr const char* kEnd[] = {"S9030000FC", "S804000000FB", "S70500000000FA"};
  if (FILE_WriteLine(file, kEnd[std::clamp(type, 1, 3) - 1]) < 0) LOAD_IOError();
}

namespace {

// The option callbacks receive no pointer to the target, so it is passed here; it is set just
// around CBF_Options, which makes parsing non-reentrant.
SrecOptions* g_parsed = nullptr;  // the options being parsed

int SetOffset(std::uintptr_t) {
  if (CBF_StdValueArg() != static_cast<int>(kParEmpty)) g_parsed->offset = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

int SetRecordLength(std::uintptr_t) {
  if (CBF_StdValueArg() == static_cast<int>(kParEmpty)) return 1;
  // Kept in 64 bits until the range is checked, so that narrowing cannot turn an invalid value
  // into a valid one.
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (v <= 0) CBF_ErrValueTooSmall();
  if (v > 256) CBF_ErrValueTooLarge();
  g_parsed->recordLength = static_cast<std::uint32_t>(v);
  return 1;
}

// SREC_ParseOptions patches the nested row by its index 3, so rows added or moved before it need
// that index changed too.
CommandEntry g_srecOptions[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "OFFSET", nullptr, " OFFSET  ", 0, &SetOffset, nullptr},
    {kCmdOption, "RECORDLEN", nullptr, "RECORDLEN", 0, &SetRecordLength, nullptr},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void SREC_ParseOptions(SrecOptions& options, CommandEntry* jobOptions) {
  g_srecOptions[3].value = CBF_TableValue(jobOptions);
  // Written for both cases because the table is static and would otherwise keep the state of the
  // previous call.
  g_srecOptions[3].flags = jobOptions ? kCmdNested : (kCmdNested | kCmdDisabled);
  g_parsed = &options;
  CBF_Options(g_srecOptions);
  g_parsed = nullptr;
}
