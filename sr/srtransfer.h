// The transfer of the shared-resource tree in package trees.  A component
// is named below its parent by a path element: three variable-length
// numbers, type id + 2, UID + 4 and IDX + 1.  StoreTree writes the parts of
// the tree marked with the bits of a mode: for each marked child an entry 8
// (new) or 9 (update) with its path element and a nested list holding its
// marked children's entries and its own data entry.  A peer applies such a
// package with ProcessPackage_Notification (sr/srcomponent.h); entry 14 is
// one step of a path from the root (WritePath), entry 15 a removal, entry 17
// a path-addressed message, entry 22 a diagnostic value.
#pragma once

#include <cstdint>

#include "sr/pkgtree.h"
#include "sr/srcomponent.h"

// Entry types.
inline constexpr std::uint32_t kSREntryNew = 8;
inline constexpr std::uint32_t kSREntryUpdate = 9;
inline constexpr std::uint32_t kSREntryPathStep = 14;
inline constexpr std::uint32_t kSREntryRemove = 15;
inline constexpr std::uint32_t kSREntryPathMessage = 17;
inline constexpr std::uint32_t kSREntryLinkData = 20;
inline constexpr std::uint32_t kSREntryValueData = 21;
inline constexpr std::uint32_t kSREntryDiagValue = 22;

void WritePathElement(PackageTreeWriterLevel& level, std::int32_t type, std::int32_t uid, std::int32_t idx);
// False when the numbers do not fit the entry.
bool ReadPathElement(PackageTreeReaderLevel& level, std::int32_t& type, std::int32_t& uid, std::int32_t& idx);

// Writes the chain of entries 14 from below the root down to the component
// and enters the last one's nested list; 0 when less than needed + 36 bytes
// would be left at some step.
int WritePath(const CSRComponent& component, CPackageTreeWriter& writer, std::uint32_t needed);
// Writes the children of the component marked with all bits of the mode; a
// package that runs out of room marks the context full and is resumed by
// calling again on a fresh package.
int StoreTree(CSRComponent& component, std::uint32_t mode, SRStoreContext& context);
// Applies the entries of the reader's current list to the component while
// the results are 1; the last result.
int ProcessEntries(CSRComponent& component, SRProcessContext& context);
// Broadcasts the removal of the component: entry 17 with the path of its
// parent and an entry 15 naming it.  Only while a broadcaster is set.
void SendRemoval(const CSRComponent& component);

// The shared-resource client's broadcast of a package to all peers (set
// while a client exists; null: none).
using SRBroadcastFn = int (*)(CPackageTreeWriter& writer);
void SR_SetBroadcast(SRBroadcastFn broadcast);
SRBroadcastFn SR_GetBroadcast();

// The value of an entry 22: the number, the value type and the value in the
// low bytes.
struct SRDiagValue {
  std::uint32_t number = 0;
  std::uint8_t type = 0;
  std::uint64_t value = 0;
};
