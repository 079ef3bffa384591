/*
 * Parses the arguments of the memory commands, keeps their options in one shared state and carries
 * out the target reads and writes. A command first resets the option fields it uses, then parses
 * address, values and options, ends the argument list and only then touches the target; the index
 * command is the exception and writes its read index halfway through parsing. Data.Set, Data.Out
 * and the shadow command share one engine, which sends single addresses out directly and address
 * ranges as queued fill chunks. The address after the last write stays in the shared state, so a
 * later command may leave the address out. The Modify Memory dialog adds no write path: it builds
 * a command text and has it executed.
 */
#include "views/dataset.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "views/emurange.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "views/datamem.h"
#include "core/host/fmt.h"
#include "emu/marks.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// The fill starts with 256 bytes and halves or doubles from there. As powers of two, the limits
// are hit exactly: four halvings give 16, four doublings give 4096.
constexpr std::uint32_t kFirstChunk = 256;
constexpr std::uint32_t kMinChunk = 16;
constexpr std::uint32_t kMaxChunk = 4096;
constexpr std::uint32_t kPatternBlock = 4096;

// Option handlers store only what the user typed, so a command must reset its own fields before
// CBF_Options or it inherits the last command's choice. The continuation address, the generator
// state and the dialog contents are meant to outlive a command.
struct SetState {
  AddressValue continuation;
  int verify = 0;  // 0 none, 1 Verify, 2 ComPare
  int repeat = 0;
  // Data.In options.
  int inWidth = 1;
  // -1 means no order was given and the target's own order applies; 0 is big endian, 1 little
  // endian.
  int inOrder = -1;
  // Data.PATTERN options.
  int patternKind = 0;
  // 0 when no width option was given; otherwise the access width in bytes, which can also enlarge
  // the pattern unit.
  int patternWidth = 0;
  std::uint64_t random = 0;  // the generator state S
  ModifyDialogState modify;
};
SetState g_set;
// Assigning a fresh object also drops the continuation address, the dialog texts and the generator
// state, which returns to 0.
void SetReset() { g_set = SetState{}; }
KvnResetRegistration g_setReset(SetReset);

// Fill state of one range.
struct FillState {
  // FillRanges reads this anew for each chunk, so a change made by the completion handler takes
  // effect in the middle of a range.
  std::uint32_t chunk = kFirstChunk;
  std::uint32_t startMs = 0;
  // Set by the first successful chunk, so that the chunk size is tuned once per range.
  bool firstDone = false;
  std::uint64_t done = 0;
  bool error = false;
};

// The handlers receive the value column of their table entry: /ComPare calls this one with 2,
// which later goes to the write call as its verify mode.
int SetVerify(std::uintptr_t value) {
  g_set.verify = static_cast<int>(value);
  return 1;
}
int SetRepeat(std::uintptr_t) {
  g_set.repeat = 1;
  return 1;
}
int SetInWidth(std::uintptr_t value) {
  g_set.inWidth = static_cast<int>(value);
  return 1;
}
int SetInOrder(std::uintptr_t value) {
  g_set.inOrder = static_cast<int>(value);
  return 1;
}
int SetPatternKind(std::uintptr_t value) {
  g_set.patternKind = static_cast<int>(value);
  return 1;
}
int SetPatternWidth(std::uintptr_t value) {
  g_set.patternWidth = static_cast<int>(value);
  return 1;
}
int SetAlignment(std::uintptr_t value) {
  // Changes the alignment only when the command really executes, so a pass that merely parses the
  // line has no effect.
  if (CBF_Executing()) DATA_SetTestAlignment(static_cast<std::uint32_t>(value));
  return 1;
}

#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}
#define END {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}

