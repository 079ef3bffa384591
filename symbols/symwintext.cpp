// Texts shared by the symbol windows: locations, address columns, line
// ranges and frame descriptions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "emu/emuaddr.h"
#include "emu/emuvalue.h"
#include "symbols/symbuild.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symwin.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

constexpr int kLocationRegisters = 84;

std::string RegisterName(std::uint32_t n) {
  if (n < 32) return "R" + std::to_string(n);
  if (n < 64) return "CTL" + std::to_string((n - 32) % 8);
  if (n == 64) return "PC";
  if (n <= 71) return "CFG0";
  if (n <= 79) return "CFG" + std::to_string(n - 65);
  if (n == 80) return "PP";
  if (n == 81) return "SP";
  if (n == 82) return "XSP";
  if (n == 83) return "RA";
  return "?";
}

struct NameTable {
  std::string names[kLocationRegisters];
  NameTable() {
    for (std::uint32_t i = 0; i < kLocationRegisters; ++i) names[i] = RegisterName(i);
  }
};
const NameTable& Names() {
  static const NameTable table;
  return table;
}

std::string LocationText(std::uint32_t word) {
  if (word == 0xFFFFFFFFu) return "none";
  if (word > 0x0FFFFFFFu) {
    LocationPiece pieces[kLocationPieceMax + 1] = {};
    if (SYM_DecodeLocation(word, pieces)) return "locdesc";
    int n = 0;
    while (n < kLocationPieceMax && pieces[n].kind != kPieceEnd) ++n;
    if (n == 0) return "locdesc";
    std::string text;
    for (int i = n - 1; i >= 0; --i) {
      if (!text.empty()) text += ':';
      text += pieces[i].kind == kPieceRegister ? SYM_LocationRegisterName(pieces[i].reg) : "?";
    }
    return text;
  }
  if (word > 0x3FFF) return "JAVA-LP";
  std::string text = SYM_LocationRegisterName(word & 0xFF);
  if (word > 255) text += "." + std::to_string(static_cast<std::int32_t>(word >> 8) - 1);
  return text;
}

void PrintCentred(const std::string& text, int width) {
  const int pad = std::max((width - static_cast<int>(text.size())) / 2, 0);
  WIN_PrintRepeated(' ', pad);
  WIN_PutTextView(text);
  WIN_PrintRepeated(' ', std::max(width - pad - static_cast<int>(text.size()), 0));
}

