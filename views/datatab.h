// The record tables, chains and lists of the Data group: Data.TABle (an
// array of records), Data.BDTAB (a table of DMA buffer descriptors and
// their buffers), Data.CHAIN (a linked list), Data.REF (the locations the
// instruction at the program counter refers to) and Data.Print (a list of
// addresses).  They draw their lines with the painter of the value views
// (views/datarec.h).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/host/address.h"

struct WindowRecord;

// The commands (value: TABle 0, BDTAB 1).
int DATA_TableCommand(std::uintptr_t value);
int DATA_ChainCommand(std::uintptr_t value);
int DATA_RefCommand(std::uintptr_t value);
int DATA_PrintCommand(std::uintptr_t value);

// The draw handlers (they name the window kinds).
int DATA_DrawTableWindow(WindowRecord& w);
int DATA_DrawBdtabWindow(WindowRecord& w);
int DATA_DrawChainWindow(WindowRecord& w);
int DATA_DrawRefWindow(WindowRecord& w);
int DATA_DrawPrintWindow(WindowRecord& w);

// How a chain walk ended.
enum class ChainEnd { Open, Null, Loop, Limit, ReadError };

// A walk along a linked list in target memory: the link of a node is read
// at node + link offset with the pointer size (1, 2, else 4 bytes, target
// order).  A link of 0 or 0xFFFFFFFF ends the list; so do a link back to
// any node met before, the element limit and a link that cannot be read.
class ChainWalk {
 public:
  ChainWalk() = default;
  ChainWalk(const AddressValue& head, std::uint32_t linkOffset, std::uint32_t pointerSize);
  // Goes on until the list ends, the nodes number n or the time budget
  // (ms) is spent; true when the walk ended.
  bool Advance(std::size_t n, std::uint32_t budgetMs);
  const std::vector<std::uint32_t>& Nodes() const { return nodes_; }
  ChainEnd End() const { return end_; }
  bool Ended() const { return end_ != ChainEnd::Open; }

 private:
  AddressValue head_{};
  std::uint32_t linkOffset_ = 0;
  std::uint32_t pointerSize_ = 4;
  std::vector<std::uint32_t> nodes_;
  std::unordered_set<std::uint32_t> seen_;
  ChainEnd end_ = ChainEnd::Open;
};

// The pointer size of the target as the chain windows read links: the
// size of "void *" of the symbol database, 4 without one, at least 2.
std::uint32_t DATA_ChainPointerSize();

// The band of a TABle or CHAIN window: what its fields show and its
// buttons do (for the tests and the window system's element calls).
std::string DATA_RecordIndexText(WindowRecord& w);
void DATA_RecordGoToIndex(WindowRecord& w, std::int64_t index);
void DATA_RecordToFirst(WindowRecord& w);
void DATA_RecordToEnd(WindowRecord& w);
// The Scan choice of a CHAIN window: 0 Auto, 1 Partial, 2 Full.
void DATA_ChainScanMode(WindowRecord& w, int mode);
// The number of nodes a CHAIN window counted so far, and whether the walk ended.
std::size_t DATA_ChainCount(WindowRecord& w, bool* ended = nullptr);
// The text the Find... button of a CHAIN window puts into the command line
// after "D.CHAINFIND ": the top node's address and the link offset.
std::string DATA_ChainFindText(WindowRecord& w);
