/*
 * Carries out the compare, find, copy and test commands on target memory, block by block, with
 * progress shown and the break key polled between blocks. Options are parsed by small handlers
 * that store into g_mem or g_test, so a command resets those fields before it parses. Compare and
 * find keep their ranges and last position in g_mem, which lets a call without arguments continue
 * behind the last hit. A failed blocking read leaves through an exception from ReadOrRaise. The
 * pattern tests instead send messages asynchronously, and their callbacks report through g_run.
 */
#include "views/datamem.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "views/dataset.h"
#include "core/host/fmt.h"
#include "window/windef.h"

namespace {

// Compare and find read their ranges in blocks of this size.
constexpr std::uint32_t kScanBlock = 3840;
// In bytes. The find command copies a full array of this size into FindSetup, so the pattern there
// must have at least this much room.
constexpr int kPatternMax = 30;

// Outlives the command: a compare without a range goes on with these values.
struct CompareState {
  bool setUp = false;
  AddressValue start;
  AddressValue end;
  // Taken modulo 2^32, so the second block may lie below the range: 0x2000 against 0x1000 gives
  // 0xFFFFF000, and adding that to 0x2000 wraps to 0x1000.
  std::uint32_t distance = 0;  // from the range to the second block
  AccessWord secondAccess = 0;
  bool back = false;
  // The last byte dealt with, or -1 to start over. It is 64 bits wide so that one before address 0
  // and one past 0xFFFFFFFF can be held.
  std::int64_t position = -1;
};

// The fields from findBack on belong to the command being parsed; compare and find share findBack
// because they share its handler.
struct MemState {
  CompareState compare;
  FindSetup find;
  bool findBack = false;  // direction option of the current command
  bool noFind = false;
  // Handed to the write call as it is: 0 without an option, 1 for VERIFY, 2 for COMPARE.
  int copyMode = 0;
  int copyWidth = 0;
};
MemState g_mem;
void MemReset() { g_mem = MemState{}; }
KvnResetRegistration g_memReset(MemReset);

std::string AddressText(const AddressValue& a) {
  // A negative count from the formatter becomes an empty text; as a size it would be enormous.
  char buffer[64];
  const int n = EMU_FormatAddress(buffer, &a);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

std::string RangeText(const AddressValue& start, const AddressValue& end) {
  char buffer[128];
  const int n = EMU_FormatAddressRange(buffer, &start, &end);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

std::string Hex2(std::uint8_t value) {
  char buffer[4];
  FMT_Hex8(buffer, value);
  return std::string(buffer, 2);
}

// A value of width bytes (at most 4) in the target byte order as hex digits.
std::string HexItem(const std::uint8_t* bytes, int width) {
  // The first byte is the lowest digit pair on a little endian target and the highest on a big
  // endian one: 12 34 prints as 3412 or 1234.
  std::uint32_t v = 0;
  const bool little = EMU_IsLittleEndian() != 0;
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (little ? i : width - 1 - i);
    v |= static_cast<std::uint32_t>(bytes[i]) << shift;
  }
  char buffer[12];
  switch (width) {
    case 2: FMT_Hex16(buffer, v); return std::string(buffer, 4);
    case 3: FMT_Hex24(buffer, v); return std::string(buffer, 6);
    case 4: FMT_Hex32(buffer, v); return std::string(buffer, 8);
    default: FMT_Hex8(buffer, v); return std::string(buffer, 2);
  }
}

// Moves both the program and the data track address, so a hit is followed whichever of the two is
// used.
void SetTrack(const AddressValue& a) {
  EMU_SetTrackProgramAddress(&a);
  EMU_SetTrackDataAddress(&a);
}

void Progress(std::uint64_t done, std::uint64_t total, const char* text) {
  // A total of 0 is taken as 1 to keep the division valid, and the cap at 100 covers a done count
  // that passes a total the caller has limited.
  WIN_StatusText(static_cast<int>(std::min<std::uint64_t>(done * 100 / std::max<std::uint64_t>(total, 1), 100)), text);
}

// Reads a block or abandons the command with the hardware error.
void ReadOrRaise(const AddressValue& a, std::uint32_t count, int width, std::uint8_t* out) {
  // A result other than 1 is a failure. The status text is removed first, because the throw skips
  // the caller's own clean-up.
  if (EMU_ReadMemoryWidth(&a, count, width, out) != 1) {
    WIN_StatusText(0, nullptr);
    EMU_RaiseLastError();
    WIN_Throw();
  }
}

int SetBack(std::uintptr_t) {
  g_mem.findBack = true;
  return 1;
}
int SetNoFind(std::uintptr_t) {
  g_mem.noFind = true;
  return 1;
}
int SetCopyMode(std::uintptr_t value) {
  g_mem.copyMode = static_cast<int>(value);
  return 1;
}
int SetCopyWidth(std::uintptr_t value) {
  g_mem.copyWidth = static_cast<int>(value);
  return 1;
}

// Builds one option row; value is what the handler receives, which lets several options share a
// handler.
#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}
#define END {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}

CommandEntry g_compareOptions[] = {
    OPT("B", "BACK", "  Back   ", 1, &SetBack),
    END,
};
CommandEntry g_findOptions[] = {
    OPT("B", "BACK", "  Back   ", 1, &SetBack),
    OPT("NF", "NOFIND", " NoFind  ", 1, &SetNoFind),
    END,
};
// VERIFY and COMPARE set the same field, as do the widths, so the last one given counts. The width
// values are bytes per unit.
CommandEntry g_copyOptions[] = {
    OPT("V", "VERIFY", " Verify  ", 1, &SetCopyMode),
    OPT("CP", "COMPARE", " ComPare ", 2, &SetCopyMode),
    OPT("B", "BYTE", "  Byte   ", 1, &SetCopyWidth),
    OPT("W", "WORD", "  Word   ", 2, &SetCopyWidth),
    OPT("L", "LONG", "  Long   ", 4, &SetCopyWidth),
    OPT("Q", "QUAD", "  Quad   ", 8, &SetCopyWidth),
    OPT("TB", "TBYTE", "  TByte  ", 3, &SetCopyWidth),
    OPT("TW", "TWORD", "  TWord  ", 6, &SetCopyWidth),
    END,
};

bool IsRange(int kind) { return kind == static_cast<int>(kParAddressRange); }
bool IsAddress(int kind) { return kind == static_cast<int>(kParAddress); }

// ---- Compare ---------------------------------------------------------------------------------------

void CompareStep() {
  CompareState& c = g_mem.compare;
  if (!c.setUp) {
    WIN_Info("not setup");
    return;
  }
  const std::int64_t start = c.start.offset;
  const std::int64_t end = c.end.offset;
  // Placed one step before the first byte, so that a fresh start and a continuation both begin at
  // position + step.
  if (c.position == -1) c.position = c.back ? end + 1 : start - 1;
  const std::int64_t step = c.back ? -1 : 1;
  const std::int64_t began = c.position + step;
  // Bytes left in the search direction, for the progress display. From position 0xFF to end 0x1FF
  // that is 0x100. The limit affects the percentage but not the range compared.
  const std::uint64_t total = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(c.back ? c.position - start : end - c.position), 0xFFFFFF);
  std::uint64_t done = 0;
  bool found = false;
  std::uint8_t here = 0;
  std::uint8_t there = 0;
  std::vector<std::uint8_t> a(kScanBlock);
  std::vector<std::uint8_t> b(kScanBlock);
  WIN_StatusText(0, "Comparing...");
  for (;;) {
    const std::int64_t next = c.position + step;
    if (next < start || next > end) break;
    // The block from the position towards the far end.
    const std::int64_t lo = c.back ? std::max(start, next - kScanBlock + 1) : next;
    // Going back, the block ends at next and reaches down to lo; going forward, it starts at next.
    // Both ends stay inside the range.
    const std::int64_t hi = c.back ? next : std::min(end, next + kScanBlock - 1);
    const auto n = static_cast<std::uint32_t>(hi - lo + 1);
    const AddressValue first{static_cast<std::uint32_t>(lo), c.start.access};
    const AddressValue second{static_cast<std::uint32_t>(lo) + c.distance, c.secondAccess};
    ReadOrRaise(first, n, 1, a.data());
    ReadOrRaise(second, n, 1, b.data());
    // Walks in the search direction, so the difference found is the nearest one to the start of
    // the search.
    for (std::int64_t at = next; at >= lo && at <= hi; at += step) {
      const auto i = static_cast<std::size_t>(at - lo);
      if (a[i] != b[i]) {
        found = true;
        here = a[i];
        there = b[i];
        // Staying on the difference makes the next compare without a range begin one byte behind
        // it.
        c.position = at;
        break;
      }
    }
    if (found) break;
    // The block was equal, so the position moves to its far end. After a break the next call
    // therefore resumes here instead of repeating the blocks already compared.
    c.position = c.back ? lo : hi;
    done += n;
    Progress(done, total, "Comparing...");
    if (WIN_CheckBreak()) {
      WIN_StatusText(0, nullptr);
      WIN_ErrInterrupted();
      return;
    }
  }
  WIN_StatusText(0, nullptr);
  // The searched part: from where this search began to the end of the range.
  // (Empty after a difference at the far end: then the far end alone.)
  const auto lowPart = static_cast<std::uint32_t>(c.back ? start : std::clamp(began, start, end));
  const auto highPart = static_cast<std::uint32_t>(c.back ? std::clamp(began, start, end) : end);
  std::string line = found ? "" : "no ";
  line += "difference ";
  if (found) line += Hex2(here) + "/" + Hex2(there) + " ";
  line += "found in " + RangeText(AddressValue{lowPart, c.start.access}, AddressValue{highPart, c.start.access});
  line += "/" + AddressText(AddressValue{lowPart + c.distance, c.secondAccess});
  // FOUND() tells a script whether a difference was found, as the file
  // compare does.
  ZEV_FoundFlag() = found ? 1 : 0;
  if (found) {
    const AddressValue at{static_cast<std::uint32_t>(c.position), c.start.access};
    line += " at " + AddressText(at) + "/" + AddressText(AddressValue{at.offset + c.distance, c.secondAccess});
    SetTrack(at);
  } else {
    // Nothing more was found, so the next call compares the whole range again.
    c.position = -1;
  }
  if (line.size() > 120) line.resize(120);
  WIN_Info(line);
}

// ---- Find ------------------------------------------------------------------------------------------

bool Matches(const std::uint8_t* at, const FindSetup& f) {
  // Compares the whole pattern; the caller must have read that many bytes from this place on.
  return std::memcmp(at, f.pattern, static_cast<std::size_t>(f.length)) == 0;
}

// Searches for one hit, from the range's edge or from behind the last hit. A break leaves the
// position as it was, so the next call starts from the same place again.
void FindStep() {
  FindSetup& f = g_mem.find;
  if (!f.hasRange || f.length == 0) {
    WIN_Info("not setup");
    return;
  }
  const std::int64_t start = f.start.offset;
  const std::int64_t end = f.end.offset;
  const int w = std::max(f.itemWidth, 1);
  // The last place where the whole pattern still fits: end 0x1FF and length 4 give 0x1FC. A range
  // shorter than the pattern puts this below start, the loop is skipped and the result is not
  // found.
  const std::int64_t lastCandidate = end - f.length + 1;
  std::int64_t next;
  if (f.position == -1) {
    next = f.back ? lastCandidate : start;
  } else {
    // Forward moves on by one item and not by the pattern's length, so overlapping occurrences are
    // found. Going back, places off the item grid are skipped by the check in the loop.
    next = f.back ? f.position - 1 : f.position + w;
  }
  std::uint32_t block = kScanBlock;
  // Keeps forward blocks a whole number of items long; the widths 1 to 4 already divide 3840.
  if (block % static_cast<std::uint32_t>(w)) block -= block % static_cast<std::uint32_t>(w);
  const std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(end - start + 1, 1));
  std::uint64_t done = 0;
  bool found = false;
  // Room for the longest read: a block plus the pattern's overhang, rounded up to four bytes.
  std::vector<std::uint8_t> data(block + kPatternMax + 4);
  WIN_StatusText(0, "Searching...");
  while (next >= start && next <= lastCandidate) {
    const std::int64_t lo = f.back ? std::max(start, next - block + 1) : next;
    const std::int64_t hi = f.back ? next : std::min(lastCandidate, next + block - 1);
    // Extended by the pattern, so that a pattern across the block end is
    // found, and to whole long words, which the natural width reads fastest.
    const std::int64_t readEnd = std::min(end, lo + ((hi - lo + f.length + 3) & ~std::int64_t{3}) - 1);
    // With lo 0, hi 3839 and a pattern of 3 bytes, 3842 bytes are needed and 3844 are read, unless
    // the range ends earlier.
    const auto n = static_cast<std::uint32_t>(readEnd - lo + 1);
    // Bytes are read in the natural width.
    ReadOrRaise(AddressValue{static_cast<std::uint32_t>(lo), f.start.access}, n, w == 1 ? 0 : w, data.data());
    // Candidates: places of the first byte (memchr forwards, a plain loop
    // backwards) at a multiple of the item width from the range start.
    const std::uint8_t* base = data.data();
    if (!f.back) {
      const std::uint8_t* p = base + (next - lo);
      const std::uint8_t* last = base + (hi - lo);
      while (p <= last) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, f.pattern[0], static_cast<std::size_t>(last - p + 1)));
        if (!p) break;
        const std::int64_t at = lo + (p - base);
        // Places are counted from the range start: with width 2 and start 0x100, a match at 0x103
        // is passed over.
        if ((at - start) % w == 0 && Matches(p, f)) {
          found = true;
          f.position = at;
          break;
        }
        ++p;
      }
    } else {
      for (std::int64_t at = next; at >= lo; --at) {
        const std::uint8_t* p = base + (at - lo);
        if (*p == f.pattern[0] && (at - start) % w == 0 && Matches(p, f)) {
          found = true;
          f.position = at;
          break;
        }
      }
    }
    if (found) break;
    // A pattern that starts just below lo and runs into this block is still found, since the next
    // read extends past its own last candidate.
    next = f.back ? lo - 1 : hi + 1;
    done += static_cast<std::uint64_t>(hi - lo + 1);
    Progress(done, total, "Searching...");
    if (WIN_CheckBreak()) {
      WIN_StatusText(0, nullptr);
      WIN_ErrInterrupted();
      return;
    }
  }
  WIN_StatusText(0, nullptr);
  // The next call without arguments searches the range from its edge again.
  if (!found) f.position = -1;
  ZEV_FoundFlag() = found ? 1 : 0;
  std::string line = "data";
  int columns = WIN_ScreenColumns();
  if (columns <= 0) columns = 80;
  // Each byte is reckoned at three columns: 80 columns leave room for 19 bytes. At least one item
  // is shown however narrow the screen is.
  const int shown = std::max((columns - 20 - 2) / 3, w);
  for (int i = 0; i + w <= f.length && i + w <= shown; i += w) line += " " + HexItem(f.pattern + i, w);
  if (!found) line += " not";
  line += " found in " + RangeText(f.start, f.end);
  if (found) {
    const AddressValue at{static_cast<std::uint32_t>(f.position), f.start.access};
    line += " at " + AddressText(at);
    SetTrack(at);
  }
  if (line.size() > 260) line.resize(260);
  WIN_Info(line);
}

