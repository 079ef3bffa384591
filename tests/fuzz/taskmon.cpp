// Replies of a target monitor to the task requests: the task list reply and
// the blocks of a file copied up from the target.  The input is cut at its
// first 0xFF 0xFF pair: the part before it answers the task-list request,
// the rest answers every request of a TASK.COPYUP in turn (the open and the
// reads take 256 bytes each, the last piece is what is left).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "rtos/task.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

std::vector<std::uint8_t> g_list;
std::vector<std::uint8_t> g_file;
std::size_t g_fileAt = 0;
EmuMessageExecutor g_next = nullptr;

int Answer(EmuMessage& m, std::uint32_t lengthWord, std::int32_t headerParameter) {
  if (m.Code() != 34) return g_next ? g_next(m, lengthWord, headerParameter) : 16;
  const std::vector<std::uint8_t>* source = &g_list;
  std::size_t from = 0, n = g_list.size();
  if (m.Sub() == 248) {
    source = &g_file;
    from = std::min(g_fileAt, g_file.size());
    n = std::min<std::size_t>(256, g_file.size() - from);
    g_fileAt += n;
  }
  n = std::min(n, kEmuSlotPayload);
  if (n > 0) std::memcpy(m.Payload(), source->data() + from, n);
  m.SetReplyLength(static_cast<std::uint16_t>(n));
  m.SetStatus(1);
  return static_cast<int>(kEmuHeaderSize + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  std::size_t cut = 0;
  while (cut + 1 < size && !(data[cut] == 0xFF && data[cut + 1] == 0xFF)) ++cut;
  g_list.assign(data, data + std::min(cut, size));
  g_file.assign(data + std::min(cut + 2, size), data + size);
  g_fileAt = 0;
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    g_next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &Answer);
    EMU_TargetStatus().stateBits |= 1u << 3;
    TASK_RefreshTaskList();
    TASK_FindMagicByName("idle");
    CBF_Execute(("TASK.COPYUP t " + fuzz::TempDir() + "up.bin").c_str());
  });
  EMU_TargetStatus().stateBits &= ~(1u << 3);
  if (g_next) EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, g_next);
  g_next = nullptr;
  return 0;
}
