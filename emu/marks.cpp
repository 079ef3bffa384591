/*
 * Turns the breakpoints, FLAG bits or test result of a memory range into one flag word per byte
 * and condenses these words into a ten-character column or into percentages. Three constant
 * descriptors tie a fetch function to the print and count functions that understand its bits, so
 * words fetched through one descriptor belong to that descriptor's printers. Parsing a Mark or
 * Flag option leaves a mask, and for Flag a descriptor, in g_marks, where they stay until
 * something replaces or resets them. Unlike the other two fetches, the memory test writes to
 * target memory while it runs.
 */
#include "emu/marks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/host/state.h"
#include "emu/emubpmap.h"
#include "emu/emuflag.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "window/winout.h"

namespace {

// A null pendingMarks stands for the breakpoint column and a testAlignment of 0 means no extra
// rounding, so a zeroed struct is the default state.
struct MarksState {
  std::uint32_t pendingMask = 0;
  const MarksColumn* pendingMarks = nullptr;
  std::uint32_t testAlignment = 0;
};
MarksState g_marks;
void MarksReset() { g_marks = MarksState{}; }
KvnResetRegistration g_marksReset(MarksReset);

// The memory test probes only this many bytes and applies the result to the whole range asked for.
constexpr std::size_t kProbe = 16;
// Both the buffer size of the FLAG reads and the alignment of the test probe; the masking there
// needs a power of two.
constexpr std::uint32_t kBlock = 4096;

// Splits the read failures in two: with these statuses the test goes on and reports the memory as
// unreadable, while any other status makes the whole fetch fail with kTestError.
bool IsAccessFailure(int status) {
  switch (status) {
    case 16: case 17: case 22: case 37: case 62: case 114: case 115: case 116: return true;
    default: return false;
  }
}

// FLAG marks: the FLAG bytes through the overlay-memory read; 0 when it
// failed (every byte then reports 0x30000000).
int FlagRead(const AddressValue& start, std::uint32_t count, std::uint8_t* bytes) {
  return FLAG_ReadRange(start, count, bytes) == 1 ? 1 : 0;
}

// This column has no counters and no list print, so count and listPrint must be tested for null
// before use.
const MarksColumn kBreakpointMarks{&DATA_GetBreakpointMarks, &DATA_PrintBreakpointMarks, "wrCBAWRSHP", 0,
                                   nullptr, nullptr, nullptr};
const MarksColumn kFlagMarks{&DATA_GetFlagMarks, &DATA_PrintFlagMarks, "write read", 1,
                             &DATA_CountFlagMarks, &DATA_PrintFlagList, "FLAG"};
const MarksColumn kTestMarks{&DATA_TestMemoryMarks, &DATA_PrintTestMarks, "   memory ", 1,
                             &DATA_CountTestMarks, &DATA_PrintTestList, "DATATEST"};

}  // namespace

const MarksColumn* DATA_BreakpointMarks() { return &kBreakpointMarks; }
const MarksColumn* DATA_FlagMarks() { return &kFlagMarks; }
const MarksColumn* DATA_MemoryTestMarks() { return &kTestMarks; }

std::uint32_t DATA_AnyWordSet(const std::uint32_t* words, std::uint32_t n) {
  std::uint32_t any = 0;
  for (std::uint32_t i = 0; i < n; ++i) any |= words[i];
  return any;
}

// ---- Breakpoint marks -----------------------------------------------------------------------

int DATA_GetBreakpointMarks(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode) {
  // Mode 2 is handed down as 1 here; the FLAG and test fetches pass 2 and -2 on unchanged.
  return EMU_GetBreakpointMap(flags, &start, count, mode == 2 ? 1 : mode);
}