// ---- Copy ------------------------------------------------------------------------------------------

// Copies n bytes from source to destination in whole units of the width:
// the units at the destination's edges are merged with what is there.
void CopyBlock(const AddressValue& source, const AddressValue& destination, std::uint32_t n, int width) {
  // Without a width option the unit is one byte, so nothing is rounded or merged, while the access
  // itself is still made with width 0.
  const std::uint32_t w = width > 0 ? static_cast<std::uint32_t>(width) : 1;
  const std::uint32_t srcLo = source.offset - source.offset % w;
  // Rounds out to whole units: width 4, offset 0x1002 and 6 bytes read the 8 bytes from 0x1000.
  const std::uint32_t srcCount = ((source.offset - srcLo) + n + w - 1) / w * w;
  std::vector<std::uint8_t> in(srcCount);
  ReadOrRaise(AddressValue{srcLo, source.access}, srcCount, width, in.data());
  const std::uint32_t dstLo = destination.offset - destination.offset % w;
  const std::uint32_t head = destination.offset - dstLo;
  // For a destination of 0x2001 with the same 6 bytes, head is 1 and 8 bytes are written from
  // 0x2000.
  const std::uint32_t dstCount = (head + n + w - 1) / w * w;
  std::vector<std::uint8_t> out(dstCount);
  // The first unit is read so that the bytes before the destination are written back with their
  // present values.
  if (head != 0) ReadOrRaise(AddressValue{dstLo, destination.access}, w, width, out.data());
  if ((head + n) % w != 0) {
    // The same for the bytes after the end. If the block lies within one unit, this reads that
    // unit a second time, before the new bytes are laid over it.
    ReadOrRaise(AddressValue{dstLo + dstCount - w, destination.access}, w, width, out.data() + dstCount - w);
  }
  std::memcpy(out.data() + head, in.data() + (source.offset - srcLo), n);
  const AddressValue at{dstLo, destination.access};
  EMU_WriteMemoryOrError(&at, dstCount, width, out.data(), g_mem.copyMode);
}

}  // namespace

