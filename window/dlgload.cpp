// The dialog language: reading a dialog text in two passes into one dialog
// record, the element handlers, dialog windows and their handlers.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "core/sys.h"
#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "core/zev.h"
#include "core/filearg.h"
#include "window/dlg.h"
#include "window/dlgint.h"
#include "window/langtext.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"

// Turns a dialog text into one memory block and connects that block to the windows that show it.
// The same keyword handlers read the text twice, first to count elements and bytes and then to
// fill a block of that size, so both passes must ask for the same room in the same order. A
// compiled record becomes the loaded dialog, may then be installed, and is handed to windows as
// their element list, whose entries call back into one shared element handler. Each window holds a
// reference, and a record is freed once it is neither referenced nor installed.
void DialogBlockMemory::operator()(void* block) const { MEM_Free(block); }

namespace {

using langtext::At;
using langtext::FirstNonBlank;
using langtext::IsComment;
using langtext::LineEnd;
using langtext::LineEndOf;

DialogState g_dlg;
// Assigning a fresh state destroys the block list, which frees every record whatever its reference
// count, and nulls the pointers to them in the same step.
void DlgReset() { g_dlg = DialogState{}; }
KvnResetRegistration g_dlgReset(DlgReset);

// Counts the terminator, so a value has at most 255 characters. The edit room below is counted
// without it, and its buffers are taken one byte larger.
constexpr std::size_t kValueRoom = 256;
constexpr std::size_t kStaticRoom = 256;
constexpr int kEditRoom = 255;

// ---- Statements -----------------------------------------------------------------------------

enum Statement : int {
  kStPos, kStPosXY, kStSpace, kStText, kStStatic, kStControl, kStFrame, kStHeader, kStIcon,
  kStCommand, kStHelp, kStBracket,
};

int DlgStatement(std::uintptr_t value);

// Row values: the statement in bits 8 and up, the keyword's value below.
constexpr std::uintptr_t Code(Statement s, int value) { return (static_cast<std::uintptr_t>(s) << 8) | static_cast<std::uintptr_t>(value); }

#define ROW(name, label, st, v) \
  {kCmdCommand, name, nullptr, label, Code(st, v), &DlgStatement, "_CMD_" name}
// The value of a kStControl row is an index into kControls, so the two tables must change
// together: HOTEDIT has 16, and entry 16 there is type 40. A value must also stay below 256,
// because it shares one number with the statement. The row with the null name ends the table.
CommandEntry g_keywords[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    ROW("POS", "   POS   ", kStPos, 0),
    ROW("POSX", "  POSX   ", kStPosXY, 0),
    ROW("POSY", "  POSY   ", kStPosXY, 1),
    ROW("BUTTON", " BUTTON  ", kStControl, 0),
    ROW("DEFBUTTON", "DEFBUTTON", kStControl, 1),
    ROW("SPACE", "  SPACE  ", kStSpace, 0),
    ROW("TEXT", "  TEXT   ", kStText, 0),
    ROW("DYNTEXT", " DYNTEXT ", kStText, 1),
    ROW("LTEXT", "  LTEXT  ", kStText, 2),
    ROW("DYNLTEXT", "DYNLTEXT ", kStText, 3),
    ROW("STATIC", " STATIC  ", kStStatic, 0),
    ROW("DYNAMIC", " DYNAMIC ", kStStatic, 1),
    ROW("EDIT", "  EDIT   ", kStControl, 2),
    ROW("DEFEDIT", " DEFEDIT ", kStControl, 3),
    ROW("MEDIT", "  MEDIT  ", kStControl, 7),
    ROW("DEFMEDIT", "DEFMEDIT ", kStControl, 8),
    ROW("HOTEDIT", " HOTEDIT ", kStControl, 16),
    ROW("DEFHOTEDIT", "DEFHOTEDIT", kStControl, 17),
    ROW("CHECKBOX", "CHECKBOX ", kStControl, 4),
    ROW("CHOOSEBOX", "CHOOSEBOX", kStControl, 5),
    ROW("PULLDOWN", "PULLDOWN ", kStControl, 6),
    ROW("DYNPULLDOWN", "DYNPULLDOWN", kStControl, 22),
    ROW("LISTBOX", " LISTBOX ", kStControl, 9),
    ROW("DLISTBOX", "DLISTBOX ", kStControl, 10),
    ROW("MLISTBOX", "MLISTBOX ", kStControl, 11),
    ROW("COMBOBOX", "COMBOBOX ", kStControl, 12),
    ROW("DEFCOMBOBOX", "DEFCOMBOBOX", kStControl, 13),
    ROW("DYNCOMBOBOX", "DYNCOMBOBOX", kStControl, 14),
    ROW("DYNDEFCOMBOBOX", "DYNDEFCOMBOBOX", kStControl, 15),
    ROW("HOTCOMBOBOX", "HOTCOMBOBOX", kStControl, 18),
    ROW("DEFHOTCOMBOBOX", "DEFHOTCOMBOBOX", kStControl, 19),
    ROW("DYNHOTCOMBOBOX", "DYNHOTCOMBOBOX", kStControl, 20),
    ROW("DYNDEFHOTCOMBOBOX", "DYNDEFHOTCOMBOBOX", kStControl, 21),
    ROW("BOX", "   BOX   ", kStFrame, 0),
    ROW("LINE", "  LINE   ", kStFrame, 1),
    ROW("VLINE", "  VLINE  ", kStFrame, 2),
    ROW("HEADER", " HEADER  ", kStHeader, 0),
    ROW("ICON", "  ICON   ", kStIcon, 0),
    ROW("CLOSE", "  CLOSE  ", kStCommand, 0),
    ROW("UPDATE", " UPDATE  ", kStCommand, 1),
    ROW("HELP", "  HELP   ", kStHelp, 0),
    {kCmdCommand, "(", nullptr, "    (    ", Code(kStBracket, 0), &DlgStatement, nullptr},
    {kCmdCommand, ")", nullptr, "    )    ", Code(kStBracket, 1), &DlgStatement, nullptr},
    {kCmdOptionsItem, "//", nullptr, "   //    ", 0, nullptr, nullptr},
    {kCmdOptionsItem, ";", nullptr, "", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef ROW

// The element types of the control keywords by their value.
struct ControlType {
  int type;
  int room;      // data room: 0 buttons, 1 check/choose, 255 edits, -1 the list's length, 1024, 2048
  int list;      // 0 none, 1 commas kept (value: first item), 2 commas to 0x01 (value: first item),
                 // 3 commas kept (value empty)
};
// The position in this table is the keyword value, so a new entry goes at the end or every later
// row of g_keywords shifts. The bare type numbers are also tested in DlgIsEdit, DlgIsList and
// DlgIsCombo, which have to learn of a new type as well.
constexpr ControlType kControls[] = {
    {kDlgButton, 0, 0},   {kDlgDefButton, 0, 0}, {kDlgEdit, kEditRoom, 0}, {kDlgDefEdit, kEditRoom, 0},
    {kDlgCheckBox, 1, 0}, {kDlgChooseBox, 1, 0}, {kDlgPullDown, -1, 1},    {29, kEditRoom, 0},
    {30, kEditRoom, 0},   {kDlgListBox, 2048, 3}, {kDlgDListBox, 2048, 3}, {kDlgMListBox, 2048, 3},
    {34, -1, 2},          {36, -1, 2},           {38, 1024, 2},            {39, 1024, 2},
    {40, kEditRoom, 0},   {41, kEditRoom, 0},    {42, -1, 2},              {43, -1, 2},
    {44, 1024, 2},        {45, 1024, 2},         {kDlgDynPullDown, 1024, 3},
};

// ---- The reader ---------------------------------------------------------------------------------

enum class Pass { Count, Fill, Check };

// One reader serves both passes of a compile. ReadPass resets the layout, the counters and the
// stored texts, while the pass, the record and the rooms are set by Compile between the passes.
struct Reader {
  Pass pass = Pass::Count;
  std::string_view text;
  std::size_t lineStart = 0;
  std::size_t nextLine = 0;
  int line = 0;
  std::string lineText;
  // Kept in upper case, and valid only while the statement of its line is handled.
  std::string label;       // of the line being read
  bool hasLabel = false;
  // Layout state.
  int x = 0, y = 0, width = 22, height = 4;
  // Stays in force for all following elements until another HELP statement; one without a text
  // clears it.
  const char* help = nullptr;
  // Sizes: counted, and the room of the filling pass.
  int elements = 0;
  // The total needed while counting, and the offset of the next free byte while filling.
  std::size_t bytes = 0;
  int elementRoom = 0;
  std::size_t byteRoom = 0;
  DialogRecord* record = nullptr;
  char* byteArea = nullptr;
  // The last HEADER, ICON, CLOSE and UPDATE.
  const char* header = nullptr;
  const char* icon = nullptr;
  // Starts as an empty text and not as null, so a dialog without the statement has an empty
  // command.
  const char* closeCommand = "";
  const char* updateCommand = "";
};

// The handlers called through the keyword table receive only a number, so they reach the reader's
// state through this pointer. It is null outside a ReaderScope, and R() may be used only inside
// one.
Reader* g_reader = nullptr;
Reader& R() { return *g_reader; }

// Puts the earlier reader back at the end of the scope, so a line check made while another reader
// is active does not leave the pointer at a dead local object.
class ReaderScope {
 public:
  explicit ReaderScope(Reader& r) : saved_(g_reader) { g_reader = &r; }
  ~ReaderScope() { g_reader = saved_; }
  ReaderScope(const ReaderScope&) = delete;
  ReaderScope& operator=(const ReaderScope&) = delete;

 private:
  Reader* saved_;
};

[[noreturn]] void Overrun() { CBF_Error("##cbf_valtoolarge"); }

// Takes room for bytes in the record's byte area (counted in the counting pass).
char* Take(std::size_t n) {
  // Outside the filling pass nothing is stored: the size is added up and null returned, so callers
  // test the pointer before they write. When filling, the bytes come back zeroed, which terminates
  // every text copied into a larger room. The limit is checked because a text argument is an
  // expression evaluated anew in each pass and could come out longer the second time.
  Reader& r = R();
  if (r.pass != Pass::Fill) {
    r.bytes += n;
    return nullptr;
  }
  if (r.bytes + n > r.byteRoom) Overrun();
  char* out = r.byteArea + r.bytes;
  std::memset(out, 0, n);
  r.bytes += n;
  return out;
}

const char* Store(std::string_view s) {
  // Copies by size and not up to the first zero byte, since a stored command block has zero bytes
  // in its header. The extra byte is the terminator: "OK" takes 3 bytes. While counting the result
  // is an empty text, never null.
  char* out = Take(s.size() + 1);
  if (!out) return "";
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  return out;
}

bool AtLineEnd() {
  // Moves the parse cursor past the blanks, so an argument that follows starts at its first
  // character.
  CBF_SkipBlanks();
  return LineEnd(At(CBF_ParseCursor()));
}

void EndLine() {
  if (!AtLineEnd()) CBF_Error("##cbf_nomorearg");
}

// A text argument (a string expression); false when the line ends first.
bool TextArg(std::string& out) {
  out.clear();
  if (AtLineEnd()) return false;
  // A line check only parses the expression. The output text stays empty, so in this pass the
  // result says that an argument is there and nothing about its content.
  if (R().pass == Pass::Check) {
    PAR_ParseStandardArgument(kParString, kStdSwCheckOnly);
    return true;
  }
  CBF_RangeArg(0x40 | 0x20000);
  out = PAR_Result().S();
  return true;
}

// A position number: whole numbers times `whole`, numbers with a fraction
// times 2 * whole, plus 1, halved (rounded to the nearest unit).  -1 absent.
int Position(int whole) {
  if (AtLineEnd()) return -1;
  if (R().pass == Pass::Check) {
    PAR_ParseStandardArgument(kParIntKinds | kParFloat, kStdSwCheckOnly);
    // Any number will do here, because the callers return before they use it in a line check.
    return 0;
  }
  std::uint32_t type = PAR_ParseStandardArgument(kParIntKinds | kParFloat, kStdSwNoCheck);
  const ParserResult& p = PAR_Result();
  if (type == kParFloat) {
    SoftFloat v = p.F();
    if (MATH_FloatIsNegative(v)) return -1;
    // With 1.3 columns and two units to a column: 1.3 * 4 + 1 = 6.2, halved 3.1, which gives 3,
    // the unit nearest to 2.6. Negative or too large results become -1 and count as not given.
    SoftFloat t = MATH_FloatAdd(MATH_FloatMul(v, MATH_IntToFloat(2 * whole)), MATH_IntToFloat(1));
    std::int64_t n = MATH_FloatToI64(MATH_FloatLdexp(-1, t));
    return n < 0 || n > 0x7FFF ? -1 : static_cast<int>(n);
  }
  const std::int64_t n = static_cast<std::int64_t>(p.I());
  // The limit is divided first so that the product stays within 0x7FFF: with 4 units, 8191 gives
  // 32764, while 8192 counts as not given.
  if (n < 0 || n > 0x7FFF / whole) return -1;
  return static_cast<int>(n) * whole;
}

// A command block that follows the statement line ("(" on the next line).
std::string ReadBlock() {
  Reader& r = R();
  // ReadStatement has already set nextLine to the line after the statement, which is where the
  // opening bracket must be.
  std::size_t at = r.nextLine;
  if (at >= r.text.size()) CBF_Error("#openmissing");
  at = FirstNonBlank(r.text, at);
  if (at >= r.text.size() || r.text[at] != '(') CBF_Error("#openmissing");
  const std::size_t blockStart = LineEndOf(r.text, at) + 1;
  ++r.line;
  // Kept up to date on every line of the block, so that after an error the last line points into
  // the block and not at the statement that owns it.
  g_dlg.lastLine = r.line;
  int depth = 1;
  for (std::size_t lineAt = blockStart;;) {
    if (lineAt >= r.text.size()) CBF_Error("#closemissing");
    ++r.line;
    g_dlg.lastLine = r.line;
    const std::size_t first = FirstNonBlank(r.text, lineAt);
    const std::size_t end = LineEndOf(r.text, lineAt);
    // Only the first nonblank character of a line counts as a bracket. Brackets further on in a
    // command, as in a function call, do not change the depth.
    if (first < end) {
      if (r.text[first] == '(') ++depth;
      if (r.text[first] == ')') --depth;
    }
    if (depth == 0) {
      // The reading pass goes on after the closing line. The stored text starts after the opening
      // line and includes the closing bracket, but not the line end behind it.
      r.nextLine = end + 1;
      std::string text(r.text.substr(blockStart, end - blockStart));
      const int lines = MENU_CountBlockLines(text.data(), text.size());
      std::string out;
      // The block gets a 7-byte header: the mark 0x01, the line count in two bytes and the text
      // length in four, both low byte first. A text of 300 bytes has the length bytes 2C 01 00 00.
      // The mark tells a block from a plain command, so the layout must agree with the MENU_Block
      // functions that take it apart.
      out.push_back('\x01');
      out.push_back(static_cast<char>(lines & 0xFF));
      out.push_back(static_cast<char>((lines >> 8) & 0xFF));
      const std::uint32_t length = static_cast<std::uint32_t>(text.size());
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
      out += text;
      return out;
    }
    lineAt = end + 1;
  }
}

// The optional command of a control: a text after the first argument (empty:
// none), or a block when the line ends after the first argument.
const char* CommandArg() {
  Reader& r = R();
  std::string command;
  const bool given = TextArg(command);
  EndLine();
  // A line check sees a single line and has no following lines to look for a block in, so it stops
  // before ReadBlock.
  if (r.pass == Pass::Check) return "";
  // Only a missing argument asks for a block here. An empty text is stored as an empty command,
  // which means that the element has none; CLOSE and UPDATE differ in this.
  if (!given) command = ReadBlock();
  return Store(command);
}

DialogElement* NewElement(int type, ElementValueFn handler, int dataSize, bool keepLabel) {
  Reader& r = R();
  DialogElement* d = nullptr;
  ElementEntry* e = nullptr;
  // While counting there is no record yet, so the pointers stay null, but the element count, the
  // label's bytes and the layout still advance exactly as they will when filling.
  if (r.pass == Pass::Fill) {
    if (r.elements >= r.elementRoom) Overrun();
    d = &r.record->elements[r.elements];
    e = &r.record->list[r.elements];
  }
  ++r.elements;
  const char* label = keepLabel && r.hasLabel ? Store(r.label) : nullptr;
  const int x = r.x, y = r.y;
  // Moves the layout to the row below at once. The position statements that stay on the same row
  // therefore have to take this step back.
  r.y += r.height;
  if (!d) return nullptr;
  *d = DialogElement{};
  d->firstColumn = static_cast<std::uint16_t>(std::clamp(x, 0, 0x7FFF));
  d->firstRow = static_cast<std::uint16_t>(std::clamp(y, 0, 0x7FFF));
  // The last column and row belong to the element: at column 0 with the default width 22 it ends
  // at 21.
  d->lastColumn = static_cast<std::int16_t>(std::clamp(x + r.width - 1, 0, 0x7FFF));
  d->lastRow = static_cast<std::int16_t>(std::clamp(y + r.height - 1, 0, 0x7FFF));
  d->type = type;
  d->dataSize = dataSize;
  d->label = label;
  d->help = handler ? r.help : nullptr;
  d->command = "";
  // Leads from an element back to its record, so that using the element can make its dialog the
  // current one.
  d->dialog = r.record;
  *e = ElementEntry{};
  e->enable = 2;
  e->column = static_cast<std::int16_t>(d->firstColumn);
  e->row = static_cast<std::int16_t>(d->firstRow);
  e->endColumn = d->lastColumn;
  e->endRow = d->lastRow;
  e->kind = static_cast<std::uint32_t>(type);
  e->value = handler;
  e->valueWord = static_cast<std::uint32_t>(std::max(dataSize, 0));
  // The handler gets its element back through this pointer. It points into the same block, so a
  // record must stay at its address for as long as it exists.
  e->state = d;
  e->help = d->help;
  return d;
}

// The element handler of every dialog element type.
int ElementHandler(const ElementEntry& entry, ElementValueArgs& args);

// A data buffer of room + 1 bytes holding the text.
char* DataBuffer(std::size_t room, std::string_view text) {
  // The zeroed extra byte ends the text, and a text longer than the room is cut to it.
  char* out = Take(room + 1);
  if (out) std::memcpy(out, text.data(), std::min(text.size(), room));
  return out;
}

void StText(int value) {
  Reader& r = R();
  std::string text;
  if (!TextArg(text)) CBF_Error("##cbf_morearg");
  EndLine();
  if (r.pass == Pass::Check) return;
  const bool dyn = value == 1 || value == 3;
  const int type = value >= 2 ? kDlgLText : kDlgText;
  // The dynamic forms get 257 bytes, for up to 256 characters set later. The fixed forms get just
  // their text and its terminator, so "Name" has a size of 5. Only the dynamic forms keep their
  // label.
  const int room = dyn ? 257 : static_cast<int>(text.size()) + 1;
  if (dyn && text.size() >= static_cast<std::size_t>(room)) CBF_Error("##cbf_valtoolarge");
  DialogElement* d = NewElement(type, &ElementHandler, room, dyn);
  // The TEXT forms hold data-size bytes.
  char* data = Take(static_cast<std::size_t>(room));
  if (d) {
    std::memcpy(data, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(room) - 1));
    d->data = data;
    // NewElement has already raised the count, so the entry just made is the one before it.
    r.record->list[r.elements - 1].text = data;
  }
}

void StStatic(int value) {
  Reader& r = R();
  std::string text;
  if (!TextArg(text)) CBF_Error("##cbf_morearg");
  EndLine();
  if (r.pass == Pass::Check) return;
  if (text.size() > kStaticRoom - 1) CBF_Error("##cbf_valtoolarge");
  DialogElement* d = NewElement(value ? kDlgDynamic : kDlgStatic, &ElementHandler, static_cast<int>(kStaticRoom), true);
  // Both forms get the full room whatever the length of the first text, so it can later be
  // replaced by one of up to 255 characters.
  char* data = Take(kStaticRoom);
  if (d) {
    std::memcpy(data, text.data(), text.size());
    d->data = data;
    r.record->list[r.elements - 1].text = data;
  }
}

void StFrame(int value) {
  Reader& r = R();
  std::string text;
  if (!TextArg(text)) CBF_Error("##cbf_morearg");
  EndLine();
  if (r.pass == Pass::Check) return;
  const bool hadLabel = r.hasLabel;
  r.hasLabel = false;
  const char* help = r.help;
  // Without a handler the element gets no help text either, and its state is nulled below, so a
  // frame is only drawn and never answers calls.
  DialogElement* d = NewElement(value == 0 ? kDlgBox : kDlgLine, nullptr, 0, false);
  r.hasLabel = hadLabel;
  r.help = help;
  // LINE and VLINE share one element type. The single character 0x0B stored in place of the given
  // text marks the vertical one, although its text argument must still be there.
  const char* stored = Store(value == 2 ? std::string_view("\x0B") : std::string_view(text));
  if (d) {
    d->data = const_cast<char*>(stored);
    ElementEntry& e = r.record->list[r.elements - 1];
    e.text = stored;
    e.state = nullptr;
  }
}

void StControl(int value) {
  Reader& r = R();
  // The value is used as an index without a test, which holds as long as every kStControl row has
  // its entry in kControls.
  const ControlType& c = kControls[value];
  std::string text;
  if (!TextArg(text)) CBF_Error("##cbf_morearg");
  // Read before the element is made, because a command block takes up the following lines. Its
  // bytes are also taken before those of the label and the data, in the same order in both passes.
  const char* command = CommandArg();
  if (r.pass == Pass::Check) return;
  int room = c.room;
  // An edit room leaves out the terminator, so 255 characters fit. The rooms of 1024 and 2048 are
  // tested with "not less than", so 1023 and 2047 are the longest lists accepted.
  if (room == kEditRoom && text.size() > static_cast<std::size_t>(kEditRoom)) CBF_Error("##cbf_valtoolarge");
  if ((room == 1024 || room == 2048) && text.size() >= static_cast<std::size_t>(room)) CBF_Error("##cbf_valtoolarge");
  // A fixed list has just the room of its first text, so a list set later can be no longer than
  // that.
  if (room == -1) room = static_cast<int>(text.size());
  std::string data = text;
  if (c.list == 2) std::replace(data.begin(), data.end(), ',', '\x01');
  DialogElement* d = NewElement(c.type, &ElementHandler, room, true);
  // Buttons, check and choose boxes hold their text; the others their room.
  char* buffer = room <= 1 ? Take(data.size() + 1) : DataBuffer(static_cast<std::size_t>(room), data);
  char* valueBuffer = c.list ? Take(kValueRoom) : nullptr;
  // Stands after all the calls that take room, so that the counting pass has seen every one of
  // them.
  if (!d) return;
  if (room <= 1) std::memcpy(buffer, data.data(), data.size());
  d->data = buffer;
  d->command = command;
  if (valueBuffer) {
    d->value = valueBuffer;
    if (c.list == 1 || c.list == 2) {
      // Cut from the original text, because the commas in the stored copy may already be 0x01.
      // "red,green" starts with the value "red"; without a comma the whole text is the value.
      std::string first = text.substr(0, text.find(','));
      std::memcpy(valueBuffer, first.data(), std::min(first.size(), kValueRoom - 1));
    }
  }
  ElementEntry& e = r.record->list[r.elements - 1];
  e.text = buffer;
  if (room <= 1) e.valueWord = static_cast<std::uint32_t>(room);
}

void StPos() {
  Reader& r = R();
  // Columns count two units and rows four, so the default size of 22 by 4 is 11 columns by 1 row.
  const int left = Position(2);
  const int top = Position(4);
  const int width = Position(2);
  const int height = Position(4);
  EndLine();
  if (r.pass == Pass::Check) return;
  if (left >= 0) r.x = left;
  if (top >= 0) {
    r.y = top;
  } else if (left >= 0) {
    r.y -= r.height;  // on the row of the previous element
  }
  if (width > 0) r.width = width;
  // The height changes last, since the step back above has to use the height of the previous
  // element. Zero or a missing number keeps the old size.
  if (height > 0) r.height = height;
}

void StPosXY(int value) {
  Reader& r = R();
  const int inc = Position(value == 0 ? 2 : 4);
  const int width = Position(2);
  const int height = Position(4);
  EndLine();
  if (r.pass == Pass::Check) return;
  if (value == 0) {
    // Goes back to the row of the previous element and then past its right edge. After an element
    // at 0 with width 22, POSX alone gives 0 + 22 + 1 = 23, which leaves unit 22 free; POSX 2
    // gives 0 + 22 + 4 = 26.
    r.y -= r.height;
    r.x += r.width + (inc >= 0 ? inc : 1);
  } else {
    r.y += inc >= 0 ? inc : 1;
  }
  if (width > 0) r.width = width;
  if (height > 0) r.height = height;
}

void StCommand(int value) {
  Reader& r = R();
  std::string command;
  const bool given = TextArg(command);
  EndLine();
  if (r.pass == Pass::Check) return;
  // An empty text asks for a block just as a missing one does.
  if (!given || command.empty()) command = ReadBlock();
  const char* stored = Store(command);
  (value == 0 ? r.closeCommand : r.updateCommand) = stored;
}

int DlgStatement(std::uintptr_t code) {
  Reader& r = R();
  // The low byte is the keyword's value and the rest the statement: DEFEDIT arrives as 0x503,
  // which is kStControl (5) with value 3.
  const int value = static_cast<int>(code & 0xFF);
  std::string text;
  switch (static_cast<Statement>(code >> 8)) {
    case kStPos: StPos(); break;
    case kStPosXY: StPosXY(value); break;
    case kStSpace:
      EndLine();
      // One unit is a quarter of a row.
      if (r.pass != Pass::Check) r.y += 1;
      break;
    case kStText: StText(value); break;
    case kStStatic: StStatic(value); break;
    case kStControl: StControl(value); break;
    case kStFrame: StFrame(value); break;
    case kStHeader:
      if (!TextArg(text)) CBF_Error("##cbf_morearg");
      EndLine();
      if (r.pass != Pass::Check) r.header = Store(text);
      break;
    case kStIcon:
      if (!TextArg(text)) CBF_Error("##cbf_morearg");
      EndLine();
      if (r.pass != Pass::Check) r.icon = Store(text);
      break;
    case kStCommand: StCommand(value); break;
    case kStHelp:
      // The result is not needed, because a missing text and an empty one both end the help.
      TextArg(text);
      EndLine();
      if (r.pass != Pass::Check) r.help = text.empty() ? nullptr : Store(text);
      break;
    // ReadBlock takes the brackets of a block itself while compiling. The line check sees them as
    // lines of their own and accepts them here if nothing follows.
    case kStBracket:
      EndLine();
      break;
  }
  return 1;
}

// Parses the statement of the line that starts at r.lineStart (a label is
// taken off first).
void ReadStatement() {
  Reader& r = R();
  const std::size_t end = LineEndOf(r.text, r.lineStart);
  // The line is kept in the reader, not in a local, and gets its own line end, at which the
  // argument readers stop.
  r.lineText.assign(r.text.substr(r.lineStart, end - r.lineStart));
  r.lineText.push_back('\n');
  // Set before the statement runs, so that ReadBlock can start from here and move it on past a
  // block.
  r.nextLine = end + 1;
  CBF_SetParseText(r.lineText.c_str());
  CBF_ResetParseStack();
  CBF_SetExecutionMode(kCbfExecute);
  std::size_t c = FirstNonBlank(r.lineText, 0);
  std::size_t wordEnd = c;
  while (wordEnd < r.lineText.size() && !LineEnd(r.lineText[wordEnd]) && r.lineText[wordEnd] != ' ' &&
         r.lineText[wordEnd] != '\t')
    ++wordEnd;
  const std::size_t colon = r.lineText.find(':', c);
  r.hasLabel = false;
  r.label.clear();
  // A colon makes a label only within the first word. "name: EDIT ..." has the label NAME, while
  // the colon in TEXT "a: b" comes after a blank and stays part of the text.
  if (colon != std::string::npos && colon < wordEnd) {
    r.hasLabel = true;
    for (std::size_t i = c; i < colon; ++i)
      r.label.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(r.lineText[i]))));
    c = FirstNonBlank(r.lineText, colon + 1);
  }
  CBF_SetParseCursor(c);
  // A line with a label and nothing else runs no statement, and its label is dropped.
  if (!LineEnd(At(c))) CBF_TryKeyword(g_keywords);
  r.hasLabel = false;
}

