// The evaluation of frame programs into rule sets.  The programs are made by
// the call-frame readers, which only store complete operations, so the
// operands of an opcode are always present behind it.
#include "symbols/framerule.h"

#include <cstring>

#include "symbols/symindex.h"
#include "symbols/symlookup.h"

namespace {

// Replays the byte-coded frame programs of the frame rows into the rule set that holds at one code
// address. SYM_GetFrameRules finds the row for the address, and SYM_EvalFrameRows goes back to the
// row that opens the description entry and runs forward to the wanted one. The rule set, the
// initial rules and the remember stack carry over from row to row, so the rows have to run in
// order. SYM_FrameCodeLength steps over the encoding without running it.
std::int32_t Value(const std::uint8_t* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The pointer lies at whatever byte follows its opcode, so it is copied out; reading it in place
// could be misaligned.
const CieRecord* Reference(const std::uint8_t* p) {
  const CieRecord* r = nullptr;
  std::memcpy(&r, p, kFrameReferenceSize);
  return r;
}

// A zeroed rule word would read as saved at CFA + 0, so the table is filled with the unspecified
// mark after the reset.
void ClearRules(FrameRuleSet& s) {
  s = FrameRuleSet{};
  s.rules.fill(kFrameRuleUnspecified);
}

}  // namespace

int SYM_RunFrameProgram(const std::uint8_t* p, FrameRuleSet& set, FrameRuleSet& initial, FrameRememberStack& stack) {
  // Unlike the register rules, this value does not carry over from the program before; a nested
  // description entry program clears it again.
  set.extra = 0;
  for (;;) {
    const std::uint8_t code = *p++;
    switch (code) {
      case kFrameCodeReturnRegister:
        set.returnRegister = *p++;
        break;
      case kFrameCodeEntry:
      case kFrameCodeCall: {
        const CieRecord* entry = Reference(p);
        p += kFrameReferenceSize;
        if (entry && entry->bytes) SYM_RunFrameProgram(entry->bytes, set, initial, stack);
        // Later restore codes go back to this snapshot. A call code runs its program the same way
        // but leaves the snapshot alone.
        if (code == kFrameCodeEntry) initial = set;
        break;
      }
      case kFrameCodeOffset:
        set.rules[p[0]] = static_cast<std::uint32_t>(Value(p + 1));
        p += 5;
        break;
      case kFrameCodeRestore:
        set.rules[*p] = initial.rules[*p];
        ++p;
        break;
      case kFrameCodeUndefined:
        set.rules[*p++] = kFrameRuleUndefined;
        break;
      case kFrameCodeSameValue:
        set.rules[*p++] = kFrameRuleSameValue;
        break;
      case kFrameCodeRegister:
        set.rules[p[0]] = kFrameRuleInRegister | p[1];
        p += 2;
        break;
      case kFrameCodeRemember:
        if (stack.depth >= kFrameRememberMax) {
          set.returnRegister = 0;
          return code;
        }
        // The whole set is saved, so restoring the state also brings back the CFA, the return
        // register and the extra value.
        stack.sets[static_cast<std::size_t>(stack.depth++)] = set;
        break;
      case kFrameCodeRestoreState:
        if (stack.depth <= 0) {
          set.returnRegister = 0;
          return code;
        }
        set = stack.sets[static_cast<std::size_t>(--stack.depth)];
        break;
      case kFrameCodeDefCfa:
        set.cfaRegister = p[0];
        set.cfaOffset = Value(p + 1);
        p += 5;
        break;
      case kFrameCodeCfaRegister:
        set.cfaRegister = *p++;
        break;
      case kFrameCodeCfaOffset:
        set.cfaOffset = Value(p);
        p += 4;
        break;
      case kFrameCodeExtra:
        set.extra = static_cast<std::uint32_t>(Value(p));
        p += 4;
        break;
      case kFrameCodeRegisterOffset:
      case kFrameCodeRegisterForm17:
      case kFrameCodeRegisterForm18: {
        const std::uint32_t kind = code == kFrameCodeRegisterOffset ? kFrameRuleRegisterOffset
                                   : code == kFrameCodeRegisterForm17 ? kFrameRuleForm17
                                                                      : kFrameRuleForm18;
        // Just the low byte of the value is kept: register 2 = 7 and value -4 under code 16 give
        // 0x72000000 | 0xFC00 | 7 = 0x7200FC07.
        set.rules[p[0]] = kind | (static_cast<std::uint32_t>(Value(p + 2)) & 0xFFu) << 8 | p[1];
        p += 6;
        break;
      }
      default:  // 0, 4 and the codes above 18 end the program
        return code;
    }
  }
}

void SYM_EvalFrameRows(long position, FrameRuleSet* out) {
  ClearRules(*out);
  const auto& rows = SYM_Indexes().frame.entries;
  if (position < 0 || static_cast<std::size_t>(position) >= rows.size()) return;
  auto first = static_cast<std::size_t>(position);
  // The first row of a description entry begins with its reference.
  while (first > 0 && !(rows[first]->code && rows[first]->code[0] == kFrameCodeEntry)) --first;
  FrameRuleSet initial = *out;
  FrameRememberStack stack;
  for (std::size_t i = first; i <= static_cast<std::size_t>(position); ++i)
    if (rows[i]->code) SYM_RunFrameProgram(rows[i]->code, *out, initial, stack);
}

int SYM_GetFrameRules(const AddressValue& address, FrameRuleSet* out) {
  const long position = SYM_FindFrameRow(address);
  if (position < 0) return 0;
  const FrameRow* row = SYM_Indexes().frame.entries[static_cast<std::size_t>(position)];
  if (!row->code || !row->code[0]) return 0;
  SYM_EvalFrameRows(position, out);
  // Set after the evaluation, which clears the whole set first. The 1 below means that a row was
  // found; a failed evaluation shows as return register 0.
  out->location = row->address;
  return 1;
}

std::uint32_t SYM_FrameCodeLength(const std::uint8_t* p) {
  std::uint32_t n = 0;
  for (;;) {
    // The opcode is counted here, its operands below: code 12 with 5 operand bytes and a closing 0
    // give 1 + 5 + 1 = 7.
    const std::uint8_t code = p[n++];
    switch (code) {
      case kFrameCodeEnd:
      case kFrameCodeStop:
        return n;
      case kFrameCodeEntry:
      case kFrameCodeCall:
        n += kFrameReferenceSize;
        break;
      case kFrameCodeCfaOffset:
      case kFrameCodeExtra:
        n += 4;
        break;
      case kFrameCodeOffset:
      case kFrameCodeDefCfa:
        n += 5;
        break;
      case kFrameCodeRegister:
        n += 2;
        break;
      case kFrameCodeRemember:
      case kFrameCodeRestoreState:
        break;
      case kFrameCodeReturnRegister:
      case kFrameCodeRestore:
      case kFrameCodeUndefined:
      case kFrameCodeSameValue:
      case kFrameCodeCfaRegister:
        n += 1;
        break;
      default:  // above 15
        return n;
    }
  }
}
