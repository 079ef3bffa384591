// Drawing of dump windows: the cell formatters of the hex, decimal and ASCII
// columns, the address column and the redraw pass.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvalue.h"
#include "views/apu.h"
#include "views/dump.h"
#include "core/host/fmt.h"
#include "emu/marks.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kTagStep = 0x1000000u;
constexpr std::uint32_t kReadBlock = 4096;
constexpr std::uint8_t kNotReadable = 0x18;
// The marker cells of the four breakpoint classes (glyph and attribute of
// the display's symbol set) and the plain marker.
constexpr std::uint32_t kMarkerPlain = 0xC410;
constexpr std::uint32_t kMarkerCells[4] = {0xCE11, 0xCE12, 0xCE13, 0xCE14};
constexpr std::uint32_t kMarkerClasses[4] = {0x880000, 0x110000, 0x440000, 0x220000};

std::uint32_t Attribute() { return WIN_Cursor().attribute; }

int GroupAge(const std::uint8_t* ages, int width) {
  int age = 0;
  if (!ages) return 0;
  for (int i = 0; i < width; ++i) age = std::max<int>(age, ages[i]);
  return std::min(age, 4);
}

bool GroupMarked(const std::uint32_t* flags, int width, std::uint32_t mask) {
  if (!mask || !flags) return false;
  for (int i = 0; i < width; ++i)
    if (DATA_MarkTest(mask, flags[i])) return true;
  return false;
}

std::uint32_t GroupAddition(const std::uint8_t* ages, const std::uint32_t* flags, int width, std::uint32_t mask) {
  const int age = GroupAge(ages, width);
  if (age > 0) return 0x5600u + 0x200u * static_cast<std::uint32_t>(age);
  return GroupMarked(flags, width, mask) ? 0x200u : 0u;
}

// The group's value in display order.
std::uint64_t GroupValue(const std::uint8_t* bytes, int width, int littleEndian) {
  std::uint64_t v = 0;
  for (int k = 0; k < width; ++k) {
    const int i = littleEndian ? width - 1 - k : k;
    v = (v << 8) | bytes[i];
  }
  return v;
}

}  // namespace

void DATA_FormatHexCells(const std::uint8_t* bytes, const std::uint8_t* status, const std::uint8_t* ages,
                         const std::uint32_t* flags, int groups, int width, int littleEndian, std::uint32_t markMask) {
  std::uint32_t attr = Attribute();
  std::array<std::uint32_t, 1 + 2 * 8> cells{};
  for (int g = 0; g < groups; ++g) {
    const int at = g * width;
    const std::uint32_t add = GroupAddition(ages ? ages + at : nullptr, flags ? flags + at : nullptr, width, markMask);
    int n = 0;
    cells[static_cast<std::size_t>(n++)] = attr + add + ' ';
    for (int k = 0; k < width; ++k) {
      const int i = at + ((littleEndian && width > 1) ? width - 1 - k : k);
      if (status[i] != 1) {
        cells[static_cast<std::size_t>(n++)] = attr + 0x7E00u + '?';
        cells[static_cast<std::size_t>(n++)] = attr + 0x7E00u + '?';
      } else {
        const char* pair = FMT_HexPair(bytes[i]);
        cells[static_cast<std::size_t>(n++)] = attr + add + static_cast<std::uint8_t>(pair[0]);
        cells[static_cast<std::size_t>(n++)] = attr + add + static_cast<std::uint8_t>(pair[1]);
      }
    }
    WIN_PutCells(cells.data(), n);
    attr += kTagStep * static_cast<std::uint32_t>(width);
  }
  WIN_SetAttribute(attr);
}

