// List models of list and tree windows over the symbol database.
//
// A ListModel is the data behind a window that shows program structure as
// an indented, expandable list: programs, modules, functions, variables,
// locals and line records.  The model holds no text: every entry points at
// a record of the database, so a model is only valid while the database
// stamp (SYM_SymbolGeneration) it was filled at stays; owners refill it at
// the start of every redraw, which rebuilds the top level whenever the stamp
// moved and does nothing otherwise.
//
// Calling order for an owner window: SYMLIST_InitListModel when the window
// opens; in every redraw SYMLIST_FillModel, then the window has one line per
// entry, each drawn from SYMLIST_GetItem (or SYMLIST_GetItemObject) and
// SYMLIST_DrawItemPrefix; a click on a marker cell (tag 3) arms a toggle and
// the window's toggle event calls SYMLIST_ExpandItems with mode 0 on that
// line; SYM_FreeAndClear on the entries when the window closes.
//
// The trace items have a ListItem type of their own (trace/items/listitem.h,
// in a namespace): the two headers are never included together.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/host/address.h"
#include "symbols/symrec.h"

// ---- Entries --------------------------------------------------------------------------------
// Item kinds and the records they point at.
inline constexpr std::uint8_t kListItemModule = 1;    // ModuleRecord
inline constexpr std::uint8_t kListItemFunction = 2;  // function SymbolRecord
inline constexpr std::uint8_t kListItemLine = 3;      // LineRecord
inline constexpr std::uint8_t kListItemVariable = 4;  // SymbolRecord (variables, labels, statics)
inline constexpr std::uint8_t kListItemLocal = 5;     // local SymbolRecord (blocks and locals)
inline constexpr std::uint8_t kListItemProgram = 6;   // ProgramRecord

// Item flags.
inline constexpr std::uint8_t kListItemExpanded = 0x01;
inline constexpr std::uint8_t kListItemExpandable = 0x02;  // draws the +/- marker
inline constexpr std::uint8_t kListItemFunctionsShown = 0x04;  // a module's function list is shown

struct ListItem {
  const void* object = nullptr;  // the record, by kind
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint16_t line = 0;  // free for the owner (the draw loops keep the visible line slot here)

  // The record of any kind but a line entry, else null.
  const SymbolRecord* Symbol() const {
    return kind == kListItemLine ? nullptr : static_cast<const SymbolRecord*>(object);
  }
  // The record of a line entry, else null.
  const LineRecord* Line() const { return kind == kListItemLine ? static_cast<const LineRecord*>(object) : nullptr; }
};

// ---- Models ---------------------------------------------------------------------------------
// Model kinds: the top level of a fill and what entries expand to.
//   kind  top level                                module expands to     function expands to
//   0     modules                                  its functions         its lines
//   1     each module followed by its functions    its functions         its lines
//   2     each module followed by its variables    its variables         its lines
//   3     programs (two or more loaded), else      its globals, then     its locals
//         modules                                  its statics
//   4     each module, its functions, each         its functions         its lines
//         function followed by its lines
//   5     as kind 3                                its variables, then   its lines
//                                                  its statics
// A program entry expands to its modules in every kind.
inline constexpr int kListModelModules = 0;
inline constexpr int kListModelFunctions = 1;
inline constexpr int kListModelVariables = 2;
inline constexpr int kListModelTree = 3;
inline constexpr int kListModelLines = 4;
inline constexpr int kListModelVariableTree = 5;

struct ListModel;
// Called after an expansion (delta = entries added after index) or a
// collapse (delta = minus the entries removed after index).
using ListExpandCallback = std::function<void(ListModel& model, int index, int delta)>;

struct ListModel {
  // The entries in use; the vector's capacity is the room allocated (none
  // until the first reservation).
  std::vector<ListItem> items;
  int kind = 0;
  std::uint32_t fillStamp = 0;  // the database stamp seen at the last fill
  ListExpandCallback onExpand;

  int Count() const { return static_cast<int>(items.size()); }
};

// Clears the entries and the stamp, sets the kind and the callback; returns
// the model.
ListModel& SYMLIST_InitListModel(ListModel& model, int kind, ListExpandCallback onExpand = nullptr);
// 0 when the room is already at least n entries; else room for n + 500
// entries (the entries in use kept) and 1; -1 when that cannot be
// allocated, with the model unchanged.
int SYMLIST_Reserve(ListModel& model, int n);
// 0 when index is not below the count.  n > 0 opens n zeroed entries
// directly after index, n < 0 removes -n entries directly after index (at
// most those that exist); 1 otherwise, also when the room could not be
// allocated (nothing changes then).
int SYMLIST_InsertItems(ListModel& model, int index, int n);
// The entry at index, or null past the end.  from and to (may be null) get
// the record's start and end with its access word: a module standing for a
// group of modules has no range (from 0xFFFFFFFF, to 0); a line entry takes
// the access word of its record while the database keeps columns, else that
// of its source file, else the default program access word.
const ListItem* SYMLIST_GetItem(const ListModel& model, int index, AddressValue* from = nullptr,
                                AddressValue* to = nullptr);
// The record behind the entry; null for a line entry or an index past the end.
const SymbolRecord* SYMLIST_GetItemObject(const ListModel& model, int index);
// Builds the top level over the records that have their start or their end
// in [from, to] when a range is given (both null: all records).  0 when nothing was done (entries exist and the stamp is the one of
// the last fill, or the kind is unknown), -1 when memory ran out (the model
// unchanged), 1 when the model was rebuilt: the owner resets what it keeps
// per line then.  A fill called again while one runs (the display service
// of a long fill redraws the windows) does nothing.
int SYMLIST_FillModel(ListModel& model, const AddressValue* from = nullptr, const AddressValue* to = nullptr);
// Expands or collapses the entry at index; mode bit 0 toggles a module's
// function list instead.  0 when index is past the end, else 1 (also when
// memory ran out: the entry is unchanged then).
int SYMLIST_ExpandItems(ListModel& model, int index, int mode);
// Writes the indentation and the marker of the entry at the output cursor,
// and with width > 0 its label in a field of width cells (a longer label
// ends with the cut mark 0x1D in the field's last cell).
void SYMLIST_DrawItemPrefix(const ListItem& item, int width);
// The order of the sorted fills: by the module of the records (space id
// when spaces are in use, start address, name ignoring case), then by the
// records' start addresses.
int SYMLIST_CompareByModule(const ListItem& a, const ListItem& b);
// Frees the entries' storage (the owners' close handlers).
void SYM_FreeAndClear(std::vector<ListItem>& items);

// The cells of the prefix.
inline constexpr std::uint32_t kListIndentCell = 0x00007E20;
inline constexpr std::uint32_t kListMarkerCollapsed = 0x0300562B;
inline constexpr std::uint32_t kListMarkerExpanded = 0x0300562D;
inline constexpr std::uint32_t kListMarkerSecond = 0x03005600;  // plus the tree glyph
inline constexpr std::uint8_t kListTreeGlyph = 0x27;
inline constexpr std::uint32_t kListMarkerTag = 3;  // the field tag of the marker cells
// The attribute words of the labels (lines take the source text's).
inline constexpr std::uint32_t kAttrPlainLabel = 0x0000;
inline constexpr std::uint32_t kAttrFunctionLabel = 0x1C00;
// The indentation of an entry kind in cells (before its marker).
int SYMLIST_Indentation(std::uint8_t kind);
