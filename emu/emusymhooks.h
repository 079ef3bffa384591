// The program knowledge that run control and the drivers ask for: symbols
// by path and by address, source lines, and the symbol walk of ELF files
// that are not loaded.
//
// The symbol layer sits above this one: it fills the record at start-up
// (SYM_RegisterTargetHooks) and registers it here.  Every entry starts as
// an answer of a program without symbols ("none"), so the target layer
// works without the layer above; a registration replaces the whole record
// and outlives resets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/host/address.h"

struct BufferedFile;
struct LineRecord;
struct SourceFileRecord;
struct SymbolRecord;

// A row of the line table as run control reads it (record null: none).
// The fields are copies; the record stays the database's.
struct EmuLine {
  const LineRecord* record = nullptr;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  std::uint32_t lastLine = 0;
  bool statement = true;  // the row begins a statement
  std::uint32_t line = 0;  // the source line the record stands for
  const SourceFileRecord* source = nullptr;
  bool repeated = false;  // the record stands for several rows at its start
  explicit operator bool() const { return record != nullptr; }
  const EmuLine* operator->() const { return this; }
};

// A symbol (a function or a scope) as run control reads it (record null:
// none); two are the same when their records are.
struct EmuSymbol {
  const SymbolRecord* record = nullptr;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  AccessWord access = 0;
  explicit operator bool() const { return record != nullptr; }
  const EmuSymbol* operator->() const { return this; }
  friend bool operator==(const EmuSymbol& a, const EmuSymbol& b) { return a.record == b.record; }
};

// An inlined copy whose ranges hold an address: the block of its symbols,
// the line of its call (0: not known) and the source file of the call, the
// start of its first range, the last address of its ranges and the name of
// the inlined function as its records have it.
struct EmuInlinedCopy {
  const SymbolRecord* scope = nullptr;
  std::uint32_t callLine = 0;
  std::uint32_t entry = 0;
  std::uint32_t last = 0;
  const SourceFileRecord* callSource = nullptr;
  std::string name;
};

// What a symbol path names, as the target layer sees it.
enum class EmuPathKind { None, Symbol, Line };
struct EmuPathTarget {
  EmuPathKind kind = EmuPathKind::None;
  // The address range (end inclusive) and the access word of the symbol, or
  // the line record's range; firstLine is the line's number.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AccessWord access = 0;
  std::uint32_t firstLine = 0;
  // The kind of a symbol: a module or a program (no memory object), a
  // function, a variable held in a register.
  bool scope = false;
  bool function = false;
  bool inRegister = false;
};

// Called with (address, name, pointer to the section size) for every
// section and (address, name, null) for the object, function and untyped
// symbols; answering 0 stops the walk.
using EmuElfSymbolFunction = std::function<int(std::uint32_t address, const char* name, const std::uint32_t* size)>;

// The code of a function named by a symbol path: whether the path names a
// function, its name as its records have it, and each address where its
// code begins (its own code and its inlined copies), by address.
struct EmuFunctionCode {
  bool function = false;
  std::string name;
  std::vector<AddressValue> locations;
  // The start of the function's own code, one of the locations (offset
  // all ones: the function has none, only inlined copies).
  AddressValue own{0xFFFFFFFFu, 0};
};

// Flags of browseOnWildcard.
inline constexpr std::uint32_t kEmuBrowseLabels = 0x02;  // labels too

