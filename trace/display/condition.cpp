// Record conditions: the evaluation of a condition list against one trace
// record, the argument parsers of the control words AT and WITHIN, the
// /Mark option of the list windows and the record exclusion mask.
//
// A condition list is what the item parser makes in condition use: per
// condition an item and the condition slot behind it, ended by an empty
// item.  Control entries (AT, OR, NOT, WITHIN, APPEAR) are operator rows
// (flags kRowOperator, the control kind in width) with a slot of their own;
// the slots of AT and WITHIN hold the argument:
//
//   words 0-1   1 when the argument was a time, 0 for a record count
//   words 2-3   the amount (records, or a time in trace time units)
//
// The operand of NOT, WITHIN and APPEAR is the run of control entries right
// after it together with the first condition item after that run.  Operands
// are evaluated as lists of their own, delimited by an end pointer, so the
// caller's list is never written.  An operand that reaches the end of the
// list without a condition item is empty and counts as not satisfied.
#include "core/par.h"
#include "emu/emuaddr.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anasettings.h"

namespace {

// Control kinds of the operator rows.
enum ControlKind : std::int32_t { kAt = 0, kOr = 1, kNot = 2, kWithin = 3, kAppear = 4 };

// An entry is an item and its condition slot.
constexpr int kEntry = 2;
// Words of the AT/WITHIN argument in the condition slot.
constexpr int kArgIsTime = 0;
constexpr int kArgAmount = 2;
// The parameter byte of time items that compare a record with the one before.
constexpr std::uint8_t kPreviousRecordItem = '$';

bool IsEnd(const ListItem& e) { return e.flags == 0 && e.flagsHigh == 0; }
bool IsControl(const ListItem& e) { return e.flags == kRowOperator && e.flagsHigh == 0; }
// The entries of a list up to `end` (null: up to its end entry).
bool Within(const ListItem* e, const ListItem* end) { return e != end && !IsEnd(*e); }

// A record buffer with room for a second record behind the first (cleared,
// so that an item that reads the slot behind finds no stale bytes).
struct RecordPair {
  TraceRecordSlot slot[2] = {};
  TraceRecord* record() { return &slot[0].record; }
};

TraceRecord* SlotBehind(TraceRecord* record) {
  return reinterpret_cast<TraceRecord*>(reinterpret_cast<std::uint8_t*>(record) + kTraceRecordSlot);
}

bool Read(TraceObject* object, std::int64_t n, TraceRecord* out, std::uint32_t mask) {
  if (n < object->First() || n > object->Last()) return false;
  return object->readFn && object->readFn(object, static_cast<std::int32_t>(n), out, mask) == 0;
}

// Where the operand of the control entry at `control` ends, and whether it
// holds a condition item.
struct Operand {
  const ListItem* begin;
  const ListItem* end;
  bool empty;
};

Operand OperandOf(const ListItem* control, const ListItem* end) {
  const ListItem* begin = control + kEntry;
  const ListItem* e = begin;
  while (Within(e, end) && IsControl(*e)) e += kEntry;
  if (!Within(e, end)) return {begin, e, true};
  return {begin, e + kEntry, false};
}

struct Evaluator {
  TraceObject* object;
  std::uint32_t mask;
  std::uint8_t exclusion;

