// The nesting items of the trace lists: call tree, partner records,
// function times and mark times, read from a window's nesting analysis.
#include "trace/display/nestitems.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "emu/emuvalue.h"
#include "symbols/symdisplay.h"
#include "trace/display/listwin.h"
#include "trace/items/columns.h"
#include "trace/items/itemops.h"
#include "trace/nesting.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// The owner tag of the windows that run a nesting analysis.
constexpr std::uint32_t kAnalysisWindowTag = 0x414E41;  // "ANA"

// Attributes: the notice of an analysis error over the two low bits of the
// cell's attribute, the dim of exits, and the bits a time column clears.
constexpr std::uint32_t kAttrNotice = 0x4400;
constexpr std::uint32_t kAttrDim = 0x400;
constexpr std::uint32_t kAttrColumnBits = 0xFC00;

// Tree glyphs of the window font.
constexpr std::uint8_t kGlyphDown = 0x00;      // an entry whose function ends elsewhere
constexpr std::uint8_t kGlyphBranch = 0x01;    // an entry with further calls at its level
constexpr std::uint8_t kGlyphEntry = 0x03;
constexpr std::uint8_t kGlyphReturnUp = 0x04;  // the exit of such an entry
constexpr std::uint8_t kGlyphEnd = 0x05;
constexpr std::uint8_t kGlyphExit = 0x09;
constexpr std::uint8_t kGlyphLevel = 0x0A;

// Record flag of a record that carries a flow address.
constexpr std::uint32_t kRecordFlowAddress = 0x10000;

// Block flags.
constexpr std::uint8_t kBlockEntry = 0x1;
constexpr std::uint8_t kBlockExit = 0x2;
constexpr std::uint8_t kBlockBranch = 0x4;
constexpr std::uint8_t kBlockDown = 0x80;

// The error codes of the analysis from which it holds no blocks.
constexpr std::int32_t kMemoryOverflow = 10;

const TraceNestingContext* Context(const TraceWindowState* s) {
  return s && s->nesting.errorCode < kMemoryOverflow ? &s->nesting : nullptr;
}

// How a block shows at a record.
enum class Shape { kEntry, kExit, kBoth, kInside };

Shape ShapeOf(const TraceNestingBlock& block, bool exact) {
  const int bits = block.flags & (kBlockEntry | kBlockExit);
  if (bits == (kBlockEntry | kBlockExit)) return Shape::kBoth;
  if (!exact || bits == 0) return Shape::kInside;
  return bits == kBlockEntry ? Shape::kEntry : Shape::kExit;
}

// The entry or exit with a partner that starts at the record; null for
// others.
const TraceNestingBlock* PartneredBlockAt(const TraceNestingContext& n, std::int32_t record) {
  if (record == TRACE_UNSET) return nullptr;
  bool exact = false;
  const TraceNestingBlock* block = TRACE_FindNestingBlock(n, record, &exact);
  if (!block || !block->partner) return nullptr;
  const Shape shape = ShapeOf(*block, exact);
  return shape == Shape::kEntry || shape == Shape::kExit ? block : nullptr;
}

bool IsExit(const TraceNestingBlock& block) { return (block.flags & kBlockExit) != 0; }

// The attribute of the cell when the item began, given back at its end.
class KeepAttribute {
 public:
  KeepAttribute() : attribute_(WIN_Cursor().attribute) {}
  ~KeepAttribute() { WIN_SetAttribute(attribute_); }
  KeepAttribute(const KeepAttribute&) = delete;
  KeepAttribute& operator=(const KeepAttribute&) = delete;

 private:
  std::uint32_t attribute_;
};

void Notice() { WIN_SetAttribute((WIN_Cursor().attribute & 0x3) | kAttrNotice); }
void Dim() { WIN_SetAttribute(WIN_Cursor().attribute | kAttrDim); }

// A time column: exits dimmed; the dim and the column bits are cleared
// after it.
void PrintTimeValue(std::int64_t value, const ListItem& item, int kind, bool dim) {
  if (dim) Dim();
  TRACE_PrintNestingTime(value, item.width, kind);
  WIN_SetAttribute(WIN_Cursor().attribute & ~kAttrColumnBits);
}

// ---- Call tree ---------------------------------------------------------------------------------

