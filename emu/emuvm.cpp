#include "emu/emuvm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "cpu/mmu.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "tools/map.h"

namespace {

using VmPage = std::array<std::uint8_t, kVmPageSize>;

struct VmState {
  std::vector<std::unique_ptr<VmPage>> table;  // empty until the first creating access
  std::size_t lastEntry = 0;
  std::uint8_t outOfMemory[16] = {'o', 'u', 't', ' ', 'o', 'f', ' ', 'm',
                                  'e', 'm', 'o', 'r', 'y', ' ', ' ', ' '};
};
VmState g_vm;
void VmReset() { g_vm = VmState{}; }
KvnResetRegistration g_vmReset(VmReset);

// Offsets inside one of the mirror windows drop their space id while the
// image serves translated addresses.
AddressValue ImageAddress(const AddressValue& a) {
  AddressValue r = a;
  if (MMU_InMirrorWindow(a.offset)) r.access &= ~kAccessSpaceMask;
  return r;
}

EmuMessage* LocalMessage(const AddressValue* address, std::uint32_t count, int width) {
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetCode(0);
  m->SetWord(kEmuParam0, address->offset);
  m->SetWord(kEmuParam1, address->access);
  m->SetWord(kEmuParam2, count);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  m->SetWord(kEmuParam4, 0);
  m->SetStatus(1);
  return m;
}

// Reads count bytes from the image (pages made on demand, so missing
// memory reads as zeros).
void ReadCreating(std::uint32_t offset, std::uint8_t* out, std::uint32_t count) {
  while (count > 0) {
    std::uint32_t chunk = 0;
    const std::uint8_t* p = VM_GetPageBuffer(offset, 0, count, &chunk, true);
    std::memcpy(out, p, chunk);
    out += chunk;
    offset += chunk;
    count -= chunk;
  }
}

void WriteCreating(std::uint32_t offset, const std::uint8_t* in, std::uint32_t count) {
  while (count > 0) {
    std::uint32_t chunk = 0;
    std::uint8_t* p = VM_GetPageBuffer(offset, 0, count, &chunk, true);
    std::memcpy(p, in, chunk);
    in += chunk;
    offset += chunk;
    count -= chunk;
  }
}

}  // namespace

std::uint8_t* VM_GetPageBuffer(std::uint32_t offset, AccessWord, std::uint32_t count,
                               std::uint32_t* chunk, bool create) {
  const std::size_t entry = offset >> 16;
  const std::uint32_t inPage = offset & (kVmPageSize - 1);
  const std::uint32_t left = kVmPageSize - inPage;
  if (chunk) *chunk = std::min(count, left);
  try {
    if (g_vm.table.empty()) {
      if (!create) return nullptr;
      g_vm.table.resize(kVmPages);
    }
    g_vm.lastEntry = entry;
    std::unique_ptr<VmPage>& page = g_vm.table[entry];
    if (!page) {
      if (!create) return nullptr;
      page = std::make_unique<VmPage>();
      page->fill(0);
    }
    return page->data() + inPage;
  } catch (const std::bad_alloc&) {
    // The access goes on with the 16-byte buffer.
    if (chunk) *chunk = std::min<std::uint32_t>(*chunk, sizeof g_vm.outOfMemory);
    return g_vm.outOfMemory;
  }
}

EmuMessage* VM_ReadToMessage(const AddressValue* address, std::uint32_t count, int width) {
  count = std::min(count, EMU_PayloadLimit());
  EmuMessage* m = LocalMessage(address, count, width);
  std::uint8_t* out = m->Payload();
  std::uint32_t offset = address->offset;
  std::uint32_t left = count;
  while (left > 0) {
    std::uint32_t chunk = 0;
    const std::uint8_t* p = VM_GetPageBuffer(offset, address->access, left, &chunk, false);
    if (!p) {
      m->SetStatus(114);
      break;
    }
    std::memcpy(out, p, chunk);
    out += chunk;
    offset += chunk;
    left -= chunk;
  }
  return m;
}

EmuMessage* VM_WriteFromMessage(const AddressValue* address, std::uint32_t count, int width,
                                const std::uint8_t* source) {
  EmuMessage* m = LocalMessage(address, count, width);
  WriteCreating(address->offset, source, count);
  return m;
}

EmuMessage* VM_ReadIfMapped(const AddressValue* address, std::uint32_t count, int width) {
  if (MMU_MemoryImageSetting() == kMmuImageOff || !VM_IsMapped(address)) return nullptr;
  AddressValue a = *address;
  a.access = kAccessVM;
  return VM_ReadToMessage(&a, count, width);
}

int VM_IsMapped(const AddressValue* address) {
  AddressValue a = *address;
  if (MMU_TranslationOn()) {
    if (MMU_MemoryImageSetting() != kMmuImageOff) {
      a = ImageAddress(a);
    } else {
      AddressValue t;
      MMU_TranslateLogical(address, &t, nullptr, nullptr, MMU_State().option);
      if (t.access == 0) return 0;
      a = t;
    }
  }
  return VM_GetPageBuffer(a.offset, a.access, 1, nullptr, false) ? 1 : 0;
}