// Gives out the live setup, so a change made through the reference affects the next find.
FindSetup& DATA_FindSetup() { return g_mem.find; }

void DATA_ClearFind() { g_mem.find = FindSetup{}; }

// The end takes the access of the start, as a search runs in one memory class. The position is
// dropped because it belonged to the old range.
void DATA_SetFindRange(const AddressValue& start, const AddressValue& end) {
  FindSetup& f = g_mem.find;
  f.start = start;
  f.end = AddressValue{end.offset, start.access};
  f.hasRange = true;
  f.position = -1;
}

// The next find starts behind this address and not on it: one item further forward, or one byte
// back. An address outside the range, or a call without a range, changes nothing.
void DATA_SetFindPosition(const AddressValue& at) {
  FindSetup& f = g_mem.find;
  if (f.hasRange && at.offset >= f.start.offset && at.offset <= f.end.offset) f.position = at.offset;
}

int DATA_CompareCommand(std::uintptr_t) {
  // The handler can only set the flag, so a BACK from an earlier command must be cleared here.
  g_mem.findBack = false;
  const int kind = CBF_GetAddressArgument(0x209200);
  const bool haveRange = IsRange(kind);
  AddressValue start;
  AddressValue end;
  if (haveRange) {
    start = EMU_ResultAddress(0);
    end = EMU_ResultAddress(1);
  }
  AddressValue second;
  bool haveSecond = false;
  if (haveRange) {
    const int secondKind = CBF_GetAddressArgument(0x209100);
    haveSecond = IsAddress(secondKind);
    if (haveSecond) second = EMU_ResultAddress();
    // Without the second block there is nothing sound to compare with.
    if (!haveSecond) CBF_ErrSyntax();
  }
  CBF_Options(g_compareOptions);
  CBF_EndOfArgs();
  CompareState& c = g_mem.compare;
  c.back = g_mem.findBack;
  // Stored after the whole line has been parsed. Without a range the old setup stays, and only the
  // direction is taken from this command.
  if (haveRange) {
    EMU_ResolveDataAccess(&start);
    // Copied after the start was resolved, so that both ends carry the same final access.
    end.access = start.access;
    EMU_ResolveDataAccess(&second);
    c.setUp = true;
    c.start = start;
    c.end = end;
    c.distance = second.offset - start.offset;
    c.secondAccess = second.access;
    c.position = -1;
  }
  CompareStep();
  return 1;
}

