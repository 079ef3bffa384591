// ORTI files: the reader that turns the declarations and objects of an
// operating system's run-time description into one table of items.
//
// The table holds, in file order, the object kinds with their attribute
// declarations (and the elements of enumerated types), then the objects with
// their attribute values.  The values are expressions in the target's C
// language; their evaluation, the kind windows and the answers for the task
// core are in rtos/ortieval.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/address.h"
#include "core/host/mem.h"

struct CommandEntry;
struct HllContext;
struct BufferedFile;

enum class OrtiKind : std::int32_t {
  None = 0,
  ObjectKind = 1,
  AttributeDecl = 2,
  EnumElement = 3,
  Object = 4,
  AttributeValue = 5,
};

// Type codes of attribute declarations and enumeration bases; an enumerated
// type has the index of its first element (never below kOrtiFirstItem).
enum OrtiType : std::int32_t {
  kOrtiCType = 0,
  kOrtiUint8 = 1,
  kOrtiUint16 = 2,
  kOrtiUint32 = 3,
  kOrtiUint64 = 4,
  kOrtiInt8 = 5,
  kOrtiInt16 = 6,
  kOrtiInt32 = 7,
  kOrtiInt64 = 8,
  kOrtiFloat = 9,
  kOrtiString = 10,
  kOrtiAddress = 11,
};
// Items below this index are reserved and stay empty.
inline constexpr std::int32_t kOrtiFirstItem = 12;

inline constexpr std::uint8_t kOrtiConstant = 1;  // cachedValue valid
inline constexpr std::uint8_t kOrtiCompiled = 2;  // compiled valid

struct OrtiItem {
  std::uint64_t cachedValue = 0;
  std::unique_ptr<HllContext> compiled;  // an expression that reads the target
  std::int32_t link = 0;
  std::uint32_t width = 0;
  const char* name = "";  // the strings live in the table's arena
  const char* text = "";
  const char* objectRef = "";
  OrtiKind kind = OrtiKind::None;
  std::uint8_t flags = 0;
  std::int32_t referenced = 0;  // 0 not looked up, -1 none, else the object's index

  OrtiItem();
  ~OrtiItem();
  OrtiItem(OrtiItem&&) noexcept;
  OrtiItem& operator=(OrtiItem&&) noexcept;
};

// A variable of the operating system that an OS object names.
struct OrtiVariable {
  bool known = false;
  std::uint32_t address = 0;
  std::int32_t size = 0;
  std::int32_t type = 0;  // the declaration's type code
};

struct OrtiState {
  bool active = false;
  OrtiVariable runningTask;  // size 1 when the expression's size is 0
  OrtiVariable currentService;
  OrtiVariable serviceTrace;
  bool contexts = false;  // some TASK object gives a CONTEXT
  std::vector<OrtiItem> items;
  MemoryPool arena;
};

OrtiState& ORTI_State();

// The outcome of a read that failed: the message key and its argument.
struct OrtiError {
  enum class Cause : std::uint8_t { None, Key, Target, Memory };
  std::string key;       // the message key of Cause::Key
  std::string argument;  // the line number or the attribute's name
  Cause cause = Cause::None;
  explicit operator bool() const { return cause != Cause::None; }
};

// One line at a time, as FILE_ReadLine gives them: the stored length (+1
// when a line end was read), the maximum when the line filled the buffer,
// 0 at the end, -1 on a read error.
using OrtiLineSource = std::function<long(char* buffer, long maximum)>;
using OrtiWarningSink = std::function<void(const std::string& text)>;

// Parses the whole description into the state's table (the state is
// cleared first).  No target access: the operating system's variables are
// resolved by ORTI_ResolveVariables.
OrtiError ORTI_Parse(const OrtiLineSource& source, const OrtiWarningSink& warning);
// A line source over text held in memory (tests, the fuzz target and the
// benchmark).
OrtiLineSource ORTI_TextSource(std::string_view text);

// After a parse: resolves RUNNINGTASK, CURRENTSERVICE and SERVICETRACE of
// every OS object and sets the contexts flag.  An error for an expression
// that the evaluator refuses ("#emu_ortiesynt"); a target access error
// raises the pending emulator error.
OrtiError ORTI_ResolveVariables();

// TASK.ORTI's reading: opens the file, parses and resolves; every error
// closes the file, resets the state and ends the command with its key.
void ORTI_ReadFile(const char* name);
void ORTI_Reset();

// The command table of TASK.D<kind>: one row per object kind and an end
// row.  Valid until the next reset.
CommandEntry* ORTI_BuildCommands();

// Table access.
inline std::int32_t ORTI_ItemCount() { return static_cast<std::int32_t>(ORTI_State().items.size()); }
const OrtiItem* ORTI_Item(std::int32_t index);  // null outside the table
// The object kind named so, 0 when none.
std::int32_t ORTI_FindKind(std::string_view name);
// The first attribute declaration of a kind named so, 0 when none.
std::int32_t ORTI_FindDeclaration(std::int32_t kindIndex, std::string_view name);
// The display width of a type code (the longest element text of an enumeration).
std::uint32_t ORTI_TypeWidth(std::int32_t type);