  int Evaluate(std::int64_t n, TraceRecord* record, const ListItem* list, const ListItem* end);
  int EvaluateOperand(const Operand& operand, std::int64_t n, TraceRecord* record) {
    return operand.empty ? 1 : Evaluate(n, record, operand.begin, operand.end);
  }
  int At(std::int64_t n, TraceRecord* record, const ListItem* entry, const ListItem* end, bool* shifted);
  int WithinRecords(std::int64_t n, const TraceRecord* record, const ListItem* entry, const Operand& operand);
  int Appear(std::int64_t n, TraceRecord* record, const Operand& operand);
};

// AT: the rest of the list against the shifted record.  *shifted false when
// the shift leaves the trace (the entry then fails and the walk goes on).
int Evaluator::At(std::int64_t n, TraceRecord* record, const ListItem* entry, const ListItem* end, bool* shifted) {
  const ListItem& slot = entry[1];
  const std::int64_t amount = ANA_ConditionValue(slot, kArgAmount);
  std::int64_t target = 0;
  if (ANA_ConditionWord64(slot, kArgIsTime) != 0) {
    if (TRACE_TimeIsUnset(record->timestamp)) {
      *shifted = false;
      return 1;
    }
    const auto wanted = static_cast<std::int64_t>(static_cast<std::uint64_t>(record->timestamp) +
                                                  static_cast<std::uint64_t>(amount));
    std::int32_t found = 0;
    if (ANA_FindRecordByTime(object, wanted, &found, mask) != 0) {
      *shifted = false;
      return 1;
    }
    target = found;
  } else {
    // Amounts beyond the record numbers only move outside the trace.
    target = amount > 0x100000000ll ? 0x100000000ll : amount < -0x100000000ll ? -0x100000000ll : amount;
    target += n;
  }
  if (target < object->First() || target > object->Last()) {
    *shifted = false;
    return 1;
  }
  *shifted = true;
  RecordPair shiftedRecord;
  if (!Read(object, target, shiftedRecord.record(), mask)) return 1;
  return Evaluate(target, shiftedRecord.record(), entry + kEntry, end);
}

// WITHIN: the operand satisfied by one of the records after this one, up to
// n + amount (records) or up to the end time (time).
int Evaluator::WithinRecords(std::int64_t n, const TraceRecord* record, const ListItem* entry,
                             const Operand& operand) {
  if (operand.empty) return 1;
  const ListItem& slot = entry[1];
  const std::int64_t amount = ANA_ConditionValue(slot, kArgAmount);
  const bool time = ANA_ConditionWord64(slot, kArgIsTime) != 0;
  std::int64_t lastRecord = object->Last();
  std::int64_t endTime = 0;
  if (time) {
    if (TRACE_TimeIsUnset(record->timestamp)) return 1;
    endTime = static_cast<std::int64_t>(static_cast<std::uint64_t>(record->timestamp) +
                                        static_cast<std::uint64_t>(amount));
  } else {
    if (amount < 1) return 1;
    if (amount < lastRecord - n) lastRecord = n + amount;
  }
  RecordPair next;
  for (std::int64_t i = n + 1; i <= lastRecord; ++i) {
    if (!Read(object, i, next.record(), mask)) continue;
    if (time && next.record()->timestamp > endTime) return 1;
    if (Evaluate(i, next.record(), operand.begin, operand.end) == 0) return 0;
  }
  return 1;
}

// APPEAR: the operand satisfied by this record and not by the one before.
int Evaluator::Appear(std::int64_t n, TraceRecord* record, const Operand& operand) {
  const int now = EvaluateOperand(operand, n, record);
  if (now != 0) return now;
  RecordPair previous;
  if (!Read(object, n - 1, previous.record(), mask)) return 0;
  return Evaluate(n - 1, previous.record(), operand.begin, operand.end) == 0 ? 1 : 0;
}

int Evaluator::Evaluate(std::int64_t n, TraceRecord* record, const ListItem* list, const ListItem* end) {
  if (record->control[0] & exclusion) return 1;
  int result = 0;
  const ListItem* e = list;
  while (Within(e, end)) {
    const ListItem& item = e[0];
    if (!IsControl(item)) {
      if ((item.flags & kItemTime) && item.byteIndex == kPreviousRecordItem) {
        // Compared with the record before, read into the slot behind this one.
        if (!Read(object, n - 1, SlotBehind(record), mask)) {
          result |= 1;
          e += kEntry;
          continue;
        }
      }
      // An item without a match operation is never satisfied.
      result |= item.compare ? item.compare(*record, item, e[1], object, static_cast<std::int32_t>(n)) : 1;
      e += kEntry;
      continue;
    }
    switch (item.width) {
      case kAt: {
        bool shifted = false;
        const int value = At(n, record, e, end, &shifted);
        result |= value;
        if (shifted) return result;
        e += kEntry;
        break;
      }
      case kOr:
        if (result == 0) return 0;
        result = 0;
        e += kEntry;
        break;
      case kNot: {
        const Operand operand = OperandOf(e, end);
        result |= EvaluateOperand(operand, n, record) == 0 ? 1 : 0;
        e = operand.end;
        break;
      }
      case kWithin: {
        const Operand operand = OperandOf(e, end);
        result |= WithinRecords(n, record, e, operand);
        e = operand.end;
        break;
      }
      case kAppear: {
        if (n - 1 < object->First()) {
          // The walk goes on with the operand's entries, which cannot
          // mend the failed group.
          result |= 1;
          e += kEntry;
          break;
        }
        const Operand operand = OperandOf(e, end);
        result |= Appear(n, record, operand);
        e = operand.end;
        break;
      }
      default:
        e += kEntry;
        break;
    }
  }
  return result;
}

// Whether the current trace delivers full cycle records with times (times
// are then accepted as AT and WITHIN arguments).
bool CurrentTraceHasCycleTimes() { return ANA_CurrentItemTrace().timestamps; }

int ParseAmount(ListItem& condition, std::uint32_t form) {
  if (CurrentTraceHasCycleTimes()) form |= kParTime;
  const int kind = CBF_GetAddressArgument(form);
  const bool time = kind == static_cast<int>(kParTime);
  const std::uint64_t value = kind == static_cast<int>(kParEmpty) ? 0 : PAR_Result().I();
  condition = ListItem{};
  ANA_SetConditionWord64(condition, kArgIsTime, time ? 1 : 0);
  ANA_SetConditionWord64(condition, kArgAmount, value);
  return 2;
}

// The operations of the control rows: AT and WITHIN read their argument,
// the others parse nothing; the evaluator handles every control entry
// itself, so their match callback does nothing.
int ParseControl(ListItem& condition, const ListItem& item) {
  switch (item.width) {
    case kAt: return TRACE_ParseOffsetParam(condition, item);
    case kWithin: return TRACE_ParseWithinParam(condition, item);
    default: return TRACE_FindKeywordStub(condition, item);
  }
}

}  // namespace

