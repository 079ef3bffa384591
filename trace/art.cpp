// The register history of the step recorder (minimal for now: see trace/art.h).
#include "trace/art.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "drivers/os.h"
#include "emu/emurun.h"

namespace {

constexpr std::size_t kHistoryMax = 64;
using Block = std::array<std::uint32_t, kRegImageWords>;

struct ArtState {
  std::vector<Block> blocks;
  std::size_t position = 0;  // the current state's block, or the count when it is not recorded
  std::vector<ArtEntry> ring = std::vector<ArtEntry>(kArtDefaultCapacity);
  std::size_t top = 0;       // the slot the next entry takes
  bool wrapped = false;
};
ArtState g_art;
void ArtReset() { g_art = ArtState{}; }
KvnResetRegistration g_artReset(ArtReset);

Block CurrentBlock() {
  Block b{};
  std::memcpy(b.data(), EMU_RegisterContext(kRegCurrent), sizeof(std::uint32_t) * kRegImageWords);
  return b;
}

int Write(const Block& b) { return EMU_WriteAllRegisters(kRegCurrent, b.data()); }

}  // namespace

void ART_NoteRegisterChange(int) {
  if (!EMU_ContextValid(EMU_RegisterContext(kRegCurrent))) return;
  g_art.blocks.resize(g_art.position);
  if (g_art.blocks.size() >= kHistoryMax) g_art.blocks.erase(g_art.blocks.begin());
  g_art.blocks.push_back(CurrentBlock());
  g_art.position = g_art.blocks.size();
}

int ART_StepRegisterHistory(int direction) {
  if (direction == 0) {
    if (g_art.position == g_art.blocks.size()) {
      // The state reached by the last change is kept for the step forward.
      if (g_art.blocks.empty()) return 0;
      g_art.blocks.push_back(CurrentBlock());
      g_art.position = g_art.blocks.size() - 1;
    }
    if (g_art.position == 0) return 0;
    --g_art.position;
  } else {
    if (g_art.position + 1 >= g_art.blocks.size()) return 0;
    ++g_art.position;
  }
  Write(g_art.blocks[g_art.position]);
  return 1;
}

int ART_HistoryCount() { return static_cast<int>(g_art.blocks.size()); }

void ART_RecordHllStep(const AddressValue& address, std::uint32_t length, const std::uint8_t* data, bool replace) {
  if (g_art.ring.empty()) return;
  std::size_t slot = g_art.top;
  const std::size_t newest = g_art.top ? g_art.top - 1 : (g_art.wrapped ? g_art.ring.size() - 1 : g_art.ring.size());
  const bool overwrite = replace && newest < g_art.ring.size() && g_art.ring[newest].kind == 1 &&
                         g_art.ring[newest].address.offset == address.offset;
  if (overwrite) {
    slot = newest;
  } else if (slot >= g_art.ring.size()) {
    slot = 0;
    g_art.wrapped = true;
  }
  ArtEntry& e = g_art.ring[slot];
  if (!overwrite) {
    e = ArtEntry{};
    e.kind = 13;
    e.address = address;
  }
  e.length = std::min<std::uint32_t>(length, sizeof e.data);
  if (data) std::memcpy(e.data, data, e.length);
  e.time = OS_GetTimebaseTicks();
  g_art.top = slot + 1;
}

std::vector<ArtEntry> ART_Entries() {
  std::vector<ArtEntry> out;
  if (g_art.wrapped)
    out.insert(out.end(), g_art.ring.begin() + static_cast<std::ptrdiff_t>(g_art.top), g_art.ring.end());
  out.insert(out.end(), g_art.ring.begin(), g_art.ring.begin() + static_cast<std::ptrdiff_t>(g_art.top));
  return out;
}