CommandEntry g_setOptions[] = {
    OPT("V", "VERIFY", " Verify  ", 1, &SetVerify),
    OPT("CP", "COMPARE", " ComPare ", 2, &SetVerify),
    END,
};
CommandEntry g_outOptions[] = {
    OPT("R", "REPEAT", " Repeat  ", 1, &SetRepeat),
    END,
};
// The width entries pass the number of bytes per unit. UP shares the value 0 with BE and DOWN the
// value 1 with LE, and the last order option given wins.
CommandEntry g_inOptions[] = {
    OPT("B", "BYTE", "  Byte   ", 1, &SetInWidth),
    OPT("W", "WORD", "  Word   ", 2, &SetInWidth),
    OPT("L", "LONG", "  Long   ", 4, &SetInWidth),
    OPT("Q", "QUAD", "  Quad   ", 8, &SetInWidth),
    OPT("TB", "TBYTE", "  TByte  ", 3, &SetInWidth),
    OPT("TW", "TWORD", "  TWord  ", 6, &SetInWidth),
    OPT("BE", nullptr, "   BE    ", 0, &SetInOrder),
    OPT("LE", nullptr, "   LE    ", 1, &SetInOrder),
    OPT("R", "REPEAT", " Repeat  ", 1, &SetRepeat),
    OPT("U", "UP", nullptr, 0, &SetInOrder),
    OPT("D", "DOWN", nullptr, 1, &SetInOrder),
    END,
};
// For counts and shifts the low four bits of the kind are the element size in bytes and 0x10 marks
// a shift: 0x12 is a shifting 2-byte element. RANDOM (0x3) and PRANDOM (0x5) are plain codes, so
// their low bits must not be used as a size.
CommandEntry g_patternOptions[] = {
    OPT("V", "VERIFY", " Verify  ", 1, &SetVerify),
    OPT("CP", "COMPARE", " ComPare ", 2, &SetVerify),
    OPT("BC", "BYTECOUNT", "ByteCount", 0x1, &SetPatternKind),
    OPT("WC", "WORDCOUNT", "WordCount", 0x2, &SetPatternKind),
    OPT("LC", "LONGCOUNT", "LongCount", 0x4, &SetPatternKind),
    OPT("BS", "BYTESHIFT", "ByteShift", 0x11, &SetPatternKind),
    OPT("WS", "WORDSHIFT", "WordShift", 0x12, &SetPatternKind),
    OPT("LS", "LONGSHIFT", "LongShift", 0x14, &SetPatternKind),
    OPT("RANDOM", nullptr, " RANDOM  ", 0x3, &SetPatternKind),
    OPT("PRANDOM", nullptr, " PRANDOM ", 0x5, &SetPatternKind),
    OPT("B", "BYTE", "  Byte   ", 1, &SetPatternWidth),
    OPT("W", "WORD", "  Word   ", 2, &SetPatternWidth),
    OPT("L", "LONG", "  Long   ", 4, &SetPatternWidth),
    OPT("Q", "QUAD", "  Quad   ", 8, &SetPatternWidth),
    OPT("TB", "TBYTE", "  TByte  ", 3, &SetPatternWidth),
    OPT("TW", "TWORD", "  TWord  ", 6, &SetPatternWidth),
    END,
};
CommandEntry g_testOptions[] = {
    OPT("64K", nullptr, "   64K   ", 0x10000, &SetAlignment),
    OPT("1M", nullptr, "   1M    ", 0x100000, &SetAlignment),
    END,
};

int RunDump(std::uintptr_t) { return WIN_ExecWindowCommand("Data.dump"); }
int RunGoto(std::uintptr_t) {
  DATA_OpenGotoDialog(nullptr, AddressValue{});
  return 1;
}
CommandEntry g_testToolbar[] = {
    {kCmdCommand, "DUMP", nullptr, "[:dump]dump", 0, &RunDump, nullptr},
    {kCmdCommand, "GOTO", nullptr, "[:jumpto]Goto...", 0, &RunGoto, nullptr},
    END,
};

#undef OPT
#undef END

bool Little() { return EMU_IsLittleEndian() != 0; }

// Writes the low bytes of the value in target order; higher bits are dropped. 0x1234 with size 2
// becomes 34 12 on a little-endian target and 12 34 on a big-endian one. The size must stay within
// 1 to 8, as a shift of 64 or more is undefined.
void StoreTarget(std::uint8_t* out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (Little() ? i : size - 1 - i);
    out[i] = static_cast<std::uint8_t>(value >> shift);
  }
}

void MarkMemoryChanged() { EMU_SetPendingUpdateFlags(kUpdMemory); }

// The ranges of an Addressrange result (start and end pairs).
struct Range {
  // Both addresses belong to the range: start and end are equal for a single byte.
  AddressValue start;
  AddressValue end;
};
// Turns the current parser result into ranges. A single address becomes a range of one byte, and a
// result of another type gives an empty vector, which callers must expect before they use the
// first element.
std::vector<Range> ResultRanges() {
  std::vector<Range> out;
  const ParserResult& r = PAR_Result();
  if (r.type == kParAddressRange) {
    for (int k = 0; k + 1 < r.Count(); k += 2) out.push_back(Range{EMU_ResultAddress(k), EMU_ResultAddress(k + 1)});
  } else if (r.type == kParAddress) {
    const AddressValue a = EMU_ResultAddress();
    out.push_back(Range{a, a});
  }
  return out;
}

std::uint64_t RangeLength(const Range& r) {
  // Widened before subtracting, because 0 to 0xFFFFFFFF is 0x100000000 bytes long and would come
  // out as 0 in 32 bits. The end must not lie below the start.
  return static_cast<std::uint64_t>(r.end.offset) - r.start.offset + 1;
}

// The merge of a masked value list: the care bits of the list, the other
// bits from memory.
void Merge(std::uint8_t* out, const std::uint8_t* data, const std::uint8_t* care, const std::uint8_t* old, int n) {
  // With data 0x5A, care 0xF0 and old 0x13 the result is 0x50 | 0x03 = 0x53.
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>((data[i] & care[i]) | (old[i] & static_cast<std::uint8_t>(~care[i])));
}

