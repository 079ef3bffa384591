// The byte-code executor: the variables set up from the file, the choice of
// the action's procedures by the /D list, and the stack machine that runs
// the code section.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "jtag/jbc.h"
#include "jtag/jtagtap.h"

namespace {

using Status = JtagPlayerStatus;

constexpr std::size_t kStackEntries = 128;
constexpr std::size_t kPrintLimit = 1024;


bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// An entry NAME=value of the /D list split at its "=".
struct InitEntry {
  std::string_view name, value;
};
bool SplitInit(std::string_view entry, InitEntry& out) {
  const auto eq = entry.find('=');
  if (eq == std::string_view::npos) return false;
  out = {entry.substr(0, eq), entry.substr(eq + 1)};
  return true;
}
// Unsigned decimal digits; a leading "-" makes the value 0.
std::uint32_t UnsignedValue(std::string_view v) {
  if (!v.empty() && v.front() == '-') return 0;
  std::uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}
// Whether a procedure's entry asks for it: a value other than 0.
bool NonZeroValue(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  for (char c : v) {
    if (c < '0' || c > '9') break;
    if (c != '0') return true;
  }
  return false;
}

enum class Store { None, File, Memory };

struct Variable {
  std::int32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  Store store = Store::None;
  std::uint32_t fileData = 0;  // image offset of the data kept in the file
  std::vector<std::int32_t> integers;
  std::vector<std::uint8_t> bits;

  bool IsArray() const { return (attributes & kJbcAttrArray) != 0; }
  bool IsIntegerArray() const { return IsArray() && (attributes & kJbcAttrInteger) != 0; }
  bool IsBooleanArray() const { return IsArray() && (attributes & kJbcAttrInteger) == 0; }
};

// A range of Boolean array indices with its first and second index as the
// instruction gave them.
struct Range {
  std::int64_t first = 0, second = 0;
  std::int64_t Low() const { return std::min(first, second); }
  std::int64_t Length() const { return (first > second ? first - second : second - first) + 1; }
  bool Ascending() const { return first < second; }
};

class Machine {
 public:
  Machine(const JbcFile& file, const JtagRunParams& params, const JbcLimits& limits)
      : f_(file), p_(params), limits_(limits), v2_(file.version == 2) {}

  JtagRunResult Run(JbcRunState* state);

 private:
  // ---- Set-up
  Status CreateVariables();
  void ApplyInitList();
  Status ChooseStart();
  bool Skipped(std::uint32_t procedure) const {
    const std::uint8_t flags = procFlags_[procedure];
    return flags == kJbcProcOptional || (flags & 0xC0) == kJbcProcDisabled;
  }
  // The first procedure from index on (following the chain) that runs, or
  // the end of the chain.
  Status EnterProcedure(std::uint32_t index, bool first);
  Status Allocate(std::uint64_t bytes);

  // ---- The loop
  Status Step();
  Status Execute(std::uint8_t opcode, const std::array<std::uint32_t, 3>& a);
  Status Jump(std::uint32_t target) {
    const std::uint64_t to = static_cast<std::uint64_t>(f_.codeSection) + target;
    if (to >= f_.codeEnd) return Status::Bounds;
    pc_ = static_cast<std::uint32_t>(to);
    return Status::Success;
  }

  // ---- The stack
  Status Need(std::size_t n) const { return depth_ < n ? Status::StackOverflow : Status::Success; }
  Status Push(std::int32_t v) {
    if (depth_ >= kStackEntries) return Status::StackOverflow;
    stack_[depth_++] = v;
    return Status::Success;
  }
  std::int32_t& S(std::size_t k) { return stack_[depth_ - k]; }
  std::int32_t Pop() { return stack_[--depth_]; }
  void Drop(std::size_t n) { depth_ -= n; }
  Status SwapBelow(std::uint32_t k) {
    if (depth_ <= k) return Status::StackOverflow;
    std::swap(S(1), S(1 + k));
    return Status::Success;
  }
  Status DupBelow(std::uint32_t k) {
    if (depth_ <= k) return Status::StackOverflow;
    return Push(S(1 + k));
  }

  // ---- Variables
  Variable* Var(std::uint32_t index) { return index < vars_.size() ? &vars_[index] : nullptr; }
  Variable* BoolArray(std::uint32_t index) {
    Variable* v = Var(index);
    return v && v->IsBooleanArray() ? v : nullptr;
  }
  const std::uint8_t* BitsOf(const Variable& v) const {
    return v.store == Store::File ? f_.image + v.fileData : v.bits.data();
  }
  // A Boolean or integer array made writable: an array still kept in the
  // file is copied first (version 2); in version 1 it cannot be written.
  Status Writable(Variable& v);
  static bool Covers(const Variable& v, std::int64_t start, std::int64_t count) {
    return start >= 0 && count >= 0 && start + count <= static_cast<std::int64_t>(v.size);
  }