void DATA_FormatDecimalCells(const std::uint8_t* bytes, const std::uint8_t* status, const std::uint8_t* ages,
                             const std::uint32_t* flags, int groups, int width, int littleEndian, int isSigned,
                             int cellWidth, std::uint32_t markMask) {
  std::uint32_t attr = Attribute();
  std::array<std::uint32_t, 32> cells{};
  const int digits = std::clamp(cellWidth - 1, 0, 21);
  for (int g = 0; g < groups; ++g) {
    const int at = g * width;
    const std::uint32_t add = GroupAddition(ages ? ages + at : nullptr, flags ? flags + at : nullptr, width, markMask);
    bool readable = true;
    for (int i = 0; i < width; ++i) readable = readable && status[at + i] == 1;
    int n = 0;
    cells[static_cast<std::size_t>(n++)] = attr + add + ' ';
    if (!readable) {
      for (int i = 0; i < digits; ++i) cells[static_cast<std::size_t>(n++)] = attr + 0x7E00u + '?';
    } else {
      std::uint64_t v = GroupValue(bytes + at, width, littleEndian);
      char text[24];
      int length;
      if (isSigned) {
        if (width < 8) {
          const int bits = 8 * width;
          const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
          v = (v ^ sign) - sign;
        }
        length = FMT_SignedDec64Padded(text, static_cast<std::int64_t>(v));
      } else {
        length = FMT_Dec64Padded(text, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
      }
      for (int i = length - digits; i < length; ++i)
        cells[static_cast<std::size_t>(n++)] = attr + add + static_cast<std::uint8_t>(i >= 0 ? text[i] : ' ');
    }
    WIN_PutCells(cells.data(), n);
    attr += kTagStep * static_cast<std::uint32_t>(width);
  }
  WIN_SetAttribute(attr);
}

void DATA_FormatAsciiCells(const std::uint8_t* bytes, const std::uint8_t* status, const std::uint32_t* flags,
                           int count, std::uint32_t markMask) {
  std::uint32_t attr = Attribute();
  std::array<std::uint32_t, 256> cells{};
  std::array<std::uint8_t, 256> marks{};
  const std::uint32_t attrByte = (attr >> 8) & 0xFFu;
  const bool markLine = markMask != 0 && flags && count <= 256;
  for (int done = 0; done < count; done += 256) {
    const int n = std::min(256, count - done);
    for (int i = 0; i < n; ++i) marks[static_cast<std::size_t>(i)] = markLine && DATA_MarkTest(markMask, flags[done + i]);
    WIN_TextToCells(cells.data(), bytes + done, status + done, markLine ? marks.data() : nullptr, n, attr + 0x7000u,
                    static_cast<std::uint8_t>(attrByte + 0x74), static_cast<std::uint8_t>(attrByte + 0x72),
                    static_cast<int>(kTagStep));
    WIN_PutCells(cells.data(), n);
    attr += kTagStep * static_cast<std::uint32_t>(n);
  }
  WIN_SetAttribute(attr);
}

void DATA_PadCells(int groups, int width) {
  const std::uint32_t attr = Attribute();
  for (int g = 0; g < groups; ++g)
    WIN_PutCellRepeated((attr & 0xFFFFFFu) | ' ', 2 * width + 1);
  WIN_SetAttribute(attr + kTagStep * static_cast<std::uint32_t>(groups * width));
}

void DATA_PadDecimalCells(int groups, int width, int cellWidth) {
  const std::uint32_t attr = Attribute();
  WIN_PutCellRepeated((attr & 0xFFFFFFu) | ' ', groups * cellWidth);
  WIN_SetAttribute(attr + kTagStep * static_cast<std::uint32_t>(groups * width));
}

void DATA_BlankCells(int count) {
  const std::uint32_t attr = Attribute();
  WIN_PutCellRepeated((attr & 0xFFFFFFu) | ' ', count);
  WIN_SetAttribute(attr + kTagStep * static_cast<std::uint32_t>(count));
}

// ---- The redraw pass --------------------------------------------------------------------------

namespace {

struct Frame {
  std::array<std::uint8_t, kDumpMaxBytes + 16> bytes{};
  std::array<std::uint8_t, kDumpMaxBytes + 16> status{};
  std::array<std::uint32_t, kDumpMaxBytes + 16> flags{};
};

int LittleEndian(const DumpWindowData& d) {
  return d.byteOrder < 0 ? EMU_IsLittleEndian() : d.byteOrder;
}

// Evaluates the stored address text again; false when it does not evaluate.
bool Reevaluate(DumpWindowData& d, int visible) {
  AddressValue start;
  AddressValue end;
  if (d.mode == 1) {
    // The expressions of Var.DUMP.
    const DumpVarHooks& hooks = DATA_DumpVarHooks();
    if (!d.varItems || !hooks.evaluate) return false;
    const int status = hooks.evaluate(d.varItems, &start);
    if (status != 1) {
      if (status != -1) EMU_ShowLastMessage();
      return false;
    }
    end = start;
  } else if (const int kind = CBF_EvaluateAddressText(d.addressText, 0xB300);
             kind == static_cast<int>(kParAddress)) {
    start = end = EMU_ResultAddress();
  } else if (kind == static_cast<int>(kParAddressRange)) {
    start = EMU_ResultAddress(0);
    end = EMU_ResultAddress(1);
  } else {
    return false;
  }
  const AccessWord e = d.start.access & kAccessE;
  start.access = (start.access & ~kAccessE) | e;
  end.access = (end.access & ~kAccessE) | e;
  d.start = start;
  d.rangeStart = start;
  d.rangeEnd = end;
  d.scrollOrigin = start.offset;
  if (d.centre) {
    const std::uint32_t back = static_cast<std::uint32_t>(d.bytesPerLine) * static_cast<std::uint32_t>(visible / 2) /
                               static_cast<std::uint32_t>(DATA_DumpAddressUnit(d));
    d.scrollOrigin = start.offset >= back ? start.offset - back : 0;
    d.tracked = start;
  }
  if (d.reevaluate == 2) d.reevaluate = 0;
  return true;
}

void AlignFirstLine(DumpWindowData& d) {
  const std::uint32_t step = static_cast<std::uint32_t>(d.bytesPerLine / DATA_DumpAddressUnit(d));
  d.firstLine = (d.orient & 1) && step ? d.scrollOrigin - d.scrollOrigin % step : d.scrollOrigin;
}

// Reads [address, address + count) with status bytes; 1 or the failing status.
int ReadWithStatus(const AddressValue& address, std::uint32_t count, int groupSize, std::uint8_t* bytes,
                   std::uint8_t* status) {
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t n = std::min(kReadBlock, count - done);
    const AddressValue at{address.offset + done, address.access};
    int width = groupSize;
    if (width != 1 && width != 2 && width != 4 && width != 8) width = 1;
    if (at.offset % static_cast<std::uint32_t>(width) || n % static_cast<std::uint32_t>(width)) width = 1;
    EmuMessage* m = EMU_BuildReadMessage(&at, n, width, 0);
    const int st = EMU_ReadMemoryStatusMap(&at, n, m, bytes + done, status + done);
    if (st != 1) return st;
    done += n;
  }
  return 1;
}

// The memory of the auxiliary processor: one read through its back end.
int ReadApu(const AddressValue& address, std::uint32_t count, std::uint8_t* bytes, std::uint8_t* status) {
  const int st = APU_CallbackRequest(address, count, 0, bytes);
  if (st != 1) return EMU_ReportError(st);
  std::memset(status, 1, count);
  return 1;
}

void DrawHeader(const DumpWindowData& d) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  const bool hex = d.groupWidth != 0;
  const int little = LittleEndian(d);
  if (hex) {
    for (int g = 0; g < d.groupsPerLine; ++g) {
      const int offset = g * d.groupSize;
      const char digit = "0123456789ABCDEF"[offset & 0xF];
      const bool atLast = d.numberFormat != 0 || (little && d.groupSize > 1);
      for (int i = 0; i < d.cellWidth; ++i) {
        const bool here = atLast ? i == d.cellWidth - 1 : i == 1;
        WIN_PutChar(here ? static_cast<std::uint8_t>(digit) : ' ');
      }
    }
  }
  if (d.ascii) {
    if (hex) WIN_PutChar(' ');
    for (int i = 0; i < d.bytesPerLine; ++i) WIN_PutChar(static_cast<std::uint8_t>("0123456789ABCDEF"[i & 0xF]));
  }
  WIN_ClearToEol(kAttrHeader | ' ');
}