// Completion handler of one fill chunk; the user pointer is the FillState on the stack of
// FillRanges, which therefore has to drain the queue before that object dies.
void FillChunkDone(EmuMessage* message, void* user) {
  auto* f = static_cast<FillState*>(user);
  const std::uint32_t count = message->Word(kEmuParam2);
  const int status = EMU_CompleteMessage(message);
  if (status != 1) {
    // Chunks already queued may fail after the first one; only the first failure is shown. The
    // flag makes FillRanges stop sending and raise the error.
    if (!f->error) {
      f->error = true;
      EMU_ShowLastError();
    }
    return;
  }
  f->done += count;
  if (!f->firstDone) {
    f->firstDone = true;
    // Scales the measured time along with the chunk until the estimate lies between about half a
    // second and one second. 2600 ms for 256 bytes goes to 1300 ms/128 and 650 ms/64, so 64 is
    // kept; 100 ms goes to 200/512, 400/1024 and 800/2048, so 2048 is kept. A time of 0 runs up to
    // the maximum.
    std::uint32_t e = OS_GetTimeMs() - f->startMs;
    if (e > 1000 && f->chunk > kMinChunk) {
      do {
        e /= 2;
        f->chunk /= 2;
      } while (e > 1000 && f->chunk > kMinChunk);
    }
    // A time that was just halved is at least 500 here unless the minimum chunk stopped it above
    // 1000, so the two loops cannot undo each other.
    if (e <= 499 && f->chunk <= kMaxChunk - 1) {
      do {
        e *= 2;
        f->chunk *= 2;
      } while (e <= 499 && f->chunk <= kMaxChunk - 1);
    }
    f->chunk = std::clamp(f->chunk, kMinChunk, kMaxChunk);
  }
}

// Fills the ranges with the value list.
void FillRanges(const std::vector<Range>& ranges, const DataValueList& list, int width) {
  // The total over the ranges serves the percentage only. The caller has already ruled out an
  // empty list.
  std::uint64_t total = 0;
  for (const Range& r : ranges) total += RangeLength(r);
  std::uint64_t doneAll = 0;
  bool warned = false;
  const auto length = static_cast<std::uint32_t>(list.length);
  for (const Range& r : ranges) {
    // A fresh state per range: timing and chunk size start over, and so does the value list, at
    // the first byte of the range.
    FillState f;
    f.startMs = OS_GetTimeMs();
    std::uint64_t at = r.start.offset;
    std::uint64_t remaining = RangeLength(r);
    while (remaining > 0) {
      // A chunk holds whole repetitions of the list, so that the pattern
      // runs on across chunks.
      std::uint64_t m = std::min<std::uint64_t>(std::max(f.chunk, length), remaining);
      // With a list of 3 bytes and a chunk of 256, m is cut to 255, so the next chunk begins with
      // the first list byte again. The last chunk is not cut and may end in the middle of the
      // list. A list longer than the chunk is sent as one repetition.
      if (m != remaining && length > 0 && length < m) m -= m % length;
      // A chunk that is no multiple of the access width drops the width to 0 for the rest of the
      // fill, later ranges included, since the parameter itself is changed. The warning thus comes
      // once.
      if (width > 1 && m % static_cast<std::uint32_t>(width) != 0) {
        if (!warned) WIN_Warning("#emu_erralign");
        warned = true;
        width = 0;
      }
      const AddressValue start{static_cast<std::uint32_t>(at), r.start.access};
      const AddressValue end{static_cast<std::uint32_t>(at + m - 1), r.start.access};
      EmuMessage* message = EMU_BuildFillMessage(&start, &end, length, width, list.data, g_set.verify, 1);
      // The chunk may complete now or later. The error flag tested next can therefore belong to an
      // earlier chunk.
      EMU_CompleteMessageAsync(message, &FillChunkDone, &f);
      if (f.error) break;
      at += m;
      remaining -= m;
      doneAll += m;
      // Counts the chunks sent, not those completed, in 64 bits so that the multiplication by 100
      // cannot overflow.
      WIN_StatusText(static_cast<int>(doneAll * 100 / std::max<std::uint64_t>(total, 1)), "Setting...");
      if (WIN_CheckBreak()) {
        // Queued messages still point to f, so they must be finished before the return destroys
        // it.
        EMU_ProcessAsyncMessages();
        WIN_StatusText(0, nullptr);
        WIN_ErrInterrupted();
        return;
      }
    }
    // Needed at the end of each range for the same reason, and because the error flag is final
    // only once the last chunk has been completed.
    EMU_ProcessAsyncMessages();
    if (f.error) {
      WIN_StatusText(0, nullptr);
      EMU_RaiseLastError();
      WIN_Throw();
    }
  }
  WIN_StatusText(0, nullptr);
}

// Writes the list unit by unit to one address (Data.Out).
void WriteUnits(const AddressValue& address, const DataValueList& list, int width) {
  // The address stays the same for each unit. Bytes at the end that do not fill a unit are not
  // written: 5 bytes with width 2 give two writes. The width must be 1 to 8: 0 would never advance
  // the loop, and more would overrun the unit buffers.
  for (int at = 0; at + width <= list.length; at += width) {
    std::uint8_t unit[8];
    std::memcpy(unit, list.data + at, static_cast<std::size_t>(width));
    // Only a masked list reads the address, and it does so again before each unit, since the
    // previous write may have changed what is found there.
    if (list.maskUsed) {
      std::uint8_t old[8];
      if (EMU_ReadMemoryWidth(&address, static_cast<std::uint32_t>(width), width, old) != 1) EMU_RaiseLastError();
      Merge(unit, list.data + at, list.mask + at, old, width);
    }
    EMU_WriteMemoryOrError(&address, static_cast<std::uint32_t>(width), width, unit, 0);
  }
}