// Ignores the fetched flag words and reads the map again, because it needs the enabled and the
// disabled breakpoints apart. The range goes through stack buffers of 256 words: 600 bytes are
// read as 256, 256 and 88.
void DATA_PrintBreakpointMarks(const AddressValue& start, const std::uint32_t*, std::uint32_t count) {
  std::uint32_t set = 0;
  std::uint32_t disabled = 0;
  constexpr std::uint32_t kChunk = 256;
  std::array<std::uint32_t, kChunk> s{};
  std::array<std::uint32_t, kChunk> d{};
  for (std::uint32_t done = 0; done < count; done += kChunk) {
    const std::uint32_t n = std::min(kChunk, count - done);
    const AddressValue at{start.offset + done, start.access};
    EMU_GetBreakpointMaps(s.data(), d.data(), &at, n, 0);
    set |= DATA_AnyWordSet(s.data(), n);
    disabled |= DATA_AnyWordSet(d.data(), n);
  }
  // Disabled breakpoints show only when no enabled bit other than 0x220000 is present, and then in
  // another colour. With set 0x20000 and disabled 0x10 the masked value is 0, so the column prints
  // the W of the disabled one.
  if (disabled != 0 && (set & ~0x220000u) == 0) {
    set = disabled;
    const std::uint32_t attribute = WIN_Cursor().attribute;
    WIN_SetAttribute((attribute & 0xFC00u) ? 0xCE00u : 0x7E00u);
  }
  char text[11] = "          ";
  // The letters A to E need the first five characters for themselves, so they appear only without
  // a kind in 0xF000000: 0x220 gives "E   A". A mixture such as 0x1000020 matches no case below
  // and prints MULTI.
  if ((set & 0x3E0u) && !(set & 0xF000000u)) {
    const char letters[5] = {'E', 'D', 'C', 'B', 'A'};
    const std::uint32_t bits[5] = {0x200, 0x100, 0x80, 0x40, 0x20};
    for (int i = 0; i < 5; ++i) text[i] = (set & bits[i]) ? letters[i] : ' ';
  } else {
    const char* kind;
    switch (set & 0xF0003E0u) {
      case 0: kind = "     "; break;
      case 0x1000000: kind = "SPOT "; break;
      case 0x2000000: kind = "WATCH"; break;
      case 0x3000000: kind = "TE   "; break;
      case 0x4000000: kind = "TD   "; break;
      case 0x5000000: kind = "TON  "; break;
      case 0x6000000: kind = "TOFF "; break;
      case 0x7000000: kind = "TT   "; break;
      case 0x8000000: kind = "BT   "; break;
      case 0x9000000: kind = "BC   "; break;
      default: kind = "MULTI"; break;
    }
    std::memcpy(text, kind, 5);
  }
  text[5] = (set & 0x4) ? 'E' : ' ';
  const char* tail;
  // Fills the last four of the ten characters, after five for the kind and one for bit 0x4. Only
  // the listed combinations have a text: 0x19 prints " WRP", while 0x410 falls through to " XXX".
  switch (set & 0xFC19u) {
    case 0: tail = "    "; break;
    case 0x1: tail = "   P"; break;
    case 0x8: tail = "  R "; break;
    case 0x9: tail = "  RP"; break;
    case 0x10: tail = " W  "; break;
    case 0x11: tail = " W P"; break;
    case 0x18: tail = " WR "; break;
    case 0x19: tail = " WRP"; break;
    case 0x400: tail = "  rW"; break;
    case 0x800: tail = "  rR"; break;
    case 0xC00: tail = " rRW"; break;
    case 0x1000: tail = "  mR"; break;
    case 0x2000: tail = "  mW"; break;
    case 0x3000: tail = " mRW"; break;
    case 0x4000: case 0x4001: tail = "  PP"; break;
    case 0x8000: case 0x8001: tail = "  PF"; break;
    default: tail = " XXX"; break;
  }
  std::memcpy(text + 6, tail, 4);
  WIN_PutText(text, 10);
}

// ---- FLAG marks -------------------------------------------------------------------------------