int TRACE_EvalRecordItems(TraceObject* object, std::int32_t recordNumber, TraceRecord* record, const ListItem* list,
                          std::uint32_t mask) {
  Evaluator evaluator{object, mask, TRACE_RecordExclusionMask()};
  return evaluator.Evaluate(recordNumber, record, list, nullptr);
}

int TRACE_ParseOffsetParam(ListItem& condition, const ListItem&) { return ParseAmount(condition, kParHex | kParInteger); }

int TRACE_ParseWithinParam(ListItem& condition, const ListItem&) {
  return ParseAmount(condition, kParHex | kParInteger | kParEmpty);
}

std::vector<ListItem>& TRACE_PendingMarkList() {
  static std::vector<ListItem> list(kMarkListSlots);
  return list;
}

int TRACE_ParseMarkOption(std::uintptr_t) {
  std::vector<ListItem>& list = TRACE_PendingMarkList();
  list.assign(kMarkListSlots, ListItem{});
  // Two slots stay beyond the capacity: the end entry and its spare.
  ANA_ParseListItems(kItemArgsNone, kUseCondition, list.data(), kMarkListConditions * kEntry);
  return 1;
}

std::uint8_t& TRACE_RecordExclusionMask() { return ANA_Settings().slaveRecordMask; }

void TRACE_InstallConditionOperations() {
  ItemOperations operations;
  operations.compare = &TRACE_FindKeywordStub;
  operations.parseCondition = &ParseControl;
  ANA_SetColumnOperations(ItemColumn::kOperator, operations);
}
