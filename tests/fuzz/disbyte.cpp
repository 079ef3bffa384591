// Byte code of the Java space from target memory through the byte-code
// decoder, as a list window walks it: the first byte chooses the machine
// (bits 0-1: J2ME_CLDC, PEARL90, J2ME_CDC, KAFFE) and the byte order (bit
// 2: big endian), the next four the start address; the rest are the code
// bytes.  Each instruction is decoded from exactly the bytes that are left,
// so a read past them is seen by the address sanitizer; the texts must stay
// in their buffers and every instruction must advance the walk.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/cputarget.h"
#include "cpu/dis.h"
#include "cpu/javavm.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  fuzz::StartCore();
  static const std::uint8_t kLittle = 1;
  static const std::uint8_t kBig = 0;
  fuzz::Guarded([&] {
    JAVA_SetMachineKind(static_cast<JavaVmKind>(data[0] & 3));
    CpuTargetHooks hooks = CPU_TargetHooks();
    const CpuTargetHooks saved = hooks;
    hooks.littleEndian = (data[0] & 4) ? &kBig : &kLittle;
    CPU_SetTargetHooks(hooks);
    std::uint32_t address = 0;
    std::memcpy(&address, data + 1, 4);
    constexpr std::size_t kTextSize = 64;
    constexpr std::size_t kGuard = 8;
    for (std::size_t at = 5; at < size;) {
      const std::vector<std::uint8_t> rest(data + at, data + size);
      char text[kTextSize + kGuard];
      char sym[kTextSize + kGuard];
      std::memset(text, 0x5A, sizeof text);
      std::memset(sym, 0x5A, sizeof sym);
      DecodedInstruction d;
      DIS_FormatInstruction(AddressValue{address, 0x000B0000}, rest.data(), 0,
                            std::span<char>(text, kTextSize), std::span<char>(sym, kTextSize),
                            static_cast<int>(data[0] >> 3) * 4, d, rest.size());
      Check(d.length >= 1);
      Check(d.textLength <= kTextSize && d.symTextLength <= kTextSize);
      for (std::size_t i = kTextSize; i < sizeof text; ++i) Check(text[i] == 0x5A && sym[i] == 0x5A);
      if (d.flags & kDisFlagUndefined) Check(d.length <= 2);
      DecodedInstruction only;
      DIS_DecodeOpcode(AddressValue{address, 0x000B0000}, rest.data(), 0, only, rest.size());
      Check(only.length == d.length && only.flags == d.flags);
      at += d.length;
      address += d.length;
    }
    CPU_SetTargetHooks(saved);
  });
  return 0;
}
