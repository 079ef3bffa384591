// The compiler of the diagnostic register description language: every
// statement with its checks and the row and column layout of the window.
// The text is read twice: the first pass makes the checks, the second fills
// the definition, each from the same defaults.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "views/diagper.h"
#include "views/perargs.h"
#include "window/langtext.h"

namespace {

using langtext::At;
using langtext::FirstNonBlank;
using langtext::IsComment;
using langtext::LineEnd;
using langtext::LineEndOf;
using perargs::ArgStart;
using perargs::AtLineEnd;
using perargs::EndLine;
using perargs::FailAt;
using perargs::NextIsString;
using perargs::Number;
using perargs::NumberIn;
using perargs::Parse;
using perargs::SkipBlanks;
using perargs::SplitName;
using perargs::SplitTexts;
using perargs::String;

enum Statement : int {
  kStBase, kStEndian, kStWidth, kStConfig, kStTree, kStGroup, kStLine, kStHexFld, kStBitFld, kStHexMask, kStBit,
  kStTextLine, kStTextFld, kStButton, kStIn, kStOut, kStCopy,
};

constexpr std::uintptr_t Row(Statement s, std::uint32_t value) { return (static_cast<std::uintptr_t>(s) << 16) | value; }

int DiagPerStatement(std::uintptr_t value);

// Group kinds (row values).
constexpr std::uint32_t kPlain = 0, kWrite = 1, kRead = 2;
// Line kinds.
constexpr std::uint32_t kShow = 0, kHide = 1;

constexpr int kTreeNestMax = 10;
constexpr std::uint32_t kGroupLengthMax = 4096;
constexpr std::size_t kOutDataMax = 16;
// Rows and columns are 16-bit in the window's items.
constexpr int kLayoutMax = 32000;

#define DIAGPER_ROW(name, label, st, value) {kCmdCommand, name, nullptr, label, Row(st, value), &DiagPerStatement, nullptr}

CommandEntry g_groupWidths[] = {
    {kCmdCommand, "AUTO", nullptr, "  AUTO   ", 0, nullptr, nullptr},
    {kCmdCommand, "BYTE", nullptr, "  BYTE   ", 1, nullptr, nullptr},
    {kCmdCommand, "WORD", nullptr, "  WORD   ", 2, nullptr, nullptr},
    {kCmdCommand, "LONG", nullptr, "  LONG   ", 4, nullptr, nullptr},
    {kCmdCommand, "TBYTE", nullptr, "  TBYTE  ", 3, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// Register widths in bytes.
CommandEntry g_lineWidths[] = {
    {kCmdCommand, "BYTE", nullptr, "  BYTE   ", 1, nullptr, nullptr},
    {kCmdCommand, "WORD", nullptr, "  WORD   ", 2, nullptr, nullptr},
    {kCmdCommand, "LONG", nullptr, "  LONG   ", 4, nullptr, nullptr},
    {kCmdCommand, "TBYTE", nullptr, "  TBYTE  ", 3, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry DIAGPER_StatementTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    DIAGPER_ROW("BASE", "  BASE   ", kStBase, 0),
    DIAGPER_ROW("ENDIAN", " ENDIAN  ", kStEndian, 0),
    DIAGPER_ROW("WIDTH", "  WIDTH  ", kStWidth, 0),
    DIAGPER_ROW("CONFIG", " CONFIG  ", kStConfig, 0),
    DIAGPER_ROW("TREE", "  TREE   ", kStTree, 0),
    DIAGPER_ROW("GROUP", "  GROUP  ", kStGroup, kPlain),
    DIAGPER_ROW("WGROUP", " WGROUP  ", kStGroup, kWrite),
    DIAGPER_ROW("RGROUP", " RGROUP  ", kStGroup, kRead),
    DIAGPER_ROW("LINE", "  LINE   ", kStLine, kShow),
    DIAGPER_ROW("HIDE", "  HIDE   ", kStLine, kHide),
    DIAGPER_ROW("HEXFLD", " HEXFLD  ", kStHexFld, 0),
    DIAGPER_ROW("BITFLD", " BITFLD  ", kStBitFld, 0),
    DIAGPER_ROW("HEXMASK", " HEXMASK ", kStHexMask, 0),
    DIAGPER_ROW("BIT", "   BIT   ", kStBit, 0),
    DIAGPER_ROW("TEXTLINE", "TEXTLINE ", kStTextLine, 0),
    DIAGPER_ROW("TEXTFLD", " TEXTFLD ", kStTextFld, 0),
    DIAGPER_ROW("BUTTON", " BUTTON  ", kStButton, 0),
    DIAGPER_ROW("IN", "   IN    ", kStIn, 0),
    DIAGPER_ROW("OUT", "   OUT   ", kStOut, 0),
    DIAGPER_ROW("COPY", "  COPY   ", kStCopy, 0),
    {kCmdOptionsItem, "//", nullptr, "   //    ", 0, nullptr, nullptr},
    {kCmdOptionsItem, ";", nullptr, "", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef DIAGPER_ROW

namespace {

// Pass 0 is the editor's check of one line: statements only read their
// arguments.  Pass 1 checks, pass 2 fills the definition.
enum class Pass { Check = 0, Count = 1, Write = 2 };

struct TreeLevel {
  std::size_t header = 0;   // index of its header in the group items
  int row = 0;              // row of the header
  bool closed = false;
  bool hasContent = false;
};

// The current register row.
struct LineState {
  bool have = false;
  bool text = false;        // made by TEXTLINE: no BIT
  int bits = 8;             // register width of the row
  std::uint32_t offset = 0;
  int valueEnd = 0;         // last column of the value field
  std::string description;
  bool hasDescription = false;
};

struct GroupState {
  bool have = false;
  std::size_t index = 0;    // of the group record
  std::size_t element = 0;  // of the group item
  std::uint32_t length = 0;
  bool hasRows = false;
  bool hasOut = false;
  bool writeOnly = false;
  bool readOnly = false;
  int firstRow = 0;         // absolute
  int lastRow = -1;         // relative; -1 while it has no row
  bool hasTitle = false;
  std::size_t title = 0;    // index of its title item
};

struct Compiler {
  Pass pass = Pass::Count;
  std::string_view text;
  std::size_t lineStart = 0;
  std::size_t nextLine = 0;
  int line = 0;
  std::string lineText;
  DiagPerDefinition d;     // filled in the writing pass
  int nameWidth = 6;
  int bitWidth = 9;
  int regWidth = 8;
  int bitsPerLine = 8;
  int dataColumn = 11;
  std::uint32_t order = 0;
  int base = -1;
  int bases = 0;
  std::size_t groupCount = 0;
  GroupState group;
  std::vector<GroupState> earlier;  // every group so far, for COPY
  LineState current;
  bool haveLastBit = false;
  int lastBitFirst = 0;
  int rowTop = 8;          // the highest bit + 1 of the current bit row
  int row = 0;
  int column = 0;
  int widest = 11;
  int hiddenRows = 0;
  std::vector<TreeLevel> trees;
};

Compiler* g_compiler = nullptr;
Compiler& C() { return *g_compiler; }

struct CompilerScope : perargs::CurrentScope<Compiler> {
  explicit CompilerScope(Compiler& c) : CurrentScope(g_compiler, c) {}
};

struct CompilerGlobals {
  std::unique_ptr<DiagPerDefinition> last;
  std::unique_ptr<DiagPerDefinition> current;
  int lastLine = 0;
};
CompilerGlobals g_dp;
void DiagPerReset() { g_dp = CompilerGlobals{}; }
KvnResetRegistration g_diagPerReset(DiagPerReset);

bool Writing() { return C().pass == Pass::Write; }
bool Checking() { return C().pass == Pass::Count; }

// ---- Layout ---------------------------------------------------------------------------------------

void DataColumn() {
  Compiler& c = C();
  c.dataColumn = c.nameWidth + (c.regWidth == 24 ? 7 : 5);
}

int Indent() { return 2 * static_cast<int>(C().trees.size()); }

std::int16_t Fit(int value) {
  if (value > kLayoutMax || value < -kLayoutMax) CBF_Error("##cbf_valtoolarge");
  return static_cast<std::int16_t>(value);
}

void Widen(int lastColumn) { C().widest = std::max(C().widest, lastColumn); }

void NoteTreeContent() {
  if (!C().trees.empty()) C().trees.back().hasContent = true;
}

DiagPerItem& AddGroupItem(DiagPerItem item) {
  Compiler& c = C();
  c.d.groupItems.push_back(std::move(item));
  return c.d.groupItems.back();
}

// A field item of the current group, at a row relative to its first row.
DiagPerItem& AddField(DiagPerItem item) {
  Compiler& c = C();
  Widen(item.lastColumn + (c.group.have ? c.d.groupItems[c.group.element].firstColumn : 0));
  c.d.fields.push_back(std::move(item));
  if (c.group.have) ++c.d.groups[c.group.index].fieldCount;
  return c.d.fields.back();
}

DiagPerItem Text(DiagPerRole role, int row, int first, const std::string& text) {
  DiagPerItem e;
  e.kind = kDiagPerTextItem;
  e.role = role;
  e.row = e.row2 = Fit(row);
  e.firstColumn = static_cast<std::uint16_t>(Fit(first));
  e.lastColumn = Fit(first + std::max<int>(1, static_cast<int>(text.size())) - 1);
  e.descriptor = 0xFFFFFFFFu;
  e.text = text;
  return e;
}

DiagPerItem Field(DiagPerRole role, int row, int first, int last, std::uint32_t descriptor) {
  DiagPerItem e;
  e.kind = kDiagPerFieldItem;
  e.role = role;
  e.row = e.row2 = Fit(row);
  e.firstColumn = static_cast<std::uint16_t>(Fit(first));
  e.lastColumn = Fit(last);
  e.descriptor = descriptor;
  return e;
}

void NeedGroup() {
  if (!C().group.have) CBF_Error("##per_nogroup");
}

// The group's last row: a new group without a row gets its first one.
int GroupRow() {
  Compiler& c = C();
  if (c.group.lastRow < 0) {
    c.group.lastRow = 0;
    ++c.row;
  }
  return c.group.lastRow;
}

void SetGroupRows() {
  Compiler& c = C();
  if (!Writing() || !c.group.have) return;
  DiagPerItem& g = c.d.groupItems[c.group.element];
  g.row = Fit(c.group.firstRow + std::max(0, c.group.lastRow));
  c.d.groups[c.group.index].rows = c.group.lastRow + 1;
}

// A field before the group's first row moves the group onto its title's
// row, right of what the title leaves free.
void JoinTitleRow() {
  Compiler& c = C();
  if (!c.group.have || c.group.hasRows || c.group.lastRow >= 0) return;
  if (!c.group.hasTitle || !Writing()) {
    GroupRow();
    return;
  }
  DiagPerItem& title = c.d.groupItems[c.group.title];
  DiagPerItem& g = c.d.groupItems[c.group.element];
  const int start = title.lastColumn + 2;
  g.firstColumn = static_cast<std::uint16_t>(Fit(start));
  c.group.firstRow = title.row;
  g.row2 = title.row;
  c.group.lastRow = 0;
  c.column = 0;
}

// ---- Arguments ----------------------------------------------------------------------------------------

int SubKeyword(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot && CBF_SubKeyword(table)) {
    SkipBlanks();
    return static_cast<int>(CBF_FoundEntry()->value);
  }
  return static_cast<int>(table[0].value);
}

struct Place {
  bool prefixed = false;
  std::uint32_t cycle = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool range = false;
  std::size_t at = 0;
  std::string text;
};

struct CycleName {
  const char* name;
  std::uint32_t code;
};
constexpr CycleName kCycles[] = {{"FI", 8}, {"FM", 9}, {"FC", 10}, {"EE", 11}, {"PB", 12}, {"FD", 13}, {"FR", 14},
                                 {"FT", 15}, {"FB", 16}, {"PA", 17}, {"TR", 18}, {"PS", 19}, {"PP", 20}};

// A bus address or range: an optional cycle prefix (up to four characters
// and ":"), then a value or range of the expression parser.
Place AddressArg(bool rangeAllowed) {
  Place p;
  p.at = ArgStart();
  std::size_t k = p.at;
  while (k < p.at + 5 && std::isalpha(static_cast<unsigned char>(At(k)))) ++k;
  if (At(k) == ':' && k > p.at) {
    std::string prefix;
    for (std::size_t i = p.at; i < k; ++i) prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(At(i))));
    const auto found = std::find_if(std::begin(kCycles), std::end(kCycles),
                                    [&](const CycleName& n) { return prefix == n.name; });
    if (found == std::end(kCycles)) FailAt(p.at, "##wrong_cycle");
    p.prefixed = true;
    p.cycle = found->code;
    CBF_SetParseCursor(k + 1);
  }
  const std::size_t valueAt = CBF_ParseCursor();
  std::uint32_t types = kParHex | kParInteger;
  if (rangeAllowed) types |= kParRange;
  const std::uint32_t t = Parse(types);
  const ParserResult& r = PAR_Result();
  if (t == kParRange) {
    if (r.Count() != 2) FailAt(valueAt, "##cbf_simplerange");
    p.range = true;
    p.first = static_cast<std::uint32_t>(r.Elem(0));
    p.last = static_cast<std::uint32_t>(r.Elem(1));
    if (p.last < p.first) FailAt(valueAt, "##cbf_serror");
  } else {
    p.first = p.last = static_cast<std::uint32_t>(r.I());
  }
  const char* t0 = CBF_ParseText();
  const std::size_t end = std::min(CBF_ParseCursor(), std::strlen(t0));
  p.text.assign(t0 + p.at, end > p.at ? end - p.at : 0);
  while (!p.text.empty() && (p.text.back() == ' ' || p.text.back() == '\t')) p.text.pop_back();
  return p;
}

// A bit number or range, the first bit not below 0; registers have at most
// 32 bits, and each statement refuses bits beyond its register.
perargs::Bits Bits() { return perargs::BitRange(64); }

int BitsOf(int bytes) { return 8 * bytes; }
int DigitsOf(int bytes) { return 2 * bytes; }

const char* WidthWord(int bytes) {
  switch (bytes) {
    case 2: return "%WORD ";
    case 4: return "%LONG ";
    case 3: return "%TBYTE ";
    default: return "";
  }
}

std::string BitWidthWord(int bytes) {
  std::string w = bytes == 2 ? "d.w" : bytes == 4 ? "d.l" : bytes == 3 ? "d.tb" : "d.b";
  if (bytes == 2 || bytes == 4) {
    if (C().order == 1) w += ".le";
    if (C().order == 2) w += ".be";
  }
  return w;
}

// A choice table of 2^bits entries, each padded to width.
int StoreChoices(int first, int last, const std::vector<std::string>& texts, int width, int gap) {
  Compiler& c = C();
  if (!Writing()) return -1;
  DiagPerChoices t;
  t.first = first;
  t.last = last;
  t.width = width;
  t.gap = gap;
  const int bits = last - first + 1;
  t.mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const std::size_t count = bits >= 8 ? 256 : (std::size_t{1} << bits);
  t.texts.assign(std::max(count, texts.size()), std::string(static_cast<std::size_t>(width), ' '));
  for (std::size_t i = 0; i < texts.size(); ++i) t.texts[i].replace(0, std::min(texts[i].size(), t.texts[i].size()), texts[i].substr(0, static_cast<std::size_t>(width)));
  c.d.choices.push_back(std::move(t));
  return static_cast<int>(c.d.choices.size() - 1);
}

std::size_t Longest(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const std::string& t : texts) n = std::max(n, t.size());
  return n;
}

// More choices than the bits can hold: "##per_toomany".
void CheckChoiceCount(std::size_t at, const std::vector<std::string>& texts, int bits) {
  if (bits < 16 && texts.size() > (std::size_t{1} << bits)) FailAt(at, "##per_toomany");
}

// ---- Statements ---------------------------------------------------------------------------------------

void StBase() {
  Compiler& c = C();
  const Place p = AddressArg(false);
  EndLine();
  if (c.pass == Pass::Check) return;
  if (Writing()) {
    DiagPerBase b;
    b.text = p.text;
    b.address.offset = p.first;
    b.address.cycle = static_cast<BusCycle>(p.cycle);
    c.d.bases.push_back(std::move(b));
  }
  c.base = c.bases++;
}

void StEndian() {
  const int word = SubKeyword(perargs::g_endianWords);
  EndLine();
  C().order = static_cast<std::uint32_t>(word);
}

bool Absent() {
  SkipBlanks();
  return AtLineEnd() || At(CBF_ParseCursor()) == '/';
}

void SkipSlash() {
  SkipBlanks();
  if (At(CBF_ParseCursor()) == '/') CBF_SetParseCursor(CBF_ParseCursor() + 1);
}

void StWidth() {
  Compiler& c = C();
  int names = c.nameWidth, bits = c.bitWidth;
  if (!Absent()) names = static_cast<int>(NumberIn(3, 40));
  SkipSlash();
  if (!Absent()) bits = static_cast<int>(NumberIn(6, 20));
  SkipSlash();
  EndLine();
  c.nameWidth = names;
  c.bitWidth = bits;
  DataColumn();
}

void StConfig() {
  Compiler& c = C();
  int width = 0, bpl = 0;
  bool haveWidth = false, haveBpl = false;
  if (!AtLineEnd()) {
    width = static_cast<int>(NumberIn(8, 24));
    haveWidth = true;
  }
  if (!AtLineEnd()) {
    const std::size_t at = ArgStart();
    bpl = static_cast<int>(Number());
    if (bpl < 4) FailAt(at, "##cbf_valtoosmall");
    if (bpl > width) FailAt(at, "##cbf_valtoolarge");
    haveBpl = true;
  }
  EndLine();
  if (haveWidth && width > 8) {
    c.regWidth = width <= 16 ? 16 : 24;
    c.bitsPerLine = haveBpl ? bpl : c.regWidth;
  }
  DataColumn();
}

void StTree() {
  Compiler& c = C();
  const int word = SubKeyword(perargs::g_treeWords);
  if (word == 2) {
    EndLine();
    if (c.pass == Pass::Check) return;
    if (c.trees.empty()) CBF_Error("#per_treenest");
    const TreeLevel t = c.trees.back();
    if (!t.hasContent) CBF_Error("#per_treenogrp");
    c.trees.pop_back();
    NoteTreeContent();
    if (!Writing()) return;
    DiagPerItem& h = c.d.groupItems[t.header];
    h.descriptor = static_cast<std::uint32_t>(c.d.groupItems.size() - t.header - 1);
    if (t.closed) {
      for (std::size_t i = t.header + 1; i < c.d.groupItems.size(); ++i)
        if (c.d.groupItems[i].kind & kDiagPerShown) c.d.groupItems[i].kind |= kDiagPerHidden;
      const int taken = std::max(0, c.row - (t.row + 1));
      c.row -= taken;
      c.hiddenRows += taken;
    }
    return;
  }
  std::string title;
  if (!AtLineEnd()) title = String();
  EndLine();
  if (c.pass == Pass::Check) return;
  if (static_cast<int>(c.trees.size()) >= kTreeNestMax) CBF_Error("#per_treenest");
  NoteTreeContent();
  TreeLevel t;
  t.row = c.row + 1;
  t.closed = word != 1;
  if (Writing()) {
    DiagPerItem h;
    h.kind = kDiagPerTreeHeader;
    h.role = DiagPerRole::Tree;
    h.row = h.row2 = Fit(t.row);
    h.firstColumn = static_cast<std::uint16_t>(Fit(Indent()));
    h.lastColumn = -1;
    h.text = title;
    h.closed = t.closed;
    Widen(Indent() + static_cast<int>(title.size()) + 4);  // the marker and the title
    AddGroupItem(std::move(h));
  }
  t.header = c.d.groupItems.size() - (Writing() ? 1 : 0);
  c.trees.push_back(t);
  c.row += 2;
  // A tree ends the group before it.
  SetGroupRows();
  if (c.group.have) c.earlier.push_back(c.group);
  c.group.have = false;
  c.current = LineState{};
}

void StGroup(std::uint32_t kind) {
  Compiler& c = C();
  const int widthWord = SubKeyword(g_groupWidths);
  const Place p = AddressArg(true);
  std::string title;
  bool titled = false;
  if (NextIsString()) {
    title = String();
    titled = true;
  }
  EndLine();
  if (c.pass == Pass::Check) return;
  if (!p.prefixed && c.base < 0) FailAt(p.at, "##per_nobase");
  const std::uint64_t length = std::uint64_t{p.last} - p.first + 1;
  if (length > kGroupLengthMax) FailAt(p.at, "##cbf_valtoolarge");
  std::uint32_t width = static_cast<std::uint32_t>(widthWord);
  if (width == 0) {
    width = static_cast<std::uint32_t>(c.regWidth / 8);
    if (width == 2 && p.first % 4 == 0 && length % 4 == 0) width = 4;
    if (p.first % 2 != 0 || length % 2 != 0) width = 1;
  }
  NoteTreeContent();
  SetGroupRows();
  if (c.group.have) c.earlier.push_back(c.group);
  GroupState g;
  g.have = true;
  g.length = static_cast<std::uint32_t>(length);
  g.writeOnly = kind == kWrite;
  g.readOnly = kind == kRead;
  if (titled) {
    if (Writing()) {
      DiagPerItem t = Text(DiagPerRole::Title, c.row + 1, Indent(), title);
      Widen(t.lastColumn + 1);
      AddGroupItem(std::move(t));
      g.title = c.d.groupItems.size() - 1;
    }
    g.hasTitle = true;
    c.row += 2;
  }
  g.firstRow = c.row;
  g.index = c.groupCount++;
  if (Writing()) {
    DiagPerGroup r;
    r.offset = p.first;
    r.cycleOrBase = p.prefixed ? p.cycle : static_cast<std::uint32_t>(c.base);
    r.baseRelative = !p.prefixed;
    r.length = g.length;
    r.width = width;
    r.writeOnly = g.writeOnly;
    r.readOnly = g.readOnly;
    r.order = c.order;
    r.firstField = c.d.fields.size();
    c.d.groups.push_back(r);
    DiagPerItem e;
    e.kind = kDiagPerGroupItem;
    e.role = DiagPerRole::Group;
    e.row = e.row2 = Fit(c.row);
    e.firstColumn = static_cast<std::uint16_t>(Fit(Indent()));
    e.lastColumn = -1;
    e.descriptor = p.first;
    e.group = static_cast<int>(g.index);
    AddGroupItem(std::move(e));
    g.element = c.d.groupItems.size() - 1;
  }
  c.group = g;
  c.current = LineState{};
  c.haveLastBit = false;
  c.column = 0;
}

struct NameArg {
  std::string shown;
  std::string description;
  bool hasDescription = false;
  std::size_t at = 0;
};

NameArg NameString() {
  NameArg n;
  n.at = ArgStart();
  const perargs::Name s = SplitName(String());
  n.shown = s.shown;
  n.description = s.help;
  n.hasDescription = s.hasHelp;
  return n;
}

void Describe(DiagPerItem& e, const NameArg& n) {
  e.description = n.description;
  e.hasDescription = n.hasDescription;
}

// The checks of a field's register offset and the row it goes on (a field
// before the group's first row joins its title's row).
int FieldRow(std::size_t at, std::int64_t offset) {
  Compiler& c = C();
  if (offset < 0) FailAt(at, "##cbf_valtoosmall");
  NeedGroup();
  if (static_cast<std::uint64_t>(offset) >= c.group.length) FailAt(at, "##per_overflow");
  JoinTitleRow();
  return GroupRow();
}

// A field's name (when it has one) at the current column, then its value.
void AddNamedField(int row, const NameArg& name, DiagPerItem value) {
  if (!name.shown.empty()) {
    DiagPerItem n = Text(DiagPerRole::Name, row, C().column, name.shown);
    Describe(n, name);
    AddField(std::move(n));
  }
  value.text = name.shown;
  Describe(value, name);
  AddField(std::move(value));
}

std::uint32_t BitDescriptor(std::int64_t offset, const perargs::Bits& b) {
  return (static_cast<std::uint32_t>(offset) & 0xFFFF) | (static_cast<std::uint32_t>(b.low + 0x80) << 16) |
         (static_cast<std::uint32_t>(b.high) << 24);
}

void StLine(std::uint32_t kind) {
  Compiler& c = C();
  const int bytes = SubKeyword(g_lineWidths);
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  const NameArg name = NameString();
  EndLine();
  if (c.pass == Pass::Check) return;
  if (Checking()) {
    if (kind == kShow && offset < 0) FailAt(at, "##cbf_valtoosmall");
    if (static_cast<int>(name.shown.size()) > c.nameWidth) FailAt(name.at, "##cbf_valtoolarge");
    NeedGroup();
    if (kind == kShow && static_cast<std::uint64_t>(offset) >= c.group.length) FailAt(at, "##per_overflow");
  }
  NeedGroup();
  const int rowInGroup = c.row - c.group.firstRow;
  const int digits = DigitsOf(bytes);
  const std::uint32_t descriptor = static_cast<std::uint32_t>(offset) & 0xFFFF;
  if (Writing()) {
    DiagPerItem n = Text(DiagPerRole::Name, rowInGroup, 0, name.shown);
    n.lastColumn = Fit(c.nameWidth - 1);
    Describe(n, name);
    AddField(std::move(n));
    DiagPerItem v = Field(kind == kHide ? DiagPerRole::Hidden : DiagPerRole::Value, rowInGroup, c.nameWidth,
                          c.nameWidth + digits - 1, descriptor);
    v.digits = digits;
    v.widthWord = WidthWord(bytes);
    v.text = name.shown;
    Describe(v, name);
    AddField(std::move(v));
  }
  c.current = LineState{};
  c.current.have = true;
  c.current.bits = BitsOf(bytes);
  c.current.offset = descriptor;
  c.current.valueEnd = c.nameWidth + digits - 1;
  c.current.description = name.description;
  c.current.hasDescription = name.hasDescription;
  c.haveLastBit = false;
  c.rowTop = c.current.bits;
  c.column = c.dataColumn;
  if (bytes == 2 && kind == kShow && c.dataColumn <= 9) c.column = c.dataColumn + 2;
  if (bytes == 4) c.column = c.dataColumn + 4;
  if (bytes == 2 && kind == kHide) c.column = c.dataColumn + 2;
  c.group.hasRows = true;
  c.group.lastRow = rowInGroup;
  ++c.row;
  Fit(c.row);
}

void StHexFld() {
  Compiler& c = C();
  const int bytes = SubKeyword(g_lineWidths);
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  const NameArg name = NameString();
  EndLine();
  if (c.pass == Pass::Check) return;
  const int row = FieldRow(at, offset);
  const int digits = DigitsOf(bytes);
  const int first = c.column + static_cast<int>(name.shown.size());
  if (Writing()) {
    DiagPerItem v = Field(DiagPerRole::Value, row, first, first + digits - 1, static_cast<std::uint32_t>(offset) & 0xFFFF);
    v.digits = digits;
    v.widthWord = WidthWord(bytes);
    AddNamedField(row, name, std::move(v));
  }
  c.column = Fit(first + digits);
}

void StBitFld() {
  Compiler& c = C();
  const int bytes = SubKeyword(g_lineWidths);
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  const std::size_t bitsAt = ArgStart();
  const perargs::Bits b = Bits();
  const NameArg name = NameString();
  const std::size_t choicesAt = ArgStart();
  const std::vector<std::string> texts = SplitTexts(String());
  EndLine();
  if (c.pass == Pass::Check) return;
  if (b.high >= BitsOf(bytes)) FailAt(bitsAt, "##cbf_valtoolarge");
  const int row = FieldRow(at, offset);
  CheckChoiceCount(choicesAt, texts, b.high - b.low + 1);
  const int width = std::max(1, static_cast<int>(Longest(texts)));
  const int first = c.column + static_cast<int>(name.shown.size());
  if (Writing()) {
    DiagPerItem v = Field(DiagPerRole::BitField, row, first, first + width - 1, BitDescriptor(offset, b));
    v.widthWord = BitWidthWord(bytes);
    v.choices = StoreChoices(b.low, b.high, texts, width, 0);
    AddNamedField(row, name, std::move(v));
  }
  c.column = Fit(first + static_cast<int>(Longest(texts)));
}

void StHexMask() {
  Compiler& c = C();
  const int bytes = SubKeyword(g_lineWidths);
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  const std::size_t bitsAt = ArgStart();
  const perargs::Bits b = Bits();
  const auto mult = static_cast<std::uint32_t>(Number());
  std::uint32_t add = 0;
  if (!NextIsString()) add = static_cast<std::uint32_t>(Number());
  const NameArg name = NameString();
  EndLine();
  if (c.pass == Pass::Check) return;
  if (b.high >= BitsOf(bytes)) FailAt(bitsAt, "##cbf_valtoolarge");
  const int row = FieldRow(at, offset);
  const int digits = DigitsOf(bytes);
  const int first = c.column + static_cast<int>(name.shown.size());
  if (Writing()) {
    DiagPerItem v = Field(DiagPerRole::HexMask, row, first, first + digits - 1, BitDescriptor(offset, b));
    v.digits = digits;
    v.mult = mult;
    v.add = add;
    v.widthWord = BitWidthWord(bytes);
    AddNamedField(row, name, std::move(v));
  }
  c.column = Fit(first + digits);
}

void StBit() {
  Compiler& c = C();
  const std::size_t bitsAt = ArgStart();
  const perargs::Bits b = Bits();
  const NameArg name = NameString();
  const std::size_t choicesAt = ArgStart();
  const std::vector<std::string> texts = SplitTexts(String());
  EndLine();
  if (c.pass == Pass::Check) return;
  if (Checking()) {
    if (!c.current.have || c.current.text) FailAt(bitsAt, "##per_noline");
    if (b.high >= c.current.bits) FailAt(bitsAt, "##cbf_valtoolarge");
  }
  if (!c.current.have || c.current.text) FailAt(bitsAt, "##per_noline");
  if (static_cast<int>(name.shown.size()) > c.bitWidth - 2) FailAt(name.at, "##cbf_valtoolarge");
  const int nameColumns = std::max(4, static_cast<int>(name.shown.size()) + 1);
  CheckChoiceCount(choicesAt, texts, b.high - b.low + 1);
  const int room = (b.high - b.low + 1) * c.bitWidth - nameColumns;
  const int longest = static_cast<int>(Longest(texts));
  if (longest > room) FailAt(choicesAt, "##per_toolong");
  int width = longest, gap = room - longest;
  if (room < longest + 4) {
    width = room;
    gap = 0;
  }
  if (Checking()) {
    if (c.haveLastBit && b.high >= c.lastBitFirst) FailAt(bitsAt, "##per_overlap");
    if (c.current.valueEnd >= c.dataColumn) FailAt(bitsAt, "##per_notbyte");
  }
  // The bits are laid out bpl a row from the top.
  while (b.low < c.rowTop - c.bitsPerLine && c.bitsPerLine > 0) {
    ++c.group.lastRow;
    ++c.row;
    c.rowTop -= c.bitsPerLine;
  }
  Fit(c.row);
  if (Writing()) {
    const int row = c.group.lastRow;
    int nameStart = c.column + c.bitWidth * (c.rowTop - b.high - 1);
    if (nameStart < c.column) {
      gap = std::max(0, gap - (c.column - nameStart));
      nameStart = c.column;
    }
    const int valueLast = c.column + c.bitWidth * (c.rowTop - b.low) - 1;
    const int valueFirst = std::min(valueLast, nameStart + nameColumns);
    DiagPerItem n = Text(DiagPerRole::Name, row, nameStart, name.shown);
    Describe(n, name);
    AddField(std::move(n));
    DiagPerItem v = Field(DiagPerRole::BitField, row, valueFirst, valueLast, BitDescriptor(c.current.offset, b));
    const int bytes = c.current.bits / 8;
    v.widthWord = BitWidthWord(bytes);
    v.choices = StoreChoices(b.low, b.high, texts, std::max(1, width), gap);
    v.text = name.shown;
    Describe(v, name);
    AddField(std::move(v));
  }
  c.haveLastBit = true;
  c.lastBitFirst = b.low;
}

void StTextLine() {
  Compiler& c = C();
  const std::string text = SplitName(String()).shown;
  EndLine();
  if (c.pass == Pass::Check) return;
  NeedGroup();
  const int rowInGroup = c.row - c.group.firstRow;
  if (Writing()) AddField(Text(DiagPerRole::Text, rowInGroup, 0, text));
  c.current = LineState{};
  c.current.have = true;
  c.current.text = true;
  c.haveLastBit = false;
  c.column = static_cast<int>(text.size());
  c.group.hasRows = true;
  c.group.lastRow = rowInGroup;
  ++c.row;
  Fit(c.row);
}

void StTextFld() {
  Compiler& c = C();
  const std::string text = String();
  EndLine();
  if (c.pass == Pass::Check) return;
  NeedGroup();
  if (text.empty()) return;
  const int row = GroupRow();
  if (Writing()) AddField(Text(DiagPerRole::Text, row, c.column, text));
  c.column = Fit(c.column + static_cast<int>(text.size()));
}

void StButton() {
  Compiler& c = C();
  const std::string label = String();
  const std::string command = String();
  EndLine();
  if (c.pass == Pass::Check) return;
  NeedGroup();
  const int row = GroupRow();
  const int length = std::max(1, static_cast<int>(label.size()));
  if (Writing()) {
    DiagPerItem b = Field(DiagPerRole::Button, row, c.column, c.column + length - 1, 0xFFFFFFFFu);
    b.text = label;
    b.command = command;
    AddField(std::move(b));
  }
  c.column = Fit(c.column + length + 1);
}

void StIn() {
  Compiler& c = C();
  EndLine();
  if (c.pass == Pass::Check) return;
  if (!c.current.have || c.current.text || !c.group.have) CBF_Error("##per_noline");
  if (Writing()) {
    const std::string label = " BUSGET ";
    DiagPerItem b = Field(DiagPerRole::In, c.group.lastRow, c.column, c.column + static_cast<int>(label.size()) - 1,
                          c.current.offset);
    b.text = label;
    b.description = c.current.description;
    b.hasDescription = c.current.hasDescription;
    AddField(std::move(b));
  }
}

void StOut() {
  Compiler& c = C();
  const Place p = AddressArg(false);
  const std::size_t listAt = ArgStart();
  const int bytes = CBF_ParseValueList(2);
  EndLine();
  if (c.pass == Pass::Check) return;
  if (!p.prefixed && c.base < 0) FailAt(p.at, "##per_nobase");
  if (bytes <= 0) return;
  if (Checking()) NeedGroup();
  NeedGroup();
  if (static_cast<std::size_t>(bytes) > kOutDataMax) FailAt(listAt, "##cbf_valtoolarge");
  if (Writing() && c.group.hasOut) CBF_Error("##per_alrused");
  c.group.hasOut = true;
  if (!Writing()) return;
  DiagPerGroup& g = c.d.groups[c.group.index];
  int width = CBF_ValueListWidth();
  if (width < 1) width = 1;
  g.outPresent = true;
  g.outWidth = static_cast<std::uint8_t>(width);
  g.outFlags = bytes > width ? 2 : 0;
  g.outAddress.offset = p.first;
  g.outAddress.cycle = static_cast<BusCycle>(p.prefixed ? p.cycle : 0);
  g.outBaseRelative = !p.prefixed;
  g.outBase = p.prefixed ? 0 : static_cast<std::uint32_t>(c.base);
  std::memcpy(g.outData.data(), CBF_ValueListData(), static_cast<std::size_t>(bytes));
}

void StCopy() {
  Compiler& c = C();
  int skip = 0;
  if (!AtLineEnd()) skip = static_cast<int>(NumberIn(0, 100));
  EndLine();
  if (c.pass == Pass::Check) return;
  NeedGroup();
  const std::size_t back = static_cast<std::size_t>(std::max(1, skip));
  if (back > c.earlier.size()) CBF_Error("##per_nogroup");
  if (c.group.hasRows || c.group.lastRow >= 0) CBF_Error("##per_notempty");
  const GroupState& source = c.earlier[c.earlier.size() - back];
  const int rows = source.lastRow + 1;
  if (Writing()) {
    const DiagPerGroup& s = c.d.groups[source.index];
    DiagPerGroup& g = c.d.groups[c.group.index];
    g.firstField = s.firstField;
    g.fieldCount = s.fieldCount;
  }
  c.group.hasRows = rows > 0;
  c.group.lastRow = rows - 1;
  c.row = Fit(c.row + rows);
}

int DiagPerStatement(std::uintptr_t value) {
  const auto st = static_cast<Statement>(value >> 16);
  const auto v = static_cast<std::uint32_t>(value & 0xFFFF);
  switch (st) {
    case kStBase: StBase(); break;
    case kStEndian: StEndian(); break;
    case kStWidth: StWidth(); break;
    case kStConfig: StConfig(); break;
    case kStTree: StTree(); break;
    case kStGroup: StGroup(v); break;
    case kStLine: StLine(v); break;
    case kStHexFld: StHexFld(); break;
    case kStBitFld: StBitFld(); break;
    case kStHexMask: StHexMask(); break;
    case kStBit: StBit(); break;
    case kStTextLine: StTextLine(); break;
    case kStTextFld: StTextFld(); break;
    case kStButton: StButton(); break;
    case kStIn: StIn(); break;
    case kStOut: StOut(); break;
    case kStCopy: StCopy(); break;
  }
  return 1;
}

// ---- Passes -----------------------------------------------------------------------------------------------

void SetLine(std::size_t start, std::size_t cursor) {
  Compiler& c = C();
  c.nextLine = perargs::SetLine(c.text, c.lineText, start, cursor);
}

void ReadStatement() {
  Compiler& c = C();
  SetLine(c.lineStart, FirstNonBlank(c.text, c.lineStart));
  CBF_TryKeyword(DIAGPER_StatementTable);
}

void ResetState(Compiler& c) {
  const Pass pass = c.pass;
  const std::string_view text = c.text;
  DiagPerDefinition d = std::move(c.d);
  c = Compiler{};
  c.pass = pass;
  c.text = text;
  c.d = std::move(d);
  DataColumn();
  c.widest = c.dataColumn;
}

void ReadPass(Compiler& c) {
  ResetState(c);
  while (c.lineStart < c.text.size()) {
    ++c.line;
    g_dp.lastLine = c.line;
    const std::size_t end = LineEndOf(c.text, c.lineStart);
    const std::string_view line = c.text.substr(c.lineStart, end - c.lineStart);
    c.nextLine = end + 1;
    if (FirstNonBlank(line, 0) < line.size() && !IsComment(line)) ReadStatement();
    c.lineStart = c.nextLine;
    WIN_Service();
  }
  if (!c.trees.empty()) CBF_Error("#per_treenest");
  SetGroupRows();
}

int CheckOne(const std::string& line) {
  if (IsComment(line) || FirstNonBlank(line, 0) >= line.size() || line[FirstNonBlank(line, 0)] == '\n') return 1;
  Compiler c;
  CompilerScope scope(c);
  std::string text = line;
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  c.text = text;
  c.pass = Pass::Check;
  ResetState(c);
  return perargs::CheckNested(&ReadStatement);
}

}  // namespace

int DIAGPER_Compile() {
  g_dp.last.reset();
  Compiler c;
  CompilerScope scope(c);
  const std::string text = CBF_ParseText();
  c.text = text;
  c.pass = Pass::Count;
  ReadPass(c);
  c.pass = Pass::Write;
  c.d = DiagPerDefinition{};
  ReadPass(c);
  auto d = std::make_unique<DiagPerDefinition>(std::move(c.d));
  d->rows = c.row;
  d->allRows = c.row + c.hiddenRows;
  d->width = c.widest + 1;
  g_dp.last = std::move(d);
  return 1;
}

std::unique_ptr<DiagPerDefinition> DIAGPER_TakeLastCompiled() { return std::move(g_dp.last); }
int DIAGPER_CheckLine(const char* line) { return CheckOne(line ? line : ""); }
int DIAGPER_LastLine() { return g_dp.lastLine; }

const DiagPerDefinition* DIAGPER_Current() { return g_dp.current.get(); }
void DIAGPER_SetCurrent(std::unique_ptr<DiagPerDefinition> definition) { g_dp.current = std::move(definition); }
