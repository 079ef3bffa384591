// NIOS II line assembler.
//
// Turns assembler text into machine code: a scanner with a keyword table of
// mnemonics and register names, a parser of statements and operands, a table
// of instruction rows (base opcode, allowed operand kinds and field encoders
// per operand) and a code generator that ORs the operand fields into the
// base opcode.  Errors are raised by "##ASS_..." message key and abandon the
// whole run; the caller's output is only written when the run succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/host/address.h"

inline constexpr std::size_t kAsmMaxCode = 2499;         // bytes of code per run
inline constexpr int kAsmMaxRanges = 29;                 // range 0 and 28 ORG ranges
inline constexpr int kAsmMaxForwardReferences = 1000;    // per run
inline constexpr int kAsmMaxOperands = 4;

// Operand kind bits: a row accepts an operand when the sets meet.
inline constexpr std::uint32_t kAsmKindNone = 0x1;
inline constexpr std::uint32_t kAsmKindImm5 = 0x4;
inline constexpr std::uint32_t kAsmKindEqu = 0x8;
inline constexpr std::uint32_t kAsmKindImm8 = 0x10;
inline constexpr std::uint32_t kAsmKindImm16 = 0x20;
inline constexpr std::uint32_t kAsmKindReg = 0x40;
inline constexpr std::uint32_t kAsmKindAddress = 0x100;
inline constexpr std::uint32_t kAsmKindNear = 0x400;
inline constexpr std::uint32_t kAsmKindFar = 0x800;
inline constexpr std::uint32_t kAsmKindAbsolute = 0x1000;
inline constexpr std::uint32_t kAsmKindCacheMem = 0x2000;
inline constexpr std::uint32_t kAsmKindMem = 0x4000;
inline constexpr std::uint32_t kAsmKindCtl = 0x8000;
inline constexpr std::uint32_t kAsmKindCustom = 0x10000;

// Register classes of register tokens (class | number).
inline constexpr std::uint32_t kAsmRegGeneral = 0x8000;
inline constexpr std::uint32_t kAsmRegControl = 0x4000;
inline constexpr std::uint32_t kAsmRegCustom = 0x2000;

enum class AsmMode : std::uint8_t {
  CommandLine,     // one statement typed and executed
  Preview,         // the command line while it is typed: nothing is final
  WindowCheck,     // the program window's line check
  WindowAssembly,  // the program window's assembly
  File,            // a whole source file
};

// Grammar events reported to the assist hook after every token.
enum class AsmEvent : std::uint8_t {
  StatementStart,  // a label or mnemonic may follow
  Mnemonic,        // after the mnemonic: the first operand may follow
  Operand,         // inside an operand
  AfterOperand,    // "," or the end of the statement may follow
  Memory,          // inside a memory operand: register or ")"
  Dollar,          // after "$": "+" or "-" may follow
};

// What an expression reader found: the value, whether the expression named
// a symbol that is not (yet) defined (its value is then 0), or the message
// key of an error and where in the text it lies.
struct AsmExpression {
  std::int64_t value = 0;
  bool undefined = false;
  const char* errorKey = nullptr;
  std::size_t errorPosition = 0;
};
// An expression reader: evaluates the expression at text[position] and
// returns the number of characters it used (0: no expression there, or an
// error).  With undefinedAllowed an undefined symbol is no error.
using AsmExpressionFn = std::size_t (*)(std::string_view text, std::size_t position, bool undefinedAllowed,
                                        AsmExpression& out);

// Hooks set by the front end.
struct AsmHooks {
  void (*assist)(AsmEvent event, int mnemonic, int operand);
  void (*openProgram)(std::string_view name);
  void (*addLabel)(const AddressValue& address, std::string_view name);
  // Symbol values for the built-in expression reader.
  bool (*findSymbol)(std::string_view name, std::uint32_t& value);
  // Expression reader (the front end's: the expression parser of the
  // command language); null selects the built-in one.
  AsmExpressionFn evaluate;
};

struct AsmSettings {
  std::uint32_t processorMask = 1;
  AsmHooks hooks{};
  char programName[64] = "usr";  // program that receives the labels
};
AsmSettings& ASS_Settings();

// Sets the processor mask to 1 and the hooks to empty operations.
void ASS_Init();

struct AsmRange {
  std::uint32_t start = 0;       // target address of the range
  std::uint32_t codeOffset = 0;  // where its bytes begin in the output
  std::uint32_t length = 0;      // bytes
};

struct AsmRequest {
  std::string_view text;            // from the cursor to the end of the input
  AddressValue base;                // address of the first statement
  AsmMode mode = AsmMode::CommandLine;
  int pass = 1;                     // 1, or 2 for the re-run over the same text
  bool defineLabels = true;         // off in pass 2
  std::span<std::uint8_t> output;   // receives the code on success
};

struct AsmResult {
  std::uint32_t length = 0;          // bytes of code (all ranges)
  int rangeCount = 0;                // 1 without ORG
  AsmRange ranges[kAsmMaxRanges];
  bool forwardReference = false;     // a symbol was not yet defined: run pass 2
  bool labelsAdded = false;
};

// Assembles the text; 1 on success.  Errors raise their message key and
// abandon the run (nothing is written to the output then).
int ASS_Run(const AsmRequest& request, AsmResult& result);

// Generates the code of the statement parsed last (row chosen, operands
// collected).
void ASS_CodeGenerierenFuerEinenBefehl();

// The key and input position of the error raised last.
struct AsmError {
  const char* key = nullptr;
  std::size_t position = 0;
};
AsmError ASS_LastError();

// The operand kinds that the rows of the statement's mnemonic accept as the
// operand with this index, among the rows that take the operands parsed so
// far (for the assist of the front end); 0 when no row takes one there.
std::uint32_t ASS_AllowedKinds(int operand);

// The built-in expression reader, for running the assembler without the
// command language: numbers (hexadecimal by default, "0x"
// prefix, trailing "." for decimal) and symbol names, in parentheses and
// with the operators "-", "+", "~", "*", "<<", ">>", "&", "^" and "|".
std::size_t ASS_ReadExpression(std::string_view text, std::size_t position, std::int64_t& value,
                               bool& undefined);