// Common body of Data.Set and Data.Out. The first number on the line is ambiguous, address or
// value, so it is tried as an address and parsed again as a value if nothing follows it.
int SetEngine(bool out) {
  g_set.verify = 0;
  g_set.repeat = 0;
  CBF_SkipBlanks();
  const std::size_t argumentStart = CBF_ParseCursor();
  const std::uint32_t flags = out ? 0x19100 : 0x19300;  // options and formats may stand here
  const int kind = CBF_GetAddressArgument(flags);
  bool haveAddress = kind == static_cast<int>(kParAddress) || kind == static_cast<int>(kParAddressRange);
  std::vector<Range> ranges;
  if (haveAddress) ranges = ResultRanges();
  const bool single = kind == static_cast<int>(kParAddress);
  // An address without an access class looks just like a number; only such a one may be
  // reinterpreted as a value below.
  const bool noClass = single && ranges[0].start.access == 0;
  const std::size_t afterAddress = CBF_ParseCursor();
  // Masks are accepted for a single address only, because the fill of a range has no step that
  // merges with old memory.
  int length = CBF_ParseDataValueList(single ? (kValOptionEnds | kValMasks) : kValOptionEnds, nullptr);
  // For a lone 0x12 the cursor has not moved past the address, so the line is rewound and 0x12
  // becomes the value to write at the continuation address. An address with an access class stays
  // an address, and nothing is written.
  if (noClass && length == 0 && CBF_ParseCursor() == afterAddress) {
    // A plain number and nothing after it: a value for the continuation.
    CBF_SetParseCursor(argumentStart);
    haveAddress = false;
    ranges.clear();
    length = CBF_ParseDataValueList(kValOptionEnds | kValMasks, nullptr);
  }
  CBF_Options(out ? g_outOptions : g_setOptions);
  CBF_EndOfArgs();
  const DataValueList& list = CBF_DataValueList();
  if (length == 0) {
    // Data.Set without any argument opens the dialog; an address without values does nothing.
    if (!haveAddress && !out) DATA_OpenModifyDialog(0, 0);
    return 1;
  }
  AddressValue address = g_set.continuation;
  if (haveAddress && single) address = ranges[0].start;
  // Flagged before the first write, so windows are updated even if a write fails halfway.
  MarkMemoryChanged();
  int width = std::max(list.width, 0);
  if (out) {
    width = std::max(width, 1);
    // Repeats the whole list until the user breaks, which is the only way out of the loop; the
    // continuation address is not moved.
    if (g_set.repeat) {
      while (!WIN_CheckBreak()) WriteUnits(address, list, width);
      WIN_ErrInterrupted();
      return 1;
    }
    WriteUnits(address, list, width);
    // Advances by the length of the list although the units went to one address: 4 bytes to 0x100
    // leave 0x104.
    g_set.continuation = AddressValue{address.offset + static_cast<std::uint32_t>(length), address.access};
    return 1;
  }
  if (!haveAddress || single) {
    const auto n = static_cast<std::uint32_t>(length);
    if (!list.maskUsed) {
      EMU_WriteMemoryOrError(&address, n, width, list.data, g_set.verify);
    } else {
      // Masked values become a read, merge and write. The write gets the merged bytes, so a verify
      // compares against what memory should hold rather than against the bare list.
      std::vector<std::uint8_t> old(n);
      std::vector<std::uint8_t> merged(n);
      if (EMU_ReadMemoryWidth(&address, n, width, old.data()) != 1) EMU_RaiseLastError();
      Merge(merged.data(), list.data, list.mask, old.data(), length);
      EMU_WriteMemoryOrError(&address, n, width, merged.data(), g_set.verify);
    }
    g_set.continuation = AddressValue{address.offset + n, address.access};
    return 1;
  }
  // Set before the fill starts, so it points behind the last range even when the fill is
  // interrupted or fails. The single write above moves it only afterwards.
  g_set.continuation = AddressValue{ranges.back().end.offset + 1, ranges.back().end.access};
  FillRanges(ranges, list, width);
  return 1;
}

}  // namespace

AddressValue& DATA_ContinuationAddress() { return g_set.continuation; }

int DATA_SetCommand(std::uintptr_t) { return SetEngine(false); }
int DATA_OutCommand(std::uintptr_t) { return SetEngine(true); }

// ---- Data.In --------------------------------------------------------------------------------------