int DATA_FindCommand(std::uintptr_t) {
  g_mem.findBack = false;
  g_mem.noFind = false;
  const int kind = CBF_GetAddressArgument(0x209200);
  const bool haveRange = IsRange(kind);
  AddressValue start;
  AddressValue end;
  if (haveRange) {
    start = EMU_ResultAddress(0);
    end = EMU_ResultAddress(1);
  }
  CBF_SkipBlanks();
  const int length = CBF_ParseDataValueList(kValOptionEnds, nullptr);
  // Checked before the copy below, whose buffer has exactly this size.
  if (length > kPatternMax) CBF_Error("##cbf_nomorearg");
  const DataValueList& list = CBF_DataValueList();
  std::uint8_t pattern[kPatternMax] = {};
  // A local copy, so that the stored search changes only after the options and the end of the line
  // have been parsed.
  if (length > 0) std::memcpy(pattern, list.data, static_cast<std::size_t>(length));
  const int listWidth = list.width;
  CBF_Options(g_findOptions);
  CBF_EndOfArgs();
  FindSetup& f = g_mem.find;
  f.back = g_mem.findBack ? 1 : 0;
  if (length > 0) {
    std::memcpy(f.pattern, pattern, sizeof pattern);
    f.length = length;
    f.itemWidth = listWidth == 2 || listWidth == 3 || listWidth == 4 ? listWidth : 1;
    // Five bytes given as words of 2 cannot form whole items and are searched byte by byte.
    if (f.length % f.itemWidth != 0) f.itemWidth = 1;
    f.position = -1;
  }
  if (haveRange) {
    EMU_ResolveDataAccess(&start);
    const auto w = static_cast<std::uint32_t>(f.itemWidth);
    // Both ends are widened to whole items: with width 4, the range 0x1002 to 0x1005 becomes
    // 0x1000 to 0x1007.
    f.start = AddressValue{start.offset - start.offset % w, start.access};
    f.end = AddressValue{end.offset - end.offset % w + (w - 1), start.access};
    // With width 3, an end of 0xFFFFFFFF plus 2 wraps to 1, and the given end is put back.
    if (f.end.offset < end.offset) f.end.offset = end.offset;  // the top of the space
    f.hasRange = true;
    f.position = -1;
  }
  // A range alone, a pattern alone or /NoFind only store the settings.
  if (g_mem.noFind || haveRange != (length > 0)) return 1;
  // Reached with both a range and a pattern, which starts a new search, or with neither, which
  // continues the last one.
  FindStep();
  return 1;
}

