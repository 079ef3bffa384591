// Location expressions: random byte programs run in read, write and print
// mode against a register snapshot.  Byte 0 is the mode (modulo 3), byte 1
// the byte offset and byte 2 the length (modulo 129) wanted of the object;
// the rest is the program, as the symbol database stores it (its zero
// byte, when there is one, is part of the input).  With bit 7 of byte 0
// set the rest is a DWARF expression instead, translated first as a call
// site's value of a parameter is.
//
// Entry values find a caller that returns to a call site of the frame's
// function: its parameter r4 is the caller's own entry value of r4 (a chain
// without end), r5 is r17 + 1 there.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "hll/hll.h"
#include "hll/hlllocexpr.h"
#include "hll/hllsym.h"
#include "symbols/dwarf.h"
#include "symbols/symcallsite.h"
#include "symbols/symrec.h"
#include "tests/fuzz/fuzz_env.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kReturn = 0x10000100, kCallee = 0x10000040;

bool Caller(const RegisterSnapshot* frame, const RegisterSnapshot* mask, RegisterSnapshot* caller,
            RegisterSnapshot* callerMask, std::uint32_t* returnAddress, std::uint32_t* calleeEntry) {
  *caller = *frame;
  *callerMask = *mask;
  *returnAddress = kReturn;
  *calleeEntry = kCallee;
  return true;
}

void CallSites() {
  SYM_ForgetAllCallSites();
  SYMLOAD_BeginCallSites();
  SYMLOAD_AddCallSite(kReturn, 1, false);
  const std::uint8_t chain[] = {0xF3, 4, 0, 0, 0, 0x9F, 0};
  const std::uint8_t plusOne[] = {0x92, 17, 1, 0, 0, 0, 0x9F, 0};
  SYMLOAD_AddCallSiteParameter(4, chain, sizeof chain);
  SYMLOAD_AddCallSiteParameter(5, plusOne, sizeof plusOne);
  SYMLOAD_NoteFunctionEntry(1, kCallee);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::StartCore();
  const bool dwarf = (data[0] & 0x80) != 0;
  const int mode = (data[0] & 0x7F) % 3;
  const std::int32_t offset = data[1];
  const std::int32_t length = data[2] % 129;
  std::vector<std::uint8_t> program(data + 3, data + size);
  if (dwarf) {
    std::vector<std::uint8_t> code;
    if (program.empty() || !DWARF_TranslateValue(program.data(), program.data() + program.size(), false, &code))
      return 0;
    program = std::move(code);
  }
  const std::size_t n = program.size();
  // The entry exactly as long as the program: reads past it are caught.
  std::vector<std::uint8_t> storage(sizeof(LocationCode) + n);
  auto* code = new (storage.data()) LocationCode{nullptr, static_cast<std::uint32_t>(n)};
  if (n) std::memcpy(code->bytes(), program.data(), n);

  RegisterSnapshot frame;
  RegisterSnapshot mask;
  for (int i = 0; i < kSnapshotWords; ++i) {
    frame.words[i] = 0x10000000u + static_cast<std::uint32_t>(i) * 0x101u;
    mask.words[i] = (i % 5 == 4) ? 0u : 0xFFFFFFFFu;
  }
  frame.words[86] = 1;
  frame.words[85] = 0;
  CallSites();
  const HllCallerUnwinder saved = HLL_SetCallerUnwinder(&Caller);

  fuzz::Guarded([&] {
    std::uint8_t buffer[128];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    std::int32_t covered = 0;
    char text[2048] = {};
    if (mode == kLocationPrint) WIN_OutputToBuffer(text, sizeof text - 1);
    HLL_Try([&] {
      // The buffer holds the wanted length whatever the offset.
      SYM_EvalLocation(code, mode, &frame, &mask, buffer, offset, std::min(length, 128), &covered);
    });
    if (mode == kLocationPrint) WIN_ResetOutput();
    // The covered count never leaves the buffer.
    if (covered < 0 || covered > 128) __builtin_trap();
  });
  HLL_SetCallerUnwinder(saved);
  SYM_ForgetAllCallSites();
  return 0;
}