std::string ErrorText(const TraceNestingContext& n) {
  const char* text = n.errorCode == 1   ? "too many functions at "
                     : n.errorCode == 2 ? "overflow at "
                     : n.errorCode == 3 ? "underflow at "
                                        : "error at ";
  return text + std::to_string(n.errorRecord);
}

// The address the record's function is named by: the address copy in the
// lists of the context tracking, the flow address of a record that carries
// one, else the cycle's address.
AddressValue FunctionAddress(const TraceWindowState& s, const TraceRecord& record) {
  if (s.IsNestingList()) return record.addressValue;
  if (record.flags & kRecordFlowAddress) return AddressValue{record.flowAddress[0], record.flowAddress[1]};
  return record.logicalAddress;
}

void ShowTree(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t recordNumber,
              std::int64_t) {
  const TraceWindowState* s = TRACE_NestingItemState();
  if (!s) return;
  const TraceNestingContext& n = s->nesting;
  KeepAttribute keep;
  if (n.errorCode >= kMemoryOverflow) {
    Notice();
    WIN_PutString("memory overflow");
    return;
  }
  bool exact = false;
  const TraceNestingBlock* block =
      recordNumber == TRACE_UNSET ? nullptr : TRACE_FindNestingBlock(n, recordNumber, &exact);
  const int start = WIN_Cursor().column;
  const int width = std::max(item.width, 0);
  if (!block) {
    if (n.errorCode >= 1) {
      Notice();
      WIN_PutTextView(std::string_view(ErrorText(n)).substr(0, static_cast<std::size_t>(width)));
    }
    return;
  }
  const auto levels = [&](int count) {
    for (int k = 0; k < std::min(count, width); ++k) WIN_PutChar(kGlyphLevel);
  };
  const int depth = block->levels;
  switch (ShapeOf(*block, exact)) {
    case Shape::kEntry:
      levels(depth - 1);
      WIN_PutChar(kGlyphEntry);
      WIN_PutChar((block->flags & kBlockBranch) ? kGlyphBranch : (block->flags & kBlockDown) ? kGlyphDown : kGlyphEnd);
      break;
    case Shape::kExit: {
      Dim();
      levels(depth);
      WIN_PutChar(kGlyphExit);
      const TraceNestingBlock* partner = block->partner;
      const std::uint8_t partnerFlags = partner ? partner->flags : 0;
      WIN_PutChar((partnerFlags & kBlockDown) ? kGlyphDown : (partnerFlags & kBlockBranch) ? kGlyphReturnUp : kGlyphEnd);
      break;
    }
    case Shape::kBoth:
      levels(depth);
      WIN_PutString("[ ");
      break;
    case Shape::kInside: levels(depth); return;
  }
  if (!record) return;
  const AddressValue address = FunctionAddress(*s, *record);
  const int room = std::max(width - (WIN_Cursor().column - start), 1);
  if (SYM_PrintAddressSymbol(address, room) <= 0) EMU_PrintAddress(address);
  // The symbolic value of a FUNCVar argument has no source in the blocks
  // yet: FUNCVar shows the tree column.
}

// ---- Partner record ------------------------------------------------------------------------------

void ShowPartner(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t recordNumber, std::int64_t) {
  const TraceNestingContext* n = Context(TRACE_NestingItemState());
  const TraceNestingBlock* block = n ? PartneredBlockAt(*n, recordNumber) : nullptr;
  if (!block) return;
  KeepAttribute keep;
  const std::int64_t partner = block->partner->start >> 16;
  // The sign, then the magnitude in six digits with leading zeros.
  std::string digits = std::to_string(partner < 0 ? -partner : partner);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  if (IsExit(*block)) Dim();
  WIN_PutChar(partner < 0 ? '-' : '+');
  WIN_PutTextView(digits);
}

// ---- Function times ------------------------------------------------------------------------------

std::int64_t FunctionTime(const TraceNestingBlock& block, ItemColumn column) {
  switch (column) {
    case ItemColumn::kTimeFuncEx: return block.secondTime;
    case ItemColumn::kTimeFuncIn: return block.value - block.secondTime;
    default: return block.value;
  }
}