int DATA_CopyCommand(std::uintptr_t) {
  g_mem.copyMode = 0;
  g_mem.copyWidth = 0;
  const int kind = CBF_GetAddressArgument(0x20a200);
  const bool haveRange = IsRange(kind);
  AddressValue start;
  AddressValue end;
  AddressValue destination;
  if (haveRange) {
    start = EMU_ResultAddress(0);
    end = EMU_ResultAddress(1);
    // The destination is required: no default is sound.
    if (!IsAddress(CBF_GetAddressArgument(0x209100))) CBF_ErrSyntax();
    destination = EMU_ResultAddress();
  }
  CBF_Options(g_copyOptions);
  CBF_EndOfArgs();
  if (!haveRange) return 1;
  EMU_ResolveDataAccess(&start);
  EMU_ResolveDataAccess(&destination);
  const int width = g_mem.copyWidth;
  // Blocks of at most 4096 bytes: links such as the GDB back end refuse
  // larger memory transfers.
  std::uint32_t block = std::min<std::uint32_t>(EMU_PayloadLimit(), 4096);
  // Leaves two units free, as CopyBlock may widen a block by part of a unit on either side. Width
  // 4 and a limit of 4096 give 4088, which grows to at most 4096.
  if (width > 0) block = (block - 2 * static_cast<std::uint32_t>(width)) / static_cast<std::uint32_t>(width) *
                         static_cast<std::uint32_t>(width);
  // Computed in 64 bits, since a range over the whole 32-bit space has 2^32 bytes.
  const std::uint64_t total = static_cast<std::uint64_t>(end.offset) - start.offset + 1;
  // A forward move into the range itself is copied from its end.
  const bool fromEnd = destination.access == start.access && destination.offset > start.offset &&
                       destination.offset <= end.offset;
  // Modulo 2^32, so that adding it to a source offset also reaches a destination below the source.
  const std::uint32_t distance = destination.offset - start.offset;
  WIN_StatusText(0, "Copying...");
  EMU_SetPendingUpdateFlags(kUpdMemory);
  std::uint64_t done = 0;
  while (done < total) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, total - done));
    // From the end, the range 0x1000 to 0x3FFF in blocks of 0x1000 is copied at 0x3000, 0x2000 and
    // 0x1000, so that source bytes are read before the move overwrites them.
    const std::uint32_t offset = fromEnd ? static_cast<std::uint32_t>(end.offset - done - n + 1)
                                         : static_cast<std::uint32_t>(start.offset + done);
    try {
      CopyBlock(AddressValue{offset, start.access}, AddressValue{offset + distance, destination.access}, n, width);
    } catch (...) {
      WIN_StatusText(0, nullptr);
      throw;
    }
    done += n;
    Progress(done, total, "Copying...");
    // Polled between blocks; what has been copied by then stays copied.
    if (WIN_CheckBreak()) {
      WIN_StatusText(0, nullptr);
      WIN_ErrInterrupted();
      return 1;
    }
  }
  WIN_StatusText(0, nullptr);
  return 1;
}

// ---- Data.Test -------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kTestBlock = 4096;
// Bytes after which the pattern repeats. 4096 is not a multiple of 253, so neighbouring blocks
// start at different places in the pattern and a block that shows up at its neighbour's address is
// noticed.
constexpr std::uint32_t kPrimePeriod = 253;
// Also the size of the read ring: a further read waits until the oldest one has finished.
constexpr int kReadsInFlight = 10;

struct TestSettings {
  int kind = 0;  // 0 Toggle, 1 Prime, 2 RANDOM, 3 PRANDOM
  std::int64_t repeat = 1;  // -1 endless
  bool noBreak = false;
  bool readOnly = false;
  bool writeOnly = false;
  int width = 0;
};
TestSettings g_test;

// One read in flight: where it reads and what it must find.
struct TestRead {
  bool busy = false;
  AddressValue address;
  std::uint32_t length = 0;
  // Kept with the read, because the comparison takes place in the callback, when the sender is
  // already filling other entries.
  std::array<std::uint8_t, kTestBlock> expected{};
};

// Must stay in place until the messages are drained, as reads in flight point into the ring.
struct TestRun {
  int stop = 0;  // 1 a failure was reported, 2 an access failed
  std::array<TestRead, kReadsInFlight> ring;
  int next = 0;
};
// Null unless PatternRun is active; the callbacks check it before they use the run.
TestRun* g_run = nullptr;

