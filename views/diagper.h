// The diagnostic register view of the debug box: a description file
// ("diag.per" by default) in a small language of its own, compiled into a
// DiagPerDefinition, and the window that reads each register group from the
// box's buses at every redraw and changes registers by BUSSET commands.
//
// Statements (one a line; "//" and ";" begin comments):
//   BASE <address>                        base of the groups and OUTs without a cycle prefix
//   ENDIAN[.DEF|.LE|.BE]                  byte order of the following groups
//   WIDTH [<regname> [<bitname>]]         name column widths (3..40, 6..20)
//   CONFIG [<width> [<bpl>]]              register width 8, 16 or 24 and bits per display line
//   TREE[.OPEN|.END] ["<title>"]          collapsible sections, at most 10 nested
//   GROUP|WGROUP|RGROUP[.BYTE|.WORD|.LONG|.TBYTE] <address or range> ["<title>"]
//   LINE|HIDE[.WORD|.LONG|.TBYTE] <offset> "<name>"
//   HEXFLD[.w] <offset> "<name>"          BITFLD[.w] <offset> <bits> "<name>" "<choices>"
//   HEXMASK[.w] <offset> <bits> <mult> [<add>] "<name>"
//   BIT <bits> "<name>" "<choices>"       bits of the current register row, high bits first
//   TEXTLINE "<text>"  TEXTFLD "<text>"  BUTTON "<label>" "<command>"  IN
//   OUT <address> <data list>             written before the group is read
//   COPY [<skip>]                         the rows of an earlier group
// A name string may carry a description after its first comma; a choice
// string lists the value names separated by commas, the first for 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/emubus.h"

struct CommandEntry;
struct FileKind;
struct WindowRecord;

// Kind and flags of an item: low byte the kind, high byte the flags.
inline constexpr std::uint16_t kDiagPerKindTree = 0;
inline constexpr std::uint16_t kDiagPerKindText = 1;
inline constexpr std::uint16_t kDiagPerKindField = 2;
inline constexpr std::uint16_t kDiagPerKindGroup = 3;
inline constexpr std::uint16_t kDiagPerShown = 0x0100;
inline constexpr std::uint16_t kDiagPerTreeFlag = 0x0200;
inline constexpr std::uint16_t kDiagPerHidden = 0x0800;
inline constexpr std::uint16_t kDiagPerTreeHeader = 0x0300;
inline constexpr std::uint16_t kDiagPerGroupItem = 0x0103;
inline constexpr std::uint16_t kDiagPerTextItem = 0x0101;
inline constexpr std::uint16_t kDiagPerFieldItem = 0x0102;

// What an item draws and how it is edited.
enum class DiagPerRole : std::uint8_t {
  Name,      // a register or field name
  Title,     // a group title
  Text,      // TEXTLINE, TEXTFLD
  Tree,      // a tree header
  Group,
  Value,     // LINE, HEXFLD
  Hidden,    // HIDE: "XX" per byte
  BitField,  // BIT, BITFLD
  HexMask,
  Button,
  In,
};

struct DiagPerItem {
  std::uint16_t kind = 0;
  std::int16_t lastColumn = 0;  // -1 for trees and groups (the whole width)
  std::int16_t row = 0;         // within a group relative to its first row; a group's last row
  std::uint16_t firstColumn = 0;
  std::int16_t row2 = 0;        // a group's first row
  DiagPerRole role = DiagPerRole::Text;
  // Fields: the register's byte offset in bits 0-15; bit fields and HEXMASK
  // also the first bit + 0x80 in bits 16-23 and the last bit in 24-31.
  // Trees: the number of items inside.  Groups: the start offset.  Texts: -1.
  std::uint32_t descriptor = 0;
  std::string text;         // name, title, label
  std::string description;  // after the first comma of the name
  bool hasDescription = false;
  int digits = 0;           // value fields and HEXMASK: hex digits shown
  std::string widthWord;    // value fields: "", "%WORD " ...; bit fields: "d.b", "d.w.le" ...
  std::uint32_t mult = 0;   // HEXMASK
  std::uint32_t add = 0;
  std::string command;      // BUTTON
  bool closed = false;      // trees: starts closed
  int choices = -1;         // bit fields: index of the choice table
  int group = -1;           // groups: index of the group record
};

