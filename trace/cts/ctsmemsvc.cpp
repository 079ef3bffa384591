#include "trace/cts/ctsmemsvc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "emu/map.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"

namespace {

// Program-class addresses (bit 28 of the access word) are not served.
constexpr AccessWord kCtsProgramBit = 0x10000000;

// The memory sources that the analysis was opened with.
struct Sources {
  bool vm = false;
  bool memory = false;
  bool constant = false;
};
Sources AnalysisSources() {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  if (!a) return {};
  return {a->useVm != 0, a->useMemory != 0, a->useConst != 0};
}

// n bytes from the 32 target bytes of the model page that holds the address.
int ReadTarget(const AddressValue& at, std::uint32_t n, std::uint8_t* out) {
  std::array<std::uint8_t, kCtsPageBytes> bytes{};
  const AddressValue base{at.offset & ~std::uint32_t{kCtsPageBytes - 1}, at.access};
  const int status = CTS_ReadTargetCached(&base, bytes.data());
  if (status == 1) std::memcpy(out, bytes.data() + (at.offset & (kCtsPageBytes - 1)), n);
  return status;
}

// Serves the bytes into out; the status of the whole read.
int Serve(const AddressValue& address, std::uint32_t length, std::uint8_t* out) {
  const Sources sources = AnalysisSources();
  for (std::uint32_t done = 0; done < length;) {
    // Without an MMU model the address is not translated (no bit 30).
    const AddressValue at{address.offset + done, address.access};
    const int first = static_cast<int>(at.offset & (kCtsPageBytes - 1));
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(kCtsPageBytes - first), length - done);
    std::uint32_t run = 0;
    const MapAttributes attributes = MAP_GetAttributes(&at, &run, nullptr);
    if (run > 0) n = std::min(n, run);
    if (attributes & kMapVolatile) return kCtsMemoryNotValid;
    const bool fromTarget = sources.memory || (sources.constant && (attributes & kMapConst));
    std::uint8_t* bytes = out + done;
    if (const CtsPage* page = CTS_GetPage(at.offset, at.offset, false)) {
      bool unfilled = false;
      for (std::uint32_t i = 0; i < n; ++i) {
        const CtsByteState s = page->state[first + i];
        // A byte the model knows to hold an unknown value is never read
        // from elsewhere: the target may hold another one.
        if ((s & kCtsFilled) && !(s & kCtsValid)) return kCtsMemoryNotValid;
        if (!(s & kCtsFilled)) unfilled = true;
      }
      // The bytes the replay has not touched yet hold what the page fill
      // would give them: the VM: first, as without a page.
      if (unfilled) {
        if (const std::uint8_t* vm = sources.vm ? VM_GetPageBuffer(at.offset, at.access, n, nullptr, false) : nullptr)
          std::memcpy(bytes, vm, n);
        else if (!fromTarget)
          return kCtsMemoryNotValid;
        else if (const int status = ReadTarget(at, n, bytes); status != 1)
          return status;
      }
      for (std::uint32_t i = 0; i < n; ++i)
        if (page->state[first + i] & kCtsValid) bytes[i] = page->data[first + i];
    } else if (const std::uint8_t* vm =
                   sources.vm ? VM_GetPageBuffer(at.offset, at.access, n, nullptr, false) : nullptr) {
      // A model page never crosses a VM page.
      std::memcpy(bytes, vm, n);
    } else if (fromTarget) {
      if (const int status = ReadTarget(at, n, bytes); status != 1) return status;
    } else {
      return kCtsMemoryNotValid;
    }
    done += n;
  }
  return 1;
}

}  // namespace

EmuMessage* CTS_ServeMemoryRead(AddressValue* address, std::uint32_t length, int tag) {
  if (address->access & kCtsProgramBit) {
    address->access = ANA_MakeAddress(address->access);
    return nullptr;
  }
  // Without an analysis there is no model to serve from.
  if (!CTS_AnalysisCell()) return nullptr;
  length = std::min<std::uint32_t>(length, kEmuSlotPayload);
  AddressValue a = *address;
  ANA_FixRecordAddressClass(&a);
  // The target reads of the sources use the reply message too: the bytes
  // are collected first.
  std::array<std::uint8_t, kEmuSlotPayload> bytes{};
  const int status = Serve(a, length, bytes.data());
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetCode(0);
  m->SetWord(kEmuParam0, address->offset);
  m->SetWord(kEmuParam1, address->access);
  m->SetWord(kEmuParam2, length);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(tag));
  m->SetWord(kEmuParam4, 0);
  if (status == 1)
    std::memcpy(m->Payload(), bytes.data(), length);
  else
    std::memset(m->Payload(), 0, length);
  m->SetStatus(static_cast<std::uint8_t>(status));
  return m;
}

EmuMessage* CTS_ServeMemoryReadInto(AddressValue* address, std::uint32_t length, int tag, std::uint8_t* buffer) {
  EmuMessage* m = CTS_ServeMemoryRead(address, length, tag);
  if (!m) {
    const int status = EMU_ReadMemoryUncached(address, length, buffer);
    if (status == 1) return nullptr;
    m = EMU_GetDummyMessage();
    m->SetStatus(static_cast<std::uint8_t>(status));
    return m;
  }
  if (m->Status() != 1) return m;
  std::memcpy(buffer, m->Payload(), std::min<std::uint32_t>(length, kEmuSlotPayload));
  return nullptr;
}

// ---- TAKEOVER -------------------------------------------------------------------------------------

void CTS_WriteMemoryToTarget() {
  constexpr CtsByteState kWrittenValid = kCtsValid | kCtsWritten;
  auto written = [](CtsByteState s) { return (s & kWrittenValid) == kWrittenValid; };
  CTS_ForEachPage(CTS_CurrentContext(), [&](const CtsPage& page) {
    for (int i = 0; i < kCtsPageBytes;) {
      if (!written(page.state[i])) {
        ++i;
        continue;
      }
      int end = i;
      while (end < kCtsPageBytes && written(page.state[end])) ++end;
      const AddressValue at{page.base + static_cast<std::uint32_t>(i), kCtsTakeoverAccess};
      const int status = EMU_WriteMemory(&at, static_cast<std::uint32_t>(end - i), 0, page.data.data() + i, 0);
      if (status != 1) {
        if (EMU_PendingCode() <= 1) EMU_ReportError(status);
        EMU_RaiseLastError();
      }
      i = end;
    }
  });
}

int CTS_CmdTakeover(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CTS_State().active) return 1;
  std::array<std::uint32_t, kRegContextWords> registers{};
  const auto& image = CTS_CurrentContext().modelInterface.registers;
  std::copy_n(image.begin(), kRegImageWords, registers.begin());
  // The target state is the debugger's again: the writes reach the target.
  CTS_DropResults();
  CTS_WriteMemoryToTarget();
  EMU_InitCoreSpaces(registers.data());
  if (EMU_WriteAllRegisters(kRegCurrent, registers.data()) != 1) {
    EMU_ShowLastError();
    return 1;
  }
  EMU_ReadRegisters();
  EMU_SetPendingUpdateFlags(kUpdRegisters);
  return 1;
}