int SetTestKind(std::uintptr_t value) {
  g_test.kind = static_cast<int>(value);
  return 1;
}
int SetTestRepeat(std::uintptr_t) {
  // REPEAT without a number means endless; a number given replaces the -1.
  g_test.repeat = -1;
  if (CBF_ValueArgAlt("<repeat> ", nullptr) != static_cast<int>(kParEmpty)) {
    g_test.repeat = static_cast<std::int64_t>(CBF_ArgResult().value);
  }
  return 1;
}
int SetTestReadOnly(std::uintptr_t) {
  g_test.readOnly = true;
  return 1;
}
int SetTestWriteOnly(std::uintptr_t) {
  g_test.writeOnly = true;
  return 1;
}
int SetTestNoBreak(std::uintptr_t) {
  g_test.noBreak = true;
  return 1;
}
int SetTestWidth(std::uintptr_t value) {
  g_test.width = static_cast<int>(value);
  return 1;
}

CommandEntry g_testOptions[] = {
    OPT("T", "TOGGLE", " Toggle  ", 0, &SetTestKind),
    OPT("P", "PRIME", "  Prime  ", 1, &SetTestKind),
    OPT("RANDOM", nullptr, " RANDOM  ", 2, &SetTestKind),
    OPT("PRANDOM", nullptr, " PRANDOM ", 3, &SetTestKind),
    OPT("R", "REPEAT", " Repeat  ", 0, &SetTestRepeat),
    OPT("RO", "READONLY", "ReadOnly ", 1, &SetTestReadOnly),
    OPT("WO", "WRITEONLY", "WriteOnly", 1, &SetTestWriteOnly),
    OPT("NB", "NOBREAK", " NoBreak ", 1, &SetTestNoBreak),
    OPT("B", "BYTE", "  Byte   ", 1, &SetTestWidth),
    OPT("W", "WORD", "  Word   ", 2, &SetTestWidth),
    OPT("L", "LONG", "  Long   ", 4, &SetTestWidth),
    OPT("Q", "QUAD", "  Quad   ", 8, &SetTestWidth),
    OPT("TB", "TBYTE", "  TByte  ", 3, &SetTestWidth),
    OPT("TW", "TWORD", "  TWord  ", 6, &SetTestWidth),
    END,
};

// "fail <expected>/<read> at <address>" in the width of the test.
void ReportFailure(const AddressValue& base, std::uint32_t index, const std::uint8_t* expected,
                   const std::uint8_t* read, std::uint32_t length) {
  // HexItem handles up to 4 bytes, so the widths 6 and 8 are reported by the single byte.
  int w = g_test.width == 2 || g_test.width == 3 || g_test.width == 4 ? g_test.width : 1;
  if (static_cast<std::uint32_t>(w) > length) w = 1;
  // The failing byte is shown within its unit: width 4 and index 6 print the bytes 4 to 7.
  std::uint32_t at = index - index % static_cast<std::uint32_t>(w);
  if (at + static_cast<std::uint32_t>(w) > length) {
    // The unit would reach past the block, so the failing byte is shown alone.
    w = 1;
    at = index;
  }
  const AddressValue address{base.offset + at, base.access};
  std::string line = "fail " + HexItem(expected + at, w) + "/" + HexItem(read + at, w) + " at " + AddressText(address);
  if (line.size() > 120) line.resize(120);
  WIN_Info(line);
  SetTrack(address);
}

// The first index where the blocks differ, or -1.
std::int64_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  // The quick test for the usual case of equal blocks; the loop runs once a difference is known to
  // exist.
  if (std::memcmp(a, b, n) == 0) return -1;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return -1;
}

struct RangePair {
  AddressValue start;
  AddressValue end;
};

std::uint64_t TotalBytes(const std::vector<RangePair>& ranges) {
  std::uint64_t total = 0;
  for (const RangePair& r : ranges) total += static_cast<std::uint64_t>(r.end.offset) - r.start.offset + 1;
  return total;
}

// 0 done, 1 ended (failure or break shown).
int ToggleRun(const std::vector<RangePair>& ranges, const std::string& status) {
  // Tests a block by writing its inverted contents, reading them back, then doing the same with
  // the original contents. Every bit is thus checked in both states, and the memory ends up as it
  // was.
  const std::uint64_t total = TotalBytes(ranges);
  std::uint64_t done = 0;
  std::vector<std::uint8_t> a(kTestBlock), inverted(kTestBlock), b(kTestBlock), c(kTestBlock);
  for (const RangePair& r : ranges) {
    // A 64-bit position can pass 0xFFFFFFFF, which lets the loop end for a range up to the top of
    // the space.
    std::uint64_t at = r.start.offset;
    while (at <= r.end.offset) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTestBlock, r.end.offset - at + 1));
      const AddressValue address{static_cast<std::uint32_t>(at), r.start.access};
      ReadOrRaise(address, n, g_test.width, a.data());
      for (std::uint32_t i = 0; i < n; ++i) inverted[i] = static_cast<std::uint8_t>(~a[i]);
      EMU_WriteMemoryOrError(&address, n, g_test.width, inverted.data(), 0);
      ReadOrRaise(address, n, g_test.width, b.data());
      std::int64_t failed = FirstDifference(inverted.data(), b.data(), n);
      // Written back before the result is judged or a break is looked at, so that neither way out
      // leaves the inverted data behind.
      EMU_WriteMemoryOrError(&address, n, g_test.width, a.data(), 0);
      ReadOrRaise(address, n, g_test.width, c.data());
      // The failure shows the value that was written and what came back.
      const bool invertedFailed = failed >= 0;
      // A failure of the inverted data takes precedence; the second comparison is made if the
      // first one found nothing.
      if (!invertedFailed) failed = FirstDifference(a.data(), c.data(), n);
      done += n;
      Progress(done, total, status.c_str());
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return 1;
      }
      if (failed >= 0 && !g_test.noBreak) {
        ReportFailure(address, static_cast<std::uint32_t>(failed), invertedFailed ? inverted.data() : a.data(),
                      invertedFailed ? b.data() : c.data(), n);
        return 1;
      }
      at += n;
    }
  }
  return 0;
}