int DATA_InCommand(std::uintptr_t) {
  g_set.inOrder = -1;
  g_set.repeat = 0;
  g_set.inWidth = 1;
  const int kind = CBF_GetAddressArgument(0x9100);
  const bool given = kind == static_cast<int>(kParAddress);
  const AddressValue address = given ? EMU_ResultAddress() : AddressValue{};
  int count = 1;
  if (given) {
    CBF_SkipBlanks();
    const std::size_t at = CBF_ParseCursor();
    if (CBF_ValueArg(" <count> ") != static_cast<int>(kParEmpty)) {
      // The value is unsigned here, so a negative count turns into a huge one and is reported as
      // too large. The cursor goes back to the argument first, so that the error refers to it.
      const std::uint64_t v = CBF_ArgResult().value;
      if (v < 1) {
        CBF_SetParseCursor(at);
        CBF_ErrValueTooSmall();
      }
      if (v > 20) {
        CBF_SetParseCursor(at);
        CBF_ErrValueTooLarge();
      }
      count = static_cast<int>(v);
    }
  }
  CBF_Options(g_inOptions);
  CBF_EndOfArgs();
  // Without an address the options are still parsed and checked, but nothing is read.
  if (!given) return 1;
  const int width = g_set.inWidth;
  const int little = g_set.inOrder < 0 ? EMU_IsLittleEndian() : g_set.inOrder;
  if (g_set.repeat) {
    // The break key is polled once per 1024 bytes or so: 1024 reads for Byte, 128 for Quad. The
    // values are discarded and the count plays no part.
    const int units = std::max(1024 / width, 1);
    std::uint8_t unit[8];
    while (!WIN_CheckBreak()) {
      for (int i = 0; i < units; ++i)
        if (EMU_ReadMemoryWidth(&address, static_cast<std::uint32_t>(width), width, unit) != 1) EMU_RaiseLastError();
    }
    WIN_ErrInterrupted();
    return 1;
  }
  // The text grows with the count (20 Quad units take about 350 characters).
  char text[64];
  // Both arguments are evaluated before the string is built, so the buffer is already filled when
  // its characters are copied.
  std::string line(text, static_cast<std::size_t>(EMU_FormatAddress(text, &address)));
  line += " =";
  // The address does not advance: a count of 20 reads the same location 20 times, as suits a port
  // that delivers a new value per read.
  for (int i = 0; i < count; ++i) {
    std::uint8_t unit[8] = {};
    if (EMU_ReadMemoryWidth(&address, static_cast<std::uint32_t>(width), width, unit) != 1) EMU_RaiseLastError();
    line += ' ';
    // Little-endian units are printed from the last byte down so that they read as numbers: bytes
    // 34 12 appear as 1234.
    for (int k = 0; k < width; ++k) line.append(FMT_HexPair(unit[(little && width > 1) ? width - 1 - k : k]), 2);
  }
  WIN_Info(line);
  return 1;
}

// ---- Data.STRING ------------------------------------------------------------------------------------

int DATA_StringCommand(std::uintptr_t) {
  CBF_GetAddressArgument(0x300);
  const std::vector<Range> ranges = ResultRanges();
  CBF_EndOfArgs();
  const int area = AREA_Selected();
  for (const Range& r : ranges) {
    // The end address is not counted in n. The one extra byte in the buffer stays 0 and ends the
    // loop below even when the text has no terminator, so the last line is put out too. With n = 0
    // this is one empty line.
    const std::uint32_t n = r.end.offset - r.start.offset;
    if (n > 4096) CBF_ErrValueTooLarge();
    std::vector<std::uint8_t> bytes(n + 1, 0);
    if (n > 0 && EMU_ReadMemoryWidth(&r.start, n, 1, bytes.data()) != 1) EMU_RaiseLastError();
    // One line per line of the text, up to its terminating zero.
    std::vector<std::uint32_t> cells;
    for (std::uint32_t i = 0; i <= n; ++i) {
      const std::uint8_t b = bytes[i];
      if (b == 0 || b == '\n') {
        AREA_PutLine(area, cells.data(), cells.size());
        cells.clear();
        if (b == 0) break;
        continue;
      }
      cells.push_back(0x5000u | b);
    }
  }
  return 1;
}

// ---- Data.PATTERN --------------------------------------------------------------------------------------

std::uint32_t DATA_NextPseudoRandom() {
  // The multiplication wraps modulo 2^64 by design, and the upper 32 bits are the result. From
  // state 0 the first call returns 0 and leaves 0xB0000; the second returns 0x40942D.
  g_set.random = g_set.random * 0x5DEECE66Dull + 0xB0000ull;
  return static_cast<std::uint32_t>(g_set.random >> 32);
}

void DATA_SeedPseudoRandom(std::uint32_t seed) { g_set.random = seed; }

