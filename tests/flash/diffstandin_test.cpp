// Data.LOAD with DIFFLOAD on the simulator with a stand-in agent that runs
// the byte code through the host replay on the simulator's memory: the
// second pass patches moved and changed bytes, sends pages changed by hand
// in full, keeps the bytes beside the file, and takes nothing but a
// comparison from the agent's signatures (a lying agent among them).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "emu/emumem.h"
#include "symbols/load.h"
#include "symbols/loaddiff.h"
#include "tests/support/load_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(g());
  return b;
}

// Code-like contents: words from a small vocabulary.
Bytes CodeLike(std::size_t n, std::uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t w = 0x10000000u + (g() % 4096) * 4;
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) b[i + k] = static_cast<std::uint8_t>(w >> (8 * k));
  }
  return b;
}

// ---- The second pass of Data.LOAD --------------------------------------------------------------------

constexpr std::uint32_t kImage = 0x10000000;
constexpr std::uint32_t kImageSize = 0xC000;
constexpr std::uint32_t kAgent = 0x10010000;

// A stand-in agent on the simulator's memory: it answers the signature
// command and runs chunks with the host replay; lying, it answers with
// signatures of its own invention.
struct StandIn {
  static inline Bytes command;
  static inline Bytes reply;
  static inline int runs = 0, chunks = 0;
  static inline bool lying = false;
  static inline bool idle = false;  // runs no chunk
  static inline bool placed = false;

  static Bytes Memory(std::uint32_t address, std::uint32_t length) {
    Bytes bytes(length);
    const AddressValue a{address, 0};
    EXPECT_EQ(EMU_ReadMemory(&a, bytes.data(), length), 1);
    return bytes;
  }
  static void Fill(std::uint32_t address, const Bytes& bytes) {
    const AddressValue a{address, 0};
    EXPECT_EQ(EMU_WriteMemory(&a, static_cast<std::uint32_t>(bytes.size()), 0, bytes.data(), 0), 1);
  }

  static void Place(const DiffAreas& areas, const std::string& agent) {
    EXPECT_EQ(areas.agent.offset, kAgent);
    EXPECT_EQ(areas.buffer.offset, kAgent + 4096);
    EXPECT_EQ(areas.chunkSize, 61440u - 256u);
    EXPECT_FALSE(agent.empty());
    placed = true;
  }
  static void Start(const std::uint8_t* bytes, std::uint32_t length) { command.assign(bytes, bytes + length); }
  static void Wait() {
    ++runs;
    if (command[0] == kDiffCmdSignatures) {
      const std::uint32_t n = command[1] | command[2] << 8;
      std::uint32_t address = 0;
      std::memcpy(&address, &command[5], 4);
      reply.assign(n * 16, 0);
      for (std::uint32_t i = 0; i < n; ++i) {
        const Bytes page = Memory(address + i * kLoadImagePageSize, kLoadImagePageSize);
        LOAD_DiffSignature(page.data(), true, reply.data() + 16 * i);
        if (lying) reply[16 * i] ^= 0x40;
      }
      return;
    }
    ++chunks;
    if (idle) return;
    Bytes memory = Memory(kImage, kImageSize);
    ASSERT_TRUE(LOAD_DiffReplay(command.data(), command.size(), kImage, memory));
    Fill(kImage, memory);
  }
  static void Read(std::uint8_t* out, std::uint32_t length) {
    ASSERT_LE(length, reply.size());
    std::memcpy(out, reply.data(), length);
  }
  static void End() { placed = false; }
};
const DiffAgentRunner kStandIn{&StandIn::Place, &StandIn::Start, &StandIn::Wait, &StandIn::Read, &StandIn::End};

class DiffLoad : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    LOAD_FreeImage(LOAD_TargetImage());
    LOAD_FreeImage(LOAD_Image());
    StandIn::runs = StandIn::chunks = 0;
    StandIn::lying = false;
    StandIn::idle = false;
    LOAD_SetDiffAgentRunner(&kStandIn);
    Write("agent.bin", std::string(64, '\x01'));
  }
  void TearDown() override {
    LOAD_SetDiffAgentRunner(nullptr);
    LOAD_FreeImage(LOAD_TargetImage());
    LoadTest::TearDown();
  }
  std::string Load(const std::string& file, const std::string& agent = "@agent.bin") const {
    return Cmd("Data.LOAD.Binary @" + file + " 0x10000000 /DIFFLOAD 0x10010000--0x1001FFFF \"" + agent + "\"");
  }
  static std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
};