// The pattern of one block: the prime buffer from offset p, or 1024 drawn words.
void FillPattern(std::uint8_t* out, const std::uint8_t* prime, std::uint32_t p) {
  if (g_test.kind == 1) {
    // p must stay below the period: the buffer holds 4096 + 253 bytes, enough for a whole block
    // from there.
    std::memcpy(out, prime + p, kTestBlock);
    return;
  }
  // A whole block is drawn even for a shorter last one, so the write pass and the verify pass use
  // up the same number of words and stay in step.
  for (std::uint32_t k = 0; k < kTestBlock / 4; ++k) {
    const std::uint32_t word = DATA_NextPseudoRandom();
    std::memcpy(out + 4 * k, &word, 4);
  }
}

void TestWriteDone(EmuMessage* message, void*) {
  if (EMU_MessageStatus(message) == 0) return;
  const int status = EMU_CompleteMessage(message);
  // The first failure is kept and shown; messages still in flight behind it add nothing.
  if (status != 1 && g_run && g_run->stop == 0) {
    g_run->stop = 2;
    EMU_ShowLastError();
  }
}

void TestReadDone(EmuMessage* message, void* user) {
  auto* entry = static_cast<TestRead*>(user);
  // Released before any return, as FreeRingEntry waits for this flag.
  entry->busy = false;
  if (EMU_MessageStatus(message) == 0) return;
  std::array<std::uint8_t, kTestBlock> data{};
  // The reply is fetched even if the run has already stopped; its contents are then ignored.
  const int status = EMU_CmdMemoryReadPost(&entry->address, entry->length, message, data.data());
  if (!g_run || g_run->stop != 0) return;
  if (status != 1) {
    g_run->stop = 2;
    EMU_ShowLastError();
    return;
  }
  const std::int64_t failed = FirstDifference(entry->expected.data(), data.data(), entry->length);
  // With NOBREAK a difference is passed over without a report, whereas a failed access above still
  // ends the run.
  if (failed >= 0 && !g_test.noBreak) {
    g_run->stop = 1;
    ReportFailure(entry->address, static_cast<std::uint32_t>(failed), entry->expected.data(), data.data(),
                  entry->length);
  }
}

// Completes everything in flight.
void DrainMessages() {
  while (EMU_MessagePending() && EMU_ProcessAsyncMessages() != 0) {
  }
  // Goes on until a call has nothing left to process, also when nothing was pending above.
  while (EMU_ProcessAsyncMessages() != 0) {
  }
}

// The next free entry of the read ring (waiting for the oldest read).
TestRead& FreeRingEntry(TestRun& run) {
  // Entries are handed out in turn, so the next one is the one used longest ago.
  TestRead& entry = run.ring[static_cast<std::size_t>(run.next)];
  run.next = (run.next + 1) % kReadsInFlight;
  while (entry.busy) {
    if (EMU_ProcessAsyncMessage() == 0) {
      // Without this the loop would wait for ever on a read whose callback no longer comes.
      entry.busy = false;  // nothing is pending any more
    }
  }
  return entry;
}