int DATA_PatternCommand(std::uintptr_t) {
  g_set.patternKind = 0;
  g_set.patternWidth = 0;
  g_set.verify = 0;
  CBF_GetAddressArgument(0x9300);
  const std::vector<Range> ranges = ResultRanges();
  CBF_Options(g_patternOptions);
  CBF_EndOfArgs();
  if (ranges.empty()) return 1;
  const int kind = g_set.patternKind;
  int unit;
  // The unit is the smallest piece the pattern is built from; without a pattern option it is the
  // 16-byte address pattern.
  switch (kind) {
    case 0x1: case 0x11: unit = 1; break;
    case 0x2: case 0x12: unit = 2; break;
    case 0x4: case 0x14: case 0x3: case 0x5: unit = 4; break;
    default: unit = 16; break;
  }
  // PRANDOM restarts the generator and so repeats the same data on each call. RANDOM goes on from
  // the shared state.
  if (kind == 0x5) DATA_SeedPseudoRandom(0);
  const int width = g_set.patternWidth;
  // A wider access enlarges the unit: ByteCount with Quad builds 8 counter bytes per unit.
  unit = std::max(unit, width);
  // Declared outside the loops, so counts and shifts run on across chunks and ranges. A shift
  // starts at 1, because 0 would stay 0 for ever.
  std::uint64_t counter = (kind & 0x10) ? 1 : 0;
  // The highest bit of the element, after which the shift returns to 1: for ByteShift 1 << 7 =
  // 0x80.
  const std::uint64_t top = kind & 0x10 ? (std::uint64_t{1} << (8 * (kind & 0xF) - 1)) : 0;
  std::uint64_t total = 0;
  for (const Range& r : ranges) total += RangeLength(r);
  std::uint64_t doneAll = 0;
  MarkMemoryChanged();
  std::vector<std::uint8_t> block(kPatternBlock + 16);
  for (const Range& r : ranges) {
    std::uint64_t at = r.start.offset;
    const std::uint64_t end = r.end.offset;
    while (at <= end) {
      const std::uint64_t chunkEnd = std::min<std::uint64_t>(end, at + kPatternBlock - 1);
      const auto n = static_cast<std::uint32_t>(chunkEnd - at + 1);
      const std::uint32_t units = n / static_cast<std::uint32_t>(unit);
      for (std::uint32_t u = 0; u < units; ++u) {
        std::uint8_t* p = block.data() + u * static_cast<std::uint32_t>(unit);
        const auto size = static_cast<int>(kind & 0xF);
        switch (kind) {
          case 0x1: case 0x2: case 0x4:
            // The counter itself is not limited to the element; StoreTarget cuts it, so a byte
            // count goes from 255 to 0.
            for (int k = 0; k < unit / size; ++k) StoreTarget(p + k * size, counter++, size);
            break;
          case 0x11: case 0x12: case 0x14:
            for (int k = 0; k < unit / size; ++k) {
              StoreTarget(p + k * size, counter, size);
              counter = counter == top ? 1 : counter << 1;
            }
            break;
          case 0x3: case 0x5:
            for (int k = 0; k < unit / 4; ++k) StoreTarget(p + 4 * k, DATA_NextPseudoRandom(), 4);
            break;
          default: {
            // Each 16 bytes hold their own address as 8 hex digits and then the single bits 01,
            // 02, 04 up to 80. At 0x1000 the text part is 00001000, which makes mirrored or
            // misplaced memory visible in a dump.
            const auto address = static_cast<std::uint32_t>(at + u * static_cast<std::uint32_t>(unit));
            for (int k = 0; k < unit / 16; ++k) {
              char hex[9];
              FMT_Hex32(hex, address + static_cast<std::uint32_t>(16 * k));
              std::memcpy(p + 16 * k, hex, 8);
              for (int b = 0; b < 8; ++b) p[16 * k + 8 + b] = static_cast<std::uint8_t>(1u << b);
            }
            break;
          }
        }
      }
      // Bytes that do not fill a unit are left unwritten: a range of 20 bytes with the 16-byte
      // pattern writes 16 of them.
      if (n % static_cast<std::uint32_t>(unit) != 0) WIN_Warning("#emu_erralign");
      const std::uint32_t bytes = units * static_cast<std::uint32_t>(unit);
      const AddressValue a{static_cast<std::uint32_t>(at), r.start.access};
      if (bytes > 0) EMU_WriteMemoryOrError(&a, bytes, width, block.data(), g_set.verify);
      doneAll += n;
      WIN_StatusText(static_cast<int>(doneAll * 100 / std::max<std::uint64_t>(total, 1)), "Setting...");
      if (WIN_CheckBreak()) {
        WIN_StatusText(0, nullptr);
        WIN_ErrInterrupted();
        return 1;
      }
      if (chunkEnd >= 0xFFFFFFFFull) break;  // the address wrapped to 0
      at = chunkEnd + 1;
    }
  }
  WIN_StatusText(0, nullptr);
  return 1;
}

// ---- Data.TestList ----------------------------------------------------------------------------------

int DATA_TestListCommand(std::uintptr_t) {
  // The alignment is cleared first, so that an option handled while the window opens can set it
  // again.
  if (CBF_Executing()) DATA_SetTestAlignment(0);
  EMU_OpenRangeWindow(DATA_MemoryTestMarks(), g_testOptions, g_testToolbar, 0, nullptr, 0);
  return 1;
}

// ---- PER.Set ------------------------------------------------------------------------------------------

namespace {

// Counterpart of StoreTarget: rebuilds the number at the given index, counted in units of the
// width, from bytes in target order.
std::uint64_t ValueAt(const DataValueList& list, int index, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (Little() ? i : width - 1 - i);
    v |= static_cast<std::uint64_t>(list.data[index * width + i]) << shift;
  }
  return v;
}

}  // namespace

