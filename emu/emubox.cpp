#include "emu/emubox.h"

#include <array>

#include "core/host/state.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emusysfunc.h"

namespace {
struct BoxState {
  std::array<std::uint8_t, 8> modules{kModuleNone, kModuleNone, kModuleNone, kModuleNone,
                                      kModuleNone, kModuleNone, kModuleNone, kModuleNone};
};
BoxState g_box;
EmuModuleInventory g_inventory;
void BoxReset() {
  g_box = BoxState{};
  g_inventory = EmuModuleInventory{};
}
KvnResetRegistration g_boxReset(BoxReset);

// The model code of the hardware list for the box's product code.
int InterfaceModel(std::uint16_t productCode) {
  switch (productCode) {
    case 35: return 3;  // USB
    case 37:            // Ethernet
    case 293: return 4;
    case 38: return 5;  // USB 2.0
    case 39:
    case 295: return 6;
    default: return 2;
  }
}
}  // namespace

std::uint8_t EMU_ModuleTypeAt(int position) {
  if (position < 0 || position >= static_cast<int>(g_box.modules.size())) return kModuleNone;
  return g_box.modules[static_cast<std::size_t>(position)];
}

void EMU_SetModuleList(const std::vector<std::uint8_t>& types) {
  g_box.modules.fill(kModuleNone);
  for (std::size_t i = 0; i < types.size() && i < g_box.modules.size(); ++i) {
    if (types[i] == kModuleNone) break;
    g_box.modules[i] = types[i];
  }
}

bool EMU_ValidModuleType(std::uint8_t t) {
  if (t <= 7) return t == 1;
  if (t >= 9 && t <= 15) return t == 12;
  if (t >= 25 && t <= 31) return t == 28;
  if (t >= 40 && t <= 59) return t == 48;
  if (t >= 86 && t <= 169) return t == 136;
  if (t >= 173) return t == 254;
  return !((t >= 61 && t <= 63) || t == 81 || t == 84);
}

const EmuModuleInventory& EMU_ModuleInventory() { return g_inventory; }

bool EMU_BoxOnUsb() {
  if (!LINK_Started()) return false;
  const int model = InterfaceModel(LINK_InterfaceInfo().productCode);
  return model == 3 || model == 5;
}

void EMU_AssignModuleRoles(const std::vector<std::uint8_t>& types, std::uint64_t positionMask) {
  EmuModuleInventory& v = g_inventory;
  v = EmuModuleInventory{};
  v.positionMask = positionMask;
  const auto secondController = [&](std::int32_t s, int kind) {
    v.secondController = s;
    v.secondControllerKind = kind;
  };
  for (std::size_t i = 0; i < types.size() && i < 8; ++i) {
    if (!((positionMask >> i) & 1u)) continue;
    const std::int32_t s = EMU_ModuleSelector(static_cast<int>(i));
    switch (types[i]) {
      case 1: v.debugModule = s; break;
      case 8:
      case 12: v.traceModule = s; break;
      case 32:
      case 33:
        v.analyzer = s;
        v.interfaceKind = types[i] - 32;
        break;
      case 34:
      case 35:
        if (v.secondController != kNoModuleSelector) break;
        secondController(s, types[i] - 34);
        v.attached = true;
        break;
      case 37:
      case 38:
      case 39:
        if (v.secondController != kNoModuleSelector) break;
        secondController(s, types[i] == 39 ? 4 : 3);
        v.generation = 2;
        v.interfaceKind = 2;
        v.analyzer = s;
        break;
      case 48:
        secondController(s, 0);
        v.generation = 1;
        break;
      case 136: v.furtherModule = s; break;
      default: break;
    }
  }
  const std::int32_t remembered = v.secondController != kNoModuleSelector ? v.secondController : v.analyzer;
  for (int i = 0; i < 8 && remembered != kNoModuleSelector; ++i)
    if (EMU_ModuleSelector(i) == remembered && static_cast<std::size_t>(i) < types.size()) v.rememberedType = types[static_cast<std::size_t>(i)];
}

int EMU_SecondControllerVariant() {
  const EmuModuleInventory& v = g_inventory;
  if (v.secondController == kNoModuleSelector) return -1;
  if (v.generation == 2) return 2;
  return v.attached && v.secondControllerKind == 1 ? 1 : 0;
}

std::uint32_t EMU_DetectedModeFlags(std::uint32_t current) {
  static constexpr std::uint32_t kVariantFlags[] = {0x20, 0x40, 0x8020};
  const int variant = EMU_SecondControllerVariant();
  if (variant < 0) return current;
  return kVariantFlags[variant] | (current & 1u);
}

void EMU_ReadModuleInventory() {
  g_box.modules.fill(kModuleNone);
  g_inventory = EmuModuleInventory{};
  if (!LINK_Started()) return;
  std::uint8_t info[kLinkBoxInfoSize];
  LINK_GetBoxInfo(info);
  if (info[0] == 0xFF) return;
  const std::size_t first = (info[0] == '<' || info[0] == 'U') ? 1 : 0;
  std::size_t count = 0;
  while (first + count < kLinkBoxInfoSize && info[first + count] != kModuleNone) ++count;
  const std::vector<std::uint8_t> types = LINK_ModuleTypes(info);
  bool valid = count <= 8;
  for (std::uint8_t t : types) valid = valid && EMU_ValidModuleType(t);
  if (!valid) LINK_FatalAdapterError(0, info + first);
  EMU_SetModuleList(types);
  EMU_AssignModuleRoles(types, static_cast<std::uint64_t>(DRV_TorvixUseMask()) * (first ? 2u : 1u));
  // The message ring: six slots with buffers in a second controller, else
  // one; a ring of the right size is kept with what it holds.
  const bool second = g_inventory.secondController != kNoModuleSelector;
  if (EMU_QueueSlotCount() != (second ? kEmuQueueSlots : 1)) EMU_AllocateQueue(second);
  EmuHardwareFacts& facts = EMU_HardwareFacts();
  facts.interfaceModel = InterfaceModel(LINK_InterfaceInfo().productCode);
  const std::uint32_t mask = DRV_TorvixUseMask();
  facts.useMask = mask == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(mask);
}