struct EmuSymbolHooks {
  // Resolves a symbol path as the command language does (an error of the
  // path raises as it would there).
  EmuPathTarget (*resolvePath)(const char* path) = [](const char*) { return EmuPathTarget{}; };
  // The name of the nearest symbol at or below the address ("" none).
  std::string (*nearestName)(const AddressValue& address) = [](const AddressValue&) { return std::string(); };
  // The source line of an address: its number and the source file's name
  // as the windows show it; false when the address has no line.
  bool (*sourceLineAt)(const AddressValue& address, std::uint32_t* line, std::string* file) =
      [](const AddressValue&, std::uint32_t*, std::string*) { return false; };
  // A process or library of the target came (kind and extra word as the
  // event gives them, the space id, the load address and the path): its
  // program is loaded when it is first needed.
  void (*autoLoadDefine)(std::uint32_t kind, std::uint32_t space, std::uint32_t address, std::uint32_t extra,
                         const char* path) = [](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                                const char*) {};
  // Opens a file found along the source search path (null: not found).
  BufferedFile* (*findFile)(const char* name) = [](const char*) -> BufferedFile* { return nullptr; };
  // Walks the sections and symbols of an opened ELF file; the entry point,
  // 1 when the walk stopped at a section, 0 without section headers.
  std::uint32_t (*elfForEachSymbol)(BufferedFile* file, const EmuElfSymbolFunction& function) =
      [](BufferedFile*, const EmuElfSymbolFunction&) -> std::uint32_t { return 0; };

  // ---- Functions and lines for the steppers ----
  // The function that holds the address; a symbol record as such.
  EmuSymbol (*functionAt)(const AddressValue& address) = [](const AddressValue&) { return EmuSymbol{}; };
  EmuSymbol (*symbolOf)(const SymbolRecord* record) = [](const SymbolRecord*) { return EmuSymbol{}; };
  // The line record of the address (see SYM_FindLineRecord), the statement
  // row that begins there, the records after and before one in the table,
  // and the source line a record stands for.
  EmuLine (*lineAt)(const AddressValue& address) = [](const AddressValue&) { return EmuLine{}; };
  EmuLine (*statementAt)(const AddressValue& address) = [](const AddressValue&) { return EmuLine{}; };
  // The row a stop at the address stands on (see SYM_FindStopLineRecord):
  // its line, source and statement flag, with the range of the record that
  // holds the address (from the row that begins its line where the record
  // continues another's line, SYM_LineRowFirst).
  EmuLine (*stopLineAt)(const AddressValue& address) = [](const AddressValue&) { return EmuLine{}; };
  EmuLine (*nextLine)(const EmuLine& line) = [](const EmuLine&) { return EmuLine{}; };
  EmuLine (*precedingLine)(const EmuLine& line) = [](const EmuLine&) { return EmuLine{}; };
  std::uint32_t (*sourceLine)(const EmuLine& line) = [](const EmuLine&) { return std::uint32_t{0}; };
  // The innermost inlined copy at the address (null: the function's own
  // code), all of them innermost first, and whether a copy lies inside
  // another (null: the function's own code).
  const SymbolRecord* (*innermostCopyAt)(const AddressValue& address) = [](const AddressValue&) {
    return static_cast<const SymbolRecord*>(nullptr);
  };
  std::vector<EmuInlinedCopy> (*inlinedCopiesAt)(const AddressValue& address) = [](const AddressValue&) {
    return std::vector<EmuInlinedCopy>{};
  };
  bool (*copyInside)(const SymbolRecord* copy, const SymbolRecord* outer) = [](const SymbolRecord*,
                                                                              const SymbolRecord*) { return false; };
  // Whether a range of the copy holds the address.
  bool (*copyHolds)(const SymbolRecord* copy, std::uint32_t offset) = [](const SymbolRecord*, std::uint32_t) {
    return false;
  };
  // The address lies in the epilogue of the function (see
  // SYM_InEpilogueScope).
  bool (*inEpilogue)(const EmuSymbol& function, std::uint32_t offset) = [](const EmuSymbol&, std::uint32_t) {
    return false;
  };
  // The return points of a function: their state (0 not analysed yet), the
  // setting of them (the new state), and their addresses.
  std::uint32_t (*returnPointState)(const SymbolRecord* function) = [](const SymbolRecord*) { return std::uint32_t{0}; };
  std::uint32_t (*setReturnPoints)(const SymbolRecord* function, const std::uint32_t* addresses,
                                   std::uint32_t count) = [](const SymbolRecord*, const std::uint32_t*, std::uint32_t) {
    return std::uint32_t{0};
  };
  std::vector<std::uint32_t> (*returnPoints)(const SymbolRecord* function) = [](const SymbolRecord*) {
    return std::vector<std::uint32_t>{};
  };
  // The end of a function's prologue by its frame rules: the address of the
  // last frame row from the function's start on up to which the rules only
  // grow; false when the rules do not tell.
  bool (*frameRulesPrologueEnd)(const EmuSymbol& function, std::uint32_t* end) = [](const EmuSymbol&,
                                                                                    std::uint32_t*) { return false; };

