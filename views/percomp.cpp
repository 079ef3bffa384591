// The peripheral description language and its compiler: every statement
// with its argument checks, the row and column layout of the window, and
// the two passes that size and then fill one definition block.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "core/filearg.h"
#include "views/per.h"
#include "views/perargs.h"
#include "window/langtext.h"

// Takes over the single block in which PER_Compile laid the header, expressions, group elements,
// field elements and pool. Pointers between these parts lead into the block, so they hold as long
// as the definition lives.
PerDefinition::PerDefinition(std::unique_ptr<std::byte[]> block, std::size_t size)
    : block_(std::move(block)), size_(size) {}

namespace {

using langtext::At;
using langtext::FirstNonBlank;
using langtext::IsComment;
using langtext::LineEnd;
using langtext::LineEndOf;

// ---- Statements ------------------------------------------------------------------------------

enum Statement : int {
  kStGroup, kStOut, kStSet, kStGetX, kStSetX, kStConstX, kStWriteBack, kStLine, kStAscii, kStIn, kStBit,
  kStTextLine, kStTextFld, kStBitFld, kStHexFld, kStHexMask, kStButton, kStCopy, kStTree, kStHelp, kStIf, kStSif,
  kStElif, kStElse, kStEndif, kStConfig, kStWidth, kStBase, kStMunging, kStEndian,
};

// The row value: the statement in bits 16 and up, the row's own value below.
constexpr std::uintptr_t Row(Statement s, std::uint32_t value) { return (static_cast<std::uintptr_t>(s) << 16) | value; }

int PerStatement(std::uintptr_t value);

// Group kinds (the row values).
constexpr std::uint32_t kGroupPlain = 0, kGroupWrite = 0x10, kGroupRead = 0x20, kGroupSeq = 0x40, kGroupHidden = 0x80,
                        kGroupShadow = 0x100;

#define PER_ROW(name, label, st, value, help) {kCmdCommand, name, nullptr, label, Row(st, value), &PerStatement, help}

// Width sub-keywords: groups (the access width in bytes), lines and fields
// (the width code), HEXMASK's display width.
CommandEntry g_groupWidths[] = {
    {kCmdCommand, "AUTO", nullptr, "  AUTO   ", 0, nullptr, nullptr},
    {kCmdCommand, "BYTE", nullptr, "  BYTE   ", 1, nullptr, nullptr},
    {kCmdCommand, "WORD", nullptr, "  WORD   ", 2, nullptr, nullptr},
    {kCmdCommand, "LONG", nullptr, "  LONG   ", 4, nullptr, nullptr},
    {kCmdCommand, "QUAD", nullptr, "  QUAD   ", 8, nullptr, nullptr},
    {kCmdCommand, "TBYTE", nullptr, "  TBYTE  ", 3, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// The values are indexes into kCodeBits and kCodeBytes, which hold 8, 16, 32, 24 and 64 bits in
// that order; hence LONG 2, TBYTE 3 and QUAD 4. BYTE stands first because it applies when no width
// is written.
CommandEntry g_lineWidths[] = {
    {kCmdCommand, "BYTE", nullptr, "  BYTE   ", 0, nullptr, nullptr},
    {kCmdCommand, "WORD", nullptr, "  WORD   ", 1, nullptr, nullptr},
    {kCmdCommand, "LONG", nullptr, "  LONG   ", 2, nullptr, nullptr},
    {kCmdCommand, "QUAD", nullptr, "  QUAD   ", 4, nullptr, nullptr},
    {kCmdCommand, "TBYTE", nullptr, "  TBYTE  ", 3, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
// DEFAULT 5 is no index into the width tables. StHexMask replaces it with the access width before
// any table is read.
CommandEntry g_displayWidths[] = {
    {kCmdCommand, "DEFAULT", nullptr, " DEFAULT ", 5, nullptr, nullptr},
    {kCmdCommand, "BYTE", nullptr, "  BYTE   ", 0, nullptr, nullptr},
    {kCmdCommand, "WORD", nullptr, "  WORD   ", 1, nullptr, nullptr},
    {kCmdCommand, "LONG", nullptr, "  LONG   ", 2, nullptr, nullptr},
    {kCmdCommand, "QUAD", nullptr, "  QUAD   ", 4, nullptr, nullptr},
    {kCmdCommand, "TBYTE", nullptr, "  TBYTE  ", 3, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_helpKinds[] = {
    {kCmdCommand, "WINHELP", nullptr, " WINHELP ", 1, nullptr, nullptr},
    {kCmdCommand, "O", "ONLINE", " ONLINE  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_orderKinds[] = {
    {kCmdCommand, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    {kCmdCommand, "LE", nullptr, "   LE    ", 1, nullptr, nullptr},
    {kCmdCommand, "BE", nullptr, "   BE    ", 2, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// The low 16 bits of a row go to the statement reader: the group kind, the step kind of SET, GETX,
// SETX and CONSTX, or the flavour that tells BITFLD 3, EVENTFLD 5 and SETCLRFLD 6 apart.
// PerStatement takes the statement from the bits above, so a row value must stay below 0x10000.
CommandEntry PER_StatementTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    PER_ROW("GROUP", "  GROUP  ", kStGroup, kGroupPlain, "emu:per_p_group"),
    PER_ROW("WGROUP", " WGROUP  ", kStGroup, kGroupWrite, "emu:per_p_wgroup"),
    PER_ROW("WSGROUP", " WSGROUP ", kStGroup, kGroupShadow, "emu:per_p_wsgroup"),
    PER_ROW("RGROUP", " RGROUP  ", kStGroup, kGroupRead, "emu:per_p_rgroup"),
    PER_ROW("HGROUP", " HGROUP  ", kStGroup, kGroupHidden, "emu:per_p_rgroup"),
    PER_ROW("SGROUP", " SGROUP  ", kStGroup, kGroupSeq, "emu:per_p_sgroup"),
    PER_ROW("OUT", "   OUT   ", kStOut, 0, "emu:per_p_out"),
    PER_ROW("SAVEOUT", " SAVEOUT ", kStOut, 1, "emu:per_p_saveout"),
    PER_ROW("SET", "   SET   ", kStSet, 1, "emu:per_p_set"),
    PER_ROW("GETX", "  GETX   ", kStGetX, 2, "emu:per_p_getx"),
    PER_ROW("SETX", "  SETX   ", kStSetX, 3, "emu:per_p_setx"),
    PER_ROW("CONSTX", " CONSTX  ", kStConstX, 4, "emu:per_p_constx"),
    PER_ROW("WRITEBACK", "WRITEBACK", kStWriteBack, 0, "emu:per_p_writeback"),
    PER_ROW("LINE", "  LINE   ", kStLine, 0, "emu:per_p_line"),
    PER_ROW("HIDE", "  HIDE   ", kStLine, 1, "emu:per_p_hide"),
    PER_ROW("ASCII", "  ASCII  ", kStAscii, 0, "emu:per_p_ascii"),
    PER_ROW("IN", "   IN    ", kStIn, 0, "emu:per_p_in"),
    PER_ROW("BIT", "   BIT   ", kStBit, 0, "emu:per_p_bit"),
    PER_ROW("TEXTLINE", "TEXTLINE ", kStTextLine, 0, "emu:per_p_textline"),
    PER_ROW("TEXTFLD", " TEXTFLD ", kStTextFld, 0, "emu:per_p_textfld"),
    PER_ROW("BITFLD", " BITFLD  ", kStBitFld, 3, "emu:per_p_bitfld"),
    PER_ROW("EVENTFLD", "EVENTFLD ", kStBitFld, 5, "emu:per_p_eventfld"),
    PER_ROW("SETCLRFLD", "SETCLRFLD", kStBitFld, 6, "emu:per_p_setclrfld"),
    PER_ROW("HEXFLD", " HEXFLD  ", kStHexFld, 2, "emu:per_p_hexfld"),
    PER_ROW("HEXMASK", " HEXMASK ", kStHexMask, 4, "emu:per_p_hexmask"),
    PER_ROW("BUTTON", " BUTTON  ", kStButton, 0, "emu:per_p_button"),
    PER_ROW("COPY", "  COPY   ", kStCopy, 0, "emu:per_p_copy"),
    PER_ROW("TREE", "  TREE   ", kStTree, 0, "emu:per_p_tree"),
    PER_ROW("HELP", "  HELP   ", kStHelp, 0, "emu:per_p_help"),
    PER_ROW("IF", "   IF    ", kStIf, 0, "emu:per_p_if"),
    PER_ROW("SIF", "   SIF   ", kStSif, 0, "emu:per_p_sif"),
    PER_ROW("ELIF", "  ELIF   ", kStElif, 1, "emu:per_p_elif"),
    PER_ROW("ELSE", "  ELSE   ", kStElse, 0, "emu:per_p_else"),
    PER_ROW("ENDIF", "  ENDIF  ", kStEndif, 0, "emu:per_p_endif"),
    PER_ROW("CONFIG", " CONFIG  ", kStConfig, 0, "emu:per_p_config"),
    PER_ROW("WIDTH", "  WIDTH  ", kStWidth, 0, "emu:per_p_width"),
    PER_ROW("BASE", "  BASE   ", kStBase, 0, "emu:per_p_base"),
    PER_ROW("MUNGING", " MUNGING ", kStMunging, 0, "emu:per_p_munging"),
    PER_ROW("ENDIAN", " ENDIAN  ", kStEndian, 0, "emu:per_p_endian"),
    {kCmdOptionsItem, "//", nullptr, "   //    ", 0, nullptr, "emu:per_p_comment"},
    {kCmdOptionsItem, ";", nullptr, "", 0, nullptr, "emu:per_p_comment"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef PER_ROW

namespace {

// ---- The compiler's state -----------------------------------------------------------------------

enum class Pass { Check = 0, Count = 1, Write = 2 };

// Limits open trees and open conditions separately: ten of either kind may be open at once.
constexpr int kNestMax = 10;
constexpr std::uint32_t kGroupMax = 4096;
constexpr std::uint32_t kSequenceBuffer = 256;
constexpr std::size_t kButtonCommandsMax = 4197;

// One entry for each group of the pass, in text order. COPY finds its source here: the fields by
// index and count, and the number of rows to repeat.
struct GroupInfo {
  std::uint32_t firstField = 0;  // field index of its first field
  std::uint32_t fieldCount = 0;
  int rows = 0;
};

struct GroupState {
  // Null outside the writing pass, so code that changes the element must test it first. data, in
  // contrast, points to a record in each pass once a group is open.
  PerElement* element = nullptr;  // write pass: the group element
  PerGroupData* data = nullptr;   // write pass: its record (else scratch)
  std::uint32_t kindValue = 0;
  std::uint32_t size = 0;
  std::uint32_t width = 1;
  std::uint32_t remainder = 0;
  bool munged = false;
  // False until a field or a line claims a row. While it is false, fields may still move up to the
  // headline of a named group, and COPY is still allowed.
  bool hasRows = false;
  bool hasOut = false;
  bool hasSequence = false;
  bool writeBack = false;
  bool hasEvent = false;
  bool named = false;
  std::uint32_t byteOrder = 0;
  int top = 0;      // absolute row
  int left = 0;     // absolute column
  std::uint32_t fieldStart = 0;  // field index after its list terminator
  std::uint32_t index = 0;       // ordinal of the group
  // The link that receives the next sequence step. It starts at the read list and WRITEBACK moves
  // it to the write list, so steps keep their text order in either list.
  PerSequenceStep** tail = nullptr;
};

struct LineState {
  bool have = false;
  bool text = false;        // a TEXTLINE: a line for ASCII and IN, none for BIT
  int code = 0;
  int bits = 8;
  std::uint32_t offset = 0;
  int row = 0;              // absolute row of the line
  int bitRow = 0;           // absolute row of the current bit row
  // One above the highest bit of the current bit row. With 8 bits per row and topBit 16, the row
  // shows bits 15 to 8.
  int topBit = 8;
  // Starts at the register's width, so the first BIT may take the highest bit. A later BIT must
  // lie wholly below it, which makes the fields run from high to low without overlap.
  int lastLow = 8;          // the low bit of the previous BIT
  int bitColumn = 0;
  std::uint32_t byteOrder = 0;
  bool hide = false;
};

struct CondLevel {
  bool dynamic = false;
  bool taken = false;       // static: a branch was compiled
  bool elseSeen = false;
  // The branches of a dynamic IF share the same rows: ELIF and ELSE start again at rowAtIf, and
  // ENDIF goes on below the longest branch, which maxRow keeps.
  int rowAtIf = 0;
  int maxRow = 0;
  // The condition state from before the IF, which ENDIF puts back. -1 stands for no condition.
  std::int32_t savedCond = -1, savedChain = 0, savedEnclosing = -1, savedEnclosingChain = 0;
  // The group elements of the branches, gathered in the writing pass, so that ENDIF can stretch
  // them to a common last row.
  std::vector<PerElement*> chainGroups;
  PerGroupData* chainHead = nullptr;
};

// What TREE.END needs: index counts the elements inside the node, row is the line of its headline,
// and rowBefore is where the layout returns when the node stays empty.
struct TreeLevel {
  std::uint32_t index = 0;  // group-level index of the node
  int row = 0;
  int rowBefore = 0;
  bool closed = false;
};

// One object serves both passes of a compilation. ResetState clears what the text determines;
// pass, test, text, areas and rooms stay. The passes must make the same allocations in the same
// order, so a statement that stores a record or text has to do so in the counting pass as well.
struct Compiler {
  Pass pass = Pass::Count;
  bool test = false;
  std::string_view text;
  std::size_t lineStart = 0;
  std::size_t nextLine = 0;
  int line = 0;
  std::string lineText;
  // Counts and, in the writing pass, the room of each part.
  std::uint32_t groups = 0, expressions = 0, fields = 0;
  // An empty tree node gives its place back, so the final count can be lower than the highest
  // place written. The room is taken from this peak.
  std::uint32_t peakGroups = 0;
  std::size_t pool = 0;
  PerElement* groupArea = nullptr;
  std::uint32_t groupRoom = 0;
  PerExpression* expressionArea = nullptr;
  std::uint32_t expressionRoom = 0;
  PerElement* fieldArea = nullptr;
  std::uint32_t fieldRoom = 0;
  std::byte* poolArea = nullptr;
  std::size_t poolRoom = 0;
  // Scratch records of the counting and checking passes.
  PerElement scratchElement;
  PerGroupData scratchGroup;
  PerFieldData scratchField;
  PerExpression scratchExpression;
  PerSequenceStep scratchStep;
  std::vector<std::byte> scratchPool;
  // Settings.
  std::int32_t base = -1;
  int nameWidth = 6;
  int bitWidth = 9;
  int configWidth = 8;
  int bitsPerRow = 8;
  bool munging = false;
  std::uint32_t byteOrder = 0;
  bool haveGroup = false;
  GroupState group;
  LineState current;
  int row = 0;
  int hiddenRows = 0;
  int column = 0;
  int widest = 6;
  PerElement* lastHeadline = nullptr;
  bool haveHeadline = false;
  std::vector<TreeLevel> trees;
  std::vector<CondLevel> conds;
  // The current condition and its chain, then those around it. Conditions are expression indexes;
  // chainCounter gives each dynamic IF of the pass its own chain number.
  std::int32_t cond = -1, chain = 0, enclosing = -1, enclosingChain = 0, chainCounter = 0;
  const char* version = nullptr;
  bool versionSeen = false;
  bool emulation = false;
  std::vector<GroupInfo> groupInfos;
  // Skipping a static branch: depth of nested IFs; toEnd: up to the ENDIF.
  bool skipping = false;
  bool skipToEnd = false;
  int skipDepth = 0;
};

// Statements are called through table rows that carry nothing but a number, so they reach their
// compiler through this pointer. It is set while a CompilerScope lives; C() must not be called
// outside one.
Compiler* g_compiler = nullptr;
Compiler& C() { return *g_compiler; }

struct CompilerScope : perargs::CurrentScope<Compiler> {
  explicit CompilerScope(Compiler& c) : CurrentScope(g_compiler, c) {}
};

// Outlives the Compiler: after an error has ended the compilation, lastLine still tells which line
// was being read.
struct CompilerGlobals {
  std::unique_ptr<PerDefinition> last;
  int lastLine = 0;
};
CompilerGlobals g_per;
void CompilerReset() { g_per = CompilerGlobals{}; }
KvnResetRegistration g_perCompilerReset(CompilerReset);

bool Writing() { return C().pass == Pass::Write; }

[[noreturn]] void Overrun() {
  // The file read differently in the writing pass than in the counting pass
  // (an expression changed its value): the block has no room for it.
  CBF_Error("##cbf_valtoolarge");
}

// ---- Allocation -------------------------------------------------------------------------------------

// Pool room: records that hold pointers start at a multiple of 8.
std::byte* Alloc(std::size_t size, std::size_t align) {
  // The counting pass adds the full alignment on top of the size, while the writing pass pads by
  // at most alignment minus one: 10 bytes aligned to 8 count as 18 and need 17 at most. The
  // scratch room is shared, so a result from it is good only until the next call.
  Compiler& c = C();
  if (!Writing()) {
    c.pool += size + (align > 1 ? align : 0);
    if (c.scratchPool.size() < size) c.scratchPool.resize(size);
    std::fill(c.scratchPool.begin(), c.scratchPool.begin() + static_cast<std::ptrdiff_t>(size), std::byte{0});
    return c.scratchPool.data();
  }
  std::size_t at = c.pool;
  if (align > 1) at = (at + align - 1) / align * align;
  // The start is tested first, so that the subtraction after it cannot go below zero.
  if (at > c.poolRoom || size > c.poolRoom - at) Overrun();
  c.pool = at + size;
  std::byte* p = c.poolArea + at;
  std::memset(p, 0, size);
  return p;
}

// Outside the writing pass the room is counted and an empty text is answered; callers must not
// expect to read the stored text back then.
const char* StoreText(std::string_view s) {
  std::byte* p = Alloc(s.size() + 1, 1);
  if (!Writing()) return "";
  char* out = reinterpret_cast<char*>(p);
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

template <class T>
T* NewRecord(T& scratch) {
  // In the other passes this call does the counting, and the record handed out is the caller's
  // typed scratch, reset to its defaults.
  std::byte* p = Alloc(sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
  if (!Writing()) {
    scratch = T{};
    return &scratch;
  }
  return std::construct_at(reinterpret_cast<T*>(p));
}

// Headlines, tree nodes and groups share one list in text order. TREE relies on this: the contents
// of a node are the elements that directly follow it.
PerElement* NewGroupLevel() {
  Compiler& c = C();
  PerElement* e = &c.scratchElement;
  if (Writing()) {
    if (c.groups >= c.groupRoom) Overrun();
    e = &c.groupArea[c.groups];
  }
  ++c.groups;
  c.peakGroups = std::max(c.peakGroups, c.groups);
  *e = PerElement{};
  return e;
}

PerElement* NewField() {
  Compiler& c = C();
  PerElement* e = &c.scratchElement;
  if (Writing()) {
    if (c.fields >= c.fieldRoom) Overrun();
    e = &c.fieldArea[c.fields];
  }
  ++c.fields;
  *e = PerElement{};
  return e;
}

// Answers the index and not a pointer, so records can name an expression in both passes, with -1
// free to mean none. Equal texts are not merged.
std::int32_t NewExpression(std::uint32_t kind, std::string_view text, bool isBase) {
  Compiler& c = C();
  PerExpression* x = &c.scratchExpression;
  if (Writing()) {
    if (c.expressions >= c.expressionRoom) Overrun();
    x = &c.expressionArea[c.expressions];
  }
  *x = PerExpression{};
  x->kind = kind;
  x->isBase = isBase;
  x->text = StoreText(text);
  return static_cast<std::int32_t>(c.expressions++);
}

// ---- Arguments -----------------------------------------------------------------------------------------

using perargs::ArgStart;
using perargs::AtLineEnd;
using perargs::BitRange;
using perargs::Bits;
using perargs::EndLine;
using perargs::FailAt;
using perargs::kEvaluate;
using perargs::Name;
using perargs::NextIsString;
using perargs::Number;
using perargs::NumberIn;
using perargs::Parse;
using perargs::SkipBlanks;
using perargs::SplitName;
using perargs::SplitTexts;
using perargs::String;

// An address or an offset, optionally a range.
struct Place {
  // True for an address with its own class. Otherwise first and last are offsets from the current
  // BASE, and records store that base's index beside them.
  bool absolute = false;
  bool range = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  AccessWord access = 0;
  std::size_t at = 0;
};

Place AddressArg(bool rangeAllowed) {
  Place p;
  p.at = ArgStart();
  std::uint32_t types = kParAddress | kParHex | kParInteger;
  if (rangeAllowed) types |= kParAddressRange | kParRange;
  const std::uint32_t t = Parse(types);
  const ParserResult& r = PAR_Result();
  switch (t) {
    case kParAddress: {
      const ParAddress a = r.Adr();
      p.absolute = true;
      p.first = p.last = a.offset;
      p.access = a.access;
      break;
    }
    case kParAddressRange: {
      if (r.Count() != 2) FailAt(p.at, "##cbf_serror");
      const ParAddress a = r.AdrElem(0);
      p.absolute = true;
      p.range = true;
      p.first = a.offset;
      p.last = r.AdrElem(1).offset;
      p.access = a.access;
      break;
    }
    case kParRange:
      if (r.Count() != 2) FailAt(p.at, "##cbf_serror");
      p.range = true;
      p.first = r.Elem(0);
      p.last = r.Elem(1);
      break;
    default:
      p.first = p.last = r.I();
      break;
  }
  // A reversed range is refused here, so callers can take last - first + 1 as a length.
  if (p.range && p.last < p.first) FailAt(p.at, "##cbf_serror");
  if (p.absolute && (p.access & kAccessE)) C().emulation = true;
  // A plain number has a meaning only after a BASE. The check of a single line cannot know the
  // lines above it and leaves this out.
  if (!p.absolute && C().base < 0 && C().pass != Pass::Check) FailAt(p.at, "##per_nobase");
  return p;
}

// ---- Widths and layout -------------------------------------------------------------------------------

constexpr int kCodeBits[5] = {8, 16, 32, 24, 64};
constexpr int kCodeBytes[5] = {1, 2, 4, 3, 8};

int CodeBits(int code) { return kCodeBits[code]; }
int CodeBytes(int code) { return kCodeBytes[code]; }
int CodeDigits(int code) { return 2 * kCodeBytes[code]; }

// Reads the dotted word behind a keyword or behind another dotted word. Without one, the value of
// the table's first row applies, so that row is the default.
int SubKeyword(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot && CBF_SubKeyword(table)) {
    SkipBlanks();
    return static_cast<int>(CBF_FoundEntry()->value);
  }
  return static_cast<int>(table[0].value);
}

int Indent() { return 2 * static_cast<int>(C().trees.size()); }

// The digits of the value stand at the name width, and this leaves room behind them: with names of
// 6, bits start at column 11, or at 17 after a 32-bit CONFIG.
int StandardBitColumn() {
  const Compiler& c = C();
  return c.nameWidth + (c.configWidth == 24 ? 7 : c.configWidth == 32 ? 11 : 5);
}

// Wider values push the bits to the right. With names of 6 and the standard column 11, a 32-bit
// value fills columns 6 to 13 and its bits start at 15; a 64-bit value fills 6 to 21 and its bits
// start at 23.
int BitColumn(int bits) {
  const int b = StandardBitColumn();
  switch (bits) {
    case 16: return b <= 9 ? b + 2 : b;
    case 24: return b + 2;
    case 32: return b + 4;
    case 64: return b + 12;
    default: return b;
  }
}

// The access-class text of a field's change command.
const char* AccessText(int code, std::uint32_t order) {
  static constexpr const char* kPlain[5] = {"d.b", "d.w", "d.l", "d.tb", "d.q"};
  static constexpr const char* kLe[5] = {"d.b", "d.w.le", "d.l.le", "d.tb", "d.q.le"};
  static constexpr const char* kBe[5] = {"d.b", "d.w.be", "d.l.be", "d.tb", "d.q.be"};
  return order == 1 ? kLe[code] : order == 2 ? kBe[code] : kPlain[code];
}

// Takes the last column used and keeps a width, hence the one added.
void Widen(int lastColumn) {
  Compiler& c = C();
  c.widest = std::max(c.widest, lastColumn + 1);
}

// ---- Group context -------------------------------------------------------------------------------------

void NeedGroup(const char* key = "##per_nogroup") {
  if (!C().haveGroup) CBF_Error(key);
}

void NotInHidden() {
  if (C().haveGroup && C().group.kindValue == kGroupHidden) CBF_Error("##per_inhidegroup");
}

// The offset of a register inside the group, with the munging lane exchange.
std::uint32_t Munge(std::uint32_t offset, int code) {
  const GroupState& g = C().group;
  if (!g.munged) return offset;
  // The group was widened down to a multiple of 4, so the cut-off remainder is added back before
  // the lanes are exchanged. With remainder 0, byte offset 1 becomes 2 and word offset 2 becomes
  // 0; wider accesses keep their offset.
  offset += g.remainder;
  if (code == 0) return offset ^ 3;
  if (code == 1) return offset ^ 2;
  return offset;
}

std::uint32_t RegisterOffset(std::size_t at, std::int64_t offset, int code, bool mustFit) {
  const GroupState& g = C().group;
  const std::uint32_t o = Munge(static_cast<std::uint32_t>(offset), code);
  // The sum is formed in 64 bits, so an offset near the top of 32 bits cannot wrap round and seem
  // to fit.
  if (mustFit && static_cast<std::uint64_t>(o) + static_cast<std::uint64_t>(CodeBytes(code)) > g.size)
    FailAt(at, "##per_overflow");
  return o;
}

// To be called right after NewField, since it takes the newest field. The first field noted
// becomes the start of the group's list; later ones follow it in the array up to the terminator.
void NoteField() {
  Compiler& c = C();
  if (!c.groupInfos.empty()) ++c.groupInfos.back().fieldCount;
  if (Writing() && c.group.element && !c.group.element->fields) c.group.element->fields = &c.fieldArea[c.fields - 1];
}

// The row that fields on the current row use (absolute), starting the
// group's first row where it has none.
int CurrentRow() {
  Compiler& c = C();
  GroupState& g = c.group;
  if (!g.hasRows) {
    g.hasRows = true;
    if (g.named && c.column > 0) {
      // Fields right after a named group stand on its headline's row, to
      // the right of the name: the headline ends before them.
      if (Writing() && c.lastHeadline) {
        PerElement& h = *c.lastHeadline;
        h.right = static_cast<std::int16_t>(h.left + c.column - 1);
      }
      // The group's top stands just below its headline, so one row up is the headline itself. Top
      // and left move together and no row is used: a headline on row 1 with top 2 gives top 1.
      g.top -= 1;
      g.left += c.column;
      if (g.element) {
        g.element->top = static_cast<std::int32_t>(g.top);
        g.element->left = static_cast<std::int16_t>(g.left);
        g.element->bottom = static_cast<std::int32_t>(c.row - 1);
      }
      // Columns count from the group's left edge, which has just moved behind the name.
      c.column = 0;
      if (!c.groupInfos.empty()) c.groupInfos.back().rows = c.row - g.top;
      return g.top;
    }
    const int r = c.row++;
    if (!c.groupInfos.empty()) c.groupInfos.back().rows = c.row - g.top;
    if (g.element) g.element->bottom = static_cast<std::int32_t>(c.row - 1);
    return r;
  }
  // Without a new row, fields go on in the last row used, though never above the group's own top.
  return std::max(g.top, c.row - 1);
}

// Claims the next free row, and keeps the group's last row and the row count for COPY in step with
// it.
int NewRow() {
  Compiler& c = C();
  GroupState& g = c.group;
  g.hasRows = true;
  const int r = c.row++;
  if (!c.groupInfos.empty()) c.groupInfos.back().rows = c.row - g.top;
  if (g.element) g.element->bottom = static_cast<std::int32_t>(c.row - 1);
  return r;
}

// Places a field element at an absolute row and a column of the group.
void PlaceField(PerElement& e, int absoluteRow, int left, int right) {
  const GroupState& g = C().group;
  // Rows are stored relative to the group's top, which lets COPY reuse an element in another group
  // unchanged. The width of the window needs the absolute column, so the group's left is added
  // there.
  e.top = e.bottom = static_cast<std::int32_t>(absoluteRow - g.top);
  e.left = static_cast<std::int16_t>(left);
  e.right = static_cast<std::int16_t>(right);
  Widen(g.left + right);
}

PerElement* AddLabel(int absoluteRow, int left, const std::string& text, PerRole role = PerRole::Label) {
  PerElement* e = NewField();
  NoteField();
  e->kind = kPerVisible | kPerKindLabel;
  e->role = role;
  PlaceField(*e, absoluteRow, left, left + static_cast<int>(text.size()) - 1);
  e->pointer = StoreText(text);
  return e;
}

const char* StoreHelp(const Name& n) { return n.hasHelp ? StoreText(n.help) : nullptr; }

// ---- Statements ---------------------------------------------------------------------------------------------

void StGroup(std::uint32_t kindValue) {
  // Arguments are read first, then size and width are settled, the field list of the group before
  // is closed, and last come the headline, the group element and its record. Later statements work
  // on c.group, which is replaced here.
  Compiler& c = C();
  const int widthValue = SubKeyword(g_groupWidths);
  Place place;
  std::uint32_t size = kSequenceBuffer;
  std::uint32_t count = 0;
  Place shadowPlace;
  if (kindValue != kGroupSeq) {
    place = AddressArg(true);
    if (place.range) {
      // Both ends belong to the range: 0x00 to 0x0F are 16 bytes.
      const std::uint64_t bytes = place.last - place.first + 1;
      if (bytes > kGroupMax) FailAt(place.at, "##cbf_valtoolarge");
      size = static_cast<std::uint32_t>(bytes);
    } else {
      // An address without a range needs a count of accesses. The size follows once the width is
      // known: 8 accesses of WORD make 16 bytes.
      const std::size_t at = ArgStart();
      const std::int64_t n = Number();
      if (n < 1) FailAt(at, "##cbf_valtoosmall");
      if (n > static_cast<std::int64_t>(kGroupMax)) FailAt(at, "##cbf_valtoolarge");
      count = static_cast<std::uint32_t>(n);
    }
    if (kindValue == kGroupShadow) shadowPlace = AddressArg(false);
  }
  std::string nameText;
  const bool named = !AtLineEnd() && NextIsString();
  if (named) nameText = String();
  EndLine();
  const Name name = SplitName(nameText);

  // Access width: AUTO starts from the configured width.
  std::uint32_t width = widthValue == 0 ? static_cast<std::uint32_t>(c.configWidth / 8) : static_cast<std::uint32_t>(widthValue);
  if (count) {
    size = width * count;
    if (size > kGroupMax) FailAt(place.at, "##cbf_valtoolarge");
  }
  std::uint32_t first = static_cast<std::uint32_t>(place.first);
  std::uint32_t remainder = 0;
  const bool munged = c.munging && kindValue != kGroupSeq && !count;
  if (munged) {
    // The group is widened to whole groups of four bytes, because lanes are exchanged within them.
    // First 0x1002 with 5 bytes gives remainder 2, first 0x1000 and size 8.
    remainder = first & 3;
    first -= remainder;
    size = (remainder + size + 3) & ~3u;
  }
  if (widthValue == 0 && place.range) {
    // AUTO takes the widest access up to LONG that start and size allow. First 0x100 with 8 bytes
    // goes from 1 over 2 to 4, while 0x102 with 6 bytes stays at 2. The last two tests bring a
    // wide configured width down: 0x101 with 3 bytes ends at 1.
    if (width < 2 && size % 2 == 0 && first % 2 == 0) width = 2;
    if (width <= 2 && size % 4 == 0 && first % 4 == 0) width = 4;
    if (width == 4 && ((size | first) & 2)) width = 2;
    if (width == 2 && ((size | first) & 1)) width = 1;
  }

  // The list of the group before ends here.
  PerElement* terminator = NewField();
  terminator->kind = 0;

  if (c.pass != Pass::Check) {
    const std::uint32_t before = static_cast<std::uint32_t>(c.groupInfos.size());
    // Entered after the terminator was added, so c.fields is already the index of this group's
    // first field.
    c.groupInfos.push_back(GroupInfo{c.fields, 0, 0});
    c.group = GroupState{};
    c.group.index = before;
  } else {
    c.group = GroupState{};
  }
  GroupState& g = c.group;
  g.kindValue = kindValue;
  g.size = size;
  g.width = width;
  g.remainder = remainder;
  g.munged = munged;
  g.byteOrder = c.byteOrder;
  g.fieldStart = c.fields;
  g.named = named;

  const int indent = Indent();
  if (named) {
    PerElement* h = NewGroupLevel();
    h->kind = kPerVisible | kPerKindLabel;
    h->role = PerRole::Headline;
    // One row is left blank above the headline, and the group begins on the row after it. That
    // makes two rows in total.
    h->top = h->bottom = static_cast<std::int32_t>(c.row + 1);
    h->left = static_cast<std::int16_t>(indent);
    h->right = -1;
    h->pointer = StoreText(name.shown);
    h->help = StoreHelp(name);
    c.lastHeadline = Writing() ? h : &c.scratchElement;
    c.haveHeadline = true;
    Widen(indent + static_cast<int>(name.shown.size()));
    c.row += 2;
  } else {
    c.haveHeadline = false;
  }
  PerElement* e = NewGroupLevel();
  PerGroupData* d = NewRecord(c.scratchGroup);
  d->name = StoreText(name.shown);
  // Seventeen bytes for each byte of the group: one of contents, eight of ages and eight of
  // previous. For size 16 they start at 0, 16 and 144 and end at 272.
  std::byte* arrays = Alloc(static_cast<std::size_t>(size) * 17, 8);
  if (Writing()) {
    d->contents = reinterpret_cast<std::uint8_t*>(arrays);
    d->ages = d->contents + size;
    d->previous = d->ages + static_cast<std::size_t>(size) * 8;
  }
  d->offset = first;
  d->access = place.access;
  // -1 says that the offset is complete in itself. Otherwise the index of the BASE in force is
  // kept, so a later BASE does not change this group.
  d->base = place.absolute || kindValue == kGroupSeq ? -1 : c.base;
  d->size = size;
  d->width = width;
  d->laneSize = munged ? 4 : 0;
  // Bytes that the widening added or cut across: first 0x1002 with 5 bytes gives 2 here and 3 for
  // the tail. The final mask turns 4 into 0 when the start was already aligned.
  d->headBytes = munged ? ((4 - remainder) & 3) : 0;
  d->tailRemainder = munged ? ((remainder + static_cast<std::uint32_t>(place.last - place.first + 1)) & 3) : 0;
  d->writeOnly = kindValue == kGroupWrite;
  d->readOnly = kindValue == kGroupRead || kindValue == kGroupSeq;
  d->hidden = kindValue == kGroupHidden;
  d->shadow = kindValue == kGroupShadow;
  d->sequence = kindValue == kGroupSeq;
  d->port = count ? 1 : 0;
  d->byteOrder = c.byteOrder;
  d->marking = 1;
  if (kindValue == kGroupShadow) {
    d->shadowOffset = static_cast<std::uint32_t>(shadowPlace.first);
    d->shadowAccess = shadowPlace.access;
    d->shadowBase = shadowPlace.absolute ? -1 : c.base;
  }
  // In a test compilation the groups carry no condition.
  if (!c.test) {
    d->condition = c.cond;
    d->chain = c.chain;
    d->enclosing = c.enclosing;
    d->enclosingChain = c.enclosingChain;
  }
  e->kind = kPerVisible | kPerKindGroup;
  e->role = PerRole::Group;
  e->top = static_cast<std::int32_t>(c.row);
  // One less than top, which is an empty group. Rows added later move the bottom down.
  e->bottom = static_cast<std::int32_t>(c.row - 1);
  e->left = static_cast<std::int16_t>(indent);
  e->right = -1;
  e->data = first;
  e->pointer = d;
  e->second = size;
  e->help = StoreHelp(name);
  g.element = Writing() ? e : nullptr;
  g.data = d;
  g.top = c.row;
  g.left = indent;
  g.tail = &d->readSequence;
  // Groups under the same dynamic IF are linked across its branches, newest first. chainGroups
  // keeps the elements as well, for ENDIF.
  if (Writing() && !c.conds.empty() && c.conds.back().dynamic && !c.test) {
    CondLevel& level = c.conds.back();
    level.chainGroups.push_back(e);
    d->nextInChain = level.chainHead;
    level.chainHead = d;
  }
  c.haveGroup = true;
  // ASCII, IN and BIT need a line of this group, so the line of the group before is forgotten.
  c.current = LineState{};
  // Behind the name and one blank. CurrentRow takes a column above 0 in a named group as the sign
  // that fields may stand beside the headline.
  c.column = named ? static_cast<int>(name.shown.size()) + 1 : 0;
}

// A value list of OUT, SET and CONSTX: at most 16 bytes.
struct ValueList {
  std::uint8_t data[kPerValueBytes] = {};
  std::uint8_t mask[kPerValueBytes] = {};
  int length = 0;
  int width = 0;
};

ValueList Values(bool masks) {
  const std::size_t at = ArgStart();
  std::uint32_t flags = masks ? kValMasks : 0;
  if (C().byteOrder == 1) flags |= kValLittleEndian;
  if (C().byteOrder == 2) flags |= kValBigEndian;
  const int length = CBF_ParseDataValueList(flags, nullptr);
  const DataValueList& list = CBF_DataValueList();
  if (length <= 0) FailAt(at, "##cbf_serror");
  if (length > static_cast<int>(kPerValueBytes)) FailAt(at, "##cbf_valtoolarge");
  ValueList v;
  std::memcpy(v.data, list.data, static_cast<std::size_t>(length));
  // Without masks every bit of the values counts.
  for (int i = 0; i < length; ++i) v.mask[i] = masks ? list.mask[i] : 0xFF;
  v.length = length;
  v.width = list.width > 0 ? list.width : 0;
  return v;
}

void StOut(std::uint32_t save) {
  Compiler& c = C();
  NeedGroup();
  // A group has one OUT at most, and it excludes sequence steps; StSequence tests the other
  // direction.
  if (c.group.hasOut || c.group.hasSequence) CBF_Error("##per_alrused");
  const Place p = AddressArg(false);
  const std::size_t at = CBF_ParseCursor();
  const ValueList v = Values(true);
  // One value, or two of the same width: with width 2, the length must be 2 or 4. Bit 1 of the
  // flags records that there are two.
  if (v.width <= 0 || (v.length != v.width && v.length != 2 * v.width)) FailAt(at, "##cbf_serror");
  EndLine();
  c.group.hasOut = true;
  PerOutData& out = c.group.data->out;
  out.used = 1;
  out.flags = static_cast<std::uint8_t>((save ? 1 : 0) | (v.length == 2 * v.width ? 2 : 0));
  out.width = static_cast<std::uint8_t>(v.width);
  out.offset = static_cast<std::uint32_t>(p.first);
  out.access = p.access;
  out.base = p.absolute ? -1 : c.base;
  std::memcpy(out.value, v.data, sizeof out.value);
  std::memcpy(out.mask, v.mask, sizeof out.mask);
}

bool HasVariableParts(std::string_view t);

void StSequence(Statement st, std::uint32_t kind) {
  Compiler& c = C();
  NeedGroup();
  // Left out when a single line is checked, since the kind of the group it belongs to is not known
  // then.
  if (!c.group.data->sequence && c.pass != Pass::Check) CBF_Error("##per_notinseq");
  if (c.group.hasOut) CBF_Error("##per_alrused");
  Place p;
  PerSequenceStep* step = NewRecord(c.scratchStep);
  step->kind = kind;
  if (st != kStConstX) {
    p = AddressArg(false);
    std::uint32_t offset = static_cast<std::uint32_t>(p.first);
    if (c.group.munged) offset = Munge(offset, 2);
    step->offset = offset;
    step->access = p.access;
    step->base = p.absolute ? -1 : c.base;
  }
  if (st == kStGetX || st == kStSetX) {
    const std::size_t at = ArgStart();
    const int length = CBF_ParseDataValueList(kValOneValue, nullptr);
    const DataValueList& list = CBF_DataValueList();
    if (length <= 0 || list.width <= 0) FailAt(at, "##cbf_serror");
    step->width = static_cast<std::uint32_t>(list.width);
    step->length = static_cast<std::uint32_t>(list.width);
    // Keeps the least significant byte of the value: the first in little endian, the last
    // otherwise. In big endian 0x1234 is stored as 12 34 and gives 0x34.
    step->data[0] = EMU_IsLittleEndian() ? list.data[0] : list.data[length - 1];
  } else {
    // Keeps the offset within the 256 bytes that a sequence group has.
    if (st == kStConstX) step->offset = static_cast<std::uint32_t>(Number()) & 0xFF;
    const std::size_t at = ArgStart();
    const ValueList v = Values(false);
    std::memcpy(step->data, v.data, sizeof step->data);
    step->length = static_cast<std::uint32_t>(v.length);
    step->width = static_cast<std::uint32_t>(std::max(v.width, 1));
    if (st == kStConstX && v.width > 0 && v.length == v.width && v.width <= 4) {
      // One value that reads registers or symbols is evaluated again before
      // every read of the group, so that the row shows the current value.
      std::string text(CBF_ParseText() + at, CBF_ParseCursor() - at);
      std::size_t from = 0;
      while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
      // A leading word with "%" is passed over, as its letters would otherwise look like a symbol
      // to HasVariableParts.
      if (from < text.size() && text[from] == '%') {
        while (from < text.size() && text[from] != ' ' && text[from] != '\t') ++from;
      }
      text = text.substr(from);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      if (HasVariableParts(text) && c.pass != Pass::Check) {
        step->expression = NewExpression(3, text, false);
        step->byteOrder = static_cast<std::uint8_t>(c.byteOrder);
      }
    }
  }
  EndLine();
  c.group.hasSequence = true;
  // Links are made in the writing pass alone, where the step has its lasting place in the pool. In
  // the other passes step is one scratch record used again and again.
  if (Writing()) {
    *c.group.tail = step;
    c.group.tail = &step->next;
  }
}

// Divides the steps of a sequence group: those before it serve reading, those after it writing.
// The group was created as read-only and becomes writable here.
void StWriteBack() {
  Compiler& c = C();
  EndLine();
  NeedGroup("##per_notinseq");
  if (!c.group.data->sequence && c.pass != Pass::Check) CBF_Error("##per_notinseq");
  c.group.writeBack = true;
  c.group.data->readOnly = 0;
  c.group.tail = &c.group.data->writeSequence;
}

void StLine(std::uint32_t hide) {
  Compiler& c = C();
  const int code = SubKeyword(g_lineWidths);
  NeedGroup();
  if (!hide) NotInHidden();
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  if (!hide && offset < 0) FailAt(at, "##cbf_valtoosmall");
  const std::size_t nameAt = ArgStart();
  const Name name = SplitName(String());
  EndLine();
  // The value starts at the name width, so a longer name would run into its digits.
  if (static_cast<int>(name.shown.size()) > c.nameWidth) FailAt(nameAt, "##cbf_valtoolarge");
  const std::uint32_t o = RegisterOffset(at, offset, code, !hide && c.pass != Pass::Check);
  const int r = NewRow();
  const int indentLeft = 0;
  PerElement* label = AddLabel(r, indentLeft, name.shown);
  label->help = StoreHelp(name);
  PerElement* value = NewField();
  NoteField();
  value->kind = kPerVisible | kPerKindValue;
  value->role = PerRole::LineValue;
  PlaceField(*value, r, c.nameWidth, c.nameWidth + CodeDigits(code) - 1);
  // The element has 16 bits for the offset. Offsets tested against the group's size fit, since a
  // group has at most 4096 bytes.
  value->data = o & 0xFFFF;
  // The width code, with 0x100 added for HIDE.
  value->second = static_cast<std::uintptr_t>(code) | (hide ? 0x100u : 0u);
  value->help = label->help;
  LineState& l = c.current;
  l = LineState{};
  l.have = true;
  l.code = code;
  l.bits = CodeBits(code);
  l.offset = o;
  l.row = l.bitRow = r;
  l.topBit = l.lastLow = l.bits;
  l.bitColumn = BitColumn(l.bits);
  l.byteOrder = c.group.byteOrder;
  l.hide = hide != 0;
  // Fields that follow on this line, such as ASCII, start where the bits would.
  c.column = l.bitColumn;
}

void NeedLine(bool bitField) {
  const Compiler& c = C();
  if (!c.haveGroup || !c.current.have || (bitField && c.current.text)) CBF_Error("##per_noline");
}

void StAscii() {
  Compiler& c = C();
  EndLine();
  NeedLine(false);
  PerElement* e = NewField();
  NoteField();
  e->kind = kPerVisible | kPerKindValue;
  e->role = PerRole::Ascii;
  PlaceField(*e, CurrentRow(), c.column, c.column + 2);
  e->data = c.current.offset & 0xFFFF;
}

void StIn() {
  Compiler& c = C();
  EndLine();
  NeedLine(false);
  static constexpr const char* kOptions[5] = {"", " /W", " /L", " /TB", " /Q"};
  PerElement* e = NewField();
  NoteField();
  e->kind = kPerVisible | kPerKindLabel;
  e->role = PerRole::In;
  PlaceField(*e, CurrentRow(), c.column, c.column + 10);
  e->data = c.current.offset & 0xFFFF;
  // Points to constant program text chosen by the width code, so nothing is taken from the pool
  // for it.
  e->second = reinterpret_cast<std::uintptr_t>(kOptions[c.current.code]);
  e->pointer = " DATA.IN ";
}

// The value texts of a field, each padded to the longest.
const char* StoreTexts(const std::vector<std::string>& texts, std::size_t width) {
  // No separators are stored: text i begins at i times the width. "off" and "on" with width 3
  // become "offon ", and "on" is found at 3. The width must not be below the longest text.
  std::string all;
  for (const std::string& t : texts) {
    all += t;
    all.append(width - t.size(), ' ');
  }
  return StoreText(all);
}

// A field record with its value texts and name.
PerFieldData* NewFieldRecord(const std::vector<std::string>& texts, std::size_t textWidth,
                             const std::string& nameText) {
  Compiler& c = C();
  PerFieldData* f = NewRecord(c.scratchField);
  f->texts = StoreTexts(texts, textWidth);
  f->name = StoreText(nameText);
  f->textCount = static_cast<std::uint32_t>(texts.size());
  f->textWidth = static_cast<std::uint8_t>(std::min<std::size_t>(textWidth, 255));
  return f;
}

std::size_t Longest(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const std::string& t : texts) n = std::max(n, t.size());
  return n;
}

void CheckTextCount(std::size_t at, const std::vector<std::string>& texts, int bits) {
  // Three bits allow up to 8 texts. From 63 bits on the test is left out, which keeps the shift
  // within the range of the type.
  if (bits < 63 && texts.size() > (std::size_t{1} << bits)) FailAt(at, "##per_toomany");
}

void StBit() {
  Compiler& c = C();
  NeedLine(true);
  LineState& l = c.current;
  const Bits b = BitRange(l.bits);
  const std::size_t nameAt = ArgStart();
  const std::string nameText = String();
  const Name name = SplitName(nameText);
  const std::size_t textAt = ArgStart();
  const std::vector<std::string> texts = SplitTexts(String());
  EndLine();
  // With the standard bit width of 9 a name may have 7 characters.
  if (static_cast<int>(name.shown.size()) > c.bitWidth - 2) FailAt(nameAt, "##cbf_valtoolarge");
  const int bits = b.high - b.low + 1;
  CheckTextCount(textAt, texts, bits);
  if (b.high >= l.lastLow) FailAt(textAt, "##per_overlap");
  const int standard = StandardBitColumn();
  // The name width cancels out, so CONFIG decides: 8 and 16 leave 5 columns, enough for BYTE and
  // WORD; 24 leaves 7, enough for TBYTE; 32 leaves 11, enough for LONG. The 16 digits of QUAD
  // never fit.
  if (c.nameWidth + CodeDigits(l.code) >= standard) CBF_Error("##per_notbyte");
  // New bit rows until the low bit lies in the row.
  while (b.low < l.topBit - c.bitsPerRow) {
    l.topBit -= c.bitsPerRow;
    l.bitRow = NewRow();
  }
  const int q = c.bitWidth;
  // The highest bit stands leftmost: with cells of 9, bit 15 of a row from 15 starts at the bit
  // column and bit 14 nine columns further. The maximum holds a field whose upper bits belong to a
  // row above at the left edge.
  const int nameColumn = std::max(l.bitColumn, l.bitColumn + q * (l.topBit - b.high - 1));
  const int nameCell = std::max(4, static_cast<int>(name.shown.size()) + 1);
  const int space = q * bits - nameCell;
  const int longest = static_cast<int>(Longest(texts));
  if (space < longest) FailAt(textAt, "##per_toolong");
  // Up to three spare columns are added to the value itself; from four on they become padding. Bit
  // name "EN" takes 4 of 9 columns and leaves 5: texts of 2 get width 5 and padding 0, texts of 1
  // get width 1 and padding 4.
  const int valueWidth = space < longest + 4 ? space : longest;
  const int valueStart = nameColumn + nameCell;
  l.lastLow = b.low;
  PerElement* label = AddLabel(l.bitRow, nameColumn, name.shown);
  label->right = static_cast<std::int16_t>(nameColumn + nameCell - 1);
  label->help = StoreHelp(name);
  PerElement* value = NewField();
  NoteField();
  value->kind = kPerVisible | kPerKindValue;
  value->role = PerRole::BitValue;
  PlaceField(*value, l.bitRow, valueStart, valueStart + space - 1);
  // Offset in bits 0 to 15, the low bit with 0x80 added from bit 16, the high bit from bit 24.
  // Offset 0x10 with bits 4 to 7 gives 0x07840010.
  value->data = (l.offset & 0xFFFF) | (static_cast<std::uint32_t>(b.low | 0x80) << 16) |
                (static_cast<std::uint32_t>(b.high) << 24);
  value->second = reinterpret_cast<std::uintptr_t>(AccessText(l.code, l.byteOrder));
  value->help = label->help;
  PerFieldData* f = NewFieldRecord(texts, static_cast<std::size_t>(valueWidth), nameText);
  f->kind = PerFieldKind::Bit;
  f->offset = f->setOffset = f->clearOffset = l.offset;
  f->widthCode = static_cast<std::uint32_t>(l.code);
  f->low[0] = static_cast<std::uint8_t>(b.low);
  f->high[0] = static_cast<std::uint8_t>(b.high);
  f->padding = static_cast<std::uint8_t>(space - valueWidth);
  value->pointer = f;
}

void StTextLine() {
  Compiler& c = C();
  NeedGroup();
  NotInHidden();
  const std::string text = String();
  EndLine();
  const int r = NewRow();
  // An empty text still takes its row, but adds no element.
  if (!text.empty()) {
    PerElement* e = AddLabel(r, 0, text, PerRole::Text);
    e->data = 0xFFFFFFFFu;
  }
  // The register of the line before is carried over, so ASCII and IN after a TEXTLINE refer to it.
  // Without such a line, offset 0 and BYTE apply.
  const LineState previous = c.current;
  c.current = LineState{};
  c.current.have = true;
  c.current.text = true;
  c.current.code = previous.have ? previous.code : 0;
  c.current.bits = CodeBits(c.current.code);
  c.current.offset = previous.have ? previous.offset : 0;
  c.current.row = c.current.bitRow = r;
  c.column = static_cast<int>(text.size());
}

void StTextFld() {
  Compiler& c = C();
  NeedGroup();
  const std::string text = String();
  EndLine();
  if (text.empty()) return;
  PerElement* e = AddLabel(CurrentRow(), c.column, text, PerRole::Text);
  e->data = 0xFFFFFFFFu;
  c.column += static_cast<int>(text.size());
}

// BITFLD, EVENTFLD and SETCLRFLD.
void StBitFld(std::uint32_t flavour) {
  Compiler& c = C();
  const int code = SubKeyword(g_lineWidths);
  NeedGroup("##per_noline");
  NotInHidden();
  const int widthBits = CodeBits(code);
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  if (offset < 0) FailAt(at, "##cbf_valtoosmall");
  std::vector<Bits> ranges;
  ranges.push_back(BitRange(widthBits));
  std::int64_t setOffset = offset, clearOffset = offset;
  Bits setBits, clearBits;
  std::size_t setAt = at, clearAt = at;
  if (flavour == 6) {
    // The set and clear ranges must be as long as the status range, since the three describe the
    // same field. That is why only their low bits are stored in the record.
    const int n = ranges[0].high - ranges[0].low;
    setAt = ArgStart();
    setOffset = Number();
    if (setOffset < 0) FailAt(setAt, "##cbf_valtoosmall");
    const std::size_t setRangeAt = ArgStart();
    setBits = BitRange(widthBits);
    if (setBits.high - setBits.low != n) FailAt(setRangeAt, "##cbf_serror");
    clearAt = ArgStart();
    clearOffset = Number();
    if (clearOffset < 0) FailAt(clearAt, "##cbf_valtoosmall");
    const std::size_t clearRangeAt = ArgStart();
    clearBits = BitRange(widthBits);
    if (clearBits.high - clearBits.low != n) FailAt(clearRangeAt, "##cbf_serror");
  } else if (flavour == 3) {
    while (ranges.size() < 4 && !NextIsString()) ranges.push_back(BitRange(widthBits));
  }
  const std::string nameText = String();
  const Name name = SplitName(nameText);
  const std::size_t textAt = ArgStart();
  const std::vector<std::string> texts = SplitTexts(String());
  EndLine();
  int bits = 0;
  for (const Bits& b : ranges) bits += b.high - b.low + 1;
  // The ranges together form one value, so their bits are added. The cap of 16 limits a field to
  // 65536 texts.
  CheckTextCount(textAt, texts, std::min(bits, 16));
  const bool check = c.pass == Pass::Check;
  const std::uint32_t o = RegisterOffset(at, offset, code, !check);
  const std::uint32_t so = flavour == 6 ? RegisterOffset(setAt, setOffset, code, !check) : o;
  const std::uint32_t co = flavour == 6 ? RegisterOffset(clearAt, clearOffset, code, !check) : o;
  // Fetched before the columns are used, because CurrentRow may move the group beside its headline
  // and set the column back to 0.
  const int r = CurrentRow();
  if (!name.shown.empty()) {
    PerElement* label = AddLabel(r, c.column, name.shown);
    label->help = StoreHelp(name);
    c.column += static_cast<int>(name.shown.size());
  }
  const int longest = static_cast<int>(Longest(texts));
  PerElement* value = NewField();
  NoteField();
  value->kind = kPerVisible | kPerKindValue;
  value->role = PerRole::BitValue;
  PlaceField(*value, r, c.column, c.column + std::max(longest, 1) - 1);
  c.column += std::max(longest, 1);
  // The element holds the low bit of the first range and the high bit of the last. The separate
  // ranges are in the field record.
  value->data = (o & 0xFFFF) | (static_cast<std::uint32_t>(ranges[0].low | 0x80) << 16) |
                (static_cast<std::uint32_t>(ranges.back().high) << 24);
  value->second = reinterpret_cast<std::uintptr_t>(AccessText(code, c.group.byteOrder));
  value->help = StoreHelp(name);
  PerFieldData* f = NewFieldRecord(texts, static_cast<std::size_t>(longest), nameText);
  f->kind = flavour == 5 ? PerFieldKind::Event : flavour == 6 ? PerFieldKind::SetClear : PerFieldKind::BitField;
  f->offset = o;
  f->setOffset = so;
  f->clearOffset = co;
  f->widthCode = static_cast<std::uint32_t>(code);
  f->rangeCount = static_cast<std::uint32_t>(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    f->low[i] = static_cast<std::uint8_t>(ranges[i].low);
    f->high[i] = static_cast<std::uint8_t>(ranges[i].high);
  }
  f->setLow = static_cast<std::uint8_t>(setBits.low);
  f->clearLow = static_cast<std::uint8_t>(clearBits.low);
  value->pointer = f;
  if (flavour == 5) {
    // The group's mask of event bits, in the target's byte order.
    GroupState& g = c.group;
    // The group has one mask, made by its first EVENTFLD. The flag is set in the counting pass
    // too, so that the mask is counted once there as well.
    if (!g.hasEvent) {
      g.hasEvent = true;
      std::byte* mask = Alloc(g.size, 1);
      if (Writing()) g.data->eventMask = reinterpret_cast<std::uint8_t*>(mask);
    }
    if (Writing() && g.data->eventMask) {
      const int bytes = CodeBytes(code);
      const bool little = g.byteOrder == 1 || (g.byteOrder == 0 && EMU_IsLittleEndian());
      // Bits from low to high: 4 to 7 give 0xFF with 0x0F taken away, which is 0xF0. High 63 has
      // its own case because a shift by 64 is undefined.
      const std::uint64_t bitsMask =
          (ranges[0].high >= 63 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (ranges[0].high + 1)) - 1)) &
          ~((std::uint64_t{1} << ranges[0].low) - 1);
      if (bytes == 1 || bytes == 8) {
        if (o < g.size) g.data->eventMask[o] = 0xFF;
      } else {
        for (int i = 0; i < bytes; ++i) {
          const std::uint32_t at2 = o + static_cast<std::uint32_t>(i);
          if (at2 >= g.size) break;
          // Finds the byte of the register that lies at address o + i. For a WORD with bits 8 to
          // 15, the 0xFF goes to o + 1 in little endian and to o in big endian.
          const int shift = 8 * (little ? i : bytes - 1 - i);
          g.data->eventMask[at2] |= static_cast<std::uint8_t>(bitsMask >> shift);
        }
      }
    }
  }
}

void StHexFld() {
  Compiler& c = C();
  const int code = SubKeyword(g_lineWidths);
  NeedGroup("##per_noline");
  NotInHidden();
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  if (offset < 0) FailAt(at, "##cbf_valtoosmall");
  const Name name = SplitName(String());
  EndLine();
  const std::uint32_t o = RegisterOffset(at, offset, code, c.pass != Pass::Check);
  const int r = CurrentRow();
  PerElement* label = AddLabel(r, c.column, name.shown);
  label->help = StoreHelp(name);
  // The column moves behind the name and then behind the digits, so the next field stands to the
  // right on the same row.
  c.column += static_cast<int>(name.shown.size());
  PerElement* value = NewField();
  NoteField();
  value->kind = kPerVisible | kPerKindValue;
  value->role = PerRole::LineValue;
  PlaceField(*value, r, c.column, c.column + CodeDigits(code) - 1);
  c.column += CodeDigits(code);
  value->data = o & 0xFFFF;
  value->second = static_cast<std::uintptr_t>(code);
  value->help = label->help;
}

void StHexMask() {
  Compiler& c = C();
  const int code = SubKeyword(g_lineWidths);
  int display = SubKeyword(g_displayWidths);
  if (display == 5) display = code;
  NeedGroup("##per_noline");
  NotInHidden();
  const std::size_t at = ArgStart();
  const std::int64_t offset = Number();
  if (offset < 0) FailAt(at, "##cbf_valtoosmall");
  const Bits b = BitRange(CodeBits(code));
  const std::int64_t multiplier = Number();
  std::int64_t addend = 0;
  // The addend may be left out: a quote at this place already begins the name.
  if (!NextIsString()) addend = Number();
  const std::string nameText = String();
  const Name name = SplitName(nameText);
  EndLine();
  const std::uint32_t o = RegisterOffset(at, offset, code, c.pass == Pass::Count || c.pass == Pass::Write);
  const int r = CurrentRow();
  PerElement* label = AddLabel(r, c.column, name.shown);
  label->help = StoreHelp(name);
  c.column += static_cast<int>(name.shown.size());
  PerElement* value = NewField();
  NoteField();
  value->kind = kPerVisible | kPerKindValue;
  value->role = PerRole::HexMask;
  PlaceField(*value, r, c.column, c.column + CodeDigits(display) - 1);
  c.column += CodeDigits(display);
  value->data = (o & 0xFFFF) | (static_cast<std::uint32_t>(b.low | 0x80) << 16) |
                (static_cast<std::uint32_t>(b.high) << 24);
  value->second = reinterpret_cast<std::uintptr_t>(AccessText(code, c.group.byteOrder));
  value->help = label->help;
  PerFieldData* f = NewFieldRecord({}, 0, nameText);
  f->kind = PerFieldKind::HexMask;
  f->offset = f->setOffset = f->clearOffset = o;
  f->widthCode = static_cast<std::uint32_t>(code);
  f->displayCode = static_cast<std::uint8_t>(display);
  f->low[0] = static_cast<std::uint8_t>(b.low);
  f->high[0] = static_cast<std::uint8_t>(b.high);
  f->multiplier = multiplier;
  f->addend = addend;
  value->pointer = f;
}

// The block of a BUTTON: the next line starts with "(", the block ends at
// the line that starts with the matching ")".
std::vector<std::string> ButtonBlock() {
  // Reads ahead in the whole text, because the parse text holds just the BUTTON line. Lines are
  // counted on the way, so that an error names the right one.
  Compiler& c = C();
  std::size_t at = c.nextLine;
  if (at >= c.text.size()) CBF_Error("#openmissing");
  at = FirstNonBlank(c.text, at);
  if (at >= c.text.size() || c.text[at] != '(') CBF_Error("#openmissing");
  at = LineEndOf(c.text, at) + 1;
  g_per.lastLine = ++c.line;
  std::vector<std::string> lines;
  int depth = 1;
  for (;;) {
    if (at >= c.text.size()) CBF_Error("#closemissing");
    const std::size_t end = LineEndOf(c.text, at);
    const std::size_t first = FirstNonBlank(c.text, at);
    ++c.line;
    g_per.lastLine = c.line;
    const char ch = first < end ? c.text[first] : '\0';
    // Only the first nonblank character of a line counts as a parenthesis. Inner blocks raise the
    // depth and their lines are kept; the line with the outermost ")" is not part of the result.
    if (ch == '(') ++depth;
    if (ch == ')' && --depth == 0) {
      // ReadPass goes on from here, so the lines of the block are not read as statements.
      c.nextLine = end + 1;
      return lines;
    }
    lines.emplace_back(c.text.substr(at, end - at));
    at = end + 1;
  }
}

void StButton() {
  Compiler& c = C();
  NeedGroup();
  const std::string label = String();
  std::vector<std::string> commands;
  std::size_t total = 0;
  bool block = false;
  if (AtLineEnd()) {
    // A checked line stands alone, so there is no block to look for.
    if (c.pass == Pass::Check) return;
    commands = ButtonBlock();
    block = true;
  } else {
    while (!AtLineEnd()) {
      const std::size_t at = ArgStart();
      commands.push_back(String());
      total += commands.back().size();
      if (total > kButtonCommandsMax) FailAt(at, "##cbf_valtoolarge");
    }
  }
  const int r = CurrentRow();
  PerElement* e = NewField();
  NoteField();
  e->kind = kPerVisible | kPerKindLabel;
  e->role = PerRole::Button;
  // Two columns more than the label.
  PlaceField(*e, r, c.column, c.column + static_cast<int>(label.size()) + 1);
  c.column += static_cast<int>(label.size()) + 2;
  e->pointer = StoreText(label);
  if (block) {
    std::string lines;
    for (const std::string& l : commands) {
      lines += l;
      lines.push_back('\0');
    }
    // The layout is the byte 1, a 16-bit line count, a 32-bit length and then the lines, each
    // ending in a zero byte. The numbers are copied bytewise because they lie at offsets 1 and 3,
    // which are not aligned.
    std::byte* p = Alloc(1 + 2 + 4 + lines.size(), 1);
    if (Writing()) {
      const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(commands.size(), 0xFFFF));
      const auto length = static_cast<std::uint32_t>(lines.size());
      p[0] = std::byte{1};
      std::memcpy(p + 1, &count, 2);
      std::memcpy(p + 3, &length, 4);
      if (!lines.empty()) std::memcpy(p + 7, lines.data(), lines.size());
      e->second = reinterpret_cast<std::uintptr_t>(p);
    }
  } else {
    std::string all;
    for (const std::string& cmd : commands) {
      all += cmd;
      all.push_back('\0');
    }
    // Each command ends in a zero byte and one more ends the list: "a" and "b" take five bytes.
    std::byte* p = Alloc(all.size() + 1, 1);
    if (Writing()) {
      if (!all.empty()) std::memcpy(p, all.data(), all.size());
      e->second = reinterpret_cast<std::uintptr_t>(p);
    }
  }
}

void StCopy() {
  Compiler& c = C();
  std::int64_t n = 0;
  if (!AtLineEnd()) n = NumberIn(0, 100);
  EndLine();
  NeedGroup();
  if (c.pass == Pass::Check) return;
  // The copied fields replace the group's whole content, so the group must have no fields and no
  // rows yet.
  if (c.groupInfos.empty() || c.groupInfos.back().fieldCount != 0 || c.group.hasRows) CBF_Error("##per_notempty");
  // Both no argument and 0 mean the group directly before. The list includes the current group:
  // with three entries, going back 2 gives the first one.
  const std::size_t back = static_cast<std::size_t>(std::max<std::int64_t>(n, 1));
  if (c.groupInfos.size() < back + 1) CBF_Error("##cbf_valtoolarge");
  const GroupInfo source = c.groupInfos[c.groupInfos.size() - 1 - back];
  for (std::uint32_t i = 0; i < source.fieldCount; ++i) {
    PerElement* e = NewField();
    // The element is copied as it is, so its texts and field record are shared with the source
    // group, and nothing more is taken from the pool.
    if (Writing()) *e = c.fieldArea[source.firstField + i];
    NoteField();
  }
  for (int i = 0; i < source.rows; ++i) NewRow();
}

void StTree() {
  Compiler& c = C();
  const int kind = SubKeyword(perargs::g_treeWords);
  // A tree may neither begin nor end inside a dynamic IF, whose branches share their rows.
  for (const CondLevel& level : c.conds)
    if (level.dynamic) CBF_Error("#per_treenest");
  if (kind == 2) {
    EndLine();
    if (c.pass == Pass::Check) return;
    if (c.trees.empty()) CBF_Error("#per_treenest");
    const TreeLevel t = c.trees.back();
    c.trees.pop_back();
    const std::uint32_t inside = c.groups - t.index - 1;
    if (inside == 0) {
      // A node with nothing in it disappears.
      --c.groups;
      // The row goes back to where it was before the node's blank line. The node's texts stay
      // counted in the pool in both passes alike.
      c.row = t.rowBefore;
      return;
    }
    if (Writing()) {
      PerElement& node = c.groupArea[t.index];
      node.data = inside;
      if (t.closed) {
        for (std::uint32_t i = t.index + 1; i < c.groups; ++i) {
          PerElement& e = c.groupArea[i];
          // Elements already hidden by a closed node further in stay as they are.
          if (e.kind & kPerHiddenInTree) continue;
          e.kind = static_cast<std::uint16_t>((e.kind & ~(kPerVisible | kPerHiddenByCondition)) | kPerHiddenInTree);
        }
      }
    }
    if (t.closed) {
      // The contents of a closed node take no visible rows: a headline on row 5 with the layout at
      // 20 moves 14 rows to hiddenRows and goes on at row 6.
      c.hiddenRows += c.row - (t.row + 1);
      c.row = t.row + 1;
    }
    return;
  }
  const Name name = SplitName(String());
  EndLine();
  if (c.pass == Pass::Check) return;
  if (static_cast<int>(c.trees.size()) >= kNestMax) CBF_Error("#per_treenest");
  PerElement* e = NewGroupLevel();
  e->kind = kPerVisible | kPerTreeNode;
  e->role = PerRole::TreeNode;
  e->top = e->bottom = static_cast<std::int32_t>(c.row + 1);
  // Taken before the node is pushed, so the node stands at its parent's indent and its contents
  // two columns further in.
  e->left = static_cast<std::int16_t>(Indent());
  e->right = -1;
  e->pointer = StoreText(name.shown);
  e->help = StoreHelp(name);
  e->second = kind == 0 ? 1 : 0;
  Widen(Indent() + 2 + static_cast<int>(name.shown.size()));
  c.trees.push_back(TreeLevel{c.groups - 1, c.row + 1, c.row, kind == 0});
  c.lastHeadline = Writing() ? e : &c.scratchElement;
  c.row += 2;
}

void StHelp() {
  Compiler& c = C();
  const int kind = SubKeyword(g_helpKinds);
  const std::string reference = String();
  EndLine();
  // The kind is stored as the first character, ahead of the reference.
  std::string stored(1, static_cast<char>(kind));
  stored += reference;
  // Stored in both passes, even without a headline to attach it to, so the pool counts agree.
  const char* text = StoreText(stored);
  if (Writing() && c.lastHeadline) c.lastHeadline->helpRef = text;
}

// A condition: checked only (dynamic) or evaluated (static).
std::string ConditionText(bool evaluate, std::uint64_t* value) {
  const std::size_t at = ArgStart();
  // A condition takes the rest of the line. Its text is cut from there, and the cursor is put at
  // the end so that the caller's EndLine finds nothing left.
  const std::size_t end = LineEndOf(CBF_ParseText(), at);
  if (evaluate) {
    Parse(kParBoolean | kParIntKinds);
    *value = PAR_Result().I();
  } else {
    PAR_ParseStandardArgument(kParBoolean | kParIntKinds, kStdSwCheckOnly | kParSwScanEnd);
  }
  std::string t(CBF_ParseText() + at, end - at);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  CBF_SetParseCursor(end);
  return t;
}

void StIf(bool isStatic) {
  Compiler& c = C();
  std::uint64_t value = 0;
  // A static condition is evaluated in both passes. Should its value differ between them, the
  // writing pass may need more room than was counted, which ends in Overrun.
  const std::string text = ConditionText(isStatic && c.pass != Pass::Check, &value);
  EndLine();
  if (c.pass == Pass::Check) return;
  if (static_cast<int>(c.conds.size()) >= kNestMax) CBF_Error("#per_treenest");
  CondLevel level;
  level.dynamic = !isStatic;
  level.rowAtIf = level.maxRow = c.row;
  level.savedCond = c.cond;
  level.savedChain = c.chain;
  level.savedEnclosing = c.enclosing;
  level.savedEnclosingChain = c.enclosingChain;
  if (!isStatic) {
    // The condition in force becomes the enclosing one, and the IF gets a chain of its own. Groups
    // created from now on store these four values.
    c.enclosing = c.cond;
    c.enclosingChain = c.chain;
    c.chain = ++c.chainCounter;
    c.cond = NewExpression(1, text, false);
    c.conds.push_back(std::move(level));
    return;
  }
  // In a test compilation the branches of a static IF are read whatever the condition yields.
  level.taken = c.test || value != 0;
  c.conds.push_back(std::move(level));
  if (!c.test && value == 0) {
    c.skipping = true;
    c.skipToEnd = false;
    c.skipDepth = 0;
  }
}

void StElseBranch(bool withCondition) {
  Compiler& c = C();
  std::string text;
  std::uint64_t value = 0;
  // The text is checked without being evaluated. For a dynamic IF it is stored as an expression;
  // for a static one the branch before was compiled, so its value no longer matters.
  if (withCondition) {
    text = ConditionText(false, &value);
  }
  EndLine();
  if (c.pass == Pass::Check) return;
  if (c.conds.empty() || static_cast<int>(c.conds.size()) >= kNestMax || c.conds.back().elseSeen)
    CBF_Error("#per_treenest");
  CondLevel& level = c.conds.back();
  if (!withCondition) level.elseSeen = true;
  if (!level.dynamic) {
    // The branch before was compiled: the rest up to the ENDIF is skipped.
    if (!c.test) {
      c.skipping = true;
      c.skipToEnd = true;
      c.skipDepth = 0;
    }
    return;
  }
  level.maxRow = std::max(level.maxRow, c.row);
  // The new branch lies over the one before it. In a test compilation the branches follow one
  // another instead.
  if (!c.test) c.row = level.rowAtIf;
  // Kind 1 carries a condition text; kind 2, with an empty text, stands for ELSE.
  c.cond = NewExpression(withCondition ? 1 : 2, text, false);
}

void StEndif() {
  Compiler& c = C();
  EndLine();
  if (c.pass == Pass::Check) return;
  if (c.conds.empty()) CBF_Error("#per_treenest");
  CondLevel level = std::move(c.conds.back());
  c.conds.pop_back();
  if (level.dynamic) {
    level.maxRow = std::max(level.maxRow, c.row);
    // Goes on below the longest branch. With an IF on row 10 and branches that end at 14 and 18,
    // the row becomes 18 and the groups reach at least to row 17.
    c.row = level.maxRow;
    int n = 0;
    for (PerElement* e : level.chainGroups) {
      // Stops after the first 1000 groups.
      if (++n > 1000) break;
      e->bottom = static_cast<std::int32_t>(std::max<int>(e->bottom, level.maxRow - 1));
    }
    c.cond = level.savedCond;
    c.chain = level.savedChain;
    c.enclosing = level.savedEnclosing;
    c.enclosingChain = level.savedEnclosingChain;
  }
}

void StConfig() {
  Compiler& c = C();
  std::int64_t width = 8, perRow = -1;
  if (!AtLineEnd()) width = NumberIn(8, 32);
  if (!AtLineEnd()) {
    const std::size_t at = ArgStart();
    perRow = Number();
    if (perRow < 4) FailAt(at, "##cbf_valtoosmall");
    if (perRow > width) FailAt(at, "##cbf_valtoolarge");
  }
  EndLine();
  if (width == 8) return;
  // Rounds up to the next supported width: 9 to 16 give 16, 17 to 24 give 24, and 25 to 32 give
  // 32. Without a second argument a row holds that many bits.
  c.configWidth = width >= 25 ? 32 : width >= 17 ? 24 : 16;
  c.bitsPerRow = perRow < 0 ? c.configWidth : static_cast<int>(perRow);
}

void StWidth() {
  Compiler& c = C();
  if (!AtLineEnd()) c.nameWidth = static_cast<int>(NumberIn(3, 100));
  if (!AtLineEnd()) c.bitWidth = static_cast<int>(NumberIn(6, 50));
  EndLine();
  c.widest = std::max(c.widest, c.nameWidth);
}

// Whether an address text has variable parts (symbols, registers,
// functions): any name other than a leading access class and numbers.
bool HasVariableParts(std::string_view t) {
  std::size_t i = 0;
  const std::size_t colon = t.find(':');
  if (colon != std::string_view::npos) {
    // Letters and blanks before the first colon are taken for an access class: "D:0x1000" has no
    // variable part, while "D:start+4" has one.
    bool classOnly = true;
    for (std::size_t k = 0; k < colon; ++k)
      if (!std::isalpha(static_cast<unsigned char>(t[k])) && t[k] != ' ') classOnly = false;
    if (classOnly) i = colon + 1;
  }
  while (i < t.size()) {
    const unsigned char ch = static_cast<unsigned char>(t[i]);
    // A run that begins with a digit is passed over whole, so the letters in "0x1F" are not taken
    // for a name.
    if (std::isdigit(ch)) {
      while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
      continue;
    }
    if (std::isalpha(ch) || ch == '_' || ch == '\\') return true;
    ++i;
  }
  return false;
}

void StBase() {
  Compiler& c = C();
  const std::size_t at = ArgStart();
  // The base itself is an address: a plain number takes the default class.
  Compiler& cc = C();
  const std::int32_t savedBase = cc.base;
  // Any index from 0 up passes the test in AddressArg, so the first BASE of a file can be written
  // as a plain number. The former base is put back because the new one gets its index later.
  cc.base = 0;
  const Place p = AddressArg(false);
  cc.base = savedBase;
  const std::size_t end = CBF_ParseCursor();
  EndLine();
  std::string text(CBF_ParseText() + at, end - at);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (c.pass == Pass::Check) return;
  // Kind 1 marks a base with variable parts and kind 0 a constant one. Both store the value found
  // while compiling.
  const std::int32_t index = NewExpression(HasVariableParts(text) ? 1 : 0, text, true);
  if (Writing()) {
    PerExpression& x = c.expressionArea[index];
    x.value = static_cast<std::uint32_t>(p.first);
    x.access = p.access;
  }
  c.base = index;
}

void StMunging() {
  Compiler& c = C();
  const int kind = SubKeyword(g_orderKinds);
  EndLine();
  const bool little = EMU_IsLittleEndian() != 0;
  // Takes effect when the order named is the target's own order; otherwise munging is switched
  // off.
  c.munging = (kind == 1 && little) || (kind == 2 && !little);
}

void StEndian() {
  Compiler& c = C();
  // Applies to the groups that follow, which copy it when they are created. Value lists read it
  // directly.
  c.byteOrder = static_cast<std::uint32_t>(SubKeyword(perargs::g_endianWords));
  EndLine();
}

// The handler behind the table's rows: splits the row value and calls the reader. Errors are
// raised and not returned, so an answer means that the statement was read.
int PerStatement(std::uintptr_t value) {
  const auto st = static_cast<Statement>(value >> 16);
  const auto v = static_cast<std::uint32_t>(value & 0xFFFF);
  switch (st) {
    case kStGroup: StGroup(v); break;
    case kStOut: StOut(v); break;
    case kStSet: case kStGetX: case kStSetX: case kStConstX: StSequence(st, v); break;
    case kStWriteBack: StWriteBack(); break;
    case kStLine: StLine(v); break;
    case kStAscii: StAscii(); break;
    case kStIn: StIn(); break;
    case kStBit: StBit(); break;
    case kStTextLine: StTextLine(); break;
    case kStTextFld: StTextFld(); break;
    case kStBitFld: StBitFld(v); break;
    case kStHexFld: StHexFld(); break;
    case kStHexMask: StHexMask(); break;
    case kStButton: StButton(); break;
    case kStCopy: StCopy(); break;
    case kStTree: StTree(); break;
    case kStHelp: StHelp(); break;
    case kStIf: StIf(false); break;
    case kStSif: StIf(true); break;
    case kStElif: StElseBranch(true); break;
    case kStElse: StElseBranch(false); break;
    case kStEndif: StEndif(); break;
    case kStConfig: StConfig(); break;
    case kStWidth: StWidth(); break;
    case kStBase: StBase(); break;
    case kStMunging: StMunging(); break;
    case kStEndian: StEndian(); break;
  }
  return 1;
}

// ---- Lines -------------------------------------------------------------------------------------------------

// The version text: the rest of the first comment line that holds "@(#) ".
void Comment(std::string_view line) {
  Compiler& c = C();
  // The first version text wins. Lines of a skipped branch are not offered to this function, so a
  // version there is not found.
  if (c.versionSeen) return;
  const std::size_t at = line.find("@(#) ");
  if (at == std::string_view::npos) return;
  c.versionSeen = true;
  c.version = StoreText(line.substr(at + 5));
}

void SetLine(std::size_t start, std::size_t cursor) {
  Compiler& c = C();
  c.nextLine = perargs::SetLine(c.text, c.lineText, start, cursor);
}

// The first word of a line, upper case, and where its arguments start.
std::string FirstWord(std::string_view line, std::size_t* rest) {
  std::size_t i = FirstNonBlank(line, 0);
  std::string w;
  // A dot ends the word as well, so a keyword is recognised with a dotted word behind it.
  while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '.') {
    w.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(line[i]))));
    ++i;
  }
  *rest = i;
  return w;
}

// A line while a static branch is skipped.
void SkipLine(std::size_t start, std::string_view line) {
  Compiler& c = C();
  if (IsComment(line)) return;
  std::size_t rest = 0;
  const std::string word = FirstWord(line, &rest);
  const bool bare = FirstNonBlank(line, rest) >= line.size();
  // Inner conditions are counted and not evaluated, so that their ENDIF does not end the outer
  // one.
  if (word == "IF" || word == "SIF") {
    ++c.skipDepth;
    return;
  }
  if (word == "ENDIF") {
    if (c.skipDepth > 0) {
      --c.skipDepth;
      return;
    }
    if (!bare) CBF_Error("#per_nesterr");
    c.skipping = false;
    c.conds.pop_back();
    return;
  }
  // Inside an inner IF, or once a branch has been compiled, ELSE and ELIF have no effect.
  if (c.skipDepth > 0 || c.skipToEnd) return;
  if (word == "ELSE") {
    if (!bare) CBF_Error("#per_nesterr");
    c.skipping = false;
    c.conds.back().taken = true;
    // Makes a later ELSE or ELIF of the same IF an error in StElseBranch.
    c.conds.back().elseSeen = true;
    return;
  }
  if (word == "ELIF") {
    // The skipped line never became the parse text, so it is set now with the cursor behind the
    // word, where the condition starts.
    SetLine(start, start + rest);
    std::uint64_t value = 0;
    ConditionText(true, &value);
    EndLine();
    if (value != 0) {
      c.skipping = false;
      c.conds.back().taken = true;
    }
  }
}

// Puts the line into the parser and lets the table call the statement. It takes no arguments, so
// that CheckNested can run it too.
void ReadStatement() {
  Compiler& c = C();
  SetLine(c.lineStart, FirstNonBlank(c.text, c.lineStart));
  CBF_TryKeyword(PER_StatementTable);
}

// Both passes must start from the same state, or their counts would differ. A new field of
// Compiler that a statement changes belongs here; peakGroups is kept on purpose for sizing.
void ResetState(Compiler& c) {
  c.lineStart = 0;
  c.line = 0;
  c.groups = c.expressions = c.fields = 0;
  c.pool = 0;
  c.base = -1;
  c.nameWidth = 6;
  c.bitWidth = 9;
  c.configWidth = 8;
  c.bitsPerRow = 8;
  c.munging = false;
  c.byteOrder = 0;
  c.haveGroup = false;
  c.group = GroupState{};
  c.current = LineState{};
  c.row = c.hiddenRows = c.column = 0;
  c.widest = 6;
  c.lastHeadline = nullptr;
  c.haveHeadline = false;
  c.trees.clear();
  c.conds.clear();
  c.cond = -1;
  c.chain = 0;
  c.enclosing = -1;
  c.enclosingChain = 0;
  c.chainCounter = 0;
  c.version = nullptr;
  c.versionSeen = false;
  c.emulation = false;
  c.groupInfos.clear();
  c.skipping = c.skipToEnd = false;
  c.skipDepth = 0;
}

void ReadPass(Compiler& c) {
  ResetState(c);
  while (c.lineStart < c.text.size()) {
    ++c.line;
    g_per.lastLine = c.line;
    const std::size_t end = LineEndOf(c.text, c.lineStart);
    const std::string_view line = c.text.substr(c.lineStart, end - c.lineStart);
    // Set before the line is read, because a BUTTON with a block moves it further.
    c.nextLine = end + 1;
    const std::size_t first = FirstNonBlank(line, 0);
    if (first < line.size()) {
      if (c.skipping) {
        SkipLine(c.lineStart, line);
      } else if (IsComment(line)) {
        Comment(line);
      } else {
        ReadStatement();
      }
    }
    c.lineStart = c.nextLine;
    WIN_Service();
  }
  // A tree, condition or skipped branch still open at the end of the text is an error.
  if (!c.trees.empty() || !c.conds.empty() || c.skipping) CBF_Error("#per_treenest");
}

struct Layout {
  std::size_t expressions = 0, groups = 0, fields = 0, pool = 0, total = 0;
};

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays.
std::size_t Align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

}  // namespace

// ---- Compiling ---------------------------------------------------------------------------------------------------

namespace {
bool g_testMode = false;
}

void PER_SetCompileTest(bool on) { g_testMode = on; }

int PER_Compile() {
  // Dropped first, so that a failed compilation leaves no definition behind.
  g_per.last.reset();
  Compiler c;
  CompilerScope scope(c);
  c.test = g_testMode;
  // A copy, since reading a statement replaces the parse text. c.text is a view of it and needs it
  // until the second pass has ended.
  const std::string text = CBF_ParseText();
  c.text = text;
  c.pass = Pass::Count;
  ReadPass(c);
  const std::uint32_t g = c.peakGroups;
  const std::uint32_t e = c.expressions;
  const std::uint32_t f = c.fields;
  const std::size_t p = c.pool;
  Layout l;
  l.expressions = Align8(sizeof(PerDefinitionHeader));
  // Each part starts at a multiple of 8. The element lists get one place more than was counted,
  // for the terminator.
  l.groups = Align8(l.expressions + sizeof(PerExpression) * e);
  l.fields = Align8(l.groups + sizeof(PerElement) * (g + 1));
  l.pool = Align8(l.fields + sizeof(PerElement) * (f + 1));
  l.total = l.pool + p + 1 + 8;
  std::unique_ptr<std::byte[]> block;
  try {
    block = std::make_unique<std::byte[]>(l.total);
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    return 0;
  }
  std::byte* base = block.get();
  auto* header = std::construct_at(reinterpret_cast<PerDefinitionHeader*>(base));
  c.expressionArea = reinterpret_cast<PerExpression*>(base + l.expressions);
  // Objects are built in the raw bytes before the second pass writes to them; the element loops
  // below include the terminator's place.
  for (std::uint32_t i = 0; i < e; ++i) std::construct_at(c.expressionArea + i);
  c.groupArea = reinterpret_cast<PerElement*>(base + l.groups);
  for (std::uint32_t i = 0; i <= g; ++i) std::construct_at(c.groupArea + i);
  c.fieldArea = reinterpret_cast<PerElement*>(base + l.fields);
  for (std::uint32_t i = 0; i <= f; ++i) std::construct_at(c.fieldArea + i);
  c.poolArea = base + l.pool;
  c.poolRoom = p;
  c.expressionRoom = e;
  c.groupRoom = g;
  c.fieldRoom = f;
  // The same text is read again, now with real places behind the allocations. Indexes agree with
  // the first pass because ResetState starts them anew.
  c.pass = Pass::Write;
  ReadPass(c);
  // The terminators.
  c.groupArea[c.groups] = PerElement{};
  c.fieldArea[c.fields] = PerElement{};
  header->groups = c.groupArea;
  // The terminator is included in this count, while the count of expressions has none to include.
  header->groupCount = c.groups + 1;
  header->expressions = c.expressionArea;
  header->expressionCount = c.expressions;
  header->visibleRows = c.row;
  header->allRows = c.row + c.hiddenRows;
  header->contentWidth = c.widest;
  header->emulation = c.emulation ? 1 : 0;
  header->version = c.version;
  // Moving the pointer does not move the block, so the addresses stored in it stay good.
  auto definition = std::make_unique<PerDefinition>(std::move(block), l.total);
  definition->SetFields(c.fieldArea, c.fields + 1);
  definition->SetPoolUsed(c.pool);
  g_per.last = std::move(definition);
  return 1;
}

// Hands over ownership: a second call without a new compilation gives a null pointer.
std::unique_ptr<PerDefinition> PER_TakeLastCompiled() { return std::move(g_per.last); }
PerDefinition* PER_LastCompiled() { return g_per.last.get(); }
int PER_LastLine() { return g_per.lastLine; }

namespace {

// One statement against scratch records: a statement that needs a group or
// a line finds one.
int CheckOne(const std::string& line) {
  if (IsComment(line) || FirstNonBlank(line, 0) >= line.size() || line[FirstNonBlank(line, 0)] == '\n') return 1;
  Compiler c;
  CompilerScope scope(c);
  std::string text = line;
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  c.text = text;
  c.pass = Pass::Check;
  ResetState(c);
  // The line is checked without its surroundings, so it gets a group of the largest size, a
  // current line and a base. Statements then judge their own arguments and do not miss earlier
  // lines.
  c.haveGroup = true;
  c.group.size = kGroupMax;
  c.group.data = &c.scratchGroup;
  c.current.have = true;
  c.current.bitColumn = BitColumn(8);
  c.base = 0;
  return perargs::CheckNested(&ReadStatement);
}

}  // namespace

int PER_CheckLine(const char* line) { return CheckOne(line ? line : ""); }

int PER_CheckEditedLine(const char* line) {
  // A null pointer counts as an empty line, and blank lines pass without being parsed.
  const std::string l = line ? line : "";
  if (FirstNonBlank(l, 0) >= l.size()) return 1;
  return CheckOne(l + " \n");
}