// Takes one to four values of equal width: value; mask, value; mask, divisor, value; or mask,
// divisor, offset, value. With mask 0xF0, divisor 2, offset 10 and value 20 the field is (20 - 10)
// / 2 = 5, shifted to 0x50, and an old 0x1234 becomes 0x1254.
int PER_SetFieldCommand(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(0x8100);
  const AddressValue address = kind == static_cast<int>(kParAddress) ? EMU_ResultAddress() : AddressValue{};
  const std::size_t at = CBF_ParseCursor();
  const int length = CBF_ParseDataValueList(0, nullptr);
  const DataValueList& list = CBF_DataValueList();
  const int width = list.width;
  if (length > 0 && (width <= 0 || length % width != 0 || length / width > 4)) {
    CBF_SetParseCursor(at);
    CBF_ErrSyntax();
  }
  CBF_EndOfArgs();
  if (length == 0 || kind != static_cast<int>(kParAddress)) return 1;
  const int n = length / width;
  // Width 8 is treated apart because a shift by 64 bits is undefined.
  const std::uint64_t all = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  const std::uint64_t v = ValueAt(list, n - 1, width);
  const std::uint64_t mask = n >= 2 ? ValueAt(list, 0, width) : all;
  const std::uint64_t divisor = n >= 3 ? ValueAt(list, 1, width) : 1;
  const std::uint64_t offset = n == 4 ? ValueAt(list, 2, width) : 0;
  // Signed, so that a value below the offset scales correctly: value 0, offset 4 and divisor 2
  // give -2, of which the mask keeps the low bits. A divisor of 0 counts as no scaling.
  const auto difference = static_cast<std::int64_t>(v - offset);
  const std::int64_t scaled = divisor == 0 ? difference : difference / static_cast<std::int64_t>(divisor);
  // 64 stands for an empty mask. The field is then 0 and the old register value is written back
  // unchanged.
  int shift = 64;
  for (int b = 0; b < 64; ++b) {
    if (mask & (std::uint64_t{1} << b)) {
      shift = b;
      break;
    }
  }
  std::uint8_t bytes[8] = {};
  if (EMU_ReadMemoryWidth(&address, static_cast<std::uint32_t>(width), width, bytes) != 1) EMU_RaiseLastError();
  const std::uint64_t old = EMU_DecodeTargetValue(bytes, width, EMU_IsLittleEndian());
  const std::uint64_t field = shift == 64 ? 0 : (static_cast<std::uint64_t>(scaled) << shift);
  const std::uint64_t value = (old & ~mask) | (mask & field);
  StoreTarget(bytes, value, width);
  MarkMemoryChanged();
  EMU_WriteMemoryOrError(&address, static_cast<std::uint32_t>(width), width, bytes, 0);
  return 1;
}

// Accesses a data register behind an index register. The line holds the index address, a read
// index, a write index, the data address and the data; a nonzero argument restores the index at
// the end.
int PER_SetIndexCommand(std::uintptr_t saveIndex) {
  const int indexKind = CBF_GetAddressArgument(0x8100);
  const AddressValue indexAddress = indexKind == static_cast<int>(kParAddress) ? EMU_ResultAddress() : AddressValue{};
  const std::size_t at = CBF_ParseCursor();
  const int firstLength = CBF_ParseDataValueList(kValMasks | kValOneValue, nullptr);
  // Appends the write index to the same list and returns the joint length, so two Word values give
  // 2 and then 4. Anything but the double means a missing index or unequal widths.
  const int whole = CBF_ParseDataValueList(kValMasks | kValContinue | kValOneValue, nullptr);
  if (firstLength == 0 || whole != 2 * firstLength) {
    CBF_SetParseCursor(at);
    CBF_ErrSyntax();
  }
  // The index values (read, write) with their masks.
  const DataValueList indexList = CBF_DataValueList();
  const int indexWidth = std::max(indexList.width, 1);
  std::vector<std::uint8_t> saved(static_cast<std::size_t>(firstLength));
  const bool execute = CBF_Executing();
  // This write happens while arguments are still being parsed, so it must be held back when the
  // command is not executing.
  if (execute) {
    // The index register is read only if its old content is needed, for the masks or for restoring
    // it.
    if (saveIndex || indexList.maskUsed) {
      if (EMU_ReadMemoryWidth(&indexAddress, static_cast<std::uint32_t>(firstLength), indexWidth, saved.data()) != 1)
        EMU_RaiseLastError();
    }
    std::vector<std::uint8_t> readIndex(static_cast<std::size_t>(firstLength));
    Merge(readIndex.data(), indexList.data, indexList.mask, saved.data(), firstLength);
    EMU_WriteMemoryOrError(&indexAddress, static_cast<std::uint32_t>(firstLength), indexWidth, readIndex.data(), 0);
  }
  const int dataKind = CBF_GetAddressArgument(0x8100);
  const AddressValue dataAddress = dataKind == static_cast<int>(kParAddress) ? EMU_ResultAddress() : AddressValue{};
  const int dataLength = CBF_ParseDataValueList(kValMasks, nullptr);
  CBF_EndOfArgs();
  if (dataLength == 0) return 1;
  const DataValueList& list = CBF_DataValueList();
  MarkMemoryChanged();
  const int width = std::max(list.width, 1);
  const auto n = static_cast<std::uint32_t>(dataLength);
  std::vector<std::uint8_t> data(list.data, list.data + dataLength);
  if (list.maskUsed) {
    std::vector<std::uint8_t> old(n);
    // Reads the old data under the read index, hence before the write index is sent.
    if (EMU_ReadMemoryWidth(&dataAddress, n, width, old.data()) != 1) EMU_RaiseLastError();
    Merge(data.data(), list.data, list.mask, old.data(), dataLength);
  }
  std::vector<std::uint8_t> writeIndex(static_cast<std::size_t>(firstLength));
  // The write index lies behind the read index in the list. Its masked bits come from the content
  // saved at the start, not from the read index now in the register.
  Merge(writeIndex.data(), indexList.data + firstLength, indexList.mask + firstLength, saved.data(), firstLength);
  EMU_WriteMemoryOrError(&indexAddress, static_cast<std::uint32_t>(firstLength), indexWidth, writeIndex.data(), 0);
  EMU_WriteMemoryOrError(&dataAddress, n, width, data.data(), 0);
  // Must come last, since the data write above still depends on the write index.
  if (saveIndex)
    EMU_WriteMemoryOrError(&indexAddress, static_cast<std::uint32_t>(firstLength), indexWidth, saved.data(), 0);
  return 1;
}

