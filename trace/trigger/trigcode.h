// Trigger formulas, level code and the code interpreter of the trigger
// compilers.
//
// A trigger unit works level by level: each level owns a block of trigger
// RAM whose address is the state of the trigger inputs, and each word says
// what the unit does for that input state.  Conditions are therefore
// tabulated, not translated into logic: every condition becomes a formula
// in reverse Polish notation over the bits of the RAM address, every level
// a short program of a small stack machine (the level code), and the
// interpreter runs that program over all addresses of the level and writes
// the RAM words.
//
// The machinery is the same in every trigger compiler; a compiler gives its
// message-key prefix, its level size and its word layout in a
// TriggerCodeSpec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A formula item: a positive value pushes (value AND address) != 0, the
// negative values are the operators, 0 ends the formula.
using TriggerRpnItem = std::int16_t;
inline constexpr TriggerRpnItem kRpnNot = -20;
inline constexpr TriggerRpnItem kRpnAnd = -21;
inline constexpr TriggerRpnItem kRpnXor = -22;
inline constexpr TriggerRpnItem kRpnOr = -23;
inline constexpr TriggerRpnItem kRpnEnd = 0;

// Formula buffers start with room for 200 items and grow by 200 items.
inline constexpr std::size_t kTriggerFormulaStep = 200;
// Level code buffers start with 8192 bytes and grow by 8192 bytes.
inline constexpr std::size_t kTriggerCodeStep = 8192 / 4;

// One command line of a trigger program.
struct TriggerCommandList {
  std::vector<TriggerRpnItem> rpn;  // the condition, ended by kRpnEnd; empty: no condition
  bool hasFormula = false;
  std::uint32_t bits = 0;  // command bits; the level field holds the target of a level change
  int nextLevel = -1;      // -1: no level change
  const char* srcPos = nullptr;
};
using TriggerChain = std::vector<TriggerCommandList>;

// The lists of a program: the global chain (command lines before the first
// label, applied in every level) and one chain per level, in program order.
struct TriggerProgramLists {
  TriggerChain global;
  std::vector<TriggerChain> levels;
};

// What differs between the compilers.
struct TriggerCodeSpec {
  const char* prefix = "FANA";         // of the message keys
  int addressBits = 14;                // a level has 1 << addressBits words
  std::uint32_t levelField = 0x07000000;  // the level number in the RAM word
  int levelShift = 24;
  std::uint32_t activeLow = 0x00F00100;  // outputs active when 0
  // Warnings go through here (null: the message line's warning).
  void (*warning)(const char* key) = nullptr;
};

// The opcodes of the level code.
enum class TriggerOp : std::uint32_t {
  ClearLevel = 3,
  And = 4,
  Skip2 = 7,
  Skip3 = 8,
  Not = 15,
  SetEnd = 20,
  SetCounter = 21,
  SetWord = 22,
  Or = 23,
  OrWord = 24,
  Xor = 26,
  LoopHead = 27,
  Next = 28,
  Push = 29,
  Skip4 = 30,
  Skip5 = 31,
  AndWord = 32,
};

// The level code of one level: 32-bit words.  The operand of SetWord is
// the RAM word as its number in the image counted from 1 (0 is the null
// pointer).
class TriggerLevelCode {
 public:
  // Appends one instruction; the buffer grows in steps of 8192 bytes and
  // keeps what was written (a failure raises "#<prefix>_WriteCode.0").
  void Write(const TriggerCodeSpec& spec, TriggerOp op, bool hasOperand = false, std::uint32_t operand = 0);
  std::size_t Size() const { return words_.size(); }
  const std::vector<std::uint32_t>& Words() const { return words_; }
  // For the interpreter's own checks: raw words as given.
  void Assign(std::vector<std::uint32_t> words) { words_ = std::move(words); }

 private:
  std::vector<std::uint32_t> words_;
};

// Appends one formula item, growing the buffer by 200 items when full
// (a failure raises "##<prefix>_PushUPN.1").
void TRIG_PushRpn(const TriggerCodeSpec& spec, std::vector<TriggerRpnItem>& rpn, int item);
// Appends the code of a formula (up to its end item).
void TRIG_RpnToCode(const TriggerCodeSpec& spec, TriggerLevelCode& code, const TriggerRpnItem* rpn);
// Appends the code of one command list: its condition, the conditional,
// the level change and the bits.  global: a list of the global chain;
// usedLevels: the number of used levels (a level list that continues
// there keeps the current level, with the warning "#<prefix>_MakeForMain.1").
void TRIG_ListCode(const TriggerCodeSpec& spec, TriggerLevelCode& code, const TriggerCommandList& list, bool global,
                   int usedLevels);
// The code of every used level (a program without levels counts as one).
// A failure to get a buffer raises "#<prefix>_MkForMain.0".
std::vector<TriggerLevelCode> TRIG_MakeLevelCode(const TriggerCodeSpec& spec, const TriggerProgramLists& lists,
                                                 int usedLevels);
// Runs a level's code over the RAM image: the words of the addresses it
// names.  Internal errors raise "##<prefix>_Intern_Error" with the key of
// the check ("#<prefix>_CodeInterpreter.i1" ...) as message argument 0.
void TRIG_RunCode(const TriggerCodeSpec& spec, const TriggerLevelCode& code, std::span<std::uint32_t> ram);

// Bit n of a bit array (byte n >> 3, bit n & 7).
void TRIG_SetBit(int n, void* bits);
bool TRIG_TestBit(int n, const void* bits);

// "##<prefix>_Intern_Error" with the internal key as message argument 0.
[[noreturn]] void TRIG_CodeInternError(const TriggerCodeSpec& spec, const std::string& key);
// The key of a prefix: "#" + prefix + "_" + rest (hashes as given).
std::string TRIG_CodeKey(const char* hashes, const TriggerCodeSpec& spec, const char* rest);
