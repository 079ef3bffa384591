// Peripheral views: description files (".per") of the memory-mapped
// registers of a chip, compiled into one definition block, the peripheral
// window that reads and draws them, and the PER commands.
//
// A definition is one heap block sized by a counting pass over the file and
// filled by a writing pass: the header, the expression records of BASE, IF,
// ELIF and ELSE, the group-level elements (headlines, groups, tree nodes),
// the field elements of all groups and a pool of texts and records.  The
// writing pass never writes beyond what the counting pass sized; a file that
// reads differently the second time is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct CommandEntry;
struct FileKind;
struct WindowRecord;

// ---- Elements ------------------------------------------------------------------------------

// Kind word bits.
inline constexpr std::uint16_t kPerVisible = 0x100;
inline constexpr std::uint16_t kPerTreeNode = 0x200;
inline constexpr std::uint16_t kPerHiddenByCondition = 0x400;
inline constexpr std::uint16_t kPerHiddenInTree = 0x800;
inline constexpr std::uint16_t kPerKindLabel = 1;
inline constexpr std::uint16_t kPerKindValue = 2;
inline constexpr std::uint16_t kPerKindGroup = 3;

// What an element shows (selects its drawing and its selection kind).
enum class PerRole : std::uint8_t {
  End,
  Label,      // a register or field name
  Text,       // TEXTLINE, TEXTFLD
  Headline,   // the name of a named group
  Group,
  TreeNode,
  LineValue,  // LINE, HIDE, HEXFLD
  BitValue,   // BIT, BITFLD, EVENTFLD, SETCLRFLD
  HexMask,
  Ascii,
  In,
  Button,
};

// The bit-field flavours (BitValue elements).
enum class PerFieldKind : std::uint8_t { Bit, BitField, Event, SetClear, HexMask };

struct PerGroupData;
struct PerFieldData;

struct PerElement {
  std::uint16_t kind = 0;     // 0 ends a list
  std::int16_t right = 0;     // last column (-1: to the right edge of the window)
  std::int32_t bottom = 0;    // last row
  std::int16_t left = 0;      // first column
  // Rows count past 32767 in windows of large files.
  std::int32_t top = 0;       // first row (field elements: relative to their group's top row)
  PerRole role = PerRole::End;
  // Values: the register's offset in the group in bits 0-15; bit fields the
  // lowest bit of the first range | 0x80 in bits 16-23 and the highest bit in
  // bits 24-31.  Groups: the group's offset.  Tree nodes: the number of
  // group-level elements inside.  TEXTLINE and TEXTFLD: -1.
  std::uint32_t data = 0;
  // Labels, texts, headlines, nodes, buttons: the text.  Groups: the group
  // record.  Bit fields and HEXMASK: the field record.
  const void* pointer = nullptr;
  // Groups: the first field element (null while none).
  PerElement* fields = nullptr;
  // LINE and HEXFLD values: the width code (0-4, | 0x100 for HIDE); bit
  // fields: the access-class text of the change command; IN: the width
  // option; buttons: the start of the commands; groups: the size in bytes;
  // tree nodes: 1 when closed.
  std::uintptr_t second = 0;
  const char* help = nullptr;       // the part of the name after the comma
  const char* helpRef = nullptr;    // headlines and nodes: first byte 1 WINHELP, 0 ONLINE, then the reference

  const char* Text() const { return static_cast<const char*>(pointer); }
  PerGroupData* Group() const { return static_cast<PerGroupData*>(const_cast<void*>(pointer)); }
  PerFieldData* Field() const { return static_cast<PerFieldData*>(const_cast<void*>(pointer)); }
};

// ---- Records of the pool ---------------------------------------------------------------------

struct PerExpression {
  std::uint32_t kind = 0;     // BASE: 1 with variable parts, else 0; IF and ELIF 1; ELSE 2; a CONSTX value 3
  std::uint32_t pending = 0;  // set to the kind before every redraw
  std::uint32_t redraw = 0;   // the redraw of the definition that set pending
  const char* text = nullptr;
  std::uint32_t value = 0;    // the base offset, or the condition's value
  std::uint32_t access = 0;   // the base's access word
  bool isBase = false;
};

struct PerSequenceStep {
  PerSequenceStep* next = nullptr;
  std::uint32_t offset = 0;
  std::uint32_t access = 0;
  std::int32_t base = -1;      // index of the BASE record when the address is an offset
  std::uint32_t length = 0;
  std::uint32_t width = 0;
  std::uint32_t kind = 0;      // 1 SET, 2 GETX, 3 SETX, 4 CONSTX
  std::uint8_t data[16] = {};  // GETX, SETX: data[0] is the buffer offset
  // CONSTX of one value with variable parts (a register, a symbol): the
  // expression, evaluated before every read, and its byte order (0 the
  // target's, 1 little, 2 big endian).
  std::int32_t expression = -1;
  std::uint8_t byteOrder = 0;
};

inline constexpr std::size_t kPerValueBytes = 16;