  // ---- Print buffer
  void Print(std::string_view text) {
    const std::size_t room = kPrintLimit - std::min(print_.size(), kPrintLimit);
    print_.append(text.substr(0, std::min(room, text.size())));
  }

  // ---- Scans and pads
  Status Scan(bool ir, std::size_t count, const std::uint8_t* data, std::size_t start, std::uint8_t* capture,
              std::size_t captureStart) {
    return ir ? JTAG_IrScan(tap_, count, data, start, capture, captureStart)
              : JTAG_DrScan(tap_, count, data, start, capture, captureStart);
  }
  Status Pad(int which, std::int64_t count, std::size_t start, const std::uint8_t* bits);
  static bool ValidState(std::uint32_t s) { return s < static_cast<std::uint32_t>(kTapStateCount); }

  const JbcFile& f_;
  const JtagRunParams& p_;
  const JbcLimits& limits_;
  const bool v2_;
  std::vector<Variable> vars_;
  std::vector<std::uint8_t> procFlags_;
  std::array<std::int32_t, kStackEntries> stack_{};
  std::size_t depth_ = 0;
  std::string print_;
  TapEngine tap_;
  std::uint32_t pc_ = 0;
  std::uint32_t instruction_ = 0;  // the running instruction's image offset
  std::uint32_t procedure_ = 0;
  bool done_ = false;
  std::int32_t exitCode_ = 0;
  std::uint64_t storage_ = 0;
  std::array<std::uint64_t, 4> padBytes_{};
  std::uint64_t steps_ = 0;
};

Status Machine::Allocate(std::uint64_t bytes) {
  std::uint64_t pads = 0;
  for (std::uint64_t b : padBytes_) pads += b;
  if (bytes > limits_.maxStorageBytes || storage_ + pads > limits_.maxStorageBytes - bytes)
    return Status::OutOfMemory;
  storage_ += bytes;
  return Status::Success;
}

Status Machine::CreateVariables() {
  vars_.resize(f_.symbols.size());
  for (std::size_t i = 0; i < f_.symbols.size(); ++i) {
    const JbcSymbolEntry& e = f_.symbols[i];
    Variable& v = vars_[i];
    const std::uint8_t a = e.attributes;
    v.attributes = a;
    v.size = e.size;
    const std::uint64_t data = static_cast<std::uint64_t>(f_.dataSection) + static_cast<std::uint32_t>(e.value);
    if ((a & 0x0C) == 0x04) {
      v.value = e.value;
    } else if ((a & 0x1E) == 0x0E) {
      // Compressed Boolean array: its length word, then the stream.
      const std::uint8_t* at = f_.image + data;
      const std::uint32_t length = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                   static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
      if (const Status s = Allocate(length); s != Status::Success) return s;
      v.bits.assign(length, 0);
      const std::span<const std::uint8_t> stream(at + 4, f_.length - static_cast<std::size_t>(data) - 4);
      if (JBC_Decompress(stream, v.bits.data(), length, f_.version) != length) return Status::FileAccess;
      v.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(length * 8ull, UINT32_MAX));
      v.attributes = static_cast<std::uint8_t>(v.attributes | kJbcAttrOwned);
      v.store = Store::Memory;
      v.value = e.value;
    } else if ((a & 0x1E) == 0x0C || (a & 0x1C) == 0x1C) {
      v.store = Store::File;
      v.fileData = static_cast<std::uint32_t>(data);
      v.value = e.value;
    } else if ((a & 0x0C) == 0x08) {
      v.attributes = static_cast<std::uint8_t>(v.attributes | kJbcAttrOwned);
      v.store = Store::Memory;
      const bool integer = (a & kJbcAttrInteger) != 0;
      const std::uint64_t bytes = integer ? static_cast<std::uint64_t>(e.size) * 4 : (e.size + 7ull) / 8;
      if (const Status s = Allocate(bytes); s != Status::Success) return s;
      if (integer)
        v.integers.assign(e.size, 0);
      else
        v.bits.assign(static_cast<std::size_t>(bytes), 0);
    }
  }
  return Status::Success;
}

void Machine::ApplyInitList() {
  for (const std::string& entry : p_.initList) {
    InitEntry init;
    if (!SplitInit(entry, init)) continue;
    const std::uint32_t value = UnsignedValue(init.value);
    for (std::size_t i = 0; i < vars_.size(); ++i)
      if (SameNameNoCase(f_.String(f_.symbols[i].name), init.name)) vars_[i].value = static_cast<std::int32_t>(value);
  }
}