// A bit field's choice table.
struct DiagPerChoices {
  int first = 0;
  int last = 0;
  int width = 0;          // columns of one choice
  std::uint32_t mask = 0;
  int gap = 0;            // columns left after the choice
  std::vector<std::string> texts;  // 2^bits entries, padded with blanks
};

struct DiagPerGroup {
  std::uint32_t offset = 0;
  std::uint32_t cycleOrBase = 0;  // the cycle code of a prefix, else the base index
  bool baseRelative = false;      // no prefix: the address is relative to base cycleOrBase
  std::uint32_t length = 0;       // 1 to 4096
  std::uint32_t width = 1;        // access width in bytes
  bool writeOnly = false;
  bool readOnly = false;
  std::uint32_t order = 0;        // 0 DEF, 1 LE, 2 BE
  bool outPresent = false;
  std::uint8_t outWidth = 0;
  std::uint16_t outFlags = 0;     // 2: more than one element
  BusAddress outAddress;
  bool outBaseRelative = false;
  std::uint32_t outBase = 0;
  std::array<std::uint8_t, 16> outData{};
  std::size_t firstField = 0;     // the group's field items
  std::size_t fieldCount = 0;
  int rows = 0;                   // rows of its fields
};

struct DiagPerBase {
  std::string text;  // the expression as written
  BusAddress address;
};

struct DiagPerDefinition {
  std::vector<DiagPerBase> bases;
  std::vector<DiagPerItem> groupItems;  // trees, titles and groups in file order
  std::vector<DiagPerItem> fields;      // the items of all groups
  std::vector<DiagPerGroup> groups;
  std::vector<DiagPerChoices> choices;
  int rows = 0;     // as compiled (closed trees collapsed)
  int allRows = 0;  // with every tree open
  int width = 0;    // widest column + 1
};

// The statement table (the editor's keywords).
extern CommandEntry DIAGPER_StatementTable[];

// Compiles the parse text (two passes).  1 and the definition is kept as the
// last compiled one; an error raises its key at the offending place (the
// caller's trap) and nothing is kept.
int DIAGPER_Compile();
std::unique_ptr<DiagPerDefinition> DIAGPER_TakeLastCompiled();
// Checks one line as the editor does: the statement alone, its arguments
// only parsed.  1 when it passes.
int DIAGPER_CheckLine(const char* line);
// The line counter of the last compilation (where an error stopped it).
int DIAGPER_LastLine();

// The current definition: kept between commands, replaced only when a new
// file compiles.  Null while none is loaded.
const DiagPerDefinition* DIAGPER_Current();
void DIAGPER_SetCurrent(std::unique_ptr<DiagPerDefinition> definition);
// Compiles a description file and makes it current when it compiles (an
// error keeps the old one); 1 on success.
int DIAGPER_LoadFile(const char* path);

// The bit-field change command of a field item (double click: count up by
// one inside the field; choice >= 0: a menu choice), empty in a read-only
// group.
std::string DIAGPER_BitFieldCommand(const DiagPerDefinition& d, const DiagPerGroup& g, const DiagPerItem& field,
                                    int choice);
// The resolved bus address of a group (its base applied).
BusAddress DIAGPER_GroupAddress(const DiagPerDefinition& d, const DiagPerGroup& g);

// The BUSPER and BUSPERP rows (and the box's bus commands) of the DIAG table;
// called once at start-up.
void DIAGPER_RegisterRows();
const FileKind& DIAGPER_FileKind();