void PrintRight(const std::string& text, int width) {
  WIN_PrintRepeated(' ', std::max(width - static_cast<int>(text.size()), 0));
  WIN_PutTextView(text);
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

int SYM_LookupEnabled() { return 1; }

namespace {
SymTypeDescriber g_typeDescriber = nullptr;
SymValueTipper g_valueTipper = nullptr;
constexpr std::size_t kTipMax = 255;
}  // namespace

void SYM_SetValueTipper(SymValueTipper tipper) { g_valueTipper = tipper; }

bool SYM_ShowValueTip(WindowRecord& window, const SymbolRecord* current, const std::string& selection) {
  if (!g_valueTipper || !current || current->kind != kSymKindVariable || selection.empty()) return false;
  const std::string tip = g_valueTipper(selection);
  if (tip.empty()) return false;
  const WinPointer& p = WIN_Pointer();
  WIN_SetPending(window, std::string_view(tip).substr(0, kTipMax), 0, p.contentColumn, p.contentLine,
                 p.contentColumn, p.contentLine);
  return true;
}

void SYM_SetTypeDescriber(SymTypeDescriber describer) { g_typeDescriber = describer; }

int SYM_DescribeType(const TypeRecord* type, int columnLimit, bool breakLines) {
  if (!type || !g_typeDescriber) return 0;
  return g_typeDescriber(type, columnLimit, breakLines);
}

const char* SYM_LocationRegisterName(std::uint32_t number) {
  return number < kLocationRegisters ? Names().names[number].c_str() : "?";
}

int SYM_FormatLocation(char* buffer, std::size_t size, std::uint32_t word) {
  const std::string text = LocationText(word);
  const std::size_t n = std::min(text.size(), size);
  if (n) std::memcpy(buffer, text.data(), n);
  return static_cast<int>(n);
}

void SYM_PrintLocation(std::uint32_t word) { WIN_PutTextView(LocationText(word)); }

int SYM_AddressColumnWidthOfRange() { return SYM_AddressColumnWidth(1); }

void SYM_PrintAddressColumn(const SymbolRecord* s) {
  const int width = SYM_AddressColumnWidthOfRange();
  if (!s) {
    WIN_PrintRepeated(' ', width);
    return;
  }
  if (s->flags & kSymFlagRegister) {
    PrintCentred(LocationText(s->start), width);
    return;
  }
  if ((s->flags & 0x60) == 0x20) {
    // On the stack: the frame register, then the offsets of the variable.
    const std::string where = LocationText(s->access);
    const bool narrow = width - static_cast<int>(where.size()) < 18;
    const int digits = narrow ? 4 : 8;
    PrintRight(where + "+" + Hex(s->start, digits) + "--" + Hex(s->end, digits), width);
    return;
  }
  if (s->start == 0xFFFFFFFFu && s->end == 0) {
    PrintCentred("none", width);
    return;
  }
  const AddressValue from{s->start, s->access};
  if (s->end + 1 == s->start) {
    char field[64];
    const int n = EMU_FormatAddressField(field, from);
    PrintRight(std::string(field, static_cast<std::size_t>(std::max(n, 0))), width);
    return;
  }
  EMU_PrintAddressRange(from, AddressValue{s->end, s->access});
}

void SYM_PrintModuleAddressColumn(const SymbolRecord* s) {
  if (s && s->kind == kSymKindModule) {
    const auto* m = static_cast<const ModuleRecord*>(s);
    if (m->primaryPiece || m->nextPiece) {
      PrintCentred("multiple", SYM_AddressColumnWidthOfRange());
      return;
    }
  }
  SYM_PrintAddressColumn(s);
}

AccessWord SYM_LineAccess(const LineRecord* l) {
  if (!l) return SYMLOAD_DefaultProgramAccess();
  if (SYMLOAD_ColumnsEnabled()) return SYM_LineRecordAccess(l);
  if (l->source) return l->source->access;
  return SYMLOAD_DefaultProgramAccess();
}

void SYM_PrintLineRange(const LineRecord* l) {
  if (!l) return;
  if (l->source) SYM_PrintScopedName(l->source);
  const bool columns = SYMLOAD_ColumnsEnabled();
  std::string text = "\\" + std::to_string(l->firstLine);
  if (columns && SYM_LineFirstColumn(l) != 0xFFFF) text += "\\" + std::to_string(SYM_LineFirstColumn(l));
  text += "--" + std::to_string(l->lastLine);
  if (columns && SYM_LineLastColumn(l) != 0xFFFF) text += "\\" + std::to_string(SYM_LineLastColumn(l));
  WIN_PutTextView(text);
}

std::string SYM_RegisterSetText(std::uint64_t set) {
  std::string text = "[";
  bool first = true;
  for (std::uint32_t bit = 0; bit < 64; ++bit) {
    if (!((set >> bit) & 1u)) continue;
    if (!first) text += ',';
    first = false;
    text += SYM_LocationRegisterName(bit);
  }
  text += ']';
  return text;
}

void SYM_PrintRegisterSet(std::uint64_t set) { WIN_PutTextView(SYM_RegisterSetText(set)); }

std::string SYM_FrameDescriptionText(const FrameDescription& d) {
  std::string text;
  if (!(d.flags & 0x40)) text += "* ";
  text += "size: " + std::to_string(d.size & 0xFFFF) + "/" + std::to_string(d.size >> 16) + ". push: ";
  text += SYM_RegisterSetText(d.pushed) + " use: " + SYM_RegisterSetText(d.used);
  return text;
}

void SYM_PrintFrameDescription(const FrameDescription& d) { WIN_PutTextView(SYM_FrameDescriptionText(d)); }

namespace {
SymFrameServices g_frameServices;
}  // namespace

void SYM_SetFrameServices(const SymFrameServices& services) { g_frameServices = services; }
const SymFrameServices& SYM_FrameServices() { return g_frameServices; }