  // ---- Names of addresses for the windows of run control ----
  // The symbol of an address as the lists show it (see
  // SYM_FormatNearestSymbol, SYM_CopySymbolName): the length written.
  int (*formatNearestSymbol)(char* destination, std::size_t size, const AddressValue& address) =
      [](char* destination, std::size_t size, const AddressValue&) {
        if (size) *destination = 0;
        return 0;
      };
  // The text of the source line at the address ("\file\first--last", see
  // SYM_FormatLineRecordText): the length written, 0 when it has none.
  int (*formatLineRecordText)(char* destination, std::size_t size, const AddressValue& address) =
      [](char* destination, std::size_t size, const AddressValue&) {
        if (size) *destination = 0;
        return 0;
      };
  // The line path of an address at which the breakpoint of its source
  // line goes ("\module\line", see SYM_LineBreakPath); "" otherwise.
  std::string (*lineBreakPath)(const AddressValue& address) = [](const AddressValue&) { return std::string(); };
  int (*copySymbolName)(char* destination, const AddressValue& place, std::uint32_t value, int registerIndex,
                        int width) = [](char*, const AddressValue&, std::uint32_t, int, int) { return 0; };
  // The state line's text of an address: the inlined function and the
  // function it is inlined into, else the symbol's name ("" none).
  std::string (*stateLineSymbol)(const AddressValue& address) = [](const AddressValue&) { return std::string(); };
  // The address lies in a source line but not at the line's start.
  bool (*insideLine)(const AddressValue& address) = [](const AddressValue&) { return false; };

  // ---- Functions and inlined copies ----
  EmuFunctionCode (*functionCode)(const std::string& path) = [](const std::string&) { return EmuFunctionCode{}; };
  // The name of the function into which a copy of the named function is
  // inlined that begins at the address ("" when none does).
  std::string (*inlinedInto)(const AddressValue& address, const std::string& name) =
      [](const AddressValue&, const std::string&) { return std::string(); };

  // ---- Address spaces and overlays ----
  // The address-space mode of the loaded programs (0: no space ids).
  int (*spaceMode)() = [] { return 0; };
  // The overlay id of the active overlay section that holds the address.
  std::uint32_t (*activeOverlayAt)(std::uint32_t address) = [](std::uint32_t) { return std::uint32_t{0}; };
  // Reads which overlay sections are active from the target.
  void (*detectActiveOverlays)() = [] {};

  // ---- Browsing for address arguments ----
  // A wildcard at the position of the text opens the symbol browser (2:
  // the command line was handed to it); see SYM_BrowseOnWildcard.
  int (*browseOnWildcard)(const char* text, std::size_t length, std::size_t position, std::uint32_t flags) =
      [](const char*, std::size_t, std::size_t, std::uint32_t) { return 0; };
  // Calls the callback with the path of every symbol (labels included) that
  // matches the wildcard path pattern.
  void (*enumerateMatching)(const char* pattern, void (*callback)(const char* path)) =
      [](const char*, void (*)(const char*)) {};
  // Opens the symbol browser; a choice calls pick with the symbol's path.
  void (*openBrowse)(int kind, const char* pattern, const char* typePattern, void (*pick)(const char* path)) =
      [](int, const char*, const char*, void (*)(const char*)) {};
};
void EMU_RegisterSymbolHooks(const EmuSymbolHooks& hooks);
const EmuSymbolHooks& EMU_Symbols();
