// The location-expression evaluator: read, write and print modes.
#include "hll/hlllocexpr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symcallsite.h"
#include "symbols/symrec.h"
#include "window/winout.h"

namespace {

// Operation codes of the location byte code.
enum : std::uint8_t {
  kEnd = 0x00,
  kAddr = 0x03,
  kDeref = 0x06,
  kConstU = 0x0C,
  kConstS = 0x0D,
  kConst8U = 0x0E,
  kConst8S = 0x0F,
  kDup = 0x12,
  kDrop = 0x13,
  kOver = 0x14,
  kPick = 0x15,
  kSwap = 0x16,
  kRot = 0x17,
  kAbs = 0x19,
  kAnd = 0x1A,
  kDiv = 0x1B,
  kMinus = 0x1C,
  kMod = 0x1D,
  kMul = 0x1E,
  kNeg = 0x1F,
  kNot = 0x20,
  kOr = 0x21,
  kPlus = 0x22,
  kShl = 0x24,
  kShr = 0x25,
  kShra = 0x26,
  kXor = 0x27,
  kBra = 0x28,
  kEq = 0x29,
  kGe = 0x2A,
  kGt = 0x2B,
  kLe = 0x2C,
  kLt = 0x2D,
  kNe = 0x2E,
  kSkip = 0x2F,
  kReg = 0x90,
  kBreg = 0x92,
  kPiece = 0x93,
  kDerefSize = 0x94,
  kBitPiece = 0x9D,
  kStackValue = 0x9F,
  kEntryValue = 0xF3,
  kConstType = 0xF4,
  kRegvalType = 0xF5,
  kDerefType = 0xF6,
  kConvert = 0xF7,
  kEntryOnly = kLocationCodeEntryOnly,
  kReinterpret = 0xF9,
};

constexpr int kStackMax = 257;
constexpr int kJumpMax = 100;
constexpr std::size_t kLabelMax = 1024;
constexpr int kWordDataAccess = 85, kWordVmAccess = 104, kWordVmFrame = 105;

// Entry values found through call sites that themselves give entry values
// of the caller: at most this many callers up.
constexpr int kEntryDepthMax = 64;

constexpr int kMalformed = -1;
constexpr int kNotLocated = 0;
constexpr int kDone = 1;

const char* const kRegisterNames[32] = {"R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                        "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15",
                                        "R16", "R17", "R18", "R19", "R20", "R21", "R22", "R23",
                                        "ET",  "BT",  "GP",  "SP",  "FP",  "EA",  "BA",  "RA"};

std::string RegisterName(std::uint8_t reg) { return reg < 32 ? kRegisterNames[reg] : "?"; }

std::string Hex(std::uint64_t v, int digits = 0) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(v));
  return text;
}

// "int32", "uint8", "float64" or "generic".
std::string TypeText(std::uint8_t type) {
  if (type == kLocationTypeGeneric) return "generic";
  const int bits = 8 * (type & kLocationTypeSize);
  switch (type & kLocationTypeKind) {
    case kLocationTypeSigned: return "int" + std::to_string(bits);
    case kLocationTypeUnsigned: return "uint" + std::to_string(bits);
    default: return "float" + std::to_string(bits);
  }
}

std::uint64_t Load(const std::uint8_t* b, int n, int littleEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[littleEndian ? n - 1 - i : i];
  return v;
}

// The operation bytes with bounded operand reads: a read past the end of
// the program fails.
class Program {
 public:
  explicit Program(const LocationCode* code)
      : bytes_(code ? reinterpret_cast<const std::uint8_t*>(code + 1) : nullptr), length_(code ? code->length : 0) {}
  Program(const std::uint8_t* bytes, std::uint32_t length) : bytes_(bytes), length_(bytes ? length : 0) {}
  std::uint32_t Length() const { return length_; }
  bool Byte(std::uint32_t& at, std::uint8_t& v) const {
    if (at >= length_) return false;
    v = bytes_[at++];
    return true;
  }
  // 32- and 64-bit operands in host (little-endian) order.
  bool Word(std::uint32_t& at, std::uint32_t& v) const {
    if (length_ - std::min(at, length_) < 4) return false;
    v = static_cast<std::uint32_t>(Load(bytes_ + at, 4, 1));
    at += 4;
    return true;
  }
  bool Wide(std::uint32_t& at, std::uint64_t& v) const {
    if (length_ - std::min(at, length_) < 8) return false;
    v = Load(bytes_ + at, 8, 1);
    at += 8;
    return true;
  }
  // Branch targets as the loader writes them: in the target's byte order.
  bool Target(std::uint32_t& at, std::uint32_t& v) const {
    if (length_ - std::min(at, length_) < 4) return false;
    v = static_cast<std::uint32_t>(Load(bytes_ + at, 4, EMU_IsLittleEndian()));
    at += 4;
    return true;
  }