void ReadPass(Reader& r) {
  // Both passes must start from the same state. A layout or byte count left over from counting
  // would shift the elements or use up the room while filling.
  r.lineStart = 0;
  r.line = 0;
  r.x = 0;
  r.y = 0;
  r.width = 22;
  r.height = 4;
  r.help = nullptr;
  r.elements = 0;
  r.bytes = 0;
  r.header = r.icon = nullptr;
  r.closeCommand = r.updateCommand = "";
  while (r.lineStart < r.text.size()) {
    ++r.line;
    g_dlg.lastLine = r.line;
    std::string_view line = r.text.substr(r.lineStart, LineEndOf(r.text, r.lineStart) - r.lineStart);
    if (FirstNonBlank(line, 0) >= line.size() || IsComment(line)) {
      r.lineStart += line.size() + 1;
      continue;
    }
    ReadStatement();
    // Not simply the next line: a statement with a command block has moved this past the closing
    // bracket.
    r.lineStart = r.nextLine;
    WIN_Service();
  }
  g_dlg.lastLine = r.line;
}

// Carries the text into Compile and the result out of it through the single pointer of the trapped
// call. The record stays null unless the compile reached its end.
struct CompileJob {
  std::string text;
  std::unique_ptr<void, DialogBlockMemory> block;
  DialogRecord* record = nullptr;
};

