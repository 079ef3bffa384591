#include "cpu/mmu.h"

#include "core/host/state.h"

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

namespace {
// Minimal for now: without MMU tables no entry covers an address; the
// result is the address itself, or no access (access word 0) while
// translation and protection are on and the address is not physical.
void Untranslated(const AddressValue* in, AddressValue* out, std::uint8_t flags) {
  *out = *in;
  const bool translating = g_mmu.translationOn || (flags & 0x10) != 0;
  if (translating && g_mmu.protection && !(in->access & kAccessA)) out->access = 0;
}
}  // namespace

void MMU_TranslateAddress(const AddressValue* in, AddressValue* out) {
  Untranslated(in, out, g_mmu.option);
}

void MMU_TranslateLogical(const AddressValue* in, AddressValue* out, std::uint32_t* count,
                          std::uint32_t* start, std::uint8_t flags) {
  Untranslated(in, out, flags);
  if (count) {
    const std::uint64_t left = 0x100000000ull - in->offset;
    *count = left > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(left);
  }
  if (start) *start = in->offset;
}

void MMU_InvalidateTranslation(int) {}

// Minimal for now: automatic table scans come with the page-table walker, so
// no miss list is kept yet.
void MMU_ForgetScanMisses() {}