 private:
  const std::uint8_t* bytes_;
  std::uint32_t length_;
};

// ---- Printing ----

int Print(const Program& p) {
  std::vector<std::uint32_t> labels;
  std::uint32_t at = 0;
  bool first = true;
  for (;;) {
    const std::uint32_t start = at;
    std::uint8_t op = 0;
    if (!p.Byte(at, op)) return kMalformed;  // no terminating zero
    if (op == kEnd) return kNotLocated;
    std::string text = first ? "" : ", ";
    first = false;
    if (std::find(labels.begin(), labels.end(), start) != labels.end()) text += std::to_string(start) + ": ";
    std::uint32_t w = 0;
    std::uint64_t wide = 0;
    std::uint8_t b = 0;
    bool ok = true;
    switch (op) {
      case kAddr:
        // The address, then a second word that is not used.
        ok = p.Wide(at, wide);
        text += "addr " + Hex(wide & 0xFFFFFFFFu, 8);
        break;
      case kDeref: text += "deref"; break;
      case kConstU:
        ok = p.Word(at, w);
        text += "constu 0x" + Hex(w);
        break;
      case kConstS: {
        ok = p.Word(at, w);
        const auto s = static_cast<std::int32_t>(w);
        text += std::string("consts ") + (s < 0 ? "-" : "") + "0x" + Hex(s < 0 ? 0u - w : w);
        break;
      }
      case kConst8U:
        ok = p.Wide(at, wide);
        text += "constu 0x" + Hex(wide);
        break;
      case kConst8S: {
        ok = p.Wide(at, wide);
        const bool negative = static_cast<std::int64_t>(wide) < 0;
        text += std::string("consts ") + (negative ? "-" : "") + "0x" + Hex(negative ? 0ull - wide : wide);
        break;
      }
      case kDup: text += "dup"; break;
      case kDrop: text += "drop"; break;
      case kOver: text += "over"; break;
      case kPick:
        ok = p.Byte(at, b);
        text += "pick " + std::to_string(b);
        break;
      case kSwap: text += "swap"; break;
      case kRot: text += "rot"; break;
      case kAbs: text += "abs"; break;
      case kAnd: text += "and"; break;
      case kDiv: text += "div"; break;
      case kMinus: text += "minus"; break;
      case kMod: text += "mod"; break;
      case kMul: text += "mul"; break;
      case kNeg: text += "neg"; break;
      case kNot: text += "not"; break;
      case kOr: text += "or"; break;
      case kPlus: text += "plus"; break;
      case kShl: text += "shl"; break;
      case kShr: text += "shr"; break;
      case kShra: text += "shra"; break;
      case kXor: text += "xor"; break;
      case kBra:
      case kSkip:
        ok = p.Target(at, w);
        text += (op == kBra ? "bra " : "skip ") + std::to_string(w);
        if (ok && labels.size() < kLabelMax) labels.push_back(w);
        break;
      case kEq: text += "eq"; break;
      case kGe: text += "ge"; break;
      case kGt: text += "gt"; break;
      case kLe: text += "le"; break;
      case kLt: text += "lt"; break;
      case kNe: text += "ne"; break;
      case kReg:
        ok = p.Byte(at, b);
        text += "reg " + RegisterName(b);
        break;
      case kBreg:
        ok = p.Byte(at, b) && p.Word(at, w);
        text += "breg " + RegisterName(b) + "+0x" + Hex(w);
        break;
      case kPiece:
        ok = p.Word(at, w);
        text += "piece " + std::to_string(w);
        break;
      case kDerefSize:
        ok = p.Byte(at, b);
        text += "deref_size " + std::to_string(b);
        break;
      case kBitPiece: {
        std::uint32_t offset = 0;
        ok = p.Word(at, w) && p.Word(at, offset);
        text += "bit_piece(" + std::to_string(w) + "," + std::to_string(offset) + ")";
        break;
      }
      case kStackValue: text += "stack_value"; break;
      case kEntryOnly: text += "entry_value_only"; break;
      case kConvert:
      case kReinterpret:
        ok = p.Byte(at, b);
        text += (op == kConvert ? "convert " : "reinterpret ") + TypeText(b);
        break;
      case kRegvalType: {
        std::uint8_t type = 0;
        ok = p.Byte(at, b) && p.Byte(at, type);
        text += "regval_type " + RegisterName(b) + " " + TypeText(type);
        break;
      }
      case kDerefType: {
        std::uint8_t type = 0;
        ok = p.Byte(at, b) && p.Byte(at, type);
        text += "deref_type " + std::to_string(b) + " " + TypeText(type);
        break;
      }
      case kConstType:
        ok = p.Byte(at, b) && p.Wide(at, wide);
        text += "const_type " + TypeText(b) + " 0x" + Hex(wide);
        break;
      case kEntryValue:
        ok = p.Word(at, w);
        if (w & kCallSiteParameterRef)
          text += "entry_value parameter 0x" + Hex(w & ~kCallSiteParameterRef);
        else if (w & kCallSiteDataValue)
          text += "entry_value deref reg " + RegisterName(static_cast<std::uint8_t>(w));
        else
          text += "entry_value reg " + RegisterName(static_cast<std::uint8_t>(w));
        break;
      default:
        WIN_PutTextView(text + "unknown " + Hex(op, 2));
        return kMalformed;
    }
    if (!ok) return kMalformed;  // an operand cut off by the end of the program
    WIN_PutTextView(text);
  }
}