void VM_FreePage(const AddressValue* address) {
  if (VM_GetPageBuffer(address->offset, address->access, 1, nullptr, false))
    g_vm.table[g_vm.lastEntry].reset();
}

void VM_Free() { g_vm.table.clear(); }

int VM_PageCount() {
  return static_cast<int>(std::count_if(g_vm.table.begin(), g_vm.table.end(),
                                        [](const auto& p) { return p != nullptr; }));
}

void VM_CopyTargetToImage() {
  WIN_Service();
  WIN_StatusText(0, "Copying to VM...");
  if (g_vm.table.empty()) return;
  const AccessWord pageClass = MMU_TranslationOn() ? 0x7F100000u : 0x3F100000u;
  const auto counts = [&](std::size_t i) {
    if (!g_vm.table[i]) return false;
    const AddressValue start{static_cast<std::uint32_t>(i << 16), pageClass};
    return (MAP_GetAttributes(&start, nullptr, nullptr) & kMapVolatile) == 0;
  };
  int total = 0;
  for (std::size_t i = 0; i < kVmPages; ++i)
    if (counts(i)) ++total;
  int done = 0;
  std::vector<std::uint8_t> buffer(kEmuSlotPayload);
  for (std::size_t i = 0; i < kVmPages; ++i) {
    if (!g_vm.table[i]) continue;
    if (counts(i)) {
      const std::uint32_t base = static_cast<std::uint32_t>(i << 16);
      AddressValue source{base, 0};
      EMU_ResolveDataAccess(&source);
      const AccessWord imageClass = (base & 0x40000000u) ? 0x400E0000u : kAccessVM;
      const std::uint32_t part = std::min<std::uint32_t>(EMU_PayloadLimit(), kEmuSlotPayload);
      for (std::uint32_t at = 0; at < kVmPageSize; at += part) {
        const std::uint32_t n = std::min(part, kVmPageSize - at);
        const AddressValue from{base + at, source.access};
        if (EMU_ReadMemoryWidth(&from, n, 0, buffer.data()) != 1) {
          EMU_RaiseLastError();
          break;
        }
        const AddressValue to{base + at, imageClass};
        EMU_WriteMemoryOrError(&to, n, 0, buffer.data(), 0);
      }
      ++done;
      WIN_StatusText(done * 200 / total, "Copying to VM...");
    }
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return;
    }
  }
}

int VM_ExecuteMessage(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
  std::uint32_t count = m.Word(kEmuParam2);
  int reply = 16;
  switch (m.Code()) {
    case 1:
      if (m.Sub() != 0) {
        EMU_ReportError(147);
        WIN_ShowError(EMU_PendingKey());
      }
      m.SetStatus(1);
      reply = 128;
      break;
    case 2:
      m.SetStatus(1);
      std::memset(m.Payload(), 0, 4);
      reply = kEmuHeaderSize + 4;
      break;
    case 3: case 23: case 52: case 81:
      m.SetStatus(1);
      break;
    case 8: case 12: case 19: case 31: case 33: case 41: case 44: case 45:
      m.SetStatus(1);
      reply = 128;
      break;
    case 10: {
      // The count comes from the request: the reply stays within the
      // reply limit and the slot.
      std::uint32_t room = static_cast<std::uint32_t>(kEmuSlotPayload);
      const std::uint32_t limit = lengthWord >> 16;
      if (limit != 0) room = std::min(room, limit > kEmuHeaderSize ? limit - static_cast<std::uint32_t>(kEmuHeaderSize) : 0u);
      count = std::min(count, room);
      ReadCreating(m.Word(kEmuParam0), m.Payload(), count);
      m.SetStatus(1);
      reply = static_cast<int>(kEmuHeaderSize + count);
      break;
    }
    case 11: {
      std::uint32_t room = static_cast<std::uint32_t>(kEmuSlotPayload);
      const std::uint32_t request = lengthWord & 0xFFFF;
      if (request != 0) room = std::min(room, request > kEmuHeaderSize ? request - static_cast<std::uint32_t>(kEmuHeaderSize) : 0u);
      WriteCreating(m.Word(kEmuParam0), m.Payload(), std::min(count, room));
      m.SetStatus(1);
      break;
    }
    case 29: case 30: case 32:
      m.SetStatus(1);
      reply = kEmuHeaderSize;
      break;
    case 70:
      m.SetStatus(6);
      break;
    default:
      m.SetStatus(255);
      break;
  }
  if (reply >= static_cast<int>(kEmuHeaderSize)) m.SetReplyLength(static_cast<std::uint16_t>(reply - kEmuHeaderSize));
  return reply;
}