Status Machine::EnterProcedure(std::uint32_t index, bool first) {
  // The chain is known to end (JBC_ReadFile): at most one visit of each.
  for (std::size_t visits = 0; visits <= procFlags_.size(); ++visits) {
    if (!first && index == 0) break;
    first = false;
    if (!Skipped(index)) {
      const std::uint64_t start = static_cast<std::uint64_t>(f_.codeSection) + f_.procedures[index].start;
      if (start >= f_.codeEnd) return Status::Bounds;
      procedure_ = index;
      pc_ = static_cast<std::uint32_t>(start);
      return Status::Success;
    }
    index = f_.procedures[index].next;
  }
  done_ = true;
  exitCode_ = 0;
  return Status::Success;
}

Status Machine::ChooseStart() {
  if (!v2_) {
    pc_ = f_.codeSection;
    return Status::Success;
  }
  if (p_.action == nullptr || p_.action[0] == '\0') return Status::ActionNotFound;
  const JbcActionEntry* action = nullptr;
  for (const JbcActionEntry& a : f_.actions)
    if (SameNameNoCase(f_.String(a.name), p_.action)) {
      action = &a;
      break;
    }
  if (action == nullptr) return Status::ActionNotFound;
  procFlags_.assign(f_.procedures.size(), 0);
  for (std::size_t i = 0; i < f_.procedures.size(); ++i) {
    std::uint8_t flags = f_.procedures[i].attributes;
    if (flags == kJbcProcOptional || flags == kJbcProcRecommended) {
      for (const std::string& entry : p_.initList) {
        InitEntry init;
        if (!SplitInit(entry, init) || !SameNameNoCase(f_.String(f_.procedures[i].name), init.name)) continue;
        flags = static_cast<std::uint8_t>(flags | (NonZeroValue(init.value) ? kJbcProcEnabled : kJbcProcDisabled));
      }
    }
    procFlags_[i] = flags;
  }
  return EnterProcedure(action->firstProcedure, true);
}

Status Machine::Writable(Variable& v) {
  if (v.store == Store::Memory) return Status::Success;
  if (v.store != Store::File || !v2_) return Status::Bounds;
  const std::uint8_t* from = f_.image + v.fileData;
  if (v.IsIntegerArray()) {
    if (const Status s = Allocate(static_cast<std::uint64_t>(v.size) * 4); s != Status::Success) return s;
    v.integers.resize(v.size);
    for (std::uint32_t i = 0; i < v.size; ++i) v.integers[i] = static_cast<std::int32_t>(JBC_Be32(from + 4 * i));
  } else {
    const std::size_t bytes = (static_cast<std::size_t>(v.size) + 7) / 8;
    if (const Status s = Allocate(bytes); s != Status::Success) return s;
    v.bits.assign(from, from + bytes);
  }
  v.store = Store::Memory;
  v.attributes = static_cast<std::uint8_t>((v.attributes & ~kJbcAttrInitialised) | kJbcAttrInMemory | kJbcAttrOwned);
  return Status::Success;
}

Status Machine::Pad(int which, std::int64_t count, std::size_t start, const std::uint8_t* bits) {
  if (count < 0) return Status::Bounds;
  // A pad counts twice: its register and its part of the scan buffer.
  const std::uint64_t bytes = 2 * ((static_cast<std::uint64_t>(count) + 7) / 8);
  std::uint64_t others = storage_;
  for (int k = 0; k < 4; ++k)
    if (k != which) others += padBytes_[k];
  if (bytes > limits_.maxStorageBytes || others > limits_.maxStorageBytes - bytes) return Status::OutOfMemory;
  padBytes_[which] = bytes;
  const long n = static_cast<long>(count);
  switch (which) {
    case 0: return JTAG_SetDrPreamble(tap_, n, start, bits);
    case 1: return JTAG_SetDrPostamble(tap_, n, start, bits);
    case 2: return JTAG_SetIrPreamble(tap_, n, start, bits);
    default: return JTAG_SetIrPostamble(tap_, n, start, bits);
  }
}

// Little-endian bytes of a value: bit i of the value is scan bit i.
std::array<std::uint8_t, 4> ValueBits(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 24)};
}

// Pads of the instructions in the order DR preamble, DR postamble, IR
// preamble, IR postamble.
int PadOf(std::uint8_t opcode) {
  switch (opcode) {
    case 0x1C: case 0x1D: case 0x53: return 0;
    case 0x1E: case 0x1F: case 0x54: return 1;
    case 0x20: case 0x21: case 0x55: return 2;
    default: return 3;
  }
}