int DATA_GetFlagMarks(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode) {
  // The words need a defined start value in either case, since everything below only ORs bits into
  // them.
  if (mode == 2 || mode == -2) {
    EMU_GetBreakpointMap(flags, &start, count, mode);
  } else {
    std::fill(flags, flags + count, 0u);
  }
  std::array<std::uint8_t, kBlock> bytes{};
  for (std::uint32_t done = 0; done < count; done += kBlock) {
    const std::uint32_t n = std::min(kBlock, count - done);
    const AddressValue at{start.offset + done, start.access};
    if (!FlagRead(at, n, bytes.data())) {
      // A failed read marks just this block of up to 4096 bytes; the loop goes on and the function
      // still returns 1, so callers learn of the failure from the flag words.
      for (std::uint32_t i = 0; i < n; ++i) flags[done + i] |= 0x30000000u;
      continue;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t b = bytes[i];
      std::uint32_t& f = flags[done + i];
      if (b & 0x10) f |= 0x1000000u;
      if (b & 0x20) f |= 0x2000000u;
      // 255 has all bits set, so it would also count as read and written; it keeps just the two
      // unknown bits, 0x3000000. A byte of 0x13 becomes 0x1000300.
      if (b != 255) {
        if (b & 1) f |= 0x100;
        if (b & 2) f |= 0x200;
      }
    }
  }
  return 1;
}

// Capitals mean that all bytes of the line carry the mark, small letters that some do: words 0x300
// and 0x200 print "WRITE read". Starting the two all flags from count > 0 makes an empty line
// print blanks.
void DATA_PrintFlagMarks(const AddressValue&, const std::uint32_t* flags, std::uint32_t count) {
  bool negative = false, failed = false, anyWrite = false, allWrite = count > 0, anyRead = false,
       allRead = count > 0, writeUnknown = false, readUnknown = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t f = flags[i];
    if (f & 0x80000000u) negative = true;
    if ((f & 0x30000000u) == 0x30000000u) failed = true;
    if (f & 0x2000000u) writeUnknown = true;
    if (f & 0x1000000u) readUnknown = true;
    if (f & 0x200) anyWrite = true; else allWrite = false;
    if (f & 0x100) anyRead = true; else allRead = false;
  }
  if (negative) {
    WIN_PutString("??????????");
    return;
  }
  if (failed) {
    WIN_PutString("????? ????");
    return;
  }
  // One byte of unknown state hides the whole half of the column, even if other bytes are marked.
  // Both halves are five characters wide in each case, which keeps the column at ten.
  WIN_PutString(writeUnknown ? "-----" : allWrite ? "WRITE" : anyWrite ? "write" : "     ");
  WIN_PutString(readUnknown ? " ----" : allRead ? " READ" : anyRead ? " read" : "     ");
}

void DATA_CountFlagMarks(const std::uint32_t* flags, std::uint32_t count, std::uint64_t* counters) {
  counters[0] += count;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Both bits must be set for a failed read; a test for nonzero would be looser than the one in
    // DATA_PrintFlagMarks.
    if ((flags[i] & 0x30000000u) == 0x30000000u) ++counters[3];
    if (flags[i] & 0x100) ++counters[1];
    if (flags[i] & 0x200) ++counters[2];
  }
}

void DATA_PrintFlagList(const std::uint64_t* counters) {
  if (!counters) {
    WIN_PutString("    read    write");
    return;
  }
  if (counters[0] == 0) return;
  // A single unreadable byte replaces both shares with an error text, as a percentage over partly
  // unknown bytes would mislead.
  if (counters[3] != 0) {
    WIN_PutString("  error    error  ");
    return;
  }
  // The whole is 100000, so 1 byte of 4 is passed on as 25000. The 64-bit product is divided
  // before it is narrowed, and the zero total has already returned above.
  for (const std::uint64_t share : {counters[1], counters[2]}) {
    WIN_PrintPercent(static_cast<std::int32_t>(share * 100000 / counters[0]));
    WIN_PutChar(' ');
  }
}

// ---- Memory test marks ----------------------------------------------------------------------------

void DATA_SetTestAlignment(std::uint32_t alignment) { g_marks.testAlignment = alignment; }
std::uint32_t DATA_TestAlignment() { return g_marks.testAlignment; }

