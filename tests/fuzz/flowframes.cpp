// Program-flow frames of the on-chip trace as the hardware or a file
// delivers them, decoded over a small fixed code image on the simulator:
// once in one call over the whole view, and through the flow cache block by
// block in an order the input chooses.  Whatever the frames say (codes that
// contradict the code, targets anywhere, exceptions below the current
// address, data frames without partners), the decoder must end, stay inside
// the cells of the view and leave every run within its 16-bit length.
//
// Input: byte 0 options (bit 0 a FLOWSTART address, bit 1 payloads of the
// address frames inside the image, bit 2 reads in reverse block order),
// byte 1 the program counter and byte 2 the exception address (word indexes
// into the image), then frames of 5 bytes: control byte, payload (32 bits,
// little endian).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/support/flow_source.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowview.h"

namespace {

constexpr std::uint32_t kImage = 0x10000000;
constexpr std::size_t kMaxFrames = 2048;

// nop, br, beq, call, ret, jmp r4, callr r4, trap, ldw, stw, bne, an
// undefined word, nop, nop, br back, call,
// spread over the image so that every kind comes before and after others.
constexpr std::uint32_t kWords[] = {
    0x0001883a, 0x00000206, 0x18bffd26, 0x00000400, 0xf800283a, 0x2000683a, 0x203ee83a, 0x003b683a,
    0x20800217, 0x20800315, 0x18bffb1e, 0xe800083a, 0x0001883a, 0x0001883a, 0x003ffc06, 0x00000440,
};
constexpr std::uint32_t kImageWords = 64;

void WriteImage() {
  std::vector<std::uint8_t> bytes(4 * kImageWords);
  for (std::uint32_t i = 0; i < kImageWords; ++i) {
    const std::uint32_t w = kWords[(i * 7 + i / 16) % std::size(kWords)];
    StoreU32LE(&bytes[4 * i], w);
  }
  const AddressValue at{kImage, 0x21100000u};
  EMU_WriteMemory(&at, static_cast<std::uint32_t>(bytes.size()), 1, bytes.data(), 0);
}

bool IsAddressFrame(std::uint32_t type) { return type == 2 || type == 8 || type == 9 || type == 10; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The simulator is brought up once: each input writes the image, the
  // registers and the frames again and empties the code lines.
  static bool up = false;
  if (!up) {
    fuzz::StartDebugger();
    fuzz::Guarded([] { up = CBF_Execute("SYStem.Up") == 1; });
    if (!up) return 0;
  }
  static FlowTestSource source;
  fuzz::Guarded([&] {
    WriteImage();
    ANA_ResetCodeLines();
    const std::uint8_t options = data[0];
    std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    context[kRegWordPc] = kImage + 4 * (data[1] % kImageWords);
    context[66] = kImage + 4 * (data[2] % kImageWords);
    context[kRegWordValid] = 1;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> frames;
    for (std::size_t at = 3; at + 5 <= size && frames.size() < kMaxFrames; at += 5) {
      const std::uint8_t control = data[at];
      std::uint32_t payload = LoadU32LE(data + at + 1);
      if ((options & 2) && IsAddressFrame(control & 0xf)) payload = kImage + (payload & (4 * kImageWords - 1));
      frames.emplace_back(control, payload);
    }
    source.SetFrames(frames);
    // One view for all inputs: its cache is allocated once and reset for
    // each new set of frames.
    static TraceObject& view = source.MakeView(&ANA_FlowViewState, &ANA_ReadFlowFramesView);
    if (view.stateFn(&view, nullptr) == -1) return;
    FlowViewCache* cache = ANA_FlowCacheOf(&view);
    if (!cache) return;
    if (options & 1) ANA_FlowStartAddress() = AddressValue{kImage, 0x11100000u};
    const std::int32_t n = cache->recordCount;

    // One call over everything.
    cache->fill = &ANA_FillCellsFromSource;
    FlowDecoderState state{};
    ANA_InitFlowFramesState(&view, &state, 0);
    const std::int32_t rc = ANA_DecodeFlowFrames(&view, &state, n);
    if (rc != -1 && static_cast<std::int32_t>(state.word[2]) < n) std::abort();

    // Block by block through the cache.
    ANA_ResetFlowCache(&view);
    std::vector<std::int32_t> blocks;
    for (std::int32_t b = 0; b < n; b += cache->blockSize) blocks.push_back(b);
    if (options & 4) std::reverse(blocks.begin(), blocks.end());
    for (std::int32_t b : blocks) {
      ANA_GenerateFlow(&view, b, 0x800, &ANA_InitFlowFramesState, &ANA_DecodeFlowFrames, &ANA_FillCellsFromSource);
      std::int32_t count = 0;
      const FlowCell* cells = ANA_GetFlowBlock(&view, b, &count);
      if (!cells || count <= 0 || count > cache->blockSize) std::abort();
      for (std::int32_t i = 0; i < count; ++i)
        if ((cells[i].flags & kCellRun) && cells[i].runBytes > 0xfffc) std::abort();
    }
    ANA_FlowStartAddress() = AddressValue{0xffffffffu, 0};
  });
  ANA_FlowStartAddress() = AddressValue{0xffffffffu, 0};
  return 0;
}