// The defined opcodes.
constexpr std::array<bool, 256> MakeDefined() {
  std::array<bool, 256> d{};
  for (int op = 0x00; op <= 0x18; ++op) d[op] = true;
  for (int op = 0x1C; op <= 0x27; ++op) d[op] = true;
  d[0x2C] = d[0x2D] = d[0x2F] = true;
  for (int op = 0x40; op <= 0x5A; ++op) d[op] = op != 0x46;
  d[0x5C] = true;
  d[0x80] = d[0x82] = d[0x83] = d[0x84] = true;
  d[0xC0] = true;
  return d;
}
constexpr std::array<bool, 256> kDefined = MakeDefined();

Status Machine::Step() {
  instruction_ = pc_;
  if (pc_ < f_.codeSection || pc_ >= f_.codeEnd) return Status::Bounds;
  const std::uint8_t opcode = f_.image[pc_];
  if (!kDefined[opcode] || (opcode == 0x5C && !v2_)) return Status::IllegalOpcode;
  const std::size_t args = opcode >> 6;
  if (static_cast<std::uint64_t>(pc_) + 1 + 4 * args > f_.codeEnd) return Status::Bounds;
  std::array<std::uint32_t, 3> a{};
  for (std::size_t k = 0; k < args; ++k) a[k] = JBC_Be32(f_.image + pc_ + 1 + 4 * k);
  pc_ += static_cast<std::uint32_t>(1 + 4 * args);
  const Status s = Execute(opcode, a);
  if (s != Status::Success) return s;
  return depth_ > kStackEntries - 1 ? Status::StackOverflow : Status::Success;
}