int DATA_TestMemoryMarks(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode) {
  if (mode == 2 || mode == -2) {
    EMU_GetBreakpointMap(flags, &start, count, mode);
  } else {
    std::fill(flags, flags + count, 0u);
  }
  // The alignment moves the probe to the start of a larger unit, then the block mask applies:
  // start 0x12345 is probed at 0x12000 without an alignment and at 0x10000 with 0x10000. The
  // alignment must be a power of two for the mask to work.
  std::uint32_t first = start.offset;
  if (g_marks.testAlignment) first &= ~(g_marks.testAlignment - 1);
  const AddressValue probe{first & ~(kBlock - 1), start.access};
  std::uint8_t saved[kProbe];
  std::uint32_t mark = 0;
  const int read = EMU_ReadMemoryWidth(&probe, kProbe, 0, saved);
  if (read != 1) {
    // Such an error says nothing about the memory itself, so the fetch reports failure instead of
    // a mark.
    if (!IsAccessFailure(read)) {
      for (std::uint32_t i = 0; i < count; ++i) flags[i] |= kTestError;
      return 0;
    }
    mark = kTestReadFail;
  } else {
    std::uint8_t pattern[kProbe];
    // Inverting eight bytes ensures that the pattern differs from what is there, so a write
    // without effect shows up in the comparison. The other eight are written back with their old
    // values.
    for (std::size_t i = 0; i < kProbe; ++i) pattern[i] = i < 8 ? static_cast<std::uint8_t>(~saved[i]) : saved[i];
    const int written = EMU_WriteMemory(&probe, kProbe, 0, pattern, 0);
    if (written != 1) {
      mark = kTestWriteFail;
    } else {
      std::uint8_t back[kProbe];
      const int reread = EMU_ReadMemoryWidth(&probe, kProbe, 0, back);
      // A failed read-back counts as a difference too and ends as read only.
      const bool same = reread == 1 && std::memcmp(back, pattern, kProbe) == 0;
      // The probe wrote into target memory: the saved bytes go back whatever
      // the read-back showed, and a failed restore is reported.
      const int restored = EMU_WriteMemory(&probe, kProbe, 0, saved, 0);
      // A failed restore outranks the comparison, since the target may now hold the pattern.
      if (restored != 1) {
        mark = kTestWriteFail;
        EMU_ShowLastError();
      } else if (!same) {
        mark = kTestReadOnly;
      }
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) flags[i] |= mark;
  return 1;
}

void DATA_PrintTestMarks(const AddressValue&, const std::uint32_t* flags, std::uint32_t count) {
  // The marks are tested from the gravest down, so one byte with an error decides the text for the
  // line.
  const std::uint32_t any = DATA_AnyWordSet(flags, count);
  if (any & kTestError) {
    WIN_PutString("     error");
  } else if (any & kTestReadFail) {
    WIN_PutString(" read fail");
  } else if (any & kTestWriteFail) {
    WIN_PutString("write fail");
  } else if (any & kTestReadOnly) {
    WIN_PutString(" read only");
  } else {
    WIN_PutString("        ok");
  }
}

void DATA_CountTestMarks(const std::uint32_t* flags, std::uint32_t count, std::uint64_t* counters) {
  counters[0] += count;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (flags[i] & kTestError) ++counters[1];
    if (flags[i] & kTestReadOnly) ++counters[2];
    if (flags[i] & kTestWriteFail) ++counters[3];
    if (flags[i] & kTestReadFail) ++counters[4];
  }
}

void DATA_PrintTestList(const std::uint64_t* counters) {
  if (!counters) {
    WIN_PutString("  noread  nowrite readonly");
    return;
  }
  if (counters[0] == 0) return;
  if (counters[1] != 0) {
    WIN_PutString("  error   error   error   ");
    return;
  }
  // The columns run noread, nowrite, readonly, which is the reverse of the counter order.
  const std::uint64_t shares[3] = {counters[4], counters[3], counters[2]};
  for (std::uint64_t share : shares) {
    WIN_PrintPercent(static_cast<std::int32_t>(share * 100000 / counters[0]));
    WIN_PutChar(' ');
  }
}

// ---- Mark and Flag options ----------------------------------------------------------------------