void Compile(void* argument) {
  auto& job = *static_cast<CompileJob*>(argument);
  WIN_MarkBusy();
  Reader r;
  ReaderScope scope(r);
  r.text = job.text;
  r.pass = Pass::Count;
  ReadPass(r);
  const int count = r.elements;
  const std::size_t bytes = r.bytes;
  // One block holds the record, the elements, their list entries and last the bytes, which need no
  // alignment. Both arrays have one more than was counted, so three elements get four places, and
  // a default entry follows the last one even in an empty dialog.
  const std::size_t size = sizeof(DialogRecord) + sizeof(DialogElement) * (static_cast<std::size_t>(count) + 1) +
                           sizeof(ElementEntry) * (static_cast<std::size_t>(count) + 1) + bytes;
  void* memory = MEM_Alloc(size);
  if (!memory) {
    MEM_ReportOutOfMemory();
    return;
  }
  std::unique_ptr<void, DialogBlockMemory> block(memory);
  // The block's deleter only gives back the memory and runs no destructors, so the types built
  // here must not own anything that needs one.
  auto* record = std::construct_at(static_cast<DialogRecord*>(memory));
  auto* elements = reinterpret_cast<DialogElement*>(record + 1);
  for (int i = 0; i <= count; ++i) std::construct_at(elements + i);
  auto* list = reinterpret_cast<ElementEntry*>(elements + count + 1);
  for (int i = 0; i <= count; ++i) std::construct_at(list + i);
  record->elements = elements;
  record->list = list;
  r.pass = Pass::Fill;
  r.record = record;
  r.elementRoom = count;
  r.byteArea = reinterpret_cast<char*>(list + count + 1);
  r.byteRoom = bytes;
  ReadPass(r);
  // Fewer elements than counted are an error too, since the count must match the filled entries.
  if (r.elements != count) Overrun();
  record->count = count;
  record->header = r.header;
  record->icon = r.icon;
  record->closeCommand = r.closeCommand;
  record->updateCommand = r.updateCommand;
  // The block passes to the job only after the filling pass has succeeded. Moving the pointer
  // leaves the record at its address, so all pointers inside it stay valid.
  job.block = std::move(block);
  job.record = record;
}