// ---- Evaluation ----

// The caller of a frame at its call: its registers and what it knows of
// them, the return address, and the entry of the frame's function.
struct CallerAtCall {
  RegisterSnapshot registers;
  RegisterSnapshot mask;
  std::uint32_t returnAddress = 0;
  std::uint32_t calleeEntry = 0;
};

class Evaluator {
 public:
  Evaluator(const Program& p, int mode, const RegisterSnapshot* frame, const RegisterSnapshot* mask,
            std::uint8_t* buffer, std::int32_t offset, std::int32_t length, std::int32_t* covered)
      : p_(p), mode_(mode), frame_(frame), mask_(mask), buffer_(buffer), offset_(offset), length_(length),
        covered_(covered), littleEndian_(EMU_IsLittleEndian()) {
    if (frame_) access_ = frame_->words[kWordVmFrame] ? frame_->words[kWordVmAccess] : frame_->words[kWordDataAccess];
  }

  int Run();
  // The frame is that of a function a tail call jumped to: its caller is
  // the given one, not the one found by unwinding.
  void SetCaller(const CallerAtCall* caller) { caller_ = caller; }

 private:
  // Stack entries: a value and its type (kLocationType*): the generic
  // type's values are 64-bit numbers as the untyped operations make them;
  // a typed value is its number in its size, extended by its signedness
  // (a float: its bits).
  bool Push(std::uint64_t v, std::uint8_t type = kLocationTypeGeneric) {
    if (count_ >= kStackMax) return false;
    stack_[static_cast<std::size_t>(count_)] = v;
    types_[static_cast<std::size_t>(count_)] = type;
    ++count_;
    return true;
  }
  bool Pop(std::uint64_t& v) {
    std::uint8_t type = 0;
    return Pop(v, type);
  }
  bool Pop(std::uint64_t& v, std::uint8_t& type) {
    if (count_ <= 0) return false;
    --count_;
    v = stack_[static_cast<std::size_t>(count_)];
    type = types_[static_cast<std::size_t>(count_)];
    return true;
  }
  std::uint64_t& At(int below) { return stack_[static_cast<std::size_t>(count_ - 1 - below)]; }
  std::uint8_t& TypeAt(int below) { return types_[static_cast<std::size_t>(count_ - 1 - below)]; }
  bool Copy(int below) {
    if (below < 0 || below >= count_) return false;
    const std::uint64_t v = At(below);
    const std::uint8_t type = TypeAt(below);
    return Push(v, type);
  }
  void Exchange(int a, int b) {
    std::swap(At(a), At(b));
    std::swap(TypeAt(a), TypeAt(b));
  }

  int ReadRegisterValue(std::uint8_t reg, std::uint64_t& v);
  int EntryValue(std::uint32_t key, std::uint64_t& v);
  int TransferValue(std::uint64_t value, std::int64_t size);
  int ReadMemoryValue(std::uint64_t address, int size, std::uint64_t& v);
  int ReadMemoryBytes(std::uint64_t address, int size, std::uint64_t& v);
  int Transfer(bool inRegister, std::uint64_t address, std::int64_t size);
  int BitPiece(std::uint32_t bitSize, std::uint32_t bitOffset);
  int Binary(std::uint8_t op);
  void Cover(std::int64_t end) {
    end = std::min(end, hole_);
    if (covered_ && end > *covered_) *covered_ = static_cast<std::int32_t>(end);
  }

  const Program& p_;
  int mode_;
  const RegisterSnapshot* frame_;
  const RegisterSnapshot* mask_;
  std::uint8_t* buffer_;
  std::int64_t offset_;
  std::int64_t length_;
  std::int32_t* covered_;
  int littleEndian_;
  AccessWord access_ = 0;
  std::array<std::uint64_t, kStackMax> stack_{};
  std::array<std::uint8_t, kStackMax> types_{};
  int count_ = 0;
  bool registerLocation_ = true;
  bool stackValue_ = false;  // the top of the stack is the value itself
  const CallerAtCall* caller_ = nullptr;
  int lastRegister_ = -1;
  std::int64_t pieceStart_ = 0;
  // The first wanted byte (from the buffer's start) of a piece that
  // locates nothing: the bytes covered end there.
  std::int64_t hole_ = std::numeric_limits<std::int64_t>::max();
};

// ---- Typed values ----

