// Trace-based code coverage: one flag byte per target byte, collected from
// the reconstructed program flow, set and cleared by hand, saved and loaded
// and shown by the coverage lists and the code list windows.
//
// The flags live in a sparse table: a tree of 256-way pointer tables (top,
// second and third byte of the address) above pages of 256 flag bytes that
// the low byte indexes.  A table of several address spaces has two more
// levels above those, the high and the low byte of the 16-bit space id.
// Pointer tables and pages come zeroed from one memory pool and are released
// only all together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host/address.h"
#include "core/host/mem.h"

// ---- The flag byte ---------------------------------------------------------------------------
// The same meanings serve the flags of the instruction statistic.
inline constexpr std::uint8_t kCovExecuted = 0x01;        // part of an executed instruction
inline constexpr std::uint8_t kCovFirstByte = 0x02;       // first byte of an executed instruction
inline constexpr std::uint8_t kCovCondBranch = 0x04;      // the instruction is a conditional branch
inline constexpr std::uint8_t kCovNotYetNotTaken = 0x08;  // pending: not yet seen not taken (condition failing)
inline constexpr std::uint8_t kCovNotYetTaken = 0x10;     // pending: not yet seen taken (condition passing)
inline constexpr std::uint8_t kCovCondExec = 0x20;        // conditionally executed (not a branch)
inline constexpr std::uint8_t kCovRead = 0x40;            // read by a data access
inline constexpr std::uint8_t kCovWritten = 0x80;         // written by a data access
inline constexpr std::uint8_t kCovPending = kCovNotYetNotTaken | kCovNotYetTaken;
inline constexpr std::uint8_t kCovDataAccess = kCovRead | kCovWritten;

inline constexpr std::uint32_t kCovPageBytes = 256;
// The access word of the pages of a file without space words, and of the
// single space.
inline constexpr AccessWord kCovProgramAccess = 0x11100000u;

struct CoveragePage {
  std::uint8_t flags[kCovPageBytes];
};

// ---- The table -------------------------------------------------------------------------------
class CoverageTable {
 public:
  CoverageTable() = default;
  CoverageTable(CoverageTable&&) noexcept = default;
  CoverageTable& operator=(CoverageTable&&) noexcept = default;
  CoverageTable(const CoverageTable&) = delete;
  CoverageTable& operator=(const CoverageTable&) = delete;

  // Whether the pool and the root exist.
  bool Exists() const { return root_ != nullptr; }
  // Whether the table has the two space levels.  Set before the first page
  // is made; Create takes the target's setting (several address spaces).
  bool MultiSpace() const { return multiSpace_; }

  // Makes the pool and the root when absent; false when memory is exhausted.
  bool Create(bool multiSpace);
  // Frees every table and page; the table no longer exists.
  void Release();

  // The page that holds the address, or null, without making anything.
  CoveragePage* FindPage(std::uint32_t address, AccessWord access) const;
  // The page that holds the address, making the missing tables and the page
  // (and the table when absent); null when memory is exhausted.
  CoveragePage* GetPage(std::uint32_t address, AccessWord access);

  std::size_t PageCount() const { return pages_; }

  // Calls fn(space, pageAddress, page) for every existing page, by space id
  // ascending, then by address ascending.  A table of one space passes
  // space 0.  fn returns false to stop the walk; the result is then false.
  template <class Fn>
  bool ForEachPage(Fn&& fn) const;

  // The space id of an access word (its low 16 bits).
  static std::uint32_t SpaceOf(AccessWord access) { return access & kAccessSpaceMask; }

 private:
  struct Node {
    void* slot[256];
  };
  Node* NewNode();
  template <class Fn>
  bool WalkAddressTree(const Node* root, std::uint32_t space, Fn& fn) const;

  MemoryPool pool_;
  Node* root_ = nullptr;
  bool multiSpace_ = false;
  std::size_t pages_ = 0;
};

template <class Fn>
bool CoverageTable::WalkAddressTree(const Node* root, std::uint32_t space, Fn& fn) const {
  for (std::uint32_t a = 0; a < 256; ++a) {
    const auto* l2 = static_cast<const Node*>(root->slot[a]);
    if (l2 == nullptr) continue;
    for (std::uint32_t b = 0; b < 256; ++b) {
      const auto* l3 = static_cast<const Node*>(l2->slot[b]);
      if (l3 == nullptr) continue;
      for (std::uint32_t c = 0; c < 256; ++c) {
        auto* page = static_cast<CoveragePage*>(l3->slot[c]);
        if (page == nullptr) continue;
        if (!fn(space, (a << 24) | (b << 16) | (c << 8), *page)) return false;
      }
    }
  }
  return true;
}