int PER_SetShadowCommand(std::uintptr_t) {
  const int shadowKind = CBF_GetAddressArgument(0x8100);
  const AddressValue shadow = shadowKind == static_cast<int>(kParAddress) ? EMU_ResultAddress() : AddressValue{};
  // Parses the rest of the line and writes the register just as Data.Set does, leaving the values
  // in the shared list and the end address in the continuation.
  SetEngine(false);
  if (!CBF_Executing() || shadowKind != static_cast<int>(kParAddress)) return 1;
  const DataValueList& list = CBF_DataValueList();
  if (list.length == 0) return 1;
  // The register was written in full: its bytes go to the shadow as well.
  const AddressValue& after = g_set.continuation;
  // Steps back from the continuation address: after 4 bytes at 0x40 it stands at 0x44, which gives
  // 0x40 again.
  const AddressValue registerAddress{after.offset - static_cast<std::uint32_t>(list.length), after.access};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(list.length));
  if (EMU_ReadMemoryWidth(&registerAddress, static_cast<std::uint32_t>(list.length), std::max(list.width, 0),
                          bytes.data()) != 1) {
    // If the register cannot be read back, the shadow receives the listed values instead.
    std::memcpy(bytes.data(), list.data, bytes.size());
  }
  // A masked list holds only some of the bits, so the shadow then takes the full register content
  // read back.
  EMU_WriteMemoryOrError(&shadow, static_cast<std::uint32_t>(list.length), std::max(list.width, 0), list.maskUsed ? bytes.data() : list.data, 0);
  return 1;
}

// ---- The Modify Memory dialog ------------------------------------------------------------------------

ModifyDialogState& DATA_ModifyDialog() { return g_set.modify; }

// Fill with address 0x100--0x1ff, width 2 and data 0x55 gives "Data.Set 0x100--0x1ff %Word 0x55".
// An empty text tells the caller that a required address is missing.
std::string DATA_BuildModifyCommand(const ModifyDialogState& s) {
  if (s.address.empty()) return "";
  const bool twoAddresses = s.operation == 3 || s.operation == 4;
  if (twoAddresses && s.target.empty()) return "";
  static constexpr const char* kVerbs[6] = {"Set ", "PATTERN ", "Test ", "COPY ", "ComPare ", "SUM "};
  std::string c = "Data.";
  c += kVerbs[std::clamp(s.operation, 0, 5)];
  c += s.hllAddress ? "v.range(" + s.address + ")" : s.address;
  switch (s.operation) {
    case 0:
      if (s.width) {
        // Indexed by the width in bytes; 5 and 7 have no name and must not be set.
        static constexpr const char* kWidths[9] = {"", "Byte", "Word", "TByte", "Long", "", "TWord", "", "Quad"};
        c += " %";
        c += kWidths[std::clamp(s.width, 0, 8)];
      }
      c += " " + s.data;
      break;
    case 2: c += " /Prime"; break;
    case 3: case 4: c += " " + (s.hllTarget ? "v.address(" + s.target + ")" : s.target); break;
    case 5: c += " /CRC16"; break;
    default: break;
  }
  return c;
}

int DATA_ModifyDialogRun(bool close) {
  const ModifyDialogState& s = g_set.modify;
  // Without an address there is nothing to run; Ok then simply closes the dialog.
  if (s.address.empty()) {
    if (close) {
      if (WindowRecord* w = WIN_FindByOwner(kModifyDialogId)) WIN_Close(*w);
    }
    return 0;
  }
  // Copy and Compare without a target run nothing and keep the dialog.
  const std::string command = DATA_BuildModifyCommand(s);
  if (command.empty()) return 0;
  const int accepted = WIN_ExecWindowCommand(command.c_str());
  // A rejected command keeps the dialog open with its contents for correction. The window is
  // looked up after the command has run and may be gone by then.
  if (accepted && close) {
    if (WindowRecord* w = WIN_FindByOwner(kModifyDialogId)) WIN_Close(*w);
  }
  return accepted;
}

