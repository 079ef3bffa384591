// The channel chart: the display items of a plain Chart or Timing window as
// rows of a timing diagram.  A bit item (one input channel) is a low or high
// line with edges, a value item (a bus or word of several channels) a bar
// with its value written into it, a flag item a mark where it is not 0.
//
// A run reads the trace's records in order.  Between two pixel columns in
// which records lie, every row is drawn from the state record (the last
// record read).  In a column in which records lie, all of them are folded
// into two masks of the record words that the visible bit items read: the bits
// that changed, and the bits that changed again after an earlier change in
// the same column; the items evaluated on the masks tell which rows show an
// edge or a toggling mark, so that no edge is lost however many records fall
// into one pixel.  The fold costs one XOR and OR per word that the bit items
// read.  Value items are no bit fields of the record (a data value depends
// on the lanes enabled, an address on the cycle kind): with them the state
// takes whole records, and their changes in a column are counted by
// comparing the item's value on each record with the one before.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "trace/display/chartgraphic.h"
#include "trace/display/chartwin.h"
#include "trace/items/itemops.h"
#include "window/chart.h"
#include "window/win.h"

namespace {

// ---- Cell layers ---------------------------------------------------------------------------

constexpr int kLayerLow = 0;
constexpr int kLayerHigh = 1;
constexpr int kLayerToggle = 2;
constexpr int kLayerFalling = 3;
constexpr int kLayerMarked = 4;
constexpr int kLayerText = kChartLayerCharacter;

// Records whose first control byte has this bit mark every row.
constexpr std::uint8_t kControlMarked = 0x08;
// A read error with this bit ends the run with it.
constexpr int kReadNoAccess = 0x400;

constexpr std::uint32_t kRunBudgetMs = 100;
constexpr int kRecordsPerClockRead = 1000;

// Levels of a bit item's value callback.
constexpr std::int64_t kLevelLowValue = 0;
constexpr std::int64_t kLevelHighValue = 1;
constexpr std::int64_t kLevelGlitchValue = 3;
constexpr std::int64_t kLevelEdgeValue = 4;

enum class ItemShape { Bit, Value, Flag };

ItemShape ShapeOf(const ListItem& item) {
  if (item.byteCount == 0) return ItemShape::Bit;
  return item.byteCount > 0 ? ItemShape::Value : ItemShape::Flag;
}

// ---- Record words ----------------------------------------------------------------------------

constexpr int kRecordWords = static_cast<int>(sizeof(TraceRecord) / 4);
constexpr unsigned kObjectFlagsByte = offsetof(TraceRecord, objectFlags);

// A record with room before and after it: the channel columns read the
// neighbour slots of a record, which stay zero here.
struct RecordSlots {
  std::array<TraceRecordSlot, 3> slots{};

  TraceRecord& Record() { return slots[1].record; }
  const TraceRecord& Record() const { return slots[1].record; }
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(&slots[1].record); }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(&slots[1].record); }
  std::uint32_t Word(int k) const {
    std::uint32_t v;
    std::memcpy(&v, Bytes() + 4 * k, 4);
    return v;
  }
  void SetWord(int k, std::uint32_t v) { std::memcpy(Bytes() + 4 * k, &v, 4); }
};

// The record words that the bit items of a run read and whose changes the
// column masks hold: the first control word always (its bit 3 marks
// records), a bit item's words by where its channel can lie in a record.
class WordSet {
 public:
  WordSet() { bits_ = 1; }

  void AddByte(std::uint64_t offset) {
    if (offset < sizeof(TraceRecord)) bits_ |= std::uint64_t{1} << (offset / 4);
  }
  void AddItem(const ListItem& item, const TraceObject& object) {
    if (ShapeOf(item) != ItemShape::Bit) return;
    if (item.byteIndex != kItemByChannel) {
      AddByte(item.byteIndex);
      return;
    }
    const auto n = static_cast<std::uint32_t>(item.channel);
    const std::uint32_t i = (n / 8) % 256;
    AddByte(std::uint64_t{kChannelArea} + i);  // the direct channel formats
    if (n >= 0x20000) {                         // level channels of the probe formats
      for (unsigned base : {32u, 34u, 36u, 48u}) AddByte(base + i);
    }
    AddMapped(object, n);
    AddMapped(object, n & 0xFFFF);
  }
  std::vector<int> Words() const {
    std::vector<int> words;
    for (int k = 0; k < kRecordWords; ++k)
      if (bits_ & (std::uint64_t{1} << k)) words.push_back(k);
    return words;
  }