// The reader of the line checks (no elements, no blocks).
int CheckLine(const std::string& line) {
  const std::size_t first = FirstNonBlank(line, 0);
  if (first >= line.size() || line[first] == '\n' || IsComment(line)) return 1;
  Reader r;
  r.pass = Pass::Check;
  ReaderScope scope(r);
  std::string text = line;
  if (text.back() != '\n') text.push_back('\n');
  r.text = text;
  // The line may be checked in the middle of another parse, so text, cursor and mode are saved.
  // The text goes back before the cursor, which is a position in it.
  const std::string savedText = CBF_ParseText();
  const std::size_t savedCursor = CBF_ParseCursor();
  const int mode = CBF_ExecutionMode();
  CBF_BeginNestedParse();
  int ok = CBF_TryCall([](void*) { ReadStatement(); }, nullptr);
  CBF_EndNestedParse();
  CBF_SetExecutionMode(mode);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  return ok;
}

// The editor's Compile: the edited text of the current editor window (else
// the parse text in place) is read and, unless it reported an error,
// installed.
int CompileAndInstall(const char* name) {
  std::string text, file;
  const int read = TOOL_Services().editGetWindowText(nullptr, text, file)
                       ? FILE_LoadText(file.c_str(), text, &DLG_CompileTrapped)
                       : DLG_CompileTrapped(name);
  if (!read) return 0;
  // Does nothing while a window still shows the installed dialog. The result is 1 all the same,
  // and the new dialog is then loaded without being installed.
  DLG_Install();
  return 1;
}