bool IsFloat(std::uint8_t type) { return (type & kLocationTypeKind) == kLocationTypeFloat; }
bool IsSigned(std::uint8_t type) { return (type & kLocationTypeKind) == kLocationTypeSigned; }

// A number in a type's size, extended by its signedness (the bits of a
// float); the generic type's numbers stay as they are.
std::uint64_t Normalize(std::uint64_t v, std::uint8_t type) {
  const int size = type & kLocationTypeSize;
  if (type == kLocationTypeGeneric || size >= 8) return v;
  if (size == 0) return 0;  // a base type of no bytes holds no bits
  const int bits = 8 * size;
  v &= (std::uint64_t{1} << bits) - 1;
  if (IsSigned(type) && ((v >> (bits - 1)) & 1)) v |= ~std::uint64_t{0} << bits;
  return v;
}

double AsDouble(std::uint64_t bits, std::uint8_t type) {
  if ((type & kLocationTypeSize) == 4) return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
  return std::bit_cast<double>(bits);
}
std::uint64_t FloatBits(double d, std::uint8_t type) {
  if ((type & kLocationTypeSize) == 4) return std::bit_cast<std::uint32_t>(static_cast<float>(d));
  return std::bit_cast<std::uint64_t>(d);
}
// A float's value as an integer (truncated; 0 for what no integer holds).
std::uint64_t FloatToInteger(double d, bool isSigned) {
  if (!std::isfinite(d)) return 0;
  if (isSigned) {
    if (d <= -9.2233720368547758e18 || d >= 9.2233720368547758e18) return 0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
  }
  if (d <= -1.0 || d >= 1.8446744073709552e19) return 0;
  return static_cast<std::uint64_t>(d);
}

// DW_OP_convert: the value of one type as a value of another.
std::uint64_t Convert(std::uint64_t v, std::uint8_t from, std::uint8_t to) {
  if (IsFloat(to)) {
    if (IsFloat(from)) return FloatBits(AsDouble(v, from), to);
    const double d = (from & kLocationTypeKind) == kLocationTypeUnsigned ? static_cast<double>(v)
                                                                        : static_cast<double>(static_cast<std::int64_t>(v));
    return FloatBits(d, to);
  }
  if (IsFloat(from)) v = FloatToInteger(AsDouble(v, from), (to & kLocationTypeKind) != kLocationTypeUnsigned);
  if (to == kLocationTypeGeneric) {
    // An integer of the address size.
    const bool fromSigned = IsSigned(from) || IsFloat(from);
    return Normalize(v, (fromSigned ? kLocationTypeSigned : kLocationTypeUnsigned) | 4);
  }
  return Normalize(v, to);
}

int Evaluator::ReadRegisterValue(std::uint8_t reg, std::uint64_t& v) {
  std::uint8_t bytes[4] = {};
  const int status = HLL_ReadRegister(frame_, mask_, reg, bytes, 4);
  if (status != 1) return status;
  v = Load(bytes, 4, littleEndian_);
  return 1;
}

int Evaluator::ReadMemoryValue(std::uint64_t address, int size, std::uint64_t& v) {
  // At most 8 bytes are read; the pushed value holds the low-order 32 bits
  // of the number they make.
  const int status = ReadMemoryBytes(address, size, v);
  v &= 0xFFFFFFFFu;
  return status;
}

// The number that size bytes (at most 8) at the address make in the
// target's order.
int Evaluator::ReadMemoryBytes(std::uint64_t address, int size, std::uint64_t& v) {
  const int n = std::clamp(size, 0, 8);
  std::uint8_t bytes[8] = {};
  v = 0;
  if (n == 0) return 1;
  const int status = HLL_ReadTargetMemory(static_cast<std::uint32_t>(address), access_, bytes,
                                          static_cast<std::uint32_t>(n), 0);
  if (status != 1) return status;
  v = Load(bytes, n, littleEndian_);
  return 1;
}

HllCallerUnwinder g_callerUnwinder = nullptr;
int g_entryDepth = 0;

class EntryDepth {
 public:
  EntryDepth() { ++g_entryDepth; }
  ~EntryDepth() { --g_entryDepth; }
  EntryDepth(const EntryDepth&) = delete;
  EntryDepth& operator=(const EntryDepth&) = delete;
};