namespace {

// The values are the bits that DATA_PrintBreakpointMarks prints as the same letters, so the mask
// can be applied directly to breakpoint flag words.
CommandEntry g_markItems[] = {
    {kCmdKeyword, "/", nullptr, "  done   ", 0, nullptr, nullptr},
    {kCmdKeyword, "P", "PROGRAM", " Program ", 0x1, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "R", "READ", "  Read   ", 0x8, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "W", "WRITE", "  Write  ", 0x10, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "A", "ALPHA", "  Alpha  ", 0x20, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "B", "BETA", "  Beta   ", 0x40, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "C", "CHARLY", " Charly  ", 0x80, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "D", "DELTA", "  Delta  ", 0x100, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "E", "ECHO", "  Echo   ", 0x200, &DATA_SetMarkItem, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// The No entries use the inversion in DATA_MarkTest: mask 0x1000100 shifted down by 16 gives
// 0x100, so a byte without flag 0x100 is drawn marked.
CommandEntry g_flagItems[] = {
    {kCmdKeyword, "/", nullptr, "  done   ", 0, nullptr, nullptr},
    {kCmdKeyword, "R", "READ", "  Read   ", 0x100, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "W", "WRITE", "  Write  ", 0x200, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "NR", "NOREAD", " NoRead  ", 0x1000100, &DATA_SetMarkItem, nullptr},
    {kCmdKeyword, "NW", "NOWRITE", " NoWrite ", 0x2000200, &DATA_SetMarkItem, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void ReadItems(CommandEntry* table) {
  // The mask is shared by both options, so a later option replaces the items of an earlier one.
  g_marks.pendingMask = 0;
  for (;;) {
    CBF_SkipBlanks();
    const char* rest = CBF_ParseText() + CBF_ParseCursor();
    // The slash is left at the cursor for whoever parses the next option. The loop ends only
    // because CBF_Keyword is expected to move the cursor on or not return.
    if (CBF_AtEnd() || *rest == '/') break;
    CBF_Keyword(table);
  }
}

}  // namespace

int DATA_SetMarkItem(std::uintptr_t value) {
  // Items add up: Read and Write together give 0x18 in the Mark table.
  g_marks.pendingMask |= static_cast<std::uint32_t>(value);
  return 1;
}

int DATA_MarkOption(std::uintptr_t) {
  ReadItems(g_markItems);
  return 1;
}

int DATA_FlagOption(std::uintptr_t) {
  // Selects the column as well, because these masks only make sense on FLAG words; DATA_MarkOption
  // leaves the column as it is.
  g_marks.pendingMarks = &kFlagMarks;
  ReadItems(g_flagItems);
  return 1;
}

std::uint32_t DATA_PendingMarkMask() { return g_marks.pendingMask; }
const MarksColumn* DATA_PendingMarks() { return g_marks.pendingMarks ? g_marks.pendingMarks : &kBreakpointMarks; }
void DATA_SetPendingMarks(const MarksColumn* column) { g_marks.pendingMarks = column; }
void DATA_ResetPendingMarks() {
  g_marks.pendingMask = 0;
  g_marks.pendingMarks = nullptr;
}

int DATA_GetRangeBreakpointClass(const AddressValue& start, std::uint32_t length) {
  if (length == 0) return 0;
  // The breakpoint ranges of the map, in address order.
  const BreakpointTable& map = EMU_BreakpointMap();
  const bool spaces = EMU_SpaceIdsInUse();
  // The last byte is kept in 64 bits so that a range reaching past the top does not wrap:
  // 0xFFFFFF00 with length 0x200 ends at 0x1000000FF.
  const std::uint64_t last = static_cast<std::uint64_t>(start.offset) + length - 1;
  std::uint32_t flags = 0;
  for (const std::uint32_t slot : map.sorted) {
    const BreakpointEntry& e = map.entries[slot];
    if (spaces && EMU_SpaceId(e.start) != EMU_SpaceId(start)) continue;
    if (e.end.offset < start.offset) continue;
    // The address order allows the early stop. For 0x1000 with length 0x10, an entry starting at
    // 0x100F still counts and one at 0x1010 ends the loop.
    if (e.start.offset > last) break;
    flags |= e.types | e.options;
  }
  // The bits of all overlapping entries are merged first, so the order of these tests is the
  // ranking and not the order of the class numbers: 0x900000 gives 4, 0x300000 gives 1.
  if (flags & 0x800000u) return 4;
  if (flags & 0x100000u) return 1;
  if (flags & 0x400000u) return 3;
  if (flags & 0x200000u) return 2;
  return 0;
}