 private:
  // The byte that the object's channel map gives a channel.
  void AddMapped(const TraceObject& object, std::uint32_t n) {
    if (!object.channelMap || n >= static_cast<std::uint32_t>(kChannelMapEntries)) return;
    const std::int32_t entry = static_cast<const std::int32_t*>(object.channelMap)[n];
    if (entry != -1) AddByte(std::uint64_t{kChannelArea} + ((static_cast<std::uint32_t>(entry) >> 8) & 0xFF));
  }
  std::uint64_t bits_;
};

// ---- Bus text -----------------------------------------------------------------------------

void PutCharacter(std::uint8_t* cell, char c) {
  std::memset(cell, 0, 4);
  cell[kLayerText] = static_cast<std::uint8_t>(c);
}

bool IsEmptyBar(const std::uint8_t* cell, std::uint8_t full) {
  return CHART_IsFullBar(cell, full) && cell[kLayerText] == 0;
}

// The text of a value into a bar next to a cell; at(k) gives the cell k
// places right of it (left for negative k), null where the row ends.
template <class CellAt>
void WriteBusTextNear(CellAt at, std::uint8_t full, std::uint64_t value, bool endFlag, const ListItem& item) {
  char text[32];
  int n = -1;
  auto format = [&] {
    if (n < 0) n = CHART_FormatBusValue(text, value, item.byteCount, item.mask);
    return n;
  };
  // Over `count` cells from `from` on, each a plain bar (without text when
  // `empty`).
  auto bars = [&](int from, int count, bool empty) {
    for (int k = from; k < from + count; ++k) {
      const std::uint8_t* cell = at(k);
      if (!cell || !(empty ? IsEmptyBar(cell, full) : CHART_IsFullBar(cell, full))) return false;
    }
    return true;
  };
  if (endFlag && CHART_IsFullBar(at(-1), full)) {
    if (value == ~std::uint64_t{0} && item.byteCount < 8) return;
    const int length = format();
    if (bars(-(length + 1), length + 1, false)) {
      PutCharacter(at(-(length + 1)), ' ');
      for (int k = 0; k < length; ++k) PutCharacter(at(k - length), text[k]);
      return;
    }
  }
  if (!IsEmptyBar(at(1), full)) return;
  const int length = format();
  if (!bars(1, length + 1, true)) return;
  for (int k = 0; k < length; ++k) PutCharacter(at(1 + k), text[k]);
  PutCharacter(at(1 + length), ' ');
}

// ---- The run ---------------------------------------------------------------------------------

class ChannelRun {
 public:
  ChannelRun(WindowRecord& window, ChartWindowState& state, TraceObject& object, std::int32_t endColumn,
             std::int32_t lastRow, std::int32_t firstColumn, std::int32_t firstRow)
      : window_(window),
        state_(state),
        object_(object),
        cellWidth_(CHART_CellWidth(window)),
        full_(static_cast<std::uint8_t>((1u << CHART_CellWidth(window)) - 1u)),
        columns_(CHART_AreaColumns(window)),
        firstColumn_(firstColumn),
        endColumn_(endColumn),
        first_(object.First()),
        last_(object.Last()) {
    for (std::int32_t row = std::max(firstRow, 0); row <= lastRow; ++row) {
      const std::int64_t index = std::int64_t{state.firstRow} + row;
      if (index < 0 || index >= static_cast<std::int64_t>(state.items.size())) continue;
      const ListItem& item = state.items[static_cast<std::size_t>(index)];
      if (!item.value) continue;
      rows_.push_back(Row{row, &item, ShapeOf(item), 0, 0});
    }
    for (Row& row : rows_)
      if (row.shape == ItemShape::Value) valueRows_.push_back(&row);
    WordSet set;
    for (const Row& row : rows_) {
      set.AddItem(*row.item, object);
      wholeRecord_ = wholeRecord_ || row.shape != ItemShape::Bit;
    }
    words_ = set.Words();
  }