// The value a parameter had at the entry of the frame's function: the value
// that the call site of the caller's call gives it, computed in the
// caller's frame.  Not available when the caller, its call site or the
// parameter's value there is unknown, and when the call site does not call
// the frame's function (a tail call on the way: which calls led there
// cannot be told).
//
// A call site of another function that jumps to the frame's function by a
// single tail call, and by no other way, gives the value of the jump: it is
// computed in the frame of the function that jumped, which has the
// registers the jump left and the caller of the call.
int Evaluator::EntryValue(std::uint32_t key, std::uint64_t& v) {
  if (!frame_ || g_entryDepth >= kEntryDepthMax) return kNotLocated;
  CallerAtCall unwound;
  const CallerAtCall* caller = caller_;
  if (!caller) {
    if (!g_callerUnwinder || !g_callerUnwinder(frame_, mask_, &unwound.registers, &unwound.mask,
                                               &unwound.returnAddress, &unwound.calleeEntry))
      return kNotLocated;
    caller = &unwound;
  }
  const CallSiteRecord* site = SYM_FindCallSite(caller->returnAddress);
  if (!site || site->tailCall || site->target == 0) return kNotLocated;
  const CallSiteRecord* jump = nullptr;
  if (site->target != caller->calleeEntry) {
    jump = SYM_FindTailCall(site->target, caller->calleeEntry);
    if (!jump) return kNotLocated;
  }
  std::uint32_t length = 0;
  const std::uint8_t* code = SYM_CallSiteValue(jump ? *jump : *site, key, &length);
  if (!code) return kNotLocated;
  const Program program(code, length);
  std::uint8_t bytes[4] = {};
  std::int32_t covered = 0;
  const EntryDepth depth;
  CallerAtCall jumped;
  int result = kNotLocated;
  if (jump) {
    jumped = *caller;
    jumped.calleeEntry = site->target;
    Evaluator inJumper(program, kLocationRead, frame_, mask_, bytes, 0, 4, &covered);
    inJumper.SetCaller(&jumped);
    result = inJumper.Run();
  } else {
    Evaluator inCaller(program, kLocationRead, &caller->registers, &caller->mask, bytes, 0, 4, &covered);
    result = inCaller.Run();
  }
  if (result != kDone || covered < 4) return kNotLocated;
  v = Load(bytes, 4, littleEndian_);
  return 1;
}

// The part of a computed value that falls into the wanted bytes: the value
// as a number of size bytes (at most 8 hold it) in the target's order.
int Evaluator::TransferValue(std::uint64_t value, std::int64_t size) {
  // A computed value has no place that could be written.
  if (mode_ != kLocationRead) return kNotLocated;
  const std::int64_t start = pieceStart_;
  const std::int64_t wantEnd = offset_ + length_;
  if (!(start < wantEnd && start + size > offset_)) return 1;
  const std::int64_t from = std::max(start, offset_);
  const std::int64_t to = std::min(start + size, wantEnd);
  const std::int64_t width = std::min<std::int64_t>(size, 8);
  for (std::int64_t at = from; at < to; ++at) {
    const std::int64_t k = at - start;  // byte of the value
    std::uint8_t b = 0;
    if (k < width) {
      const std::int64_t shift = 8 * (littleEndian_ ? k : width - 1 - k);
      b = static_cast<std::uint8_t>(value >> shift);
    }
    buffer_[at - offset_] = b;
  }
  Cover(to - offset_);
  return 1;
}

// The part of a piece of the object that falls into the wanted bytes.
int Evaluator::Transfer(bool inRegister, std::uint64_t address, std::int64_t size) {
  const std::int64_t start = pieceStart_;
  const std::int64_t wantEnd = offset_ + length_;
  if (!(start < wantEnd && start + size > offset_)) return 1;
  std::int64_t at = 0;  // buffer position
  std::int64_t n = 0;
  if (start < offset_) {
    if (inRegister) return 1;  // a register piece goes whole or not at all
    address += static_cast<std::uint64_t>(offset_ - start);
    n = std::min(start + size, wantEnd) - offset_;
  } else {
    at = start - offset_;
    n = std::min(start + size, wantEnd) - start;
  }
  if (n <= 0) return 1;
  std::uint8_t* bytes = buffer_ + at;
  const auto count = static_cast<std::int32_t>(n);
  if (inRegister) {
    if (mode_ == kLocationRead) {
      const int status = HLL_ReadRegister(frame_, mask_, lastRegister_, bytes, count);
      if (status != 1) return status;
    } else {
      HLL_WriteRegister(lastRegister_, bytes, count);
    }
  } else if (mode_ == kLocationRead) {
    const int status = HLL_ReadTargetMemory(static_cast<std::uint32_t>(address), access_, bytes,
                                            static_cast<std::uint32_t>(count), 0);
    if (status != 1) return status;
  } else {
    HLL_WriteTargetMemory(static_cast<std::uint32_t>(address), access_, bytes, static_cast<std::uint32_t>(count), 0);
  }
  Cover(at + n);
  return 1;
}

