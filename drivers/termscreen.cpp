// Terminal screen emulation: the screen buffer of a terminal (a ring of
// lines of 32-bit cells), the interpretation of received bytes by mode
// (ASCII, RAW, VT100 subset, STRING, HEX), the copy of the output to WRITE
// files and output pipes, and the script function TERM.LINE.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/host/file.h"
#include "core/message.h"
#include "core/zevfuncint.h"
#include "core/par.h"
#include "drivers/termint.h"
#include "window/scr.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kBlank = 0x20;
constexpr std::uint32_t kBlinkTag = 0x1000000;
constexpr int kBeepLevel = 261;
constexpr std::size_t kReplyLimit = 4095;
constexpr int kParameters = 10;

int Columns(const TerminalRecord& t) { return static_cast<int>(t.columns); }
int Lines(const TerminalRecord& t) { return static_cast<int>(t.lines); }

std::uint32_t* Row(TerminalRecord& t, int line) {
  const std::size_t row = static_cast<std::size_t>((t.topLine + line) % Lines(t));
  return t.cells.data() + row * t.columns;
}

void Blank(std::uint32_t* from, std::uint32_t* to) { std::fill(from, to, kBlank); }

// The attribute word of a VT100 attribute index.
std::uint32_t AttributeWord(int index) {
  const bool bold = index & 1, dim = index & 2, underline = index & 4;
  std::uint32_t byte = underline ? 0xAC : 0x50;
  if (bold && !dim) byte += 2;
  if (dim && !bold) byte = underline ? byte - 2 : byte + 4;
  if (index & 16) byte += 1;
  return 0x2000000 + ((index & 8) ? kBlinkTag : 0) + byte * 0x100;
}

void NewLine(TerminalRecord& t) {
  if (t.cursorLine + 1 < Lines(t)) {
    ++t.cursorLine;
    return;
  }
  t.topLine = (t.topLine + 1) % Lines(t);
  std::uint32_t* row = Row(t, Lines(t) - 1);
  Blank(row, row + t.columns);
}

// Writes the run of bytes at the cursor, wrapping at the last column.
void WriteRun(TerminalRecord& t, const std::uint8_t* p, int n) {
  while (n > 0) {
    const int k = std::min(Columns(t) - t.cursorColumn, n);
    std::uint32_t* cell = Row(t, t.cursorLine) + t.cursorColumn;
    for (int i = 0; i < k; ++i) cell[i] = t.attribute | p[i];
    t.cursorColumn += k;
    p += k;
    n -= k;
    if (t.cursorColumn >= Columns(t)) {
      t.cursorColumn = 0;
      NewLine(t);
    }
  }
}

// The length of the run that starts at p: the byte and the bytes above 31
// after it.
int RunLength(const std::uint8_t* p, int n) {
  int k = 1;
  while (k < n && p[k] > 31) ++k;
  return k;
}

void BackSpace(TerminalRecord& t) {
  if (t.cursorColumn > 0) {
    --t.cursorColumn;
  } else if (t.cursorLine > 0) {
    --t.cursorLine;
    t.cursorColumn = Columns(t) - 1;
  }
}

void Tab(TerminalRecord& t) { t.cursorColumn = std::min(Columns(t) - 1, (t.cursorColumn / 8 + 1) * 8); }

void Answer(TerminalRecord& t, const std::string& text) {
  if (t.reply.size() + text.size() > kReplyLimit) return;
  if (t.reply.empty()) t.replyPosition = 0;
  t.reply.insert(t.reply.end(), text.begin(), text.end());
}

// ---- VT100 -------------------------------------------------------------------------------

