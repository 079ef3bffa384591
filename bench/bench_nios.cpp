// Speed of the NIOS II decoder, its cache and the instruction-set simulator.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/host/state.h"
#include "cpu/discache.h"
#include "cpu/dis.h"
#include "cpu/niossim.h"

namespace {

std::vector<std::uint8_t> RandomCode(std::size_t words) {
  std::mt19937 gen(42);
  std::vector<std::uint8_t> code(words * 4);
  for (auto& b : code) b = static_cast<std::uint8_t>(gen());
  return code;
}

void BM_DecodeOnly(benchmark::State& state) {
  KVN_ResetAll();
  const std::vector<std::uint8_t> code = RandomCode(4096);
  DecodedInstruction d;
  std::size_t i = 0;
  for (auto _ : state) {
    DIS_DecodeOpcode(AddressValue{static_cast<std::uint32_t>(i * 4), 0}, &code[i * 4], 0, d);
    benchmark::DoNotOptimize(d.flags);
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeOnly);

void BM_FormattedLine(benchmark::State& state) {
  KVN_ResetAll();
  const std::vector<std::uint8_t> code = RandomCode(4096);
  DecodedInstruction d;
  char text[128];
  char sym[160];
  std::size_t i = 0;
  for (auto _ : state) {
    DIS_FormatInstruction(AddressValue{static_cast<std::uint32_t>(i * 4), 0}, &code[i * 4], 0, text, sym,
                          100, d);
    benchmark::DoNotOptimize(text[0]);
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormattedLine);

void BM_CacheHit(benchmark::State& state) {
  KVN_ResetAll();
  DIS_ResetCache();
  const std::vector<std::uint8_t> code = RandomCode(1024);
  for (std::size_t i = 0; i < 1024; ++i) DIS_CacheLookup(AddressValue{static_cast<std::uint32_t>(i * 4), 0}, &code[i * 4], 0);
  std::size_t i = 0;
  for (auto _ : state) {
    const DecodedInstruction* d = DIS_CacheLookup(AddressValue{static_cast<std::uint32_t>(i * 4), 0}, &code[i * 4], 0);
    benchmark::DoNotOptimize(d);
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit);

struct Flat {
  static constexpr std::uint32_t kBase = 0x10000000;
  std::uint8_t bytes[0x1000] = {};
  static void Load(void* ctx, std::uint32_t address, std::uint32_t size, std::int32_t* value,
                   std::int32_t, std::int32_t* validity) {
    auto* m = static_cast<Flat*>(ctx);
    std::uint32_t v = 0;
    std::memcpy(&v, m->bytes + ((address - kBase) & 0xFFC), size);
    *value = static_cast<std::int32_t>(v);
    *validity = -1;
  }
  static void Store(void* ctx, std::uint32_t address, std::uint32_t size, std::int32_t value,
                    std::int32_t, std::int32_t) {
    auto* m = static_cast<Flat*>(ctx);
    std::memcpy(m->bytes + ((address - kBase) & 0xFFC), &value, size);
  }
};

void BM_SimulatorLoop(benchmark::State& state) {
  KVN_ResetAll();
  Flat mem;
  // loop: ldw r5,0(r6); add r5,r5,r2; stw r5,0(r6); addi r2,r2,1; bne r2,r4,loop; br loop
  const std::uint32_t program[] = {
      (6u << 27) | (5u << 22) | 0x17u,                           // ldw r5, 0(r6)
      (5u << 27) | (2u << 22) | (5u << 17) | (0x31u << 11) | 0x3A,  // add r5, r5, r2
      (6u << 27) | (5u << 22) | 0x15u,                           // stw r5, 0(r6)
      (2u << 27) | (2u << 22) | (1u << 6) | 0x04u,               // addi r2, r2, 1
      (2u << 27) | (4u << 22) | ((0xFFECu) << 6) | 0x1Eu,        // bne r2, r4, loop
      (0xFFE8u << 6) | 0x06u,                                    // br loop
  };
  std::memcpy(mem.bytes, program, sizeof program);
  std::uint32_t regs[kEmuRegisterCount] = {};
  regs[4] = 1000000;
  regs[6] = Flat::kBase + 0x800;
  regs[kNiosRegPc] = Flat::kBase;
  NiosSimState s;
  NIOSSIM_InitState(s, regs, nullptr);
  s.load = &Flat::Load;
  s.store = &Flat::Store;
  s.context = &mem;
  for (auto _ : state) {
    const std::uint32_t pc = s.registers[kNiosRegPc];
    NIOSSIM_StepInstruction(pc, mem.bytes + (pc - Flat::kBase), s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulatorLoop);

}  // namespace
