// The full transfer of a shared-resource tree of 20,000 values and links
// (the answer to a peer's request for everything) into queued packages,
// and its apply on a second tree.  Goal: each within 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/host/state.h"
#include "sr/srhost.h"
#include "sr/srlink.h"
#include "sr/srtypes.h"
#include "sr/srvalue.h"

namespace {

constexpr int kChips = 100;
constexpr int kValuesPerChip = 190;
constexpr int kLinksPerChip = 10;

// A direct connection that keeps what is queued.
class Keep : public CSharedResourceClientConnectionHost {
 public:
  using CSharedResourceClientConnectionHost::CSharedResourceClientConnectionHost;
  int Flush() override { return 1; }
  PackageTreeWriterLevel& OpenPackage(PackageTransaction& t) override { return PKG_WriterLevel(t.writer); }
  int Transact(PackageTransaction&, int) override { return 1; }
};

std::unique_ptr<CSRComponent> NewRoot() {
  return std::make_unique<CSRComponent>(SRComponentParams{nullptr, 1, 0, -1, nullptr, kSRNoNew});
}

std::unique_ptr<CSRComponent> BigTree() {
  auto root = NewRoot();
  auto* system = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 2, 0, -1, root.get(), 0}).release();
  std::vector<CSRComponent*> chips;
  for (int c = 0; c < kChips; ++c) {
    auto* chip = std::make_unique<CSRComponent>(SRComponentParams{nullptr, 3, 0, c, system, 0}).release();
    chips.push_back(chip);
    for (int v = 0; v < kValuesPerChip; ++v)
      std::make_unique<CSRUInt32Value>(chip, v, -1).release()->SetValue(static_cast<std::uint32_t>(v * 1000 + c));
  }
  for (int c = 0; c < kChips; ++c)
    for (int l = 0; l < kLinksPerChip; ++l)
      std::make_unique<CSRComponentLink>(chips[static_cast<std::size_t>(c)], 1000 + l, -1)
          .release()
          ->SetTarget(CSRComponent::FindChild(chips[static_cast<std::size_t>((c + 1) % kChips)], l, -1));
  return root;
}

struct Setup {
  Setup() {
    KVN_ResetAll();
    SR_InitTypeRegistry();
    tree = BigTree();
  }
  ~Setup() { SR_FreeTypeRegistry(); }
  // The packages of a full transfer, as queued for the peer.
  std::vector<std::vector<std::uint8_t>> Transfer() {
    CSharedResourceClientHost client(0, 0);
    client.m_pRoot = tree.get();
    Keep peer(&client);
    tree->MarkEventBits(kSREventSendAll | kSREventSecondPass);
    client.TransferToConnection(kSRMsgTreeData, kSREventSendAll, peer);
    client.TransferToConnection(kSRMsgTreeData, kSREventSecondPass, peer);
    std::vector<std::vector<std::uint8_t>> out;
    for (; !peer.m_ring.Empty(); peer.m_ring.PopFront()) {
      const auto& m = peer.m_ring.Front();
      out.emplace_back(m.data.begin(), m.data.begin() + m.size);
    }
    client.m_pRoot = nullptr;
    return out;
  }
  std::unique_ptr<CSRComponent> tree;
};

void BM_FullTransfer(benchmark::State& state) {
  Setup s;
  std::size_t packages = 0;
  for (auto _ : state) {
    auto out = s.Transfer();
    packages = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["packages"] = static_cast<double>(packages);
}
BENCHMARK(BM_FullTransfer)->Unit(benchmark::kMillisecond);

void BM_ApplyFullTransfer(benchmark::State& state) {
  Setup s;
  const auto packages = s.Transfer();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = NewRoot();
    CSharedResourceClientHost client(0, 0);
    client.m_pRoot = copy.get();
    state.ResumeTiming();
    for (const auto& p : packages) {
      CPackageTreeReader r;
      PKG_InitReader(r, p.data(), static_cast<std::uint32_t>(p.size()));
      client.ProcessEntryList(r);
    }
    state.PauseTiming();
    const CSRComponent* system = CSRComponent::FindChild(copy.get(), 0, -1);
    const CSRComponent* last = system ? CSRComponent::FindChild(system, 0, kChips - 1) : nullptr;
    state.counters["last_chip_children"] = last ? static_cast<double>(last->ChildCount()) : 0;
    client.m_pRoot = nullptr;
    copy.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyFullTransfer)->Unit(benchmark::kMillisecond);

}  // namespace