void EscapeFinal(TerminalRecord& t, std::uint8_t c) {
  const int count = t.escapeState - 1;  // parameters given so far
  auto& p = t.escapeParameters;
  const int n = p[0] ? static_cast<int>(p[0]) : 1;
  const int C = Columns(t), L = Lines(t);
  switch (c) {
    case 'A': t.cursorLine = std::max(0, t.cursorLine - n); break;
    case 'B': t.cursorLine = std::min(L - 1, t.cursorLine + n); break;
    case 'C': t.cursorColumn = std::min(C - 1, t.cursorColumn + n); break;
    case 'D': t.cursorColumn = std::max(0, t.cursorColumn - n); break;
    case 'H':
    case 'f':
      t.cursorLine = std::min<int>(L - 1, static_cast<int>(p[0] ? p[0] : 1) - 1);
      t.cursorColumn = std::min<int>(C - 1, static_cast<int>(p[1] ? p[1] : 1) - 1);
      break;
    case 'J': {
      std::uint32_t* row = Row(t, t.cursorLine);
      if (p[0] == 0) {
        Blank(row + t.cursorColumn, row + C);
        for (int y = t.cursorLine + 1; y < L; ++y) Blank(Row(t, y), Row(t, y) + C);
      } else if (p[0] == 1) {
        for (int y = 0; y < t.cursorLine; ++y) Blank(Row(t, y), Row(t, y) + C);
        Blank(row, row + t.cursorColumn);
      } else if (p[0] == 2) {
        Blank(t.cells.data(), t.cells.data() + t.cells.size());
      }
      break;
    }
    case 'K': {
      std::uint32_t* row = Row(t, t.cursorLine);
      if (p[0] == 0) Blank(row + t.cursorColumn, row + C);
      else if (p[0] == 1) Blank(row, row + t.cursorColumn);
      else if (p[0] == 2) Blank(row, row + C);
      break;
    }
    case 'c':
      if (p[0] == 0) Answer(t, "\x1b[?1;0c");
      break;
    case 'n':
      if (p[0] == 5) {
        Answer(t, "\x1b[0n");
      } else if (p[0] == 6) {
        char text[40];
        std::snprintf(text, sizeof text, "\x1b[%d;%dR", t.cursorLine + 1, t.cursorColumn + 1);
        Answer(t, text);
      }
      break;
    case 'h':
    case 'l':
      for (int i = 0; i < count; ++i)
        if (p[static_cast<std::size_t>(i)] == 20) t.lineFeedReturn = c == 'h';
      break;
    case 'm':
      for (int i = 0; i < count; ++i) {
        const std::uint32_t v = p[static_cast<std::size_t>(i)];
        int bit = 0;
        switch (v) {
          case 0: t.attributeIndex = 0; continue;
          case 1: case 21: bit = 1; break;
          case 2: case 22: bit = 2; break;
          case 4: case 24: bit = 4; break;
          case 5: case 25: bit = 8; break;
          case 7: case 27: bit = 16; break;
          default: continue;
        }
        if (v < 20) {
          if (i == 0) t.attributeIndex = 0;
          t.attributeIndex |= bit;
        } else {
          t.attributeIndex &= ~bit;
        }
      }
      t.attribute = AttributeWord(t.attributeIndex);
      break;
    case 's':
      t.savedLine = t.cursorLine;
      t.savedColumn = t.cursorColumn;
      break;
    case 'u':
      t.cursorLine = std::min(t.savedLine, L - 1);
      t.cursorColumn = std::min(t.savedColumn, C - 1);
      break;
    default: break;
  }
}

void EscapeByte(TerminalRecord& t, std::uint8_t c) {
  if (c == 24) {
    t.escapeState = 0;
    return;
  }
  if (t.escapeState == 1) {
    t.escapeState = 0;
    switch (c) {
      case '7':
        t.savedLine = t.cursorLine;
        t.savedColumn = t.cursorColumn;
        t.savedAttributeIndex = t.attributeIndex;
        break;
      case '8':
        t.cursorLine = std::min(t.savedLine, Lines(t) - 1);
        t.cursorColumn = std::min(t.savedColumn, Columns(t) - 1);
        t.attributeIndex = t.savedAttributeIndex;
        t.attribute = AttributeWord(t.attributeIndex);
        break;
      case 'D': NewLine(t); break;
      case 'E':
        NewLine(t);
        t.cursorColumn = 0;
        break;
      case 'M':
        if (t.cursorLine > 0) {
          --t.cursorLine;
        } else {
          t.topLine = (t.topLine + Lines(t) - 1) % Lines(t);
          Blank(Row(t, 0), Row(t, 0) + t.columns);
        }
        break;
      case '[':
        t.escapeState = 2;
        t.escapeParameters.fill(0);
        break;
      case 'c':
        t.attributeIndex = 0;
        t.cursorLine = t.cursorColumn = 0;
        t.savedLine = t.savedColumn = 0;
        t.savedAttributeIndex = 0;
        t.attribute = AttributeWord(0);
        break;
      default: break;
    }
    return;
  }
  const int index = t.escapeState - 2;
  if (c >= '0' && c <= '9') {
    auto& v = t.escapeParameters[static_cast<std::size_t>(index)];
    v = std::min<std::uint32_t>(v * 10 + (c - '0'), 0xFFFFFF);
    return;
  }
  if (c == ';') {
    if (index + 1 < kParameters) {
      ++t.escapeState;
      t.escapeParameters[static_cast<std::size_t>(index + 1)] = 0;
    } else {
      t.escapeState = 0;
    }
    return;
  }
  EscapeFinal(t, c);
  t.escapeState = 0;
}