int Evaluator::BitPiece(std::uint32_t bitSize, std::uint32_t bitOffset) {
  if (count_ == 0) return kNotLocated;
  const auto length = static_cast<std::int32_t>(length_);
  if (length == 0) return kDone;  // nothing wanted: no register or memory is touched
  if (registerLocation_) {
    if (lastRegister_ < 0) return kNotLocated;
    if (mode_ == kLocationRead) {
      const int status = HLL_ReadRegister(frame_, mask_, lastRegister_, buffer_, length);
      if (status != 1) return status;
    } else {
      std::uint64_t old = 0;
      const int status = ReadRegisterValue(static_cast<std::uint8_t>(lastRegister_), old);
      if (status != 1) return status;
      const int width = (length >= 1 && length <= 4) ? length : 8;
      const std::uint64_t wanted = Load(buffer_, std::min(width, std::max(length, 0)), littleEndian_);
      const auto value = static_cast<std::uint32_t>(width == 8 ? wanted & 0xFFFFFFFFu : wanted);
      const std::uint32_t shifted = bitOffset >= 32 ? 0u : value << bitOffset;
      std::uint32_t result = shifted;
      if (bitSize < 32) {
        const std::uint64_t ones = (std::uint64_t{1} << bitSize) - 1;
        const auto mask = static_cast<std::uint32_t>(bitOffset >= 32 ? 0 : ones << bitOffset);
        result = (static_cast<std::uint32_t>(old) & ~mask) | (shifted & mask);
      }
      std::uint8_t bytes[4];
      for (int i = 0; i < 4; ++i)
        bytes[littleEndian_ ? i : 3 - i] = static_cast<std::uint8_t>(result >> (8 * i));
      HLL_WriteRegister(lastRegister_, bytes, 4);
    }
  } else {
    if (mode_ != kLocationRead) return kNotLocated;
    const int status = HLL_ReadTargetMemory(static_cast<std::uint32_t>(At(0)), access_, buffer_,
                                            static_cast<std::uint32_t>(std::max(length, 0)), 0);
    if (status != 1) return status;
  }
  Cover(length);
  return kDone;
}

// A binary operation on the two entries on top; the result's type is
// theirs (the second's where they differ), a comparison's the generic one.
int Evaluator::Binary(std::uint8_t op) {
  std::uint64_t a = 0, b = 0;
  std::uint8_t ta = 0, tb = 0;
  if (!Pop(b, tb) || !Pop(a, ta)) return kMalformed;
  const std::uint8_t type = ta != kLocationTypeGeneric ? ta : tb;
  const bool comparison = op >= kEq && op <= kNe;
  std::uint64_t r = 0;
  if (IsFloat(type)) {
    // Floats count as floats; an operand of another type is taken as it is.
    const double x = IsFloat(ta) ? AsDouble(a, ta) : static_cast<double>(static_cast<std::int64_t>(a));
    const double y = IsFloat(tb) ? AsDouble(b, tb) : static_cast<double>(static_cast<std::int64_t>(b));
    double d = 0;
    switch (op) {
      case kPlus: d = x + y; break;
      case kMinus: d = x - y; break;
      case kMul: d = x * y; break;
      case kDiv:
        if (y == 0) return kNotLocated;
        d = x / y;
        break;
      case kEq: r = x == y; break;
      case kGe: r = x >= y; break;
      case kGt: r = x > y; break;
      case kLe: r = x <= y; break;
      case kLt: r = x < y; break;
      case kNe: r = x != y; break;
      default: return kNotLocated;  // bit operations have no meaning on floats
    }
    if (comparison) return Push(r) ? 1 : kMalformed;
    return Push(FloatBits(d, type), type) ? 1 : kMalformed;
  }
  // Unsigned typed values compare and divide unsigned; all others signed.
  const bool isUnsigned = (type & kLocationTypeKind) == kLocationTypeUnsigned;
  const auto sa = static_cast<std::int64_t>(a);
  const auto sb = static_cast<std::int64_t>(b);
  switch (op) {
    case kAnd: r = a & b; break;
    case kOr: r = a | b; break;
    case kXor: r = a ^ b; break;
    case kPlus: r = a + b; break;
    case kMinus: r = a - b; break;
    case kMul: r = a * b; break;
    case kDiv:
    case kMod:
      if (b == 0) return kNotLocated;
      if (isUnsigned) {
        r = op == kDiv ? a / b : a % b;
      } else if (sb == -1) {
        r = op == kDiv ? 0 - a : 0;  // the most negative value wraps
      } else {
        r = static_cast<std::uint64_t>(op == kDiv ? sa / sb : sa % sb);
      }
      break;
    case kShl: r = b >= 64 ? 0 : a << b; break;
    case kShr: r = a >> (b % 64); break;
    case kShra: r = static_cast<std::uint64_t>(sa >> (b % 64)); break;
    case kEq: r = a == b; break;
    case kNe: r = a != b; break;
    case kGe: r = isUnsigned ? a >= b : sa >= sb; break;
    case kGt: r = isUnsigned ? a > b : sa > sb; break;
    case kLe: r = isUnsigned ? a <= b : sa <= sb; break;
    default: r = isUnsigned ? a < b : sa < sb; break;  // kLt
  }
  if (comparison) return Push(r) ? 1 : kMalformed;
  return Push(Normalize(r, type), type) ? 1 : kMalformed;
}

