// Package trees as the debug hardware may send them: the first byte shapes
// the walk (how many fixed bytes each entry's payload is taken to hold
// before its nested list, and whether the lists are left at once), the rest
// is the tree.  Every entry is entered as a nested list as deep as the
// reader goes; its fields are read as bytes, words, numbers and strings.
#include <cstddef>
#include <cstdint>

#include "sr/pkgtree.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

void Walk(CPackageTreeReader& r, std::uint8_t shape, int depth) {
  PackageTreeReaderLevel& l = PKG_ReaderLevel(r);
  int entries = 0;
  for (int more = l.entryType != 0; more && entries < 64; more = PKG_NextEntry(l), ++entries) {
    char text[9];
    std::uint32_t number = 0;
    std::uint8_t byte = 0;
    switch ((shape + entries) % 4) {
      case 0: PKG_ReadU32(l); break;
      case 1: PKG_ReadVar(l, number); PKG_ReadVar(l, number); break;
      case 2: PKG_ReadString(l, text, 8); break;
      default: PKG_ReadByte(l, byte); break;
    }
    const std::uint32_t before = r.m_nLevelCount;
    if (depth < 24 && PKG_EnterSubListIf(r, l.entryType)) {
      Walk(r, static_cast<std::uint8_t>(shape >> 1 | shape << 7), depth + 1);
      PKG_ReaderLeaveSubList(r, (shape & 0x10) ? 1 : 0);
    } else if (r.m_nLevelCount != before) {
      PKG_ReaderLeaveSubList(r, 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartCore();
  CPackageTreeReader r;
  PKG_InitReader(r, data + 1, static_cast<std::uint32_t>(size - 1));
  Walk(r, data[0], 0);
  PKG_ReaderLeaveAll(r);
  return 0;
}
