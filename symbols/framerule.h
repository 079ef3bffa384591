// Frame rules: the frame-program byte code that the call-frame readers store
// in `FrameRow`s and `CieRecord`s, and its evaluation into the rule set in
// force at a code address (how the canonical frame address is formed and
// where each register of the caller was saved), for the stack unwinder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/host/address.h"
#include "symbols/symrec.h"

// ---- Frame-program byte code ------------------------------------------------------------------
// An opcode byte and its operands: registers one byte, values 32-bit signed
// in host byte order, description-entry references a `CieRecord` pointer in
// host byte order.  A 0 byte ends a program.
enum FrameCode : std::uint8_t {
  kFrameCodeEnd = 0,
  kFrameCodeReturnRegister = 1,  // register
  kFrameCodeEntry = 2,           // reference: the description entry's program, then the initial rules
  kFrameCodeCall = 3,            // reference: the description entry's program
  kFrameCodeStop = 4,
  kFrameCodeOffset = 5,          // register, value: saved at CFA + value
  kFrameCodeRestore = 6,         // register
  kFrameCodeUndefined = 7,       // register
  kFrameCodeSameValue = 8,       // register
  kFrameCodeRegister = 9,        // register, register 2
  kFrameCodeRemember = 10,
  kFrameCodeRestoreState = 11,
  kFrameCodeDefCfa = 12,         // register, value
  kFrameCodeCfaRegister = 13,    // register
  kFrameCodeCfaOffset = 14,      // value
  kFrameCodeExtra = 15,          // value
  kFrameCodeRegisterOffset = 16,  // register, register 2, value: register 2 plus the offset
  kFrameCodeRegisterForm17 = 17,  // register, register 2, value
  kFrameCodeRegisterForm18 = 18,  // register, register 2, value
};
inline constexpr std::size_t kFrameReferenceSize = sizeof(const CieRecord*);
// Register numbers beyond the first 32 are stored as this one.
inline constexpr std::uint8_t kFrameOtherRegister = 83;

// ---- Rule sets ----------------------------------------------------------------------------------
// Rule words: a plain value v = saved at CFA + v.
inline constexpr std::uint32_t kFrameRuleUndefined = 0x70000000u;
inline constexpr std::uint32_t kFrameRuleSameValue = 0x70000001u;
inline constexpr std::uint32_t kFrameRuleUnspecified = 0x70000002u;
inline constexpr std::uint32_t kFrameRuleInRegister = 0x71000000u;  // | register
// | (low byte of the value) << 8 | register, made by codes 16, 17 and 18.
inline constexpr std::uint32_t kFrameRuleRegisterOffset = 0x72000000u;
inline constexpr std::uint32_t kFrameRuleForm17 = 0x73000000u;
inline constexpr std::uint32_t kFrameRuleForm18 = 0x74000000u;

inline constexpr std::size_t kFrameRuleRegisters = 256;

struct FrameRuleSet {
  std::uint32_t cfaRegister = 0;
  std::int32_t cfaOffset = 0;
  std::uint32_t extra = 0;           // set by code 15
  std::uint32_t location = 0;        // the address of the row the rules belong to
  std::uint32_t returnRegister = 0;  // 0: the evaluation failed
  std::array<std::uint32_t, kFrameRuleRegisters> rules{};
};

inline constexpr int kFrameRememberMax = 8;
struct FrameRememberStack {
  std::array<FrameRuleSet, kFrameRememberMax> sets{};
  int depth = 0;
};

// The rule set in force at the address: 1 with it, 0 when no frame row
// covers the address or its row ends a description entry.
int SYM_GetFrameRules(const AddressValue& address, FrameRuleSet* out);
// Runs the programs of the description entry of the row at the position of
// the frame index, from the entry's first row up to that row.
void SYM_EvalFrameRows(long position, FrameRuleSet* out);
// Runs one program on the rule set: the opcode that ended it.  A remember
// stack overflow or a restore without remember ends it with the
// return-address register 0.
int SYM_RunFrameProgram(const std::uint8_t* program, FrameRuleSet& rules, FrameRuleSet& initial,
                        FrameRememberStack& stack);
// The length of a program as the index merge compares it: up to and
// including an ending code 0 or 4, or up to the opcode of a code above 15.
std::uint32_t SYM_FrameCodeLength(const std::uint8_t* program);