Status Machine::Execute(std::uint8_t op, const std::array<std::uint32_t, 3>& a) {
  using S32 = std::int32_t;
  using U32 = std::uint32_t;
  switch (op) {
    case 0x00:
      return Status::Success;
    case 0x01:
      if (const Status s = Need(1); s != Status::Success) return s;
      return Push(S(1));
    case 0x02:
      return SwapBelow(1);
    case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
    case 0x0B: case 0x0C: case 0x0D: case 0x0F: case 0x10: case 0x26: {
      if (const Status s = Need(2); s != Status::Success) return s;
      const S32 l = S(2), r = S(1);
      const U32 ul = static_cast<U32>(l), ur = static_cast<U32>(r);
      S32 v = 0;
      switch (op) {
        case 0x03: v = static_cast<S32>(ul + ur); break;
        case 0x04: v = static_cast<S32>(ul - ur); break;
        case 0x05: v = static_cast<S32>(ul * ur); break;
        case 0x06:
        case 0x07:
          if (r == 0) return Status::DivideByZero;
          if (l == INT32_MIN && r == -1) {
            if (op == 0x06) return Status::Overflow;
            v = 0;
          } else {
            v = op == 0x06 ? l / r : l % r;
          }
          break;
        case 0x08: v = static_cast<S32>(ul << (ur & 31)); break;
        case 0x09: v = l >> (ur & 31); break;
        case 0x0B: v = l & r; break;
        case 0x0C: v = l | r; break;
        case 0x0D: v = l ^ r; break;
        case 0x0F: v = l > r; break;
        case 0x10: v = l < r; break;
        default: v = l == r; break;
      }
      Drop(1);
      S(1) = v;
      return Status::Success;
    }
    case 0x0A: case 0x0E: case 0x2C: {
      if (const Status s = Need(1); s != Status::Success) return s;
      const S32 v = S(1);
      S(1) = op == 0x0A ? ~v : op == 0x0E ? (v == 0 ? 1 : 0) : (v < 0 ? static_cast<S32>(0u - static_cast<U32>(v)) : v);
      return Status::Success;
    }
    case 0x11: {
      if (depth_ == 0) {
        if (!v2_) return Status::StackOverflow;
        return EnterProcedure(f_.procedures[procedure_].next, false);
      }
      const U32 to = static_cast<U32>(Pop());
      if (to == 0) return Status::Bounds;
      return Jump(to);
    }
    case 0x12: {
      if (const Status s = Need(4); s != Status::Success) return s;
      if (S(4) < 1 || S(4) > 32) return Status::Bounds;
      const S32 v = (S(1) & S(3)) == (S(2) & S(3)) ? 1 : 0;
      Drop(3);
      S(1) = v;
      return Status::Success;
    }
    case 0x13: {
      if (const Status s = Need(1); s != Status::Success) return s;
      Print(std::to_string(Pop()));
      return Status::Success;
    }
    case 0x14:
      JTAG_PrintText(print_);
      print_.clear();
      return Status::Success;
    case 0x15: case 0x16: case 0x17: case 0x18: {
      if (const Status s = Need(2); s != Status::Success) return s;
      const S32 count = S(2);
      if (count < 0 || count > 32) return Status::Bounds;
      const auto data = ValueBits(S(1));
      const bool capture = op == 0x16 || op == 0x18;
      std::array<std::uint8_t, 4> out{};
      const Status s = Scan(op >= 0x17, static_cast<std::size_t>(count), data.data(), 0,
                            capture ? out.data() : nullptr, 0);
      Drop(capture ? 1 : 2);
      if (capture) {
        U32 v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<U32>(out[k]) << (8 * k);
        if (count < 32) v &= (1u << count) - 1;
        S(1) = static_cast<S32>(v);
      }
      return s;
    }
    case 0x1C: case 0x1E: case 0x20: case 0x22: {
      if (const Status s = Need(1); s != Status::Success) return s;
      return Pad(PadOf(op), Pop(), 0, nullptr);
    }
    case 0x1D: case 0x1F: case 0x21: case 0x23: {
      if (const Status s = Need(2); s != Status::Success) return s;
      const S32 count = S(1);
      const auto bits = ValueBits(S(2));
      Drop(2);
      if (count > 32) return Status::Bounds;
      return Pad(PadOf(op), count, 0, bits.data());
    }
    case 0x24: {
      if (const Status s = Need(1); s != Status::Success) return s;
      unsigned c = static_cast<U32>(Pop()) & 0xFF;
      if (c == 0 || c >= 128) c = 127;
      const char ch = static_cast<char>(c);
      Print(std::string_view(&ch, 1));
      return Status::Success;
    }
    case 0x25:
      if (const Status s = Need(1); s != Status::Success) return s;
      exitCode_ = Pop();
      done_ = true;
      return Status::Success;
    case 0x27:
      if (const Status s = Need(1); s != Status::Success) return s;
      Drop(1);
      return Status::Success;
    case 0x2D: {
      // Swap (k, false) or duplicate (k, true) of the entry k below S1.
      struct Move {
        std::uint32_t k;
        bool dup;
      };
      constexpr Move kMoves[] = {{1, false}, {7, false}, {1, false}, {6, false}, {8, true},
                                 {2, false}, {1, false}, {6, true},  {6, true}};
      for (const Move& m : kMoves)
        if (const Status s = m.dup ? DupBelow(m.k) : SwapBelow(m.k); s != Status::Success) return s;
      return Status::Success;
    }
    case 0x2F:
      return Push(0);
    case 0x40:
      return Push(static_cast<S32>(a[0]));
    case 0x41: {
      Variable* v = Var(a[0]);
      if (!v) return Status::Bounds;
      return Push(v->value);
    }
    case 0x42:
      return Jump(a[0]);
    case 0x43: {
      const U32 next = pc_ - f_.codeSection;
      if (const Status s = Push(static_cast<S32>(next)); s != Status::Success) return s;
      return Jump(a[0]);
    }
    case 0x44: {
      if (const Status s = Need(3); s != Status::Success) return s;
      Variable* v = Var(a[0]);
      if (!v || v->IsArray()) return Status::Bounds;
      const S32 step = S(1), stop = S(2);
      if ((step < 0 && stop < v->value) || (step >= 0 && v->value < stop)) {
        v->value = static_cast<S32>(static_cast<U32>(v->value) + static_cast<U32>(step));
        return Jump(static_cast<U32>(S(3)));
      }
      Drop(3);
      return Status::Success;
    }
    case 0x45:
      if (!f_.HasString(a[0])) return Status::Bounds;
      Print(f_.String(a[0]));
      return Status::Success;
    case 0x47: case 0x48:
      if (!ValidState(a[0])) return Status::Bounds;
      return JTAG_GotoState(tap_, static_cast<TapState>(a[0]));
    case 0x49: case 0x4A:
      if (!ValidState(a[0])) return Status::Bounds;
      return op == 0x49 ? JTAG_SetIrStop(tap_, static_cast<TapState>(a[0]))
                        : JTAG_SetDrStop(tap_, static_cast<TapState>(a[0]));
    case 0x4B:
      return SwapBelow(a[0]);
    case 0x4C:
      return DupBelow(a[0]);
    case 0x4D: {
      if (const Status s = Need(1); s != Status::Success) return s;
      Variable* v = Var(a[0]);
      if (!v || v->IsArray()) return Status::Bounds;
      v->value = Pop();
      return Status::Success;
    }
    case 0x4E: {
      if (const Status s = Need(2); s != Status::Success) return s;
      Variable* v = Var(a[0]);
      if (!v || !v->IsIntegerArray()) return Status::Bounds;
      if (const Status s = Writable(*v); s != Status::Success) return s;
      const S32 index = S(1);
      if (!Covers(*v, index, 1)) return Status::Bounds;
      v->integers[static_cast<std::size_t>(index)] = S(2);
      Drop(2);
      return Status::Success;
    }
    case 0x4F: {
      if (const Status s = Need(3); s != Status::Success) return s;
      Variable* v = BoolArray(a[0]);
      const std::int64_t start = S(2);
      const std::int64_t count = v2_ ? static_cast<std::int64_t>(S(1)) - start + 1 : S(1);
      if (!v || count < 1 || count > 32 || !Covers(*v, start, count)) return Status::Bounds;
      if (const Status s = Writable(*v); s != Status::Success) return s;
      const U32 value = static_cast<U32>(S(3));
      for (std::int64_t k = 0; k < count; ++k)
        JTAG_PutBit(v->bits.data(), static_cast<std::size_t>(start + k), (value >> k) & 1);
      Drop(3);
      return Status::Success;
    }
    case 0x50: {
      if (const Status s = Need(1); s != Status::Success) return s;
      if (Pop() == 0) return Jump(a[0]);
      return Status::Success;
    }
    case 0x51: case 0x52: {
      const bool ir = op == 0x52;
      Variable* v = BoolArray(a[0]);
      if (!v2_) {
        if (const Status s = Need(2); s != Status::Success) return s;
        const std::int64_t count = S(2), start = S(1);
        if (!v || !Covers(*v, start, count)) return Status::Bounds;
        Drop(2);
        return Scan(ir, static_cast<std::size_t>(count), BitsOf(*v), static_cast<std::size_t>(start), nullptr, 0);
      }
      if (const Status s = Need(3); s != Status::Success) return s;
      const std::int64_t count = S(3);
      const Range r{S(2), S(1)};
      if (!v || !Covers(*v, r.Low(), count)) return Status::Bounds;
      Drop(3);
      const std::uint8_t* bits = BitsOf(*v);
      if (!r.Ascending())
        return Scan(ir, static_cast<std::size_t>(count), bits, static_cast<std::size_t>(r.Low()), nullptr, 0);
      // The higher index first.
      std::vector<std::uint8_t> reversed((static_cast<std::size_t>(count) + 7) / 8, 0);
      for (std::int64_t k = 0; k < count; ++k)
        JTAG_PutBit(reversed.data(), static_cast<std::size_t>(k),
                    JTAG_GetBit(bits, static_cast<std::size_t>(r.Low() + count - 1 - k)));
      return Scan(ir, static_cast<std::size_t>(count), reversed.data(), 0, nullptr, 0);
    }
    case 0x53: case 0x54: case 0x55: case 0x56: {
      if (const Status s = Need(2); s != Status::Success) return s;
      Variable* v = BoolArray(a[0]);
      const std::int64_t start = S(1);
      const std::int64_t count = v2_ ? static_cast<std::int64_t>(S(2)) - start + 1 : S(2);
      if (!v || !Covers(*v, start, count)) return Status::Bounds;
      Drop(2);
      return Pad(PadOf(op), count, static_cast<std::size_t>(start), BitsOf(*v));
    }
    case 0x57:
      if (const Status s = Need(1); s != Status::Success) return s;
      Drop(1);
      return Status::Success;
    case 0x58: {
      if (const Status s = Need(1); s != Status::Success) return s;
      Variable* v = Var(a[0]);
      if (!v || !v->IsIntegerArray() || !Covers(*v, S(1), 1)) return Status::Bounds;
      const auto i = static_cast<std::size_t>(S(1));
      S(1) = v->store == Store::File ? static_cast<S32>(JBC_Be32(f_.image + v->fileData + 4 * i)) : v->integers[i];
      return Status::Success;
    }
    case 0x59: {
      if (const Status s = Need(2); s != Status::Success) return s;
      Variable* v = BoolArray(a[0]);
      const std::int64_t start = S(2);
      const std::int64_t count = v2_ ? static_cast<std::int64_t>(S(1)) - start + 1 : S(1);
      if (!v || count < 1 || count > 32 || !Covers(*v, start, count)) return Status::Bounds;
      const std::uint8_t* bits = BitsOf(*v);
      U32 value = 0;
      for (std::int64_t k = 0; k < count; ++k)
        value |= static_cast<U32>(JTAG_GetBit(bits, static_cast<std::size_t>(start + k))) << k;
      Drop(1);
      S(1) = static_cast<S32>(value);
      return Status::Success;
    }
    case 0x5A: {
      if (const Status s = Need(1); s != Status::Success) return s;
      Variable* v = Var(a[0]);
      if (!v || !v->IsArray()) return Status::Bounds;
      const S32 size = Pop();
      if (size <= 0 || static_cast<U32>(size) <= v->size) return Status::Success;
      const bool integer = v->IsIntegerArray();
      const std::uint64_t bytes = integer ? static_cast<std::uint64_t>(size) * 4 : (static_cast<std::uint64_t>(size) + 7) / 8;
      const std::uint64_t old = v->store == Store::Memory ? (integer ? v->integers.size() * 4ull : v->bits.size()) : 0;
      storage_ -= old;
      if (const Status s = Allocate(bytes); s != Status::Success) {
        storage_ += old;
        return s;
      }
      v->integers.clear();
      v->bits.clear();
      if (integer)
        v->integers.assign(static_cast<std::size_t>(size), 0);
      else
        v->bits.assign(static_cast<std::size_t>(bytes), 0);
      v->size = static_cast<U32>(size);
      v->store = Store::Memory;
      v->attributes = static_cast<std::uint8_t>((v->attributes & ~kJbcAttrInitialised) | kJbcAttrInMemory | kJbcAttrOwned);
      return Status::Success;
    }
    case 0x5C: {
      if (const Status s = Need(3); s != Status::Success) return s;
      if (S(3) < S(2)) return Status::Bounds;
      Drop(3);
      return Status::Success;
    }
    case 0x80: {
      Variable* from = BoolArray(a[0]);
      Variable* to = BoolArray(a[1]);
      std::int64_t count = 0, fromLow = 0, toLow = 0;
      bool reverse = false;
      std::size_t pops = 3;
      if (!v2_) {
        if (const Status s = Need(3); s != Status::Success) return s;
        count = S(1);
        fromLow = S(2);
        toLow = S(3);
      } else {
        if (const Status s = Need(4); s != Status::Success) return s;
        const Range src{S(2), S(1)}, dst{S(3), S(4)};
        if ((src.Ascending() || dst.Ascending()) && src.Length() != dst.Length()) return Status::Bounds;
        count = std::min(src.Length(), dst.Length());
        fromLow = src.Low();
        toLow = dst.Low();
        // Each range in ascending order turns the direction round.
        reverse = src.Ascending() != dst.Ascending();
        pops = 4;
      }
      if (!from || !to || count < 1 || !Covers(*from, fromLow, count) || !Covers(*to, toLow, count))
        return Status::Bounds;
      if (const Status s = Writable(*to); s != Status::Success) return s;
      // The source's bits first: the two may be one array.
      const std::uint8_t* bits = BitsOf(*from);
      std::vector<std::uint8_t> copy(static_cast<std::size_t>(count));
      for (std::int64_t k = 0; k < count; ++k) copy[k] = JTAG_GetBit(bits, static_cast<std::size_t>(fromLow + k));
      for (std::int64_t k = 0; k < count; ++k)
        JTAG_PutBit(to->bits.data(), static_cast<std::size_t>(toLow + k), copy[reverse ? count - 1 - k : k]);
      Drop(pops);
      return Status::Success;
    }
    case 0x82: case 0x83: {
      const bool ir = op == 0x83;
      Variable* data = BoolArray(a[0]);
      Variable* capture = BoolArray(a[1]);
      std::int64_t count = 0, dataLow = 0, captureLow = 0;
      std::size_t pops = 3;
      if (!v2_) {
        if (const Status s = Need(3); s != Status::Success) return s;
        dataLow = S(1);
        captureLow = S(2);
        count = S(3);
      } else {
        if (const Status s = Need(5); s != Status::Success) return s;
        const Range d{S(1), S(2)}, c{S(3), S(4)};
        count = S(5);
        if (d.Length() < count || c.Length() < count) return Status::Bounds;
        dataLow = d.Low();
        captureLow = c.Low();
        pops = 5;
      }
      if (!data || !capture || !Covers(*data, dataLow, count) || !Covers(*capture, captureLow, count))
        return Status::Bounds;
      if (const Status s = Writable(*capture); s != Status::Success) return s;
      Drop(pops);
      return Scan(ir, static_cast<std::size_t>(count), BitsOf(*data), static_cast<std::size_t>(dataLow),
                  capture->bits.data(), static_cast<std::size_t>(captureLow));
    }
    case 0x84: {
      if (const Status s = Need(v2_ ? 4 : 2); s != Status::Success) return s;
      if (!ValidState(a[0]) || !ValidState(a[1])) return Status::Bounds;
      const S32 cycles = S(1), micros = S(2);
      if (cycles < 0 || micros < 0) return Status::Bounds;
      Drop(v2_ ? 4 : 2);
      const auto state = static_cast<TapState>(a[0]);
      if (cycles != 0)
        if (const Status s = JTAG_WaitCycles(tap_, static_cast<U32>(cycles), state); s != Status::Success) return s;
      if (micros != 0)
        if (const Status s = JTAG_WaitMicroseconds(tap_, static_cast<U32>(micros), state); s != Status::Success)
          return s;
      if (a[1] != a[0]) return JTAG_GotoState(tap_, static_cast<TapState>(a[1]));
      return Status::Success;
    }
    case 0xC0: {
      Variable* source = BoolArray(a[0]);
      Variable* expected = BoolArray(a[1]);
      Variable* mask = BoolArray(a[2]);
      std::int64_t count = 0, sLow = 0, eLow = 0, mLow = 0;
      std::size_t pops = 4;
      if (!v2_) {
        if (const Status s = Need(4); s != Status::Success) return s;
        sLow = S(1);
        eLow = S(2);
        mLow = S(3);
        count = S(4);
      } else {
        if (const Status s = Need(6); s != Status::Success) return s;
        const Range rs{S(1), S(2)}, re{S(3), S(4)}, rm{S(5), S(6)};
        count = std::min({rs.Length(), re.Length(), rm.Length()});
        sLow = rs.Low();
        eLow = re.Low();
        mLow = rm.Low();
        pops = 6;
      }
      if (!source || !expected || !mask || count < 1 || !Covers(*source, sLow, count) ||
          !Covers(*expected, eLow, count) || !Covers(*mask, mLow, count))
        return Status::Bounds;
      const std::uint8_t *sb = BitsOf(*source), *eb = BitsOf(*expected), *mb = BitsOf(*mask);
      bool equal = true;
      for (std::int64_t k = 0; k < count && equal; ++k)
        if (JTAG_GetBit(mb, static_cast<std::size_t>(mLow + k)) &&
            JTAG_GetBit(sb, static_cast<std::size_t>(sLow + k)) != JTAG_GetBit(eb, static_cast<std::size_t>(eLow + k)))
          equal = false;
      Drop(pops);
      return Push(equal ? 1 : 0);
    }
    default:
      return Status::IllegalOpcode;
  }
}