int Evaluator::Run() {
  if (covered_) *covered_ = 0;
  if (length_ < 0 || offset_ < 0 || !buffer_) return kNotLocated;
  std::uint32_t at = 0;
  int jumps = 0;
  for (;;) {
    std::uint8_t op = 0;
    if (!p_.Byte(at, op)) return kMalformed;  // no terminating zero
    std::uint64_t a = 0, b = 0;
    std::uint32_t w = 0;
    std::uint8_t byte = 0, type = 0;
    switch (op) {
      case kEnd: {
        // The rest of the object at the location the program leaves.
        if (count_ == 0 || pieceStart_ >= offset_ + length_) {
          // After pieces that hold the wanted bytes, a program that ends
          // without one more has nothing more to give.
          return kNotLocated;
        }
        if (stackValue_) {
          const int status = TransferValue(At(0), offset_ + length_ - pieceStart_);
          return status == 1 ? kDone : status;
        }
        if (registerLocation_ && lastRegister_ < 0) return kNotLocated;
        const int status = Transfer(registerLocation_, At(0), offset_ + length_ - pieceStart_);
        return status == 1 ? kDone : status;
      }
      case kAddr:
        // The address, then a second word that is not used.
        if (!p_.Wide(at, a) || !Push(a & 0xFFFFFFFFu)) return kMalformed;
        registerLocation_ = false;
        break;
      case kDeref:
      case kDerefSize: {
        int size = 4;
        if (op == kDerefSize) {
          if (!p_.Byte(at, byte)) return kMalformed;
          size = byte;
        }
        if (!Pop(a)) return kMalformed;
        const int status = ReadMemoryValue(a, size, b);
        if (status != 1) return status;
        Push(b);
        registerLocation_ = false;
        break;
      }
      case kDerefType: {
        if (!p_.Byte(at, byte) || !p_.Byte(at, type)) return kMalformed;
        if (!Pop(a)) return kMalformed;
        const int status = ReadMemoryBytes(a, byte, b);
        if (status != 1) return status;
        Push(Normalize(b, type), type);
        registerLocation_ = false;
        break;
      }
      case kConstU:
      case kConstS:
        if (!p_.Word(at, w)) return kMalformed;
        a = op == kConstU ? std::uint64_t{w} : static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(w)});
        if (!Push(a)) return kMalformed;
        registerLocation_ = false;
        break;
      case kConst8U:
      case kConst8S:
        if (!p_.Wide(at, a) || !Push(a)) return kMalformed;
        registerLocation_ = false;
        break;
      case kConstType:
        if (!p_.Byte(at, type) || !p_.Wide(at, a) || !Push(Normalize(a, type), type)) return kMalformed;
        registerLocation_ = false;
        break;
      case kDup:
        if (!Copy(0)) return kMalformed;
        registerLocation_ = false;
        break;
      case kDrop:
        if (!Pop(a)) return kMalformed;
        break;
      case kOver:
        if (!Copy(1)) return kMalformed;
        registerLocation_ = false;
        break;
      case kPick:
        if (!p_.Byte(at, byte) || !Copy(byte)) return kMalformed;
        registerLocation_ = false;
        break;
      case kSwap:
        if (count_ < 2) return kMalformed;
        Exchange(0, 1);
        break;
      case kRot:
        // Top becomes third, second becomes top, third becomes second.
        if (count_ < 3) return kMalformed;
        Exchange(0, 1);
        Exchange(1, 2);
        break;
      case kAbs:
      case kNeg:
      case kNot:
        if (!Pop(a, type)) return kMalformed;
        if (IsFloat(type)) {
          if (op == kNot) return kNotLocated;
          const double d = AsDouble(a, type);
          a = FloatBits(op == kNeg ? -d : std::fabs(d), type);
        } else if (op == kNot) {
          a = ~a;
        } else if (op == kNeg || (static_cast<std::int64_t>(a) < 0 && (type & kLocationTypeKind) != kLocationTypeUnsigned)) {
          a = 0 - a;  // wraps for the most negative value
        }
        Push(IsFloat(type) ? a : Normalize(a, type), type);
        registerLocation_ = false;
        break;
      case kAnd: case kDiv: case kMinus: case kMod: case kMul: case kOr: case kPlus: case kShl: case kShr:
      case kShra: case kXor: case kEq: case kGe: case kGt: case kLe: case kLt: case kNe: {
        const int status = Binary(op);
        if (status != 1) return status;
        registerLocation_ = false;
        break;
      }
      case kConvert:
      case kReinterpret: {
        std::uint8_t from = 0;
        if (!p_.Byte(at, type) || !Pop(a, from)) return kMalformed;
        if (op == kConvert) {
          a = Convert(a, from, type);
        } else {
          // The same bits as a value of the other type.
          a = IsFloat(type) ? Normalize(a, kLocationTypeUnsigned | (type & kLocationTypeSize))
                            : Normalize(a, type == kLocationTypeGeneric ? kLocationTypeUnsigned | 4 : type);
        }
        Push(a, type);
        registerLocation_ = false;
        break;
      }
      case kBra:
      case kSkip: {
        if (!p_.Target(at, w)) return kMalformed;
        bool taken = true;
        if (op == kBra) {
          if (!Pop(a)) return kMalformed;
          taken = a != 0;
        }
        if (taken) {
          if (++jumps > kJumpMax) return kNotLocated;
          if (w >= p_.Length()) return kMalformed;
          at = w;
        }
        break;
      }
      case kReg: {
        if (!p_.Byte(at, byte)) return kMalformed;
        const int status = ReadRegisterValue(byte, a);
        if (status != 1) return status;
        if (!Push(a)) return kMalformed;
        lastRegister_ = byte;
        break;
      }
      case kRegvalType: {
        if (!p_.Byte(at, byte) || !p_.Byte(at, type)) return kMalformed;
        const int status = ReadRegisterValue(byte, a);
        if (status != 1) return status;
        if (!Push(Normalize(a, type), type)) return kMalformed;
        registerLocation_ = false;
        break;
      }
      case kBreg: {
        if (!p_.Byte(at, byte) || !p_.Word(at, w)) return kMalformed;
        const int status = ReadRegisterValue(byte, a);
        if (status != 1) return status;
        if (!Push(a + static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(w)}))) return kMalformed;
        registerLocation_ = false;
        break;
      }
      case kPiece: {
        if (!p_.Word(at, w)) return kMalformed;
        if (count_ == 0 && !stackValue_) {
          // A piece that locates nothing: its bytes are not available.
          const std::int64_t start = pieceStart_;
          if (start < offset_ + length_ && start + w > offset_) hole_ = std::min(hole_, std::max(start, offset_) - offset_);
        } else {
          if (!Pop(a)) return kNotLocated;
          if (!stackValue_ && registerLocation_ && lastRegister_ < 0) return kNotLocated;
          const int status = stackValue_ ? TransferValue(a, w) : Transfer(registerLocation_, a, w);
          if (status != 1) return status;
        }
        stackValue_ = false;
        pieceStart_ += w;
        registerLocation_ = true;
        lastRegister_ = -1;
        // The wanted bytes are done; none located when the first is in a
        // piece that locates nothing.
        if (pieceStart_ >= offset_ + length_) return hole_ == 0 ? kNotLocated : kDone;
        break;
      }
      case kBitPiece: {
        std::uint32_t bitOffset = 0;
        if (!p_.Word(at, w) || !p_.Word(at, bitOffset)) return kMalformed;
        // Bits of a computed value are not taken apart.
        if (stackValue_) return kNotLocated;
        return BitPiece(w, bitOffset);
      }
      case kStackValue:
        if (count_ < 1) return kMalformed;
        stackValue_ = true;
        registerLocation_ = false;
        break;
      case kEntryOnly:
        break;
      case kEntryValue: {
        if (!p_.Word(at, w)) return kMalformed;
        const int status = EntryValue(w, a);
        if (status != 1) return status;
        if (!Push(a)) return kMalformed;
        registerLocation_ = false;
        break;
      }
      default:
        return kMalformed;
    }
  }
}

}  // namespace

