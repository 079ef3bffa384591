// Received shared-resource packages applied to a small tree: the input is a
// package tree of component entries (8, 9, 14, 15, 22 and others) applied
// at the root, once as it is and once as the nested list of a
// path-addressed message; then the tree is written back in every mode into
// a small package and dumped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sr/srcomponent.h"
#include "sr/srtransfer.h"
#include "sr/srtypes.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

int Discard(CPackageTreeWriter&) { return 1; }

CSRComponent* Make(CSRComponent* parent, std::int32_t type, std::int32_t uid, std::int32_t idx) {
  return std::make_unique<CSRComponent>(SRComponentParams{nullptr, type, uid, idx, parent, 0}).release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  SR_InitTypeRegistry();
  SR_SetBroadcast(&Discard);
  {
    std::unique_ptr<CSRComponent> root(Make(nullptr, 1, 0, -1));
    CSRComponent* system = Make(root.get(), 2, 0, -1);
    CSRComponent* chip = Make(system, 3, 0, 0);
    Make(chip, 5, 0, 0);
    Make(system, 6, 4, -1);

    CPackageTreeReader r;
    PKG_InitReader(r, data, static_cast<std::uint32_t>(size));
    SRProcessContext x{&r, 1};
    ProcessEntries(*root, x);
    PKG_InitReader(r, data, static_cast<std::uint32_t>(size));
    PackageTreeReader_EnterSubPackageList(r);
    ProcessEntries(*root, x);
    PKG_ReaderLeaveAll(r);

    for (std::uint32_t mode : {1u, 2u, 4u, 8u, 16u}) {
      root->MarkEventBits(mode);
      std::vector<std::uint8_t> buffer(160);
      CPackageTreeWriter w;
      PKG_InitWriter(w, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
      SRStoreContext s{&w, false};
      StoreTree(*root, mode, s);
      PKG_LeaveAllSubLists(w);
    }
    DumpTree(*root, "", true);
  }
  SR_SetBroadcast(nullptr);
  SR_FreeTypeRegistry();
  return 0;
}