// 0 done, 1 ended by a failure or a break; an access failure abandons.
int PatternRun(const std::vector<RangePair>& ranges, std::int64_t runIndex, const std::string& status,
               const std::vector<std::uint8_t>& prime) {
  // Writes the pattern over all ranges, waits, then reads it back and compares. The run lives on
  // this stack frame, so messages must be drained before the function returns.
  TestRun run;
  g_run = &run;
  struct Clear {
    // Runs on every way out, the throw below included, so g_run never points to a finished run.
    ~Clear() { g_run = nullptr; }
  } clear;
  // PRANDOM uses the same sequence in each run, RANDOM draws a new seed per run, and the prime
  // pattern does not depend on the seed.
  const std::uint32_t seed =
      g_test.kind == 3 ? 1u : static_cast<std::uint32_t>(g_test.kind == 2 ? MATH_Random() : 0);
  // Counted twice, for the write pass and the verify pass.
  const std::uint64_t total = 2 * TotalBytes(ranges);
  std::uint64_t done = 0;
  std::vector<std::uint8_t> pattern(kTestBlock);
  const auto walk = [&](bool verify) -> int {
    for (const RangePair& r : ranges) {
      // The pattern shifts by one byte per run: run index 5 starts a range with the value 5.
      auto p = static_cast<std::uint32_t>(runIndex % kPrimePeriod);
      std::uint64_t at = r.start.offset;
      while (at <= r.end.offset) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTestBlock, r.end.offset - at + 1));
        const AddressValue address{static_cast<std::uint32_t>(at), r.start.access};
        if (!verify) {
          FillPattern(pattern.data(), prime.data(), p);
          if (!g_test.readOnly && run.stop == 0) {
            EmuMessage* m = EMU_BuildWriteMessage(&address, n, g_test.width, pattern.data(), 0, 1);
            EMU_CompleteMessageAsync(m, &TestWriteDone, nullptr);
          }
        } else if (run.stop == 0) {
          TestRead& entry = FreeRingEntry(run);
          FillPattern(entry.expected.data(), prime.data(), p);
          entry.address = address;
          entry.length = n;
          // Set before the message is started, since its completion clears the flag.
          entry.busy = true;
          EmuMessage* m = EMU_BuildReadMessage(&address, n, g_test.width, 1);
          EMU_CompleteMessageAsync(m, &TestReadDone, &entry);
        }
        // 4096 % 253 is 48, so a block continues the pattern where the previous one stopped: 205
        // goes to 253 and wraps to 0.
        p += kTestBlock % kPrimePeriod;
        if (p > kPrimePeriod - 1) p -= kPrimePeriod;
        done += n;
        Progress(done, total, status.c_str());
        if (WIN_CheckBreak()) {
          // The callbacks use run and its entries, so they must finish before it goes out of
          // scope.
          DrainMessages();
          WIN_ErrInterrupted();
          return 1;
        }
        // Not an ending of its own: the caller drains the messages and then decides by run.stop.
        if (run.stop != 0) return 0;
        at += n;
      }
    }
    return 0;
  };
  DATA_SeedPseudoRandom(seed);
  if (walk(false)) return 1;
  // The writes must be complete before the first read is sent.
  DrainMessages();
  // The same seed again makes the verify pass draw the words that were written.
  DATA_SeedPseudoRandom(seed);
  if (run.stop == 0 && !g_test.writeOnly) {
    if (walk(true)) return 1;
    DrainMessages();
  }
  if (run.stop == 2) {
    WIN_StatusText(0, nullptr);
    // An access failure becomes an exception here and not in the callback, after the messages have
    // been drained.
    EMU_RaiseLastError();
    WIN_Throw();
  }
  return run.stop == 1 ? 1 : 0;
}

}  // namespace

int DATA_TestCommand(std::uintptr_t) {
  g_test = TestSettings{};
  std::vector<RangePair> ranges;
  std::vector<std::size_t> starts;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') break;
    // Remembered per range, so that a later alignment error can point at the argument it concerns.
    const std::size_t at = CBF_ParseCursor();
    const int kind = CBF_GetAddressArgument(0x200200 | kAdrEmpty | kAdrOption);
    if (kind == static_cast<int>(kParEmpty)) break;
    if (!IsRange(kind)) {
      CBF_SetParseCursor(at);
      CBF_ErrSyntaxHere();
    }
    const ParserResult& r = PAR_Result();
    // One argument may yield several ranges, as pairs of start and end.
    for (int k = 0; k + 1 < r.Count(); k += 2) {
      ranges.push_back(RangePair{EMU_ResultAddress(k), EMU_ResultAddress(k + 1)});
      starts.push_back(at);
    }
  }
  CBF_Options(g_testOptions);
  if (g_test.width > 1) {
    const auto mask = static_cast<std::uint32_t>(g_test.width - 1);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if ((ranges[i].start.offset & mask) != 0 || (ranges[i].end.offset & mask) != mask) {
        CBF_SetParseCursor(starts[i]);
        CBF_ErrSyntaxHere();
      }
    }
  }
  // NOBREAK alone repeats until the user breaks; a repeat count other than 1 is kept.
  if (g_test.noBreak && g_test.repeat == 1) g_test.repeat = -1;
  CBF_EndOfArgs();
  if (ranges.empty()) return 1;
  CBF_FinishLine(1);
  for (RangePair& r : ranges) {
    EMU_ResolveDataAccess(&r.start);
    r.end.access = r.start.access;
  }
  EMU_SetPendingUpdateFlags(kUpdMemory);
  // One period longer than a block, so a block can be copied from any start from 0 to 252 without
  // wrapping.
  std::vector<std::uint8_t> prime(kTestBlock + kPrimePeriod);
  for (std::size_t i = 0; i < prime.size(); ++i) prime[i] = static_cast<std::uint8_t>(i % kPrimePeriod);
  // Counted down on a copy, as the status text below still needs the original setting.
  std::int64_t repeat = g_test.repeat;
  std::int64_t runIndex = 0;
  std::int64_t runNumber = 0;
  int ended = 0;
  try {
    while (repeat != 0 && !ended) {
      // An endless repeat of -1 is never counted down and so never reaches 0.
      if (repeat > 0) --repeat;
      ++runNumber;
      std::string status = "Testing...";
      if (g_test.repeat != 1) status += "(" + std::to_string(runNumber) + ")";
      WIN_StatusText(0, status.c_str());
      ended = g_test.kind == 0 ? ToggleRun(ranges, status) : PatternRun(ranges, runIndex, status, prime);
      // A read-only test expects the same pattern in each repetition, as nothing new is written in
      // between.
      if (!g_test.readOnly) ++runIndex;
    }
  } catch (...) {
    WIN_StatusText(0, nullptr);
    throw;
  }
  WIN_StatusText(0, nullptr);
  // With NOBREAK differences are not tracked, so no verdict is given.
  if (!ended && !g_test.noBreak) WIN_Info("test passed.");
  return 1;
}

#undef OPT
#undef END