TEST_F(DiffLoad, SecondLoadPatchesChangedAndMovedBytesAndSendsHandChangedPagesInFull) {
  // The file ends inside its last page: the bytes behind it stay.
  const std::uint32_t size = kImageSize - 0x123;
  const Bytes a = CodeLike(size, 21);
  Bytes b(a.begin(), a.begin() + 0x2000);
  const Bytes ins = Random(100, 22);
  b.insert(b.end(), ins.begin(), ins.end());
  b.insert(b.end(), a.begin() + 0x2000, a.end() - 100);
  b[0x9000] ^= 0xFF;
  Write("a.bin", Str(a));
  Write("b.bin", Str(b));
  Fill(kImage + size, Bytes(0x123, 0x77));
  ASSERT_EQ(Load("a.bin"), "");
  EXPECT_EQ(StandIn::runs, 0);  // the first load writes plainly
  EXPECT_EQ(Memory(kImage, size), a);
  // A page changed by hand in between.
  Fill(kImage + 0x4100, Bytes(16, 0x99));
  ASSERT_EQ(Load("b.bin"), "") << Message();
  EXPECT_FALSE(StandIn::placed);
  EXPECT_GT(StandIn::chunks, 0);
  EXPECT_EQ(Memory(kImage, size), b);
  EXPECT_EQ(Memory(kImage + size, 0x123), Bytes(0x123, 0x77));
  // Unchanged since: only signatures, no chunk.
  StandIn::runs = StandIn::chunks = 0;
  ASSERT_EQ(Load("b.bin"), "") << Message();
  EXPECT_EQ(StandIn::chunks, 0);
  EXPECT_GT(StandIn::runs, 0);
  EXPECT_EQ(Memory(kImage, size), b);
}

TEST_F(DiffLoad, SignaturesOfALyingAgentAreOnlyCompared) {
  const Bytes a = CodeLike(kImageSize, 31);
  Bytes b = a;
  b[0x10] ^= 1;
  Write("a.bin", Str(a));
  Write("b.bin", Str(b));
  ASSERT_EQ(Load("a.bin"), "");
  StandIn::lying = true;
  // Every page looks changed and a page of code costs more as a full
  // program than it saves: all of it goes by plain writes.
  ASSERT_EQ(Load("b.bin"), "") << Message();
  EXPECT_EQ(StandIn::chunks, 0);
  EXPECT_FALSE(StandIn::placed);
  EXPECT_EQ(Memory(kImage, kImageSize), b);
  EXPECT_EQ(Memory(kAgent + 0x2000, 0x100), Bytes(0x100, 0));
}

TEST_F(DiffLoad, AChunkThatWasNotAppliedFailsTheCheck) {
  const Bytes a = CodeLike(kImageSize, 51);
  Bytes b = a;
  b[0x4010] ^= 1;
  Write("a.bin", Str(a));
  Write("b.bin", Str(b));
  ASSERT_EQ(Load("a.bin"), "");
  StandIn::idle = true;
  EXPECT_EQ(Load("b.bin"), "#emu_diffldfail");
  EXPECT_GT(StandIn::chunks, 0);
  EXPECT_FALSE(StandIn::placed);
  // The next load finds the page still old and patches it.
  StandIn::idle = false;
  ASSERT_EQ(Load("b.bin"), "") << Message();
  EXPECT_EQ(Memory(kImage, kImageSize), b);
}

TEST_F(DiffLoad, AgentMissingOrTooLarge) {
  const Bytes a = CodeLike(0x4000, 41);
  Write("a.bin", Str(a));
  Write("big.bin", std::string(4096 - 8, '\x02'));
  ASSERT_EQ(Load("a.bin"), "");
  EXPECT_EQ(Load("a.bin", ""), "#emu_nodiffagent");
  ASSERT_EQ(Load("a.bin"), "");
  StandIn::runs = 0;
  EXPECT_EQ(Load("a.bin", "@big.bin"), "#emu_tldiffagent");
  EXPECT_EQ(StandIn::runs, 0);
}

}  // namespace