void Vt100(TerminalRecord& t, const std::uint8_t* p, int n) {
  for (int i = 0; i < n;) {
    const std::uint8_t c = p[i];
    if (t.escapeState != 0) {
      EscapeByte(t, c);
      ++i;
      continue;
    }
    switch (c) {
      case 7: WIN_Beep(kBeepLevel); break;
      case 8: BackSpace(t); break;
      case 9: Tab(t); break;
      case 10:
        NewLine(t);
        if (t.lineFeedReturn) t.cursorColumn = 0;
        break;
      case 13: t.cursorColumn = 0; break;
      case 27: t.escapeState = 1; break;
      default: {
        const int k = RunLength(p + i, n - i);
        WriteRun(t, p + i, k);
        i += k;
        continue;
      }
    }
    ++i;
  }
}

void Interpret(TerminalRecord& t, const std::uint8_t* p, int n) {
  switch (t.mode) {
    case TermMode::Vt100: Vt100(t, p, n); return;
    case TermMode::Hex: {
      static const char digits[] = "0123456789ABCDEF";
      for (int i = 0; i < n; ++i) {
        const std::uint8_t text[3] = {' ', static_cast<std::uint8_t>(digits[p[i] >> 4]),
                                      static_cast<std::uint8_t>(digits[p[i] & 15])};
        WriteRun(t, text, 3);
      }
      t.cursorColumn = 0;
      NewLine(t);
      return;
    }
    default: break;
  }
  for (int i = 0; i < n;) {
    const std::uint8_t c = p[i];
    if (t.mode == TermMode::Raw) {
      if (c == 10) {
        WriteRun(t, &c, 1);
        t.cursorColumn = 0;
        NewLine(t);
        ++i;
        continue;
      }
      int k = 1;
      while (i + k < n && p[i + k] != 10) ++k;
      WriteRun(t, p + i, k);
      i += k;
      continue;
    }
    const bool string = t.mode == TermMode::String;
    switch (c) {
      case 8: BackSpace(t); break;
      case 9: Tab(t); break;
      case 10:
        NewLine(t);
        if (string) t.cursorColumn = 0;
        break;
      case 13:
        if (!string) t.cursorColumn = 0;
        break;
      default: {
        const int k = RunLength(p + i, n - i);
        if (string && c < 32) {
          ++i;  // control bytes start no run in STRING mode
          continue;
        }
        WriteRun(t, p + i, k);
        i += k;
        continue;
      }
    }
    ++i;
  }
}

// The copy of the output to the WRITE file (text modes: CR becomes the
// file's line end, a LF right after it is dropped) and to the output pipe.
void CopyOut(TerminalRecord& t, const std::uint8_t* p, int n) {
  if (t.writeFile) {
    bool failed = false;
    if (!t.writeText) {
      failed = FILE_Write(t.writeFile, p, n) != n;
    } else {
      int i = 0;
      while (i < n && !failed) {
        if (p[i] == 10 && t.writeAfterCr) {
          ++i;
          t.writeAfterCr = false;
          continue;
        }
        int k = i;
        while (k < n && p[k] != 13) ++k;
        if (k > i) failed = FILE_Write(t.writeFile, p + i, k - i) != k - i;
        t.writeAfterCr = false;
        if (k < n && !failed) {
          failed = FILE_WriteTextLine(t.writeFile, "", 0) < 0;
          t.writeAfterCr = true;
          ++k;
        }
        i = k;
      }
    }
    if (failed) {
      WIN_Warning(FILE_LastErrorKey());
      FILE_Close(t.writeFile);
      t.writeFile = nullptr;
    }
  }
  if (t.outPipe >= 0 && FILE_HostWrite(t.outPipe, p, n) < 0) WIN_Warning(FILE_LastErrorKey());
}

}  // namespace

void TERM_Display(TerminalRecord& t, const std::uint8_t* data, int n) {
  if (n <= 0) return;
  CopyOut(t, data, n);
  Interpret(t, data, n);
  t.newContent = true;
  if (t.window) t.window->redraw |= kRedrawFull;
}


std::string TERM_LineText(TerminalRecord& t, int line) {
  if (line < 0) line += Lines(t);
  if (line < 0 || line >= Lines(t)) return {};
  const std::uint32_t* row = Row(t, line);
  std::string s;
  for (int x = 0; x < Columns(t); ++x) s += static_cast<char>(row[x] & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void TERM_FnLine(void* result, const void* const* args) {
  ParAddress a;
  PAR_ReadAdr(args[0], a);
  const std::int64_t line = ZevArgSigned(args, 1);
  TERM_IdleHandler(1);
  TerminalRecord* t = TERM_FindByOutput(static_cast<std::uint32_t>(a.offset));
  if (!t || line < -0x7FFFFFFF || line > 0x7FFFFFFF) {
    ZevResultText(result, std::string());
    return;
  }
  ZevResultText(result, TERM_LineText(*t, static_cast<int>(line)));
}