// The window of the installed dialog, when it is shown.
WindowRecord* InstalledDialogWindow() {
  for (const DialogShown& shown : g_dlg.shown)
    if (shown.installed && shown.dialog == g_dlg.installed) return shown.window;
  return nullptr;
}

// Comp+Show: the window of the installed dialog closes, the edited text is
// compiled and the dialog shown in a new window.
int EditorCompileAndShow(std::uintptr_t) {
  WindowRecord* editor = WIN_Current();
  if (!editor) return 1;
  // Closing a window can run other code, so the editor is looked up again by number afterwards and
  // used only if it is still the same window.
  const int number = editor->number;
  WindowRecord* shown = InstalledDialogWindow();
  // Must come before the compile: the window's reference to the installed dialog would keep
  // DLG_Install from replacing it.
  if (shown && shown != editor && WIN_ByNumber(shown->number) == shown) WIN_Close(*shown);
  if (WIN_ByNumber(number) != editor) return 1;
  if (TOOL_Services().editCompile(*editor) && g_dlg.loaded) DLG_OpenWindow();
  return 1;
}

// The editor's buttons for dialog files: the editor's own and Comp+Show.
CommandEntry g_editorButtons[] = {
    {kCmdTextItem, "SAVE", nullptr, "  Save   ", 0, &TOOL_EditSave, "Save"},
    {kCmdTextItem, "SAVEAS", nullptr, " SaveAs  ", 0, &TOOL_EditSaveAs, "Save As..."},
    {kCmdTextItem, "SAVECLOSE", nullptr, "SaveClose", 0, &TOOL_EditSaveClose, "Save+Close"},
    {kCmdTextItem, "QUITCLOSE", nullptr, "QuitClose", 0, &TOOL_EditQuitClose, "Quit+Close"},
    {kCmdTextItem, "SAVECOMP", nullptr, "SaveComp ", 0, &TOOL_EditSaveCompile, "Save+Comp"},
    {kCmdTextItem, "COMPILE", nullptr, " Compile ", 0, &TOOL_EditCompile, "Compile"},
    {kCmdTextItem, "COMPSHOW", nullptr, "Comp+Show", 0, &EditorCompileAndShow, "Comp+Show"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

FileKind g_dialogKind{"DIALOG", 0x514, g_keywords, &DLG_CheckLine, &DLG_CheckLineAppend, &CompileAndInstall,
                      nullptr, g_editorButtons};

// ---- Element handlers ----------------------------------------------------------------------------

int PutText(ElementValueArgs& args, const char* text) {
  if (!args.buffer || args.capacity == 0) return 0;
  // Cuts to the caller's buffer and returns the length copied: "Hello" with a capacity of 4 gives
  // "Hel" and 3. A null text counts as empty and is never passed to the copy.
  std::size_t n = std::min(std::strlen(text ? text : ""), args.capacity - 1);
  if (n) std::memcpy(args.buffer, text, n);
  args.buffer[n] = 0;
  return static_cast<int>(n);
}

bool IsButton(int t) { return t == kDlgButton || t == kDlgDefButton; }
bool IsTextType(int t) { return t == kDlgText || t == kDlgLText || t == kDlgStatic || t == kDlgDynamic; }

// The command of a used element: its text (commandOut) runs when 1 is returned.
int Command(DialogElement& d, const char* text, std::string* commandOut) {
  DialogRecord* dialog = d.dialog;
  DLG_SetCurrent(dialog);
  const char* command = d.command ? d.command : "";
  const bool none = !*command;
  const bool block = MENU_IsBlock(command);
  auto plain = [&](const char* insert) {
    std::string line;
    // A null insert leaves each "*" in the command as it is. With the insert ON, "SHOW *" becomes
    // "SHOW ON"; a line that grows too long gives a warning and runs nothing.
    if (!insert) {
      line = command;
    } else if (!STR_ExpandAsterisk(line, command, insert, kCbfLineMax)) {
      WIN_Warning("#cbf_linetoolong");
      return 0;
    }
    if (commandOut) *commandOut = line;
    return 1;
  };
  auto push = [&](const char* returnText) {
    // The return text has to be set before the block is pushed, as the block is what reads it.
    if (returnText) ZEV_SetReturnText(returnText);
    ZEV_PushTextBlock(MENU_BlockText(command), MENU_BlockLength(command), MENU_BlockLines(command), nullptr, nullptr);
  };
  const int t = d.type;
  if (IsButton(t)) {
    if (none) return 0;
    if (block) {
      push(nullptr);
      // The block is already on its way, so the caller gets an empty command together with the 1.
      if (commandOut) commandOut->clear();
      return 1;
    }
    return plain(nullptr);
  }
  if (t == kDlgCheckBox) {
    // Changes before the command is looked at, so a box without a command still switches and one
    // with a command passes on the new state.
    d.checked ^= 1;
    if (none) return 0;
    if (block) {
      push(d.checked ? "1" : "0");
      if (commandOut) commandOut->clear();
      return 1;
    }
    return plain(d.checked ? "ON" : "OFF");
  }
  if (t == kDlgChooseBox) {
    DLG_SelectChooseBox(d);
    if (none) return 0;
    if (block) {
      push(d.checked ? "1" : "0");
      if (commandOut) commandOut->clear();
      return 1;
    }
    return plain(nullptr);
  }
  const std::string given = text ? text : "";
  if (DlgIsEdit(t)) {
    DlgSetText(d, given);
    if (none) return 0;
    if (block) {
      // Passes what the element holds after the update, not the text that was handed in. The two
      // differ when the text did not fit.
      push(d.data);
      return 0;
    }
    return plain(d.data);
  }
  if (t == kDlgListBox || t == kDlgMListBox || t == kDlgDListBox) {
    // A leading comma asks for the command to run with the present value. Any other text only
    // changes the element: "red" becomes the value, and for a DLISTBOX "red,blue" becomes the new
    // list and empties the value.
    if (!given.empty() && given[0] == ',') {
      if (none) return 0;
      if (block) {
        push(d.value);
        return 0;
      }
      return plain(d.value);
    }
    if (t == kDlgDListBox && given.find(',') != std::string::npos) {
      DlgSetList(d, given);
      DlgSetValue(d, "");
      return 0;
    }
    DlgSetValue(d, given);
    return 0;
  }
  if (DlgIsList(t)) {
    // A text that starts with 0x01 keeps the present value but still runs the command. A block
    // receives the text as given, a plain command the element's value.
    if (given.empty() || given[0] != '\x01') DlgSetValue(d, given);
    if (none) return 0;
    if (block) {
      push(given.c_str());
      return 0;
    }
    return plain(d.value);
  }
  return 0;
}

int ElementHandler(const ElementEntry& entry, ElementValueArgs& args) {
  auto* d = static_cast<DialogElement*>(entry.state);
  if (!d) return 0;
  switch (args.call) {
    case ElementCall::Query:
      return 1;
    case ElementCall::State:
      // Bit 0 is checked and bit 1 disabled.
      return (d->checked ? 1 : 0) | (d->disabled ? 2 : 0);
    case ElementCall::Text:
      if (IsTextType(d->type)) return PutText(args, d->data);
      args.state = d->disabled ? 2 : 0;
      // For a list this is the chosen value; the list itself is reached through the entry's text.
      return PutText(args, DlgIsList(d->type) ? d->value : d->data);
    case ElementCall::Meter:
      return 0;
    case ElementCall::Command:
      return Command(*d, args.text, args.command);
  }
  return 0;
}

}  // namespace

// ---- Shared ----------------------------------------------------------------------------------------

DialogState& DlgState() { return g_dlg; }

bool DlgIsEdit(int t) { return t == kDlgEdit || t == kDlgDefEdit || t == 29 || t == 30 || t == 40 || t == 41; }
bool DlgIsList(int t) {
  return t == kDlgPullDown || t == kDlgDynPullDown || (t >= 31 && t <= 34) || t == 36 || t == 38 || t == 39 ||
         (t >= 42 && t <= 45);
}
bool DlgIsCombo(int t) { return t == 34 || t == 36 || t == 38 || t == 39 || (t >= 42 && t <= 45); }

// The characters an element's data buffer holds besides its terminator.
std::size_t DlgTextRoom(const DialogElement& d) {
  const std::size_t size = static_cast<std::size_t>(std::max(d.dataSize, 0));
  switch (d.type) {
    case kDlgText:
    case kDlgLText:
      return size ? size - 1 : 0;  // data-size bytes
    case kDlgStatic:
    case kDlgDynamic:
      return kStaticRoom - 1;
    case kDlgButton:
    case kDlgDefButton:
    case kDlgCheckBox:
    case kDlgChooseBox:
      // Buttons and boxes have no recorded room, so the length of their present text is the limit.
      // After "Cancel" is replaced by "OK", two characters fit.
      return d.data ? std::strlen(d.data) : 0;
    default:
      return size;  // data size + 1 bytes
  }
}

bool DlgSetText(DialogElement& d, const std::string& text) {
  // A text that does not fit is refused whole and the old one stays; nothing is cut.
  if (!d.data || text.size() > DlgTextRoom(d)) return false;
  std::memcpy(d.data, text.data(), text.size());
  d.data[text.size()] = '\0';
  return true;
}

bool DlgSetValue(DialogElement& d, const std::string& text) {
  if (!d.value || text.size() > kValueRoom - 1) return false;
  std::memcpy(d.value, text.data(), text.size());
  d.value[text.size()] = '\0';
  return true;
}

bool DlgSetList(DialogElement& d, const std::string& list) {
  std::string data = list;
  if (DlgIsCombo(d.type)) std::replace(data.begin(), data.end(), ',', '\x01');
  return DlgSetText(d, data);
}

int DlgRunCommand(const char* command, const char* returnText, const char* insert, WindowRecord* window) {
  if (!command || !*command) return 0;
  if (MENU_IsBlock(command)) {
    if (returnText) ZEV_SetReturnText(returnText);
    ZEV_PushTextBlock(MENU_BlockText(command), MENU_BlockLength(command), MENU_BlockLines(command), nullptr, nullptr);
    return 1;
  }
  std::string line = command;
  if (insert && !STR_ExpandAsterisk(line, command, insert, kCbfLineMax)) {
    WIN_Warning("#cbf_linetoolong");
    return 0;
  }
  // The window stays the current one after the command; callers that need the earlier one have to
  // put it back themselves.
  if (window) WIN_SetCurrent(window);
  WIN_ExecWindowCommand(line.c_str());
  return 1;
}

bool DlgExists(const DialogRecord* dialog) {
  if (!dialog) return false;
  // Only compares addresses and never looks into the record, so it can be asked about one that may
  // have been freed. A record lies at the start of its block, which makes the two addresses equal.
  for (const auto& b : g_dlg.blocks)
    if (b.get() == dialog) return true;
  return false;
}

DialogRecord* DlgOfWindow(const WindowRecord& window) {
  for (const DialogShown& s : g_dlg.shown)
    if (s.window == &window) return s.dialog;
  return nullptr;
}

void DlgFreeIfUnused(DialogRecord* dialog) {
  if (!dialog || dialog == g_dlg.installed || dialog->references > 0) return;
  // The pointers are cleared before the block goes, so neither of them is left pointing at freed
  // memory. After this call the caller must not use its own pointer unless DlgExists confirms it.
  if (g_dlg.loaded == dialog) g_dlg.loaded = nullptr;
  if (g_dlg.current == dialog) g_dlg.current = nullptr;
  auto& blocks = g_dlg.blocks;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    if (it->get() == dialog) {
      blocks.erase(it);
      return;
    }
  }
}