void HighlightRange(WindowRecord& w, const DumpWindowData& d, int lines, std::uint32_t lo, std::uint32_t hi,
                    std::uint32_t bit = 0x100u) {
  const std::uint32_t B = static_cast<std::uint32_t>(d.bytesPerLine);
  for (int line = 0; line < lines && line + w.bufferTop < w.bufferHeight; ++line) {
    std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    const int columns = w.bufferWidth - w.bufferLeft;
    for (int c = 0; c < columns; ++c) {
      const std::uint32_t tag = row[c] >> 24;
      if (tag < 2) continue;
      std::uint32_t index = tag - 2;
      if (index >= B) index -= B;
      const std::uint32_t address = d.firstLine + static_cast<std::uint32_t>(line) * B + index;
      if (address >= lo && address <= hi) row[c] |= bit;
    }
  }
}

// The selection of the window shows the cells of the tracked address.
void ShowTracked(WindowRecord& w, const DumpWindowData& d, int lines, int firstContentLine) {
  std::uint32_t target;
  if (d.selState == 1) {
    target = d.selAddress;
  } else if (d.trackFollow) {
    target = d.tracked.offset;
  } else {
    return;
  }
  const std::uint32_t B = static_cast<std::uint32_t>(d.bytesPerLine);
  if (B == 0 || target < d.firstLine) return;
  const std::uint32_t line = (target - d.firstLine) / B;
  if (line >= static_cast<std::uint32_t>(lines)) return;
  const std::uint32_t index = (target - d.firstLine) % B;
  const bool hexArea = d.groupWidth != 0 && (d.selState == 1 ? d.selHex != 0 : d.trackFollow != 0);
  const std::uint32_t wanted = 2 + index + (hexArea ? 0 : (d.groupWidth != 0 ? B : 0));
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  const int columns = w.bufferWidth - w.bufferLeft;
  int first = -1;
  int last = -1;
  for (int c = 0; c < columns; ++c) {
    std::uint32_t tag = row[c] >> 24;
    if (hexArea && tag >= 2 && d.groupSize > 1) tag = 2 + ((tag - 2) / static_cast<std::uint32_t>(d.groupSize)) *
                                                             static_cast<std::uint32_t>(d.groupSize);
    const std::uint32_t want = hexArea && d.groupSize > 1
                                   ? 2 + (index / static_cast<std::uint32_t>(d.groupSize)) * static_cast<std::uint32_t>(d.groupSize)
                                   : wanted;
    if (tag == want && (row[c] & 0xFF) != ' ') {
      if (first < 0) first = c;
      last = c;
    }
  }
  if (first >= 0) WIN_SetSelection(w, first, last, firstContentLine + static_cast<int>(line));
}

}  // namespace