struct PerOutData {
  std::uint8_t used = 0;
  std::uint8_t flags = 0;      // bit 0 SAVEOUT, bit 1 two values
  std::uint8_t width = 0;
  std::uint32_t offset = 0;
  std::uint32_t access = 0;
  std::int32_t base = -1;
  std::uint8_t value[kPerValueBytes] = {};  // the two values, target byte order
  std::uint8_t mask[kPerValueBytes] = {};   // set bits count
};

struct PerGroupData {
  const char* name = nullptr;
  std::uint32_t offset = 0;
  std::uint32_t access = 0;
  std::int32_t base = -1;         // index of the BASE record when the address is an offset
  std::int32_t condition = -1;    // branch record (-1 none) and chain
  std::int32_t chain = 0;
  std::int32_t enclosing = -1;
  std::int32_t enclosingChain = 0;
  std::uint32_t size = 0;
  std::uint32_t laneSize = 0;     // 4 with munging, else 0
  std::uint32_t headBytes = 0;
  std::uint32_t tailRemainder = 0;
  std::uint32_t width = 1;        // access width in bytes
  std::uint32_t writeOnly = 0, readOnly = 0, hidden = 0, shadow = 0, port = 0;
  std::uint32_t sequence = 0;
  std::uint32_t byteOrder = 0;    // 0 target, 1 little-endian, 2 big-endian
  std::uint32_t marking = 0;      // 1: the next read starts the change history
  std::uint32_t status = 0;       // of the last read
  std::uint8_t* eventMask = nullptr;
  std::uint8_t* ages = nullptr;      // one byte per bit
  std::uint8_t* previous = nullptr;  // one byte per bit
  std::uint8_t* contents = nullptr;  // the last read contents
  PerGroupData* nextInChain = nullptr;
  PerOutData out;
  struct {
    std::uint32_t offset = 0, access = 0, length = 0;
    std::uint8_t data[kPerValueBytes] = {};
  } save;
  std::uint32_t shadowOffset = 0;
  std::uint32_t shadowAccess = 0;
  std::int32_t shadowBase = -1;
  PerSequenceStep* readSequence = nullptr;
  PerSequenceStep* writeSequence = nullptr;
};

struct PerFieldData {
  const char* texts = nullptr;   // the value texts, each padded to textWidth, back to back
  const char* name = nullptr;
  std::int64_t multiplier = 1;
  std::int64_t addend = 0;
  std::uint32_t offset = 0, setOffset = 0, clearOffset = 0;
  std::uint32_t textCount = 0;
  std::uint32_t rangeCount = 1;
  std::uint32_t widthCode = 0;   // the register's width code
  std::uint8_t low[4] = {};
  std::uint8_t high[4] = {};
  std::uint8_t setLow = 0, clearLow = 0;
  std::uint8_t textWidth = 0;
  std::uint8_t padding = 0;
  std::uint8_t displayCode = 0;  // HEXMASK: the display width code
  PerFieldKind kind = PerFieldKind::Bit;
};

// ---- The definition ------------------------------------------------------------------------------

struct PerDefinitionHeader {
  PerElement* groups = nullptr;
  std::uint32_t groupCount = 0;   // with the terminating element
  PerExpression* expressions = nullptr;
  std::uint32_t expressionCount = 0;
  // Counts the redraws of windows of the definition: an expression is made
  // pending again when it is first looked at in a new one.
  std::uint32_t redraws = 0;
  std::int32_t visibleRows = 0;
  std::int32_t allRows = 0;
  std::int32_t contentWidth = 0;
  std::uint32_t emulation = 0;
  std::uint32_t flags = 0;
  const char* version = nullptr;
  char path[512] = {};
};

// One compiled file: the block and views of its parts.
class PerDefinition {
 public:
  PerDefinition(std::unique_ptr<std::byte[]> block, std::size_t size);
  PerDefinitionHeader& Header() { return *reinterpret_cast<PerDefinitionHeader*>(block_.get()); }
  const PerDefinitionHeader& Header() const { return *reinterpret_cast<const PerDefinitionHeader*>(block_.get()); }
  PerElement* Fields() const { return fields_; }
  std::uint32_t FieldCount() const { return fieldCount_; }  // with the terminator
  std::size_t Size() const { return size_; }
  void SetFields(PerElement* fields, std::uint32_t count) {
    fields_ = fields;
    fieldCount_ = count;
  }
  std::size_t PoolUsed() const { return poolUsed_; }
  void SetPoolUsed(std::size_t used) { poolUsed_ = used; }

 private:
  std::unique_ptr<std::byte[]> block_;
  std::size_t size_ = 0;
  PerElement* fields_ = nullptr;
  std::uint32_t fieldCount_ = 0;
  std::size_t poolUsed_ = 0;
};

// ---- The compiler ------------------------------------------------------------------------------------

// Compiles the parse text (a loaded file): 1 and the last compiled
// definition set, or the error raised at the offending argument (the last
// compiled definition stays null).
int PER_Compile();
// The definition of the last compilation (null after an error).
std::unique_ptr<PerDefinition> PER_TakeLastCompiled();
PerDefinition* PER_LastCompiled();
// Checks one statement alone (a comment or empty line is fine); 1 when good.
int PER_CheckLine(const char* line);
int PER_CheckEditedLine(const char* line);
// The line of the file where the last compilation stopped (from 1).
int PER_LastLine();
// The language of the program editor.
const FileKind& PER_FileKind();
// The statement table.
extern CommandEntry PER_StatementTable[];