JtagRunResult Machine::Run(JbcRunState* state) {
  JtagRunResult r;
  r.formatVersion = f_.version;
  Status s = CreateVariables();
  if (s == Status::Success && !v2_) ApplyInitList();
  std::uint8_t* areas = nullptr;
  if (s == Status::Success && p_.workspace != nullptr) {
    if (p_.workspaceSize < kTapWorkspaceBytes)
      s = Status::OutOfMemory;
    else
      areas = p_.workspace;
  }
  if (s == Status::Success) {
    JTAG_InitEngine(tap_, TapFlavor::ByteCode, areas);
    s = ChooseStart();
    bool ran = false;
    while (s == Status::Success && !done_) {
      if (limits_.maxSteps != 0 && steps_ >= limits_.maxSteps) {
        s = Status::Internal;
        break;
      }
      ++steps_;
      ran = true;
      s = Step();
    }
    if (s != Status::Success && ran) r.errorPosition = static_cast<long>(instruction_ - f_.codeSection);
    JTAG_CloseEngine(tap_, p_.reset);
  }
  r.status = s;
  r.exitCode = exitCode_;
  if (state != nullptr) {
    state->stack.assign(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(depth_));
    state->variables.clear();
    for (const Variable& v : vars_) {
      JbcVariableView view{v.value, v.size, v.attributes, {}, {}};
      if (v.IsIntegerArray()) {
        if (v.store == Store::File)
          for (std::uint32_t i = 0; i < v.size; ++i)
            view.integers.push_back(static_cast<std::int32_t>(JBC_Be32(f_.image + v.fileData + 4 * i)));
        else
          view.integers = v.integers;
      } else if (v.IsBooleanArray()) {
        if (v.store == Store::File)
          view.bits.assign(f_.image + v.fileData, f_.image + v.fileData + (v.size + 7ull) / 8);
        else
          view.bits = v.bits;
      }
      state->variables.push_back(std::move(view));
    }
  }
  return r;
}

JtagRunResult Execute(const JtagRunParams& params, const JbcLimits& limits, JbcRunState* state) {
  JbcFile file;
  const Status s = JBC_ReadFile(params.image, params.length, file);
  if (s != Status::Success) {
    JtagRunResult r;
    r.status = s;
    r.formatVersion = file.version;
    return r;
  }
  Machine machine(file, params, limits);
  return machine.Run(state);
}

}  // namespace

JtagRunResult JBC_Execute(const JtagRunParams& params) { return Execute(params, JbcLimits{}, nullptr); }

JtagRunResult JBC_Execute(const JtagRunParams& params, const JbcLimits& limits) {
  return Execute(params, limits, nullptr);
}

JtagRunResult JBC_ExecuteInspect(const JtagRunParams& params, const JbcLimits& limits, JbcRunState& state) {
  return Execute(params, limits, &state);
}