// ---- Loading -----------------------------------------------------------------------------------------

const FileKind& DLG_FileKind() { return g_dialogKind; }

int DLG_CompileTrapped(const char* name) {
  (void)name;
  // The dialog loaded before is dropped unless it is in use.
  DialogRecord* previous = g_dlg.loaded;
  // From here on a failed compile leaves no dialog loaded. A previous one that is installed or
  // still shown stays in the block list and is freed later, when its last user lets go.
  g_dlg.loaded = nullptr;
  DlgFreeIfUnused(previous);
  CompileJob job;
  job.text = CBF_ParseText();
  if (!CBF_TryCall(&Compile, &job) || !job.record) return 0;
  g_dlg.blocks.push_back(std::move(job.block));
  g_dlg.loaded = job.record;
  return 1;
}

int DLG_LoadText(const char* name, const std::string& text) { return FILE_LoadText(name, text, &DLG_CompileTrapped); }

void DLG_Load(int mode) {
  // The mode counts only when a dialog is installed. Without one it is 0, so a file that was read
  // successfully is installed too.
  const int used = g_dlg.installed ? mode : 0;
  const int result = FILE_GetFileArgument(used, "kvn.dlg", g_dialogKind, &DLG_CompileTrapped, true);
  if (result == kFileArgNone) {
    g_dlg.loaded = g_dlg.installed;
    return;
  }
  if (result == kFileArgFailed || result == kFileArgMissing) return;
  if (used == 1 && result == kFileArgNamed) return;  // shown, not installed
  DLG_Install();
}