int DATA_DrawDumpWindow(WindowRecord& w) {
  DumpWindowData& d = DATA_DumpData(w);
  // The DIALOG header's controls (displays with native controls only).
  if (w.openElements && SCR_OpAllowed(kScrOpElements)) WIN_RefreshContent(w);
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int visibleColumns = c.lastColumn - c.firstColumn + 1;
  if ((w.redraw & kRedrawFull) && d.requestedGroups == -1 && visibleColumns > 0 && visibleColumns != d.fittedWidth) {
    DATA_LayoutDumpLine(w, visibleColumns);
    WIN_SelectArea(kAreaBody);
  }
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  d.visibleLines = visible;
  const std::uint32_t B = static_cast<std::uint32_t>(d.bytesPerLine);
  const std::uint32_t N = static_cast<std::uint32_t>(visible) + 1;
  const std::uint64_t T64 = static_cast<std::uint64_t>(B) * N;
  if (T64 < 1) {
    WIN_SetLineScrollRaw(-1, 0, 0);
    return 1;
  }
  if (T64 > kDumpMaxBytes) {
    WIN_ShowNotice("too large");
    return 1;
  }
  const std::uint32_t T = static_cast<std::uint32_t>(T64);

  // Re-evaluation of the address text.
  if ((d.mode == 0 || (d.mode == 1 && d.varItems)) && d.reevaluate && !d.userScrolled) {
    if (!Reevaluate(d, visible)) {
      w.redraw |= kRedrawFull;
      return -1;
    }
    AlignFirstLine(d);
  } else if (d.centre == 1 && !d.userScrolled) {
    const std::uint32_t back = B * static_cast<std::uint32_t>(visible / 2) /
                               static_cast<std::uint32_t>(DATA_DumpAddressUnit(d));
    d.scrollOrigin = d.start.offset >= back ? d.start.offset - back : 0;
    d.centre = 3;
    AlignFirstLine(d);
  }

  // The bytes to read.
  auto frame = std::make_unique<Frame>();
  const std::uint32_t first = d.firstLine;
  std::uint32_t readStart = first;
  std::uint32_t readLength = T;
  std::fill(frame->status.begin(), frame->status.end(), kNotReadable);
  if (d.rangeMode) {
    const std::uint32_t S = std::max(first, d.rangeStart.offset);
    const std::uint64_t endPlus = static_cast<std::uint64_t>(d.rangeEnd.offset) + 1;
    if (S > d.rangeEnd.offset || (S - first) >= T) {
      readLength = 0;
    } else {
      const std::uint64_t length = endPlus - S;
      readStart = S;
      readLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, T - (S - first)));
    }
    const std::uint64_t lines = (endPlus - d.rangeStart.offset + B - 1) / B;
    WIN_SetColumnScrollRaw(static_cast<int>(std::min<std::uint64_t>(lines, 0x7FFF)),
                           static_cast<int>(std::min<std::uint64_t>(first >= d.rangeStart.offset ? (first - d.rangeStart.offset) / B : 0, 0x7FFF)),
                           visible);
  }
  if (readLength > 0) {
    AddressValue at{readStart, d.start.access};
    // While the target runs, memory is read through the run-time path when
    // the back-end offers it and SYStem.MemAccess allows it.
    const bool running = EMU_RunState() != 0;
    if (running && EMU_System().dualPort && d.mode != 2) at.access |= kAccessE;
    const std::uint32_t offset = readStart - first;
    const int st = d.mode == 2 ? ReadApu(at, readLength, frame->bytes.data() + offset, frame->status.data() + offset)
                               : ReadWithStatus(at, readLength, d.groupSize, frame->bytes.data() + offset,
                                                frame->status.data() + offset);
    if (st != 1) {
      if (st == 6 && running) {
        // Refused because the target runs: the content of the last stop
        // stays; a window with nothing to keep says that the target runs.
        if (d.shown && d.shownFirst == first && d.shownLines == visible && !(w.redraw & kRedrawFull)) return 1;
        d.shown = 0;
        WIN_ShowNotice(EMU_StatusText(2));
        return 1;
      }
      d.shown = 0;
      EMU_ShowLastMessage();
      w.redraw |= kRedrawFull;
      return -1;
    }
  }
  d.shown = 1;
  d.shownFirst = first;
  d.shownLines = visible;

  // SpotLight.
  std::uint8_t* previous = nullptr;
  std::uint8_t* ages = nullptr;
  if (d.spotState != 0) {
    auto* base = reinterpret_cast<std::uint8_t*>(&d) + sizeof(DumpWindowData);
    previous = base;
    ages = base + kDumpMaxBytes;
    if (d.spotFirst != first) d.spotState = 1;
    if (d.spotState == 1) {
      std::memcpy(previous, frame->bytes.data(), T);
      std::memset(ages, 0, kDumpMaxBytes);
      d.spotState = 2;
      d.spotFirst = first;
    } else {
      for (std::uint32_t i = 0; i < T; ++i) {
        if (frame->status[i] != 1) continue;
        if (frame->bytes[i] == previous[i]) {
          if (ages[i] && d.targetRan) --ages[i];
        } else {
          ages[i] = 4;
          previous[i] = frame->bytes[i];
        }
      }
    }
    d.targetRan = 0;
  }

  // Flags of the marks descriptor.
  const MarksColumn* marks = d.marks ? d.marks : DATA_BreakpointMarks();
  const AddressValue firstAddress{first, d.start.access};
  if (!marks->fetch || !marks->fetch(firstAddress, T, frame->flags.data(), -1))
    std::fill(frame->flags.begin(), frame->flags.begin() + T, 0u);

  // Address column.
  const int addressWidth = d.leftWidth - 12;
  WIN_SelectArea(kAreaLeftHeader);
  const bool showMarks = w.geometry.shownLeft > addressWidth + 1 || d.markMask != 0;
  for (int line = 0; line < visible; ++line) {
    const std::uint32_t lineStart = first + static_cast<std::uint32_t>(line) * B;
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(0xC400);
    const std::uint32_t* lineFlags = frame->flags.data() + static_cast<std::size_t>(line) * B;
    const AddressValue at{lineStart, d.start.access};
    if (showMarks && marks->print) {
      marks->print(at, lineFlags, B);
      WIN_SetAttribute(0xC400);
      WIN_PutChar(' ');
    } else {
      WIN_SetColumn(11);
    }
    const bool outside = d.rangeMode && (lineStart + B - 1 < d.rangeStart.offset || lineStart > d.rangeEnd.offset);
    if (outside) WIN_SetAttribute(0xCE00);
    if (d.mode == 2) {
      APU_PrintAddress(at);
    } else {
      EMU_PrintAddress(at);
    }
    std::uint32_t any = DATA_AnyWordSet(lineFlags, B);
    if (EMU_ModeFlags() & 0x400) any &= 0xFF00FDu;
    std::uint32_t marker = kMarkerPlain;
    for (int k = 0; k < 4 && any; ++k) {
      if (any & kMarkerClasses[k]) {
        marker = kMarkerCells[k];
        break;
      }
    }
    WIN_PutCell(marker);
  }

  // Column header.
  DrawHeader(d);

  // Body.
  WIN_SelectArea(kAreaBody);
  const bool hex = d.groupWidth != 0;
  const int little = LittleEndian(d);
  const int g = std::max(d.groupSize, 1);
  for (int line = 0; line < visible; ++line) {
    const std::uint32_t index = static_cast<std::uint32_t>(line) * B;
    const std::uint32_t lineStart = first + index;
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(0x2000000u);
    const std::uint8_t* bytes = frame->bytes.data() + index;
    const std::uint8_t* status = frame->status.data() + index;
    const std::uint32_t* flags = frame->flags.data() + index;
    const std::uint8_t* lineAges = ages ? ages + index : nullptr;
    // Range mode: the groups before the range start and after its end.
    int before = 0;
    int after = 0;
    if (d.rangeMode) {
      if (lineStart < d.rangeStart.offset)
        before = static_cast<int>(std::min<std::uint64_t>((d.rangeStart.offset - lineStart) / static_cast<std::uint32_t>(g),
                                                          static_cast<std::uint64_t>(d.groupsPerLine ? d.groupsPerLine : B)));
      const std::uint64_t lineEnd = static_cast<std::uint64_t>(lineStart) + B - 1;
      if (lineEnd > d.rangeEnd.offset) {
        const std::uint64_t past = lineEnd - d.rangeEnd.offset;
        after = static_cast<int>(past / static_cast<std::uint32_t>(g));
      }
      const int total = hex ? d.groupsPerLine : static_cast<int>(B);
      after = std::min(after, total - before);
      if (lineStart > d.rangeEnd.offset) {
        before = total;
        after = 0;
      }
    }
    if (hex) {
      const int groups = d.groupsPerLine;
      const int shown = std::max(groups - before - after, 0);
      if (d.numberFormat == 0) {
        DATA_PadCells(before, g);
        DATA_FormatHexCells(bytes + before * g, status + before * g, lineAges ? lineAges + before * g : nullptr,
                            flags + before * g, shown, g, little, d.markMask);
        DATA_PadCells(groups - before - shown, g);
      } else {
        DATA_PadDecimalCells(before, g, d.cellWidth);
        DATA_FormatDecimalCells(bytes + before * g, status + before * g, lineAges ? lineAges + before * g : nullptr,
                                flags + before * g, shown, g, little, d.numberFormat == 2, d.cellWidth, d.markMask);
        DATA_PadDecimalCells(groups - before - shown, g, d.cellWidth);
      }
    }
    if (d.ascii) {
      if (hex) WIN_PutCell(' ');
      const int blankBefore = before * g;
      const int blankAfter = after * g;
      const int shown = std::max(static_cast<int>(B) - blankBefore - blankAfter, 0);
      DATA_BlankCells(blankBefore);
      DATA_FormatAsciiCells(bytes + blankBefore, status + blankBefore, flags + blankBefore, shown, d.markMask);
      DATA_BlankCells(static_cast<int>(B) - blankBefore - shown);
    }
    WIN_ClearToEol(' ');
    // The range start gets a marker at its group's leading blank.
    if (d.rangeMode && hex && d.rangeStart.offset >= lineStart && d.rangeStart.offset < lineStart + B) {
      const int group = static_cast<int>((d.rangeStart.offset - lineStart) / static_cast<std::uint32_t>(g));
      WIN_GoTo(group * d.cellWidth, y0 + line);
      WIN_PutCell(1);
    }
  }
  WIN_SetAttribute(kAttrPlain);

  // Var.DUMP: the groups at the second and further expressions.
  if (d.mode == 1 && d.varItems && DATA_DumpVarHooks().others) {
    std::vector<std::uint32_t> others;
    DATA_DumpVarHooks().others(d.varItems, others);
    for (const std::uint32_t address : others) {
      const std::uint32_t lo = address - address % static_cast<std::uint32_t>(g);
      HighlightRange(w, d, visible, lo, lo + static_cast<std::uint32_t>(g) - 1, 0x200u);
    }
  }

  // Selection.
  if (d.selState == 3) {
    const std::uint32_t lo = std::min(d.selAnchor, d.selAddress);
    const std::uint32_t hi = std::max(d.selAnchor, d.selAddress) + static_cast<std::uint32_t>(std::max(d.selUnit, 1)) - 1;
    HighlightRange(w, d, visible, lo, hi);
  } else {
    ShowTracked(w, d, visible, y0);
  }
  // A printout of a range ends with the range: the lines after it stay
  // empty there.
  if (w.printing && d.rangeMode) {
    for (int line = 0; line < visible; ++line) {
      const std::uint64_t lineStart = static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(line) * B;
      if (lineStart <= d.rangeEnd.offset) continue;
      WIN_SelectArea(kAreaLeftHeader);
      WIN_GoTo(0, y0 + line);
      WIN_ClearToEol(' ');
      WIN_SelectArea(kAreaBody);
      WIN_GoTo(0, y0 + line);
      WIN_ClearToEol(' ');
    }
  }
  if (d.rangeMode && static_cast<std::uint64_t>(first) + T - B <= d.rangeEnd.offset) return 2;
  return 1;
}