template <class Fn>
bool CoverageTable::ForEachPage(Fn&& fn) const {
  if (root_ == nullptr) return true;
  if (!multiSpace_) return WalkAddressTree(root_, 0, fn);
  for (std::uint32_t hi = 0; hi < 256; ++hi) {
    const auto* low = static_cast<const Node*>(root_->slot[hi]);
    if (low == nullptr) continue;
    for (std::uint32_t lo = 0; lo < 256; ++lo) {
      const auto* tree = static_cast<const Node*>(low->slot[lo]);
      if (tree != nullptr && !WalkAddressTree(tree, (hi << 8) | lo, fn)) return false;
    }
  }
  return true;
}

// ---- The program's table -----------------------------------------------------------------------
CoverageTable& COV_Table();
// Counts every change of the table (creation, release, add, Set, Delete);
// windows compare it with their copy to know when to rebuild.
std::uint32_t COV_ChangeCount();
void COV_CountChange();
// Whether the target has several address spaces (addresses carry space
// ids): a table made then has the space levels.
bool COV_TargetHasSpaces();

// The page of the program's table that holds the address, created on the
// way (and the table first when absent); "memory overflow" when memory is
// exhausted.
CoveragePage* COV_GetPage(std::uint32_t address, AccessWord access);
// The page or null, without making anything.
CoveragePage* COV_FindPage(std::uint32_t address, AccessWord access);
// The flag byte of an address (0 without a page).
std::uint8_t COV_Flags(std::uint32_t address, AccessWord access);
// Makes the pool and the root when absent; counts a change.
void COV_Create();
// When the table exists: frees it and counts a change.
void COV_Release();
// Replaces the program's table by another one (LOAD's complete table);
// counts a change.
void COV_Replace(CoverageTable&& table);

// ---- Collection from the reconstructed program flow ------------------------------------------
struct TraceObject;
struct FlowInstruction;

struct CoverageOptions {
  bool alphaMark = false;    // Alpha: mark covered code with the Alpha breakpoint
  bool diagnostics = false;  // DIAG: reconstruction diagnostics
};

// Turns the executed instructions of a flow walk into flags of a table.  A
// conditional branch stays pending until the next instruction says whether
// it was taken (reached by a jump) or not.
class CoverageCollector {
 public:
  explicit CoverageCollector(CoverageTable& table, CoverageOptions options = {});
  CoverageCollector(const CoverageCollector&) = delete;
  CoverageCollector& operator=(const CoverageCollector&) = delete;
  // One executed instruction; false when memory ran out.
  bool Add(const FlowInstruction& instruction);
  // A trace gap: the pending branch is forgotten.
  void Gap() { pending_ = &scratch_; }
  std::uint64_t Instructions() const { return instructions_; }

 private:
  std::uint8_t* FlagOf(std::uint32_t address, AccessWord access);
  std::uint8_t* DataFlagOf(std::uint32_t address, AccessWord access);
  void MarkAlpha(std::uint32_t start, std::uint32_t end, AccessWord access);

  CoverageTable& table_;
  CoverageOptions options_;
  // The flag byte of the pending branch, or the scratch byte.
  std::uint8_t scratch_ = 0;
  std::uint8_t* pending_ = &scratch_;
  // The remembered instruction of the Alpha marking.
  std::uint32_t lastStart_ = 0, lastEnd_ = 0;
  AccessWord lastAccess_ = 0;
  // The pages of the code last used (by the low bits of their page number)
  // and the page of the data last used.
  struct CachedPage {
    CoveragePage* page = nullptr;
    std::uint32_t base = 0;
    AccessWord access = 0;
  };
  static constexpr std::size_t kCodePages = 64;
  CachedPage code_[kCodePages];
  CachedPage data_;
  std::uint64_t instructions_ = 0;
};

// COVerage.add's work over records first..last of a trace object (the
// object is checked by the caller): the walk, progress, break; 1 when done,
// 0 after a user break.  Raises "memory overflow" when memory runs out.
int COV_AddFromTrace(TraceObject* object, CoverageOptions options);

// ---- Commands --------------------------------------------------------------------------------
struct CommandEntry;
// The rows of the COVerage group of every trace method.
extern CommandEntry COV_CommandTable[];
// The group handler (the trace methods' COVerage row leads here).
int COV_Commands(std::uintptr_t value);
int COV_CmdAdd(std::uintptr_t value);
// FILE HT FT BT Alpha DIAG: the options of COVerage.add and of the code
// walks over the flow; the parse starts from the defaults (both off).
extern CommandEntry COV_AddOptions[];
CoverageOptions COV_ParseAddOptions();
// Set (value 0) and Delete (1): an address or range with access class.
int COV_CmdSetDelete(std::uintptr_t value);
int COV_CmdInit(std::uintptr_t value);
// Writes flag (0x01 Set, 0x00 Delete) over every byte of start..end; 1, or 0
// after a user break.
int COV_SetRange(const AddressValue& start, const AddressValue& end, std::uint8_t flag);