int SYM_EvalLocation(const LocationCode* expression, int mode, const RegisterSnapshot* frame,
                     const RegisterSnapshot* mask, std::uint8_t* buffer, std::int32_t offset, std::int32_t length,
                     std::int32_t* covered) {
  const Program program(expression);
  if (mode == kLocationPrint) return Print(program);
  if (covered) *covered = 0;
  if (!expression) return kNotLocated;
  Evaluator evaluator(program, mode == kLocationWrite ? kLocationWrite : kLocationRead, frame, mask, buffer, offset,
                      length, covered);
  return evaluator.Run();
}

int SYM_EvalLocationBytes(const std::uint8_t* programBytes, std::uint32_t programLength, int mode,
                          const RegisterSnapshot* frame, const RegisterSnapshot* mask, std::uint8_t* buffer,
                          std::int32_t offset, std::int32_t length, std::int32_t* covered) {
  const Program program(programBytes, programLength);
  if (mode == kLocationPrint) return Print(program);
  if (covered) *covered = 0;
  if (!programBytes) return kNotLocated;
  Evaluator evaluator(program, mode == kLocationWrite ? kLocationWrite : kLocationRead, frame, mask, buffer, offset,
                      length, covered);
  return evaluator.Run();
}

HllCallerUnwinder HLL_SetCallerUnwinder(HllCallerUnwinder unwinder) {
  const HllCallerUnwinder previous = g_callerUnwinder;
  g_callerUnwinder = unwinder;
  return previous;
}
