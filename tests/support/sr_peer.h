// Helpers for tests of the shared-resource tree: the packages a transfer
// writes, applying a package to a second tree, and the tree's dump.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/host/diag.h"
#include "sr/srcomponent.h"
#include "sr/srtransfer.h"

namespace sr_peer {

using Bytes = std::vector<std::uint8_t>;

// The packages of one transfer of the marked parts of a tree: as many as
// the room needs (at most 64).
inline std::vector<Bytes> Store(CSRComponent& root, std::uint32_t mode, std::uint32_t room = 1024) {
  std::vector<Bytes> packages;
  for (;;) {
    Bytes buffer(room);
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), room);
    SRStoreContext s{&w, false};
    EXPECT_EQ(StoreTree(root, mode, s), 1);
    PKG_LeaveAllSubLists(w);
    buffer.resize(w.levels[0].used);
    packages.push_back(buffer);
    if (!s.full || packages.size() >= 64) return packages;
  }
}

// Applies a package at the root: the result and the notification status.
inline std::pair<int, std::uint32_t> Apply(CSRComponent& root, const Bytes& package) {
  CPackageTreeReader r;
  PKG_InitReader(r, package.data(), static_cast<std::uint32_t>(package.size()));
  SRProcessContext x{&r, 1};
  const int result = ProcessEntries(root, x);
  return {result, x.notificationStatus};
}

// The dump of a tree without the marks of pending transfers, of how its
// components came to be and the addresses of link targets (those differ
// between a sender and a receiver).
inline std::vector<std::string> Dumped(const CSRComponent& root) {
  const std::size_t from = DIAG_OutputLines().size();
  DumpTree(root, "", true);
  const auto& lines = DIAG_OutputLines();
  std::vector<std::string> out(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
  for (std::string& line : out) {
    for (const char* mark : {" NONEWSTART", " NEW", " EV:"})
      if (auto at = line.find(mark); at != std::string::npos) line.resize(at);
    // A link's target address differs between the trees.
    if (auto at = line.find("ADR:0x"); at != std::string::npos) {
      const auto end = line.find(' ', at);
      line.erase(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
    }
  }
  return out;
}

// One component on the way down from the root: type id, UID, IDX.
struct PathStep {
  std::int32_t type, uid, idx;
};

// A package holding, below updates (entry 9) of the components on the path,
// one entry of the type with the payload bytes.
inline Bytes EntryAt(const std::vector<PathStep>& path, std::uint32_t type, const Bytes& payload) {
  Bytes buffer(1024);
  CPackageTreeWriter w;
  PKG_InitWriter(w, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  for (const PathStep& p : path) {
    PKG_BeginEntry(PKG_WriterLevel(w), kSREntryUpdate, 900);
    WritePathElement(PKG_WriterLevel(w), p.type, p.uid, p.idx);
    CPackageTreeWriter_EnterSubPackageList(w);
  }
  PKG_BeginEntry(PKG_WriterLevel(w), type, 240);
  PKG_WriteBytes(PKG_WriterLevel(w), payload.data(), static_cast<std::uint32_t>(payload.size()), false);
  PKG_LeaveAllSubLists(w);
  buffer.resize(w.levels[0].used);
  return buffer;
}

}  // namespace sr_peer