// ---- Loading and the default definition -----------------------------------------------------------

// Loads and compiles a file for a window kind (1 PER.view, 0 PER.ReProgram,
// -1 the default after a processor change, others for the other views).
// 1 when the caller owns the new definition (PER_TakeLastCompiled), 0 when
// the default definition is meant.
int PER_LoadFile(int kind, bool test, const char* keyText);
void PER_InstallDefault();
void PER_ReloadDefault();
PerDefinition* PER_Default();
bool PER_DefaultByName();
// "per" + processor name + ".per", one per name of the processor,
// separated by the same control characters.
const char* PER_DefaultFileNames();
void PER_DefaultFileName(char* buffer, std::size_t capacity);
// Builds the names of a processor name into the buffer (names that do not
// fit are left out; the buffer is unchanged when none fits).
void PER_BuildDefaultNames(std::string_view cpu, char* buffer, std::size_t capacity);
// The default files of the other views.
inline constexpr const char* kPerMmuFile = "nios2mmu.per";
inline constexpr const char* kPerApuFile = "perapu.per";
inline constexpr const char* kPerApuRegFile = "perapureg.per";
const char* PER_KindDefaultName(int kind);
// The version report lines of the default definition.
void PER_ListDefault();

// ---- The window ---------------------------------------------------------------------------------------

struct PerWindowState;
// Opens the window (PER.view and the other kinds).
int PER_View(int kind, const char* keyText);
int PER_DrawWindow(WindowRecord& window);
int PER_WindowEvent(WindowRecord& window, int code);
// Changes a field: steps it (increment) or sets it to value.  The command
// texts run through the window's command execution; returns what was run
// (each command on its own line), empty when nothing.
std::string PER_ChangeField(const PerElement& element, bool increment, std::uint64_t value);
// The prepared "Set..."/"Modify..." text of a register value and the
// "PER.S.F" text of a HEXMASK (put into the command line).  In the views
// of the auxiliary processor both are APU.Data.Set commands; the value of
// a HEXMASK is then typed at the cursor (an offset into the text; -1, the
// end, for the main views).
std::string PER_PrepareSetText(const PerElement& element, bool modify);
std::string PER_PrepareHexMaskText(const PerElement& element, int* cursor = nullptr);
// The "PER.I" text of an IN element (empty in the views of the auxiliary
// processor, which has no such command).
std::string PER_InText(const PerElement& element);
// The read of an IN element (its double click): runs the "PER.I" text; in
// the views of the auxiliary processor reads the register through the back
// end while the APU is stopped and shows "D:0x80 = 5A" as PER.I does, or
// the error.  Returns the command run or the line shown (empty: nothing).
std::string PER_ReadIn(const PerElement& element);
// Tree nodes of a window.
void PER_ToggleNode(WindowRecord& window, PerElement& node);
void PER_OpenAll(WindowRecord& window);
void PER_HideAll(WindowRecord& window);
int PER_FindNode(WindowRecord& window, const char* path);
// The group element of a field element in the window's array (null when none).
const PerElement* PER_GroupOfField(const WindowRecord& window, const PerElement* field);
// The element array the window shows, and its definition.
PerElement* PER_WindowElements(WindowRecord& window);
PerDefinition* PER_WindowDefinition(WindowRecord& window);
// The element at a content position (the field element inside a group).
const PerElement* PER_ElementAt(WindowRecord& window, int column, int row);
// The status text of a selected field.
std::string PER_StatusText(WindowRecord& window, const PerElement& element);

// ---- Commands and script functions ------------------------------------------------------------------
void PER_FnArg(void* result, const void* const* arguments);
void PER_FnEval(void* result, const void* const* arguments);
void PER_FnFileName(void* result, const void* const* arguments);
// The PER.view number of the window being drawn.
std::uint64_t PER_CurrentArg();
// The number of group reads of all peripheral windows so far.
std::uint32_t PER_GroupReadCount();
// The definition of the window being drawn, else of the current window.
PerDefinition* PER_CurrentDefinition();

// The test flag of the next compilations (PER.TestProgram): groups carry no
// condition and static branches skip nothing.
void PER_SetCompileTest(bool on);

// PER.view's arguments after the file (a tree path or a number, the
// options), parsed by the file argument service before the end of the line.
void PER_ParseViewArguments();
void PER_ResetViewArguments(bool spotLight);
// Opens the window on an owned definition, or, with followDefault, on the
// default one; a file that did not compile gives a window without content.
int PER_OpenWindow(int kind, std::unique_ptr<PerDefinition> owned, bool followDefault);
// The command handlers of the PER group.
int PER_CmdView(std::uintptr_t value);
int PER_CmdProgram(std::uintptr_t value);
int PER_CmdReProgram(std::uintptr_t value);
int PER_CmdTestProgram(std::uintptr_t value);