void ShowFunctionTime(const TraceRecord*, const ListItem& item, TraceObject*, std::int32_t recordNumber,
                      std::int64_t) {
  const TraceNestingContext* n = Context(TRACE_NestingItemState());
  const TraceNestingBlock* block = n ? PartneredBlockAt(*n, recordNumber) : nullptr;
  if (block) PrintTimeValue(FunctionTime(*block, item.column), item, n->kind, IsExit(*block));
}

// ti.FUNC: the entries whose duration lies in the range.
int CompareFunctionTime(const TraceRecord&, const ListItem&, const ListItem& condition, TraceObject*,
                        std::int32_t recordNumber) {
  const TraceNestingContext* n = Context(TRACE_NestingItemState());
  const TraceNestingBlock* block = n ? PartneredBlockAt(*n, recordNumber) : nullptr;
  if (!block || IsExit(*block)) return 1;
  return block->value >= ANA_ConditionValue(condition, 2) && block->value <= ANA_ConditionValue(condition, 4) ? 0 : 1;
}

// ---- Mark times ------------------------------------------------------------------------------------

// The time from the mark block of the item's class to the record: before
// it (the block that holds the position just before the record) or after
// it (the first block that ends after the record).  False when the window
// does not show the class, the block lacks it or either time is missing.
bool MarkTime(const TraceWindowState* s, const ListItem& item, std::int32_t recordNumber, std::int64_t recordTime,
              std::int64_t& value) {
  const TraceNestingContext* n = Context(s);
  const std::uint8_t mark = item.activeMask;
  if (!n || recordNumber == TRACE_UNSET || TRACE_TimeIsUnset(recordTime)) return false;
  if ((s->markSelection & mark) == 0) return false;
  const TracePosition position = static_cast<TracePosition>(recordNumber) * 65536;
  const bool after = item.channel != 0;
  const TraceMarkBlock* block = TRACE_FindMarkBlock(*n, after ? position : position - 1);
  while (after && block && block->end <= position) block = block->next;
  if (!block || !(block->flags & mark) || TRACE_TimeIsUnset(block->time)) return false;
  value = recordTime - block->time;
  return true;
}

void ShowMarkTime(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t recordNumber,
                  std::int64_t time) {
  std::int64_t value = 0;
  if (MarkTime(TRACE_NestingItemState(), item, recordNumber, record ? record->timestamp : time, value))
    PrintTimeValue(value, item, 0, false);
}

int CompareMarkTime(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject*,
                    std::int32_t recordNumber) {
  std::int64_t value = 0;
  if (!MarkTime(TRACE_NestingItemState(), item, recordNumber, record.timestamp, value)) return 1;
  if (item.channel == 0 && value < 0) return 1;
  return value >= ANA_ConditionValue(condition, 2) && value <= ANA_ConditionValue(condition, 4) ? 0 : 1;
}

const TraceWindowState* NestingState(WindowRecord* window) {
  const TraceWindowState* s = window ? TRACE_ListState(*window) : nullptr;
  return s && s->nestingMode != 0 ? s : nullptr;
}

}  // namespace

const TraceWindowState* TRACE_NestingItemState() {
  if (const TraceWindowState* s = NestingState(WIN_Current())) return s;
  return NestingState(WIN_FindByOwner(kAnalysisWindowTag));
}

void TRACE_InstallNestingItems() {
  ItemOperations tree;
  tree.display = &ShowTree;
  ANA_SetColumnOperations(ItemColumn::kFunc, tree);
  ANA_SetColumnOperations(ItemColumn::kFuncVar, tree);
  ItemOperations partner;
  partner.display = &ShowPartner;
  ANA_SetColumnOperations(ItemColumn::kFuncReturn, partner);
  ItemOperations function;
  function.display = &ShowFunctionTime;
  ANA_SetColumnOperations(ItemColumn::kTimeFuncEx, function);
  ANA_SetColumnOperations(ItemColumn::kTimeFuncIn, function);
  function.compare = &CompareFunctionTime;
  function.parseCondition = &ANA_ParseTimeBackCondition;
  ANA_SetColumnOperations(ItemColumn::kTimeFunc, function);
  ItemOperations mark;
  mark.display = &ShowMarkTime;
  mark.compare = &CompareMarkTime;
  mark.parseCondition = &ANA_ParseTimeBackCondition;
  ANA_SetColumnOperations(ItemColumn::kTimeMark, mark);
}