  int Draw();
  std::int32_t Completed() const {
    if (complete_) return std::max(0, endColumn_ - firstColumn_);
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, x_ / cellWidth_ - firstColumn_));
  }

 private:
  struct Row {
    std::int32_t row;
    const ListItem* item;
    ItemShape shape;
    std::int64_t value;  // value items: on the state record
    int changes;         // value items: changes in the current column
  };
  // What a read gave: the record, the end of the run (with result_), or a
  // stop that keeps the columns completed.
  enum class ReadOutcome { Record, End, Stop };

  std::int64_t Time(std::int32_t record) {
    if (state_.timestampMode == 0) return (std::int64_t{record} - first_) * 256;
    if (!TRACE_TimeIsUnset(scratch_.Record().timestamp)) lastTime_ = scratch_.Record().timestamp;
    return lastTime_;
  }
  std::int64_t Pixel(std::int64_t time) const { return CHART_ViewPixel(state_.view, time); }
  std::int64_t CompletedColumns() const { return x_ / cellWidth_ - firstColumn_; }
  ReadOutcome Read(std::int32_t record);
  // The state takes the words of the bit items, or the whole record when
  // value or flag items read it.
  void TakeState() {
    if (wholeRecord_) {
      record_.Record() = scratch_.Record();
      return;
    }
    for (int k : words_) record_.SetWord(k, scratch_.Word(k));
    record_.Bytes()[kObjectFlagsByte] = scratch_.Bytes()[kObjectFlagsByte];
  }
  void BeginColumn() {
    for (int k : words_) {
      changed_.SetWord(k, 0);
      toggled_.SetWord(k, 0);
    }
    for (Row* row : valueRows_) {
      row->value = Value(*row->item, record_);
      row->changes = 0;
    }
  }
  void Fold() {
    for (int k : words_) {
      const std::uint32_t now = scratch_.Word(k);
      const std::uint32_t d = now ^ record_.Word(k);
      const std::uint32_t before = changed_.Word(k);
      toggled_.SetWord(k, toggled_.Word(k) | (before & d));
      changed_.SetWord(k, before | d);
      record_.SetWord(k, now);
    }
    if (!wholeRecord_) {
      record_.Bytes()[kObjectFlagsByte] = scratch_.Bytes()[kObjectFlagsByte];
      return;
    }
    record_.Record() = scratch_.Record();
    for (Row* row : valueRows_) {
      const std::int64_t value = Value(*row->item, record_);
      if (value != row->value) ++row->changes;
      row->value = value;
    }
  }
  std::int64_t Value(const ListItem& item, const RecordSlots& slots) const {
    return item.value(slots.Record(), item, &object_);
  }
  void Layer(std::int32_t row, std::int64_t x0, std::int64_t x1, int layer, bool set) {
    CHART_SetLayerPixels(window_, row, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1), layer, set);
  }
  void BusText(std::int32_t row, std::int64_t column, std::uint64_t value, bool endFlag, const ListItem& item);
  void DrawInterval(std::int64_t x0, std::int64_t x1);
  void DrawBoundary(std::int64_t x);

  WindowRecord& window_;
  ChartWindowState& state_;
  TraceObject& object_;
  const int cellWidth_;
  const std::uint8_t full_;
  const int columns_;
  const std::int32_t firstColumn_;
  const std::int32_t endColumn_;
  const std::int32_t first_;
  const std::int32_t last_;
  std::vector<Row> rows_;
  std::vector<Row*> valueRows_;
  std::vector<int> words_;
  bool wholeRecord_ = false;
  RecordSlots scratch_;  // the record read last
  RecordSlots record_;   // the state record
  RecordSlots changed_;  // the column masks
  RecordSlots toggled_;
  std::int64_t lastTime_ = 0;
  std::int64_t x_ = 0;
  bool complete_ = false;
  int result_ = 0;
  std::uint32_t deadline_ = 0;
  int untilClock_ = kRecordsPerClockRead;
};

ChannelRun::ReadOutcome ChannelRun::Read(std::int32_t record) {
  if (--untilClock_ <= 0) {
    untilClock_ = kRecordsPerClockRead;
    if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline_) > 0) {
      if (CompletedColumns() >= 1) return ReadOutcome::Stop;
      WIN_Service();
      deadline_ = OS_GetTimeMs() + kRunBudgetMs;
    }
  }
  for (;;) {
    const int error = object_.readFn(&object_, record, &scratch_.Record(), state_.readMask);
    if (error == 0) return ReadOutcome::Record;
    if (error & kReadNoAccess) {
      result_ = error;
      return ReadOutcome::End;
    }
    if (CompletedColumns() >= 1) return ReadOutcome::Stop;
    // Nothing to keep yet: let the window system work and try again while
    // the budget lasts.
    if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline_) > 0) {
      result_ = error;
      return ReadOutcome::End;
    }
    WIN_Service();
  }
}

void ChannelRun::BusText(std::int32_t row, std::int64_t column, std::uint64_t value, bool endFlag,
                         const ListItem& item) {
  std::uint8_t* base = CHART_AreaCell(window_, 0, row);
  if (!base) return;
  const int size = window_.bytesPerCell;
  const int columns = columns_;
  auto at = [&](int k) -> std::uint8_t* {
    const std::int64_t c = column + k;
    return c >= 0 && c < columns ? base + c * size : nullptr;
  };
  WriteBusTextNear(at, full_, value, endFlag, item);
}