void DLG_Install() {
  DialogRecord* loaded = g_dlg.loaded;
  if (!loaded) return;
  DialogRecord* old = g_dlg.installed;
  if (old == loaded) return;
  // Windows point into the old record's element list, so it is not replaced while any of them is
  // open.
  if (old && old->references > 0) return;
  g_dlg.installed = loaded;
  g_dlg.current = loaded;
  // Comes after the new dialog has taken the place, because the installed dialog is never freed.
  DlgFreeIfUnused(old);
}

int DLG_CheckLine(const char* line) { return CheckLine(line ? line : ""); }
int DLG_CheckLineAppend(const char* line) { return CheckLine(std::string(line ? line : "") + " \n"); }

DialogRecord* DLG_Loaded() { return g_dlg.loaded; }
DialogRecord* DLG_Installed() { return g_dlg.installed; }
DialogRecord* DLG_Current() { return g_dlg.current; }
void DLG_SetCurrent(DialogRecord* dialog) { g_dlg.current = dialog; }
int DLG_LastLine() { return g_dlg.lastLine; }

// ---- Windows ----------------------------------------------------------------------------------------------

namespace {
// What makes a refresh run the dialog's UPDATE command: a redraw request of
// the window (it opened, was exposed or resized, the user acted on it),
// input that the user interface handled since (a command typed or chosen
// from a menu may have changed what the dialog shows), or a change of the
// target's state (DLG_NoteStateChange).  A dialog window also keeps
// updating, so it is refreshed by every draw pass; running UPDATE on each of
// them would run it for ever, and a block, being a script, would keep the
// main loop from ever waiting for input.
constexpr std::uint32_t kUpdateCauses = kRedrawFull | kRedrawPartial | kRedrawPartial2;

// The result points into the vector and is lost when a dialog window opens or closes, so it has to
// be fetched again after any command has run.
DialogShown* ShownIn(const WindowRecord& window) {
  for (DialogShown& s : g_dlg.shown)
    if (s.window == &window) return &s;
  return nullptr;
}

// The update handler of dialog windows: every pass, before anything is
// drawn, notes input handled since the last screen update.
void DlgKeepUpdating(WindowRecord& window) {
  WIN_KeepUpdating(window);
  if (!SYS_InputHandled()) return;
  if (DialogShown* shown = ShownIn(window)) shown->causeSeen = true;
}

void AttachHandlers(WindowRecord& w, DialogRecord& dialog) {
  w.geometry.elements = dialog.list;
  w.geometry.elementMask = 0xFFFFFFFFu;
  w.draw = &DLG_Refresh;
  // Replaced only where the window has the standard handler; a window with an update handler of
  // its own keeps it, and input is then not noted this way.
  if (w.update == &WIN_KeepUpdating) w.update = &DlgKeepUpdating;
  w.closeQuery = &DLG_CloseRequest;
  w.close = &DLG_WindowClosed;
  // Undone by DLG_WindowClosed. Until then the count keeps the record from being freed or replaced
  // as the installed one.
  ++dialog.references;
  dialog.window = &w;
  g_dlg.shown.push_back(DialogShown{&w, &dialog, &dialog == g_dlg.installed});
}
}  // namespace

