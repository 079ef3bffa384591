#include "cpu/mmu.h"

#include "core/state.h"

namespace {
MmuState g_mmu;
void MmuReset() { g_mmu = MmuState{}; }
KvnResetRegistration g_mmuReset(MmuReset);
}  // namespace

MmuState& MMU_State() { return g_mmu; }

int MMU_TranslationOn() { return g_mmu.translationOn ? 1 : 0; }
std::uint8_t MMU_MemoryImageSetting() { return g_mmu.memoryImage; }

bool MMU_InMirrorWindow(std::uint32_t offset) {
  for (int i = 0; i < 2; ++i)
    if (g_mmu.mirrorStart[i] <= g_mmu.mirrorEnd[i] && offset >= g_mmu.mirrorStart[i] &&
        offset <= g_mmu.mirrorEnd[i])
      return true;
  return false;
}

// Minimal for now: without MMU tables every address translates to itself.
void MMU_TranslateAddress(const AddressValue* in, AddressValue* out) { *out = *in; }

void MMU_TranslateLogical(const AddressValue* in, AddressValue* out, std::uint32_t* count,
                          std::uint32_t* start, std::uint8_t) {
  *out = *in;
  if (count) {
    const std::uint64_t left = 0x100000000ull - in->offset;
    *count = left > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(left);
  }
  if (start) *start = in->offset;
}

void MMU_InvalidateTranslation(int) {}