void ChannelRun::DrawInterval(std::int64_t x0, std::int64_t x1) {
  const bool marked = (record_.Record().control[0] & kControlMarked) != 0;
  for (const Row& row : rows_) {
    if (marked) {
      Layer(row.row, x0, x1, kLayerMarked, true);
      Layer(row.row, x0, x1, kLayerFalling, false);
      Layer(row.row, x0, x1, kLayerText, false);
      continue;
    }
    switch (row.shape) {
      case ItemShape::Bit: {
        const std::int64_t level = Value(*row.item, record_);
        if (level == kLevelHighValue) {
          Layer(row.row, x0, x1, kLayerHigh, true);
        } else if (level == kLevelLowValue) {
          Layer(row.row, x0, x1, kLayerLow, true);
        } else if (level == kLevelGlitchValue) {
          for (int layer : {kLayerLow, kLayerHigh, kLayerToggle}) Layer(row.row, x0, x1, layer, true);
        }
        break;
      }
      case ItemShape::Value: {
        for (int layer : {kLayerLow, kLayerHigh, kLayerToggle}) Layer(row.row, x0, x1, layer, true);
        Layer(row.row, x0, x1, kLayerFalling, false);
        Layer(row.row, x0, x1, kLayerText, false);
        BusText(row.row, x1 / cellWidth_, static_cast<std::uint64_t>(Value(*row.item, record_)), true, *row.item);
        break;
      }
      case ItemShape::Flag:
        break;
    }
  }
}

void ChannelRun::DrawBoundary(std::int64_t x) {
  const std::int64_t x1 = x + 1;
  if ((record_.Record().control[0] & kControlMarked) && !(changed_.Record().control[0] & kControlMarked)) {
    for (const Row& row : rows_) Layer(row.row, x, x1, kLayerMarked, true);
    return;
  }
  // The masks are read as records of the state's format.
  changed_.Bytes()[kObjectFlagsByte] = record_.Bytes()[kObjectFlagsByte];
  toggled_.Bytes()[kObjectFlagsByte] = record_.Bytes()[kObjectFlagsByte];
  auto layers = [&](std::int32_t r, std::initializer_list<int> list) {
    for (int layer : list) Layer(r, x, x1, layer, true);
  };
  for (const Row& row : rows_) {
    const ListItem& item = *row.item;
    switch (row.shape) {
      case ItemShape::Bit: {
        const std::int64_t level = Value(item, record_);
        if (Value(item, toggled_) == kLevelHighValue) {
          layers(row.row, {kLayerToggle});
        } else if (Value(item, changed_) == kLevelHighValue) {
          if (level == kLevelLowValue)
            layers(row.row, {kLayerLow, kLayerHigh, kLayerFalling});
          else if (level == kLevelHighValue || level == kLevelGlitchValue || level == kLevelEdgeValue)
            layers(row.row, {kLayerLow, kLayerHigh});
        } else if (level == kLevelLowValue) {
          layers(row.row, {kLayerLow});
        } else if (level == kLevelHighValue) {
          layers(row.row, {kLayerHigh});
        } else if (level == kLevelGlitchValue || level == kLevelEdgeValue) {
          layers(row.row, {kLayerLow, kLayerHigh});
        }
        break;
      }
      case ItemShape::Value: {
        const auto value = static_cast<std::uint64_t>(row.value);
        if (row.changes == 0) {
          layers(row.row, {kLayerLow, kLayerHigh, kLayerToggle});
          BusText(row.row, x / cellWidth_, value, true, item);
        } else {
          BusText(row.row, x / cellWidth_, value, false, item);
          if (row.changes > 1)
            layers(row.row, {kLayerToggle});
          else
            layers(row.row, {kLayerLow, kLayerHigh});
        }
        break;
      }
      case ItemShape::Flag:
        if (Value(item, record_) != 0) layers(row.row, {kLayerLow, kLayerHigh});
        break;
    }
  }
}

