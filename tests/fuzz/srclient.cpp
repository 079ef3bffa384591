// Packages from the peer side applied by the shared-resource client as a
// status block hands them over: envelopes (forwarded and delivered),
// announcements, leaves, tree data, changes and test broadcasts, on a client
// that knows the debug-hardware side and one other participant.  What it
// forwards is queued on a connection that keeps its messages, and dropped.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sr/srclient.h"
#include "sr/srhost.h"
#include "sr/srtypes.h"
#include "sr/srvalue.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

// A direct connection whose flush drops the queue.
class QueueOnly : public CSharedResourceClientConnectionHost {
 public:
  using CSharedResourceClientConnectionHost::CSharedResourceClientConnectionHost;
  int Flush() override {
    while (!m_ring.Empty()) m_ring.PopFront();
    return 1;
  }
  PackageTreeWriterLevel& OpenPackage(PackageTransaction& t) override { return PKG_WriterLevel(t.writer); }
  int Transact(PackageTransaction&, int) override { return 1; }
};

CSRComponent* Make(CSRComponent* parent, std::int32_t type, std::int32_t uid, std::int32_t idx) {
  return std::make_unique<CSRComponent>(SRComponentParams{nullptr, type, uid, idx, parent, 0}).release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  SR_InitTypeRegistry();
  {
    std::unique_ptr<CSRComponent> root(Make(nullptr, 1, 0, -1));
    CSRComponent* system = Make(root.get(), 2, 0, -1);
    CSRComponent* core = Make(Make(system, 3, 0, 0), 5, 0, 0);
    std::make_unique<CSRSInt64Value>(core, 124, -1).release();
    CSharedResourceClientHost client(0, 2);
    client.m_pRoot = root.get();
    client.m_own = {0, 2, 0x123456, 0x03123456, 0};
    auto box = std::make_unique<QueueOnly>(&client);
    box->m_record = {1, 0, 0x123456, 0x123456, 0};
    client.m_connections.emplace(0x123456, std::move(box));
    client.AddConnection({0, 1, 0x123456, 0x02123456, 0});

    CPackageTreeReader r;
    PKG_InitReader(r, data, static_cast<std::uint32_t>(size));
    SR_ProcessPackages(r);
    client.TransferPending();
    DumpTree(*root, "", true);
  }
  SR_FreeTypeRegistry();
  return 0;
}