WindowRecord* DLG_OpenWindow() {
  DialogRecord* dialog = g_dlg.loaded;
  if (!dialog) return nullptr;
  WindowRecord* w = WIN_Define(kDefElements | kDefHalfCoordinates, 0, 1, 0, 0, 0);
  if (!w) return nullptr;
  w->ownerTag = kDialogWindowId;
  w->helpKey = kHelpKeyDialogWindow;
  w->title = dialog->header ? dialog->header : "Dialog";
  AttachHandlers(*w, *dialog);
  WIN_LayoutHeight(*w);
  WIN_Open();
  return w;
}

// Puts the loaded dialog into a window that already exists and returns the height its elements
// need, or 0 without a loaded dialog.
int DLG_AttachToWindow(WindowRecord& window) {
  DialogRecord* dialog = g_dlg.loaded;
  if (!dialog) return 0;
  AttachHandlers(window, *dialog);
  window.openElements = dialog->list;
  window.openElementMask = 0xFFFFFFFFu;
  if (dialog->header) window.title = dialog->header;
  return WIN_ElementBandHeight(window);
}

int DLG_Refresh(WindowRecord& window) {
  DialogShown* shown = ShownIn(window);
  DialogRecord* dialog = shown ? shown->dialog : nullptr;
  bool caused = (window.redraw & kUpdateCauses) != 0 || (shown && shown->causeSeen);
  if (shown) {
    // What the block's own commands asked of the window is no new cause.
    if (shown->updateAnswered) caused = false;
    shown->updateAnswered = false;
    // Cleared only when this refresh counts it. A cause noted while the answered mark holds UPDATE
    // back is kept and takes effect at the next refresh.
    if (caused) shown->causeSeen = false;
  }
  bool ranPlain = false;
  // The running mark keeps a refresh that happens during the command from starting it a second
  // time.
  if (caused && dialog && dialog->updateCommand && *dialog->updateCommand && !dialog->updateRunning) {
    DLG_SetCurrent(dialog);
    if (MENU_IsBlock(dialog->updateCommand)) {
      // Set before the block is pushed and taken back by DLG_UpdateDone, since the block may still
      // be running long after this refresh has returned.
      dialog->updateRunning = 1;
      const char* command = dialog->updateCommand;
      ZEV_PushTextBlock(MENU_BlockText(command), MENU_BlockLength(command), MENU_BlockLines(command),
                        &DLG_UpdateDone, dialog);
    } else {
      // A command that updates the windows itself (PRINT) refreshes this
      // window again before its requests are taken: the mark keeps that
      // refresh from running the command once more.
      dialog->updateRunning = 1;
      WindowRecord* previous = WIN_Current();
      WIN_SetCurrent(&window);
      WIN_ExecWindowCommand(dialog->updateCommand);
      WIN_SetCurrent(previous);
      // The command may have closed the window and so freed the dialog, which is why it is looked
      // up before it is written to.
      if (DlgExists(dialog)) dialog->updateRunning = 0;
      ranPlain = true;
    }
  }
  const int status = WIN_RefreshContent(window);
  // A refresh that is called again keeps the window's requests, which the
  // command has answered.
  if (ranPlain && status == -1)
    if (DialogShown* again = ShownIn(window)) again->updateAnswered = true;
  return status;
}

// Returns 1 when there is no CLOSE command. Otherwise the command takes the place of the plain
// close, and 0 leaves it to the command whether the window goes.
int DLG_CloseRequest(WindowRecord& window) {
  DialogRecord* dialog = DlgOfWindow(window);
  if (!dialog || !dialog->closeCommand || !*dialog->closeCommand) return 1;
  DLG_SetCurrent(dialog);
  DlgRunCommand(dialog->closeCommand, nullptr, nullptr, &window);
  return 0;
}

void DLG_WindowClosed(WindowRecord& window) {
  auto& shown = g_dlg.shown;
  for (auto it = shown.begin(); it != shown.end(); ++it) {
    if (it->window != &window) continue;
    // Copied out first, because erasing the entry ends the use of the iterator.
    DialogRecord* dialog = it->dialog;
    const bool installed = it->installed;
    shown.erase(it);
    if (dialog->references > 0) --dialog->references;
    if (dialog->window == &window) dialog->window = nullptr;
    // The window's element list goes with the window.
    window.openElements = nullptr;
    window.geometry.elements = nullptr;
    // Must follow the lowered count and the cleared list pointers, which lead into the block. A
    // loaded dialog that was never installed is freed here with its last window, and the loaded
    // pointer is nulled.
    if (!installed) DlgFreeIfUnused(dialog);
    return;
  }
}

void DLG_NoteStateChange() {
  // A change that a dialog's own UPDATE command makes is none for it.
  for (DialogShown& s : g_dlg.shown)
    if (!s.dialog->updateRunning) s.causeSeen = true;
}

void DLG_UpdateDone(void* argument) {
  auto* dialog = static_cast<DialogRecord*>(argument);
  // The dialog may have been closed and freed while its block was running, so the address is
  // checked before anything is written through it.
  if (!DlgExists(dialog)) return;
  dialog->updateRunning = 0;
  // What the block's own commands asked of its windows is answered.
  for (DialogShown& s : g_dlg.shown)
    if (s.dialog == dialog) s.updateAnswered = true;
}
