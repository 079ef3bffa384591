// The text executor's state, shared by its statement handlers
// (jtag/jamexec.cpp) and its expression evaluator (jtag/jamexpr.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "jtag/jtagpins.h"
#include "jtag/jtagtap.h"

using JS = JtagPlayerStatus;

enum class JamKind : int {
  Label = 1,
  Integer = 2,
  Boolean = 3,
  IntegerArray = 4,
  BooleanArray = 5,
  BooleanArrayConst = 7,
  Data = 8,
  Procedure = 9,
};

inline constexpr int kJamNoBlock = -1;
inline constexpr std::size_t kJamChains = 1021;
inline constexpr std::size_t kJamStackDepth = 128;
inline constexpr std::size_t kJamStatementMax = 8192;
inline constexpr std::size_t kJamNameMax = 32;

struct JamArray {
  int owner = -1;
  std::size_t count = 0;
  std::vector<std::uint32_t> words;  // integers, or the bits of a BOOLEAN array
  std::string uses;                  // the USES text of a procedure
  std::uint8_t* Bits() { return reinterpret_cast<std::uint8_t*>(words.data()); }
  const std::uint8_t* Bits() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
};

struct JamSymbol {
  std::string name;
  JamKind kind = JamKind::Label;
  std::int32_t value = 0;
  std::size_t position = 0;
  int owner = kJamNoBlock;
  int storage = -1;  // index into the array storages, or -1
};

enum class JamStackKind { For, Push, Return };
struct JamStackRecord {
  JamStackKind kind = JamStackKind::Push;
  int variable = -1;
  std::size_t position = 0;
  std::int32_t stop = 0;
  std::int32_t step = 0;
  std::int32_t value = 0;
};

// Expression types.
enum class JamType : int { None = 0, Integer = 1, Boolean = 2, Either = 3, Array = 4 };
inline bool JamIsInteger(JamType t) { return t == JamType::Integer || t == JamType::Either; }
inline bool JamIsBoolean(JamType t) { return t == JamType::Boolean || t == JamType::Either; }

struct JamValue {
  JS status = JS::Success;
  JamType type = JamType::None;
  std::int32_t value = 0;
};

struct JamExecutor {
  // The program.
  const std::uint8_t* image = nullptr;
  std::size_t length = 0;
  const JtagRunParams* params = nullptr;
  // Reader positions.
  std::size_t readPos = 0;
  std::size_t statementPos = 0;
  std::size_t continuePos = 0;
  bool cut = false;  // the statement text was cut at its limit
  std::string text;  // the normalised statement
  std::string label;
  int version = 0;
  int phase = 0;
  int block = kJamNoBlock;
  bool done = false;
  bool rerun = false;
  bool processingUses = false;
  std::int32_t exitCode = 0;
  // Tables.
  std::deque<JamSymbol> symbols;
  std::array<std::vector<int>, kJamChains> chains;
  std::deque<JamArray> arrays;
  std::vector<JamStackRecord> stack;
  TapEngine tap;
  // The bytes left for arrays and symbol records: of the workspace, or of
  // the heap budget without one.
  bool workspace = false;
  std::size_t workspaceLeft = 0;
  // Temporary literal operands of the statement.
  std::vector<std::vector<std::uint32_t>> literals;

  // Symbols.
  int Find(std::string_view name) const;  // -1 when unknown, no scope rule
  bool Visible(int symbol) const;
  bool Charge(std::size_t bytes);  // false when the workspace is full
};

// Symbol look-up with the scope rule: the symbol index, or the status 5
// (unknown) or 23 (scope).
struct JamLookup {
  JS status = JS::Success;
  int symbol = -1;
};
JamLookup JAM_FindSymbol(JamExecutor& x, std::string_view name);

// Evaluates an expression (Part of the statement text).
JamValue JAM_Evaluate(JamExecutor& x, std::string_view text);

// An element of an array for the evaluator.
JamValue JAM_ArrayElement(JamExecutor& x, int symbol, std::int32_t index);