int ChannelRun::Draw() {
  deadline_ = OS_GetTimeMs() + kRunBudgetMs;
  const std::int64_t xStart = std::int64_t{firstColumn_} * cellWidth_;
  const std::int64_t xEnd = std::int64_t{endColumn_} * cellWidth_;
  x_ = xStart;
  if (last_ < first_ || object_.recordCount == 0) {
    complete_ = true;
    return 0;
  }
  const std::int32_t code = state_.view.scaleCode;
  const std::int64_t left = state_.view.left;
  std::int32_t current = 0;
  if (const int error = CHART_RecordAtTime(window_, left + CHART_ScaleValue(code, xStart), &current)) return error;
  if (current > last_) {
    complete_ = true;
    return 0;
  }
  auto read = [&](std::int32_t record) {
    const ReadOutcome outcome = Read(record);
    return outcome == ReadOutcome::Record;
  };
  std::int64_t time = 0;
  if (current < first_) {
    current = first_;
    if (!read(current)) return result_;
    time = Time(current);
    if (Pixel(time) >= xEnd) {
      complete_ = true;
      return 0;
    }
    x_ = std::max(Pixel(time), xStart);
    TakeState();
  } else {
    if (!read(current)) return result_;
    time = Time(current);
    if (Pixel(time) >= x_ && current != first_) {
      --current;
      if (!read(current)) return result_;
      time = Time(current);
    }
    TakeState();
    if (Pixel(time) < x_) {
      ++current;
      if (current <= last_) {
        if (!read(current)) return result_;
        time = Time(current);
      }
    }
  }
  while (x_ < xEnd) {
    if (current > last_) {
      complete_ = true;
      return 0;
    }
    const std::int64_t end = std::min(Pixel(time), xEnd);
    if (end > x_) {
      DrawInterval(x_, end);
      x_ = end;
    }
    if (x_ >= xEnd) break;
    // The column at x: every record before the start of the next one.
    const std::int64_t limit = left + CHART_ScaleValue(code, x_ + 1);
    BeginColumn();
    Fold();
    for (++current; current <= last_; ++current) {
      const ReadOutcome outcome = Read(current);
      if (outcome == ReadOutcome::End) return result_;
      if (outcome == ReadOutcome::Stop) return 0;
      time = Time(current);
      if (time >= limit) break;
      Fold();
    }
    DrawBoundary(x_);
    ++x_;
  }
  return 0;
}

}  // namespace

int CHART_DrawChannelRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                         std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed) {
  if (completed) *completed = 0;
  ChartWindowState* state = CHART_State(window);
  TraceObject* object = state ? state->Object() : nullptr;
  endColumn = std::min(endColumn, kChartColumns);
  if (endColumn <= firstColumn) return 0;
  if (!object || !object->readFn) {
    if (completed) *completed = endColumn - firstColumn;
    return 0;
  }
  ChannelRun run(window, *state, *object, endColumn, lastRow, firstColumn, firstRow);
  const int result = run.Draw();
  if (completed) *completed = std::min(run.Completed(), endColumn - firstColumn);
  return result;
}

void CHART_WriteBusText(std::uint8_t* cell, std::int32_t cellSize, std::uint8_t fullPattern, std::uint64_t value,
                        bool endFlag, const ListItem& item) {
  if (!cell || cellSize <= 0) return;
  auto at = [&](int k) { return cell + static_cast<std::ptrdiff_t>(k) * cellSize; };
  WriteBusTextNear(at, fullPattern, value, endFlag, item);
}

int CHART_FormatBusValue(char* buffer, std::uint64_t value, std::int32_t widthBytes, std::uint32_t format) {
  const int width = std::clamp(widthBytes, 1, 8);
  const std::uint64_t mask = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  int n = 0;
  switch (format & 0xF) {
    case 1:
      if (format & 0x10) {
        // Signed in the item's width.
        std::uint64_t v = value & mask;
        if (width < 8 && (v >> (8 * width - 1)) & 1) v |= ~mask;
        n = FMT_SignedDecWide(buffer, static_cast<std::int64_t>(v));
      } else {
        const std::uint64_t v = value & mask;
        n = FMT_DecWide(buffer, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
      }
      break;
    case 3: {
      const int bytes = widthBytes == 2 || widthBytes == 4 ? widthBytes : 1;
      const bool little = EMU_IsLittleEndian() != 0;
      buffer[n++] = '\'';
      for (int k = 0; k < bytes; ++k) {
        const int lane = little ? k : bytes - 1 - k;
        const auto c = static_cast<unsigned>((value >> (8 * lane)) & 0xFF);
        buffer[n++] = c >= 33 && c <= 126 ? static_cast<char>(c) : '.';
      }
      buffer[n++] = '\'';
      break;
    }
    default:
      switch (widthBytes) {
        case 2: n = FMT_Hex16(buffer, static_cast<std::uint32_t>(value)); break;
        case 4: n = FMT_Hex32(buffer, static_cast<std::uint32_t>(value)); break;
        case 8: n = FMT_Hex64(buffer, value); break;
        default: n = FMT_Hex8(buffer, static_cast<std::uint32_t>(value)); break;
      }
      break;
  }
  buffer[n] = '\0';
  return n;
}
