// Bars of the statistic charts, drawn from the blocks of the window's
// analysis: which item runs (item charts, one core or several), the state
// of each task (TASKState) and the value of each variable with its labels
// (VarState).
//
// The three drawings share one frame.  The block in force at the run's
// first pixel gives the state of the first interval; every further block
// ends an interval at its pixel column, the boundary column, in which all
// blocks up to the next pixel are applied one after another and the
// changes are marked.  Nothing is drawn before the first block or after
// the last one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/host/os.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "trace/display/chartwin.h"
#include "trace/nesting.h"
#include "views/varfmt.h"
#include "window/chart.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kRunBudgetMs = 100;
constexpr int kBlocksPerClockRead = 10;
constexpr std::int32_t kPixelLimit = 0xFFFFFF;

// Layers of a row-chart cell: 0 and 1 the bars, 2 and 7 the connector
// halves (2 also the change mark), 3 cleared under full bars.
constexpr int kLayerThin = 0;
constexpr int kLayerThick = 1;
constexpr int kLayerUpper = 2;
constexpr int kLayerExtra = 3;
constexpr int kLayerLower = kChartLayerCharacter;

// ---- Time axis of the run ----------------------------------------------------------------------

struct Axis {
  std::int32_t code = 0;
  std::int64_t left = 0;

  std::int64_t TimeOfPixel(std::int32_t p) const { return left + CHART_ScaleValue(code, p); }

  // The pixel column p with TimeOfPixel(p) <= time < TimeOfPixel(p + 1),
  // clamped to [-1, kPixelLimit]; -1 for times left of the chart.
  std::int32_t PixelOfTime(std::int64_t time) const {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(time, left, &d)) return time < left ? -1 : kPixelLimit;
    if (d < 0) return -1;
    std::int64_t p = std::min<std::int64_t>(CHART_UnscaleValue(code, d), kPixelLimit);
    // The division truncates: at most a step either way.
    for (int step = 0; step < 2 && p < kPixelLimit && CHART_ScaleValue(code, p + 1) <= d; ++step) ++p;
    for (int step = 0; step < 2 && p > 0 && CHART_ScaleValue(code, p) > d; ++step) --p;
    return static_cast<std::int32_t>(p);
  }
};

// The task states of a block, unpacked (null: all 0).
void UnpackStates(const std::uint8_t* packed, std::vector<std::uint8_t>& states, std::size_t count) {
  states.assign((count + 1) / 2 * 2, 0);
  if (packed) CHART_UnpackStates(packed, states.data(), static_cast<std::int32_t>(count));
}

bool DeadlinePassed(std::uint32_t deadline) { return static_cast<std::int32_t>(OS_GetTimeMs() - deadline) > 0; }

// ---- Rows --------------------------------------------------------------------------------------

// The visible rows of the run and their analysis objects, both ways.
class Rows {
 public:
  Rows(WindowRecord& window, const ChartWindowState& state, std::int32_t firstRow, std::int32_t lastRow)
      : window_(window),
        first_(std::max(firstRow, 0)),
        last_(std::max(std::min(lastRow, CHART_AreaRows(window) - 1), first_ - 1)) {
    const auto& map = state.analysis.rowToObject;
    const std::int32_t objects = static_cast<std::int32_t>(state.analysis.objects.size());
    objects_.assign(static_cast<std::size_t>(last_ - first_ + 1), -1);
    rowOf_.assign(static_cast<std::size_t>(objects), kNoRow);
    for (std::size_t i = 0; i < map.size(); ++i) {
      const std::int32_t object = map[i];
      if (object < 0 || object >= objects) continue;
      const std::int64_t row = static_cast<std::int64_t>(i) - state.firstRow;
      if (row < INT32_MIN / 2 || row > INT32_MAX / 2) continue;
      rowOf_[static_cast<std::size_t>(object)] = static_cast<std::int32_t>(row);
      if (row >= first_ && row <= last_) objects_[static_cast<std::size_t>(row - first_)] = object;
    }
  }

  std::int32_t First() const { return first_; }
  std::int32_t Last() const { return last_; }
  std::size_t Count() const { return objects_.size(); }
  // The object of visible row index i (row First() + i); -1 none.
  std::int32_t Object(std::size_t i) const { return objects_[i]; }
  // The body row of an object, kNoRow when it has none.
  std::int32_t RowOf(std::int32_t object) const {
    return object >= 0 && static_cast<std::size_t>(object) < rowOf_.size() ? rowOf_[static_cast<std::size_t>(object)]
                                                                            : kNoRow;
  }
  std::size_t ObjectCount() const { return rowOf_.size(); }

  // Layers of one visible row over the pixels [x0, x1).
  void Draw(std::size_t i, std::int32_t x0, std::int32_t x1, std::initializer_list<int> layers) const {
    const std::int32_t row = first_ + static_cast<std::int32_t>(i);
    for (const int layer : layers) CHART_SetLayerPixels(window_, row, x0, x1, layer, true);
  }
  void Clear(std::size_t i, std::int32_t x0, std::int32_t x1, std::initializer_list<int> layers) const {
    const std::int32_t row = first_ + static_cast<std::int32_t>(i);
    for (const int layer : layers) CHART_SetLayerPixels(window_, row, x0, x1, layer, false);
  }

  static constexpr std::int32_t kNoRow = INT32_MIN;

 private:
  WindowRecord& window_;
  std::int32_t first_;
  std::int32_t last_;
  std::vector<std::int32_t> objects_;
  std::vector<std::int32_t> rowOf_;
};

// Marks the vertical connector between the rows of two objects in the
// per-row flags: the upper row gets `upper`, the rows between both bits,
// the lower row `lower`, clipped to the visible rows.
void MarkConnector(const Rows& rows, std::vector<std::uint8_t>& flags, std::int32_t objectA, std::int32_t objectB,
                   std::uint8_t upper, std::uint8_t lower) {
  const std::int32_t a = rows.RowOf(objectA), b = rows.RowOf(objectB);
  if (a == Rows::kNoRow || b == Rows::kNoRow) return;
  const std::int32_t top = std::min(a, b), bottom = std::max(a, b);
  for (std::int32_t row = std::max(top, rows.First()); row <= std::min(bottom, rows.Last()); ++row) {
    std::uint8_t& f = flags[static_cast<std::size_t>(row - rows.First())];
    if (row == top) f |= upper;
    if (row == bottom) f |= lower;
    if (row != top && row != bottom) f |= upper | lower;
  }
}

void MarkRow(const Rows& rows, std::vector<std::uint8_t>& flags, std::int32_t object, std::uint8_t bits) {
  const std::int32_t row = rows.RowOf(object);
  if (row != Rows::kNoRow && row >= rows.First() && row <= rows.Last())
    flags[static_cast<std::size_t>(row - rows.First())] |= bits;
}

// ---- The frame ---------------------------------------------------------------------------------

// A painter keeps the state of one drawing:
//   Start(block)        the state of the block in force (null: drawing starts at a block)
//   Interval(x0, x1)    draws the state over the pixels [x0, x1)
//   BeginColumn()       before the blocks of a boundary column
//   Apply(block)        one block of the column
//   EndColumn(x)        draws the boundary column x
//   Finish(x)           after the last drawn pixel x - 1
template <class Painter>
int DrawBlockRun(WindowRecord& window, std::int32_t endColumn, std::int32_t firstColumn, std::int32_t* completed,
                 Painter& painter) {
  const std::uint32_t deadline = OS_GetTimeMs() + kRunBudgetMs;
  const std::int32_t runColumns = std::max(endColumn - firstColumn, 0);
  *completed = runColumns;
  ChartWindowState* state = CHART_State(window);
  const TraceObject* object = state ? state->Object() : nullptr;
  if (!object || object->recordCount <= 0 || object->Last() < object->First() || state->analysis.blocks.empty() ||
      runColumns == 0)
    return 0;

  const std::int32_t W = CHART_CellWidth(window);
  const Axis axis{state->view.scaleCode, state->view.left};
  std::int32_t x = firstColumn * W;
  const std::int32_t xEnd = endColumn * W;

  // The block in force at the run's first pixel; blocks that lie in that
  // pixel column belong to its boundary column.
  const std::vector<TraceAnalysisBlock>& blocks = state->analysis.blocks;
  const std::int64_t startTime = axis.TimeOfPixel(x);
  const TraceAnalysisBlock* inForce = CHART_BlockAtTime(window, startTime);
  const bool listed = inForce && inForce >= blocks.data() && inForce < blocks.data() + blocks.size();
  std::size_t following = listed ? static_cast<std::size_t>(inForce - blocks.data()) + 1 : 0;
  while (following > 0 && blocks[following - 1].time >= startTime) --following;
  const TraceAnalysisBlock* next = following < blocks.size() ? &blocks[following] : nullptr;
  if (following > 0) {
    painter.Start(&blocks[following - 1]);
  } else {
    // The first block lies after the run's first pixel: nothing before it.
    const std::int32_t p = axis.PixelOfTime(next->time);
    if (p >= xEnd) return 0;
    x = std::max(x, p);
    painter.Start(nullptr);
  }

  int applied = 0;
  while (x < xEnd && next) {
    const std::int32_t p = std::max(axis.PixelOfTime(next->time), x);
    const std::int32_t stop = std::min(p, xEnd);
    if (stop > x) painter.Interval(x, stop);
    x = stop;
    if (p >= xEnd) break;
    // The boundary column: every block before the next pixel.
    const std::int64_t nextPixelTime = axis.TimeOfPixel(p + 1);
    painter.BeginColumn();
    while (next && next->time < nextPixelTime) {
      painter.Apply(*next);
      // By the list itself: its links are only valid once it is linked.
      next = next + 1 < blocks.data() + blocks.size() ? next + 1 : nullptr;
      if (++applied % kBlocksPerClockRead == 0 && DeadlinePassed(deadline)) {
        const std::int32_t done = x / W - firstColumn;
        if (done >= 1) {
          *completed = done;
          return 0;
        }
        WIN_Service();
      }
    }
    painter.EndColumn(p);
    x = p + 1;
  }
  painter.Finish(std::min(x, xEnd));
  return 0;
}

// ---- Item bars ---------------------------------------------------------------------------------

// The set of active items, by object index.
class ActiveSet {
 public:
  explicit ActiveSet(std::size_t objects) : bits_(objects, 0) {}
  void Add(std::int32_t item) {
    if (Valid(item)) bits_[static_cast<std::size_t>(item)] = 1;
  }
  void Remove(std::int32_t item) {
    if (Valid(item)) bits_[static_cast<std::size_t>(item)] = 0;
  }
  bool Has(std::int32_t item) const { return Valid(item) && bits_[static_cast<std::size_t>(item)]; }

 private:
  bool Valid(std::int32_t item) const { return item >= 0 && static_cast<std::size_t>(item) < bits_.size(); }
  std::vector<std::uint8_t> bits_;
};

constexpr std::uint8_t kEnds = 0x2;
constexpr std::uint8_t kBecomesCurrent = 0x7;

// Flags of a row in a boundary column.
constexpr std::uint8_t kRowConnectUpper = 0x08;  // the connector goes down from the row
constexpr std::uint8_t kRowConnectLower = 0x10;  // the connector comes down into the row
constexpr std::uint8_t kRowCoreChanged = 0x20;   // a core changed more than once in the column
constexpr std::uint8_t kRowIncoming = 0x40;      // a core's new item
constexpr std::uint8_t kRowOutgoing = 0x80;      // a core's old item
constexpr int kCoresCounted = 7;

// The current item of each core and the active set; a row runs on as many
// cores as have its item current.  One core takes its item from the
// block's first entry whatever its core index says.
class ItemPainter {
 public:
  ItemPainter(const Rows& rows, const std::vector<TraceAnalysisBlock>& blocks, bool multiCore, std::int32_t cores)
      : rows_(rows),
        blocks_(blocks),
        multiCore_(multiCore),
        cores_(multiCore ? std::clamp(cores, 1, kAnalysisMaxCores) : 1),
        active_(rows.ObjectCount()),
        flags_(rows.Count(), 0) {
    current_.fill(-1);
    columnStart_.fill(-1);
  }

  void Start(const TraceAnalysisBlock* inForce) {
    if (!inForce) return;
    // The active set at the block: the blocks up to it replayed.
    for (const TraceAnalysisBlock& block : blocks_) {
      Change(block);
      if (&block == inForce) break;
    }
    for (int c = 0; c < cores_; ++c) current_[static_cast<std::size_t>(c)] = inForce->Item(c);
  }

  void Interval(std::int32_t x0, std::int32_t x1) const {
    for (std::size_t i = 0; i < rows_.Count(); ++i) {
      const std::int32_t item = rows_.Object(i);
      if (item < 0) continue;
      if (CoresRunning(item) > 0) rows_.Draw(i, x0, x1, {kLayerThin, kLayerThick});
      else if (active_.Has(item)) rows_.Draw(i, x0, x1, {kLayerThin});
    }
  }

  void BeginColumn() {
    std::fill(flags_.begin(), flags_.end(), 0);
    columnStart_ = current_;
  }

  void Apply(const TraceAnalysisBlock& block) {
    const int core = CoreOf(block);
    if (core < 0) return;
    const std::int32_t outgoing = current_[static_cast<std::size_t>(core)], incoming = block.Item(core);
    MarkConnector(rows_, flags_, outgoing, incoming, kRowConnectUpper, kRowConnectLower);
    if (columnStart_[static_cast<std::size_t>(core)] != outgoing) {
      MarkRow(rows_, flags_, outgoing, kRowCoreChanged);
      MarkRow(rows_, flags_, incoming, kRowCoreChanged);
    }
    MarkRow(rows_, flags_, outgoing, kRowOutgoing);
    MarkRow(rows_, flags_, incoming, kRowIncoming);
    Change(block);
  }

  void EndColumn(std::int32_t x) const {
    for (std::size_t i = 0; i < rows_.Count(); ++i) {
      const std::int32_t item = rows_.Object(i);
      if (item < 0) continue;
      const std::uint8_t f = flags_[i];
      if (f & kRowIncoming) {
        rows_.Draw(i, x, x + 1, {kLayerThick});
        if (!(f & kRowCoreChanged)) rows_.Draw(i, x, x + 1, {kLayerThin});
      } else if (f & kRowOutgoing) {
        rows_.Draw(i, x, x + 1, {kLayerThick});
      } else if (CoresRunning(item) > 0) {
        rows_.Draw(i, x, x + 1, {kLayerThin, kLayerThick});
      } else if (active_.Has(item)) {
        rows_.Draw(i, x, x + 1, {kLayerThin});
      }
      if (f & kRowConnectUpper) rows_.Draw(i, x, x + 1, {kLayerUpper});
      if (f & kRowConnectLower) rows_.Draw(i, x, x + 1, {kLayerLower});
    }
  }

  void Finish(std::int32_t) const {}

 private:
  int CoreOf(const TraceAnalysisBlock& block) const {
    if (!multiCore_) return 0;
    return block.core < cores_ ? block.core : -1;
  }

  int CoresRunning(std::int32_t item) const {
    int n = 0;
    for (int c = 0; c < cores_; ++c) n += current_[static_cast<std::size_t>(c)] == item;
    return std::min(n, kCoresCounted);
  }

  void Change(const TraceAnalysisBlock& block) {
    const int core = CoreOf(block);
    if (core < 0) return;
    std::int32_t& current = current_[static_cast<std::size_t>(core)];
    if (block.flags & kEnds) active_.Remove(current);
    if (block.flags & kBecomesCurrent) active_.Add(block.Item(core));
    current = block.Item(core);
  }

  const Rows& rows_;
  const std::vector<TraceAnalysisBlock>& blocks_;
  bool multiCore_;
  int cores_;
  ActiveSet active_;
  std::array<std::int32_t, kAnalysisMaxCores> current_{};
  std::array<std::int32_t, kAnalysisMaxCores> columnStart_{};
  std::vector<std::uint8_t> flags_;
};

// ---- Task states -------------------------------------------------------------------------------

constexpr std::uint8_t kTaskStateChanging = 5;

class TaskStatePainter {
 public:
  explicit TaskStatePainter(const Rows& rows)
      : rows_(rows), count_(rows.ObjectCount()), marked_(rows.Count(), 0) {
    states_.assign(count_, 0);
  }

  void Start(const TraceAnalysisBlock* inForce) {
    if (inForce) UnpackStates(inForce->TaskStates(), states_, count_);
  }

  void Interval(std::int32_t x0, std::int32_t x1) const {
    for (std::size_t i = 0; i < rows_.Count(); ++i) DrawState(i, x0, x1, StateOf(states_, rows_.Object(i)));
  }

  void BeginColumn() {
    before_ = states_;
    std::fill(marked_.begin(), marked_.end(), 0);
    pending_ = false;
  }

  void Apply(const TraceAnalysisBlock& block) {
    // Rows that changed by a block that is not the column's last one.
    if (pending_) MarkChanged();
    UnpackStates(block.TaskStates(), states_, count_);
    pending_ = true;
  }

  void EndColumn(std::int32_t x) const {
    for (std::size_t i = 0; i < rows_.Count(); ++i)
      DrawState(i, x, x + 1, marked_[i] ? kTaskStateChanging : StateOf(before_, rows_.Object(i)));
  }

  void Finish(std::int32_t) const {}

 private:
  static std::uint8_t StateOf(const std::vector<std::uint8_t>& states, std::int32_t task) {
    return task >= 0 && static_cast<std::size_t>(task) < states.size() ? states[static_cast<std::size_t>(task)] : 0;
  }

  void MarkChanged() {
    for (std::size_t i = 0; i < rows_.Count(); ++i)
      if (StateOf(states_, rows_.Object(i)) != StateOf(before_, rows_.Object(i))) marked_[i] = 1;
  }

  void DrawState(std::size_t i, std::int32_t x0, std::int32_t x1, std::uint8_t state) const {
    switch (state) {
      case 1: rows_.Draw(i, x0, x1, {kLayerThin, kLayerThick}); break;
      case 2: rows_.Draw(i, x0, x1, {kLayerThin, kLayerUpper}); break;
      case 3: rows_.Draw(i, x0, x1, {kLayerThick}); break;
      case 4: rows_.Draw(i, x0, x1, {kLayerThin}); break;
      case 5: rows_.Draw(i, x0, x1, {kLayerUpper}); break;
      default: break;
    }
  }

  const Rows& rows_;
  std::size_t count_;
  std::vector<std::uint8_t> states_;
  std::vector<std::uint8_t> before_;
  std::vector<std::uint8_t> marked_;
  bool pending_ = false;
};

// ---- Variable states ---------------------------------------------------------------------------

constexpr std::uint32_t kVarCharacter = 0x2;
constexpr std::uint32_t kVarDecode = 0x4;
constexpr std::uint32_t kVarRepeat = 0x3;

// The bytes of a raw value, in the target's order.
std::array<std::uint8_t, 16> RawBytes(std::uint64_t raw) {
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), &raw, sizeof raw);
  return bytes;
}

// The raw value read at the variable's width in the target's byte order, zero-extended.
std::uint64_t ValueAtWidth(std::uint64_t raw, std::uint32_t width) {
  const std::uint32_t n = std::min<std::uint32_t>(width, 8);
  const auto bytes = RawBytes(raw);
  std::uint64_t v = 0;
  if (EMU_IsLittleEndian())
    for (std::uint32_t i = n; i-- > 0;) v = (v << 8) | bytes[i];
  else
    for (std::uint32_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  return v;
}

std::uint64_t BlockValue(const TraceAnalysisBlock& block, std::int32_t object) {
  if (object < 0 || object >= block.ValueCount()) return kAnalysisNoValue;
  return block.Values()[object];
}

class VarStatePainter {
 public:
  VarStatePainter(WindowRecord& window, const Rows& rows, std::vector<TraceAnalysisObject>& objects)
      : window_(window), rows_(rows), objects_(objects),
        full_(static_cast<std::uint8_t>((1u << CHART_CellWidth(window)) - 1u)) {}

  void Start(const TraceAnalysisBlock* inForce) {
    inForce_ = inForce;
    for (std::size_t i = 0; i < rows_.Count(); ++i)
      if (TraceVarItem* var = Var(i)) var->current = inForce ? BlockValue(*inForce, rows_.Object(i)) : kAnalysisNoValue;
  }

  void Interval(std::int32_t x0, std::int32_t x1) const {
    for (std::size_t i = 0; i < rows_.Count(); ++i) {
      const TraceVarItem* var = Var(i);
      if (var && Valid(*var) && var->width != 0) DrawValue(i, x0, x1, *var, var->current, true);
    }
  }

  void BeginColumn() {
    for (std::size_t i = 0; i < rows_.Count(); ++i)
      if (TraceVarItem* var = Var(i)) {
        var->previous = var->current;
        var->changes = 0;
      }
  }

  void Apply(const TraceAnalysisBlock& block) {
    inForce_ = &block;
    for (std::size_t i = 0; i < rows_.Count(); ++i)
      if (TraceVarItem* var = Var(i)) {
        const std::uint64_t value = BlockValue(block, rows_.Object(i));
        if (value != var->current) ++var->changes;
        var->current = value;
      }
  }

  void EndColumn(std::int32_t x) const {
    const std::int32_t W = CHART_CellWidth(window_);
    for (std::size_t i = 0; i < rows_.Count(); ++i) {
      const TraceVarItem* var = Var(i);
      if (!var || !Valid(*var)) continue;
      if (var->changes > 0) {
        if (var->width != 0) Label(i, x / W, *var);
        if (var->changes > 1) rows_.Draw(i, x, x + 1, {kLayerUpper});
        else rows_.Draw(i, x, x + 1, {kLayerThin, kLayerThick});
      } else if (var->width != 0) {
        DrawValue(i, x, x + 1, *var, var->previous, false);
      }
    }
  }

  void Finish(std::int32_t x) const {
    const std::int32_t W = CHART_CellWidth(window_);
    for (std::size_t i = 0; i < rows_.Count(); ++i)
      if (TraceVarItem* var = Var(i)) {
        var->previous = var->current;
        if (Valid(*var) && var->width != 0) Label(i, x / W, *var);
      }
  }

 private:
  TraceVarItem* Var(std::size_t i) const {
    const std::int32_t object = rows_.Object(i);
    return object >= 0 && static_cast<std::size_t>(object) < objects_.size()
               ? &objects_[static_cast<std::size_t>(object)].var
               : nullptr;
  }

  // Whether the variable is valid at the block in force.
  bool Valid(const TraceVarItem& var) const {
    return inForce_ && static_cast<std::int32_t>(inForce_->position >> 16) >= var.validFrom;
  }

  // The decode rule: the first decode value equal to the value, in the
  // order 1, 2, 5, 6, 3, 4, 0, chooses the layers; any other value is a
  // full bar (in intervals with the label and lower layers cleared).
  void DrawValue(std::size_t i, std::int32_t x0, std::int32_t x1, const TraceVarItem& var, std::uint64_t raw,
                 bool interval) const {
    if (var.flags & kVarDecode) {
      const std::uint64_t value = ValueAtWidth(raw, var.width);
      for (const int d : {1, 2, 5, 6, 3, 4, 0}) {
        if (var.decode[d] != value) continue;
        switch (d) {
          case 1: rows_.Draw(i, x0, x1, {kLayerThin}); break;
          case 2: rows_.Draw(i, x0, x1, {kLayerThick}); break;
          case 5: rows_.Draw(i, x0, x1, {kLayerThin, kLayerUpper}); break;
          case 6: rows_.Draw(i, x0, x1, {kLayerThick, kLayerUpper}); break;
          case 3: rows_.Draw(i, x0, x1, {kLayerThin, kLayerThick}); break;
          case 4: rows_.Draw(i, x0, x1, {kLayerUpper}); break;
          default: break;
        }
        return;
      }
    }
    rows_.Draw(i, x0, x1, {kLayerThin, kLayerThick, kLayerUpper});
    if (interval) rows_.Clear(i, x0, x1, {kLayerExtra, kLayerLower});
  }

  // The label of the bar that ends left of the cell column.
  void Label(std::size_t i, std::int32_t column, const TraceVarItem& var) const {
    if (column < 1) return;
    std::uint8_t* left = CHART_AreaCell(window_, column - 1, rows_.First() + static_cast<std::int32_t>(i));
    if (!left || !CHART_IsFullBar(left, full_)) return;
    CHART_WriteValueText(left + kChartCellBytes, column, kChartCellBytes, full_, var);
  }

  WindowRecord& window_;
  const Rows& rows_;
  std::vector<TraceAnalysisObject>& objects_;
  std::uint8_t full_;
  const TraceAnalysisBlock* inForce_ = nullptr;
};

bool HoldsCharacter(const std::uint8_t* cell) {
  return cell[0] == 0 && cell[1] == 0 && cell[2] == 0 && cell[3] == 0 && cell[kChartLayerCharacter] != 0;
}

}  // namespace

int CHART_DrawItemRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                      std::int32_t firstRow, std::int32_t* completed) {
  ChartWindowState* state = CHART_State(window);
  if (!state) {
    *completed = std::max(endColumn - firstColumn, 0);
    return 0;
  }
  const Rows rows(window, *state, firstRow, lastRow);
  ItemPainter painter(rows, state->analysis.blocks, state->analysis.multiCore, state->analysis.coreCount);
  return DrawBlockRun(window, endColumn, firstColumn, completed, painter);
}

int CHART_DrawTaskStateRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                           std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed) {
  ChartWindowState* state = CHART_State(window);
  if (!state) {
    *completed = std::max(endColumn - firstColumn, 0);
    return 0;
  }
  const Rows rows(window, *state, firstRow, lastRow);
  TaskStatePainter painter(rows);
  return DrawBlockRun(window, endColumn, firstColumn, completed, painter);
}

int CHART_DrawVarStateRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                          std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed) {
  ChartWindowState* state = CHART_State(window);
  if (!state) {
    *completed = std::max(endColumn - firstColumn, 0);
    return 0;
  }
  const Rows rows(window, *state, firstRow, lastRow);
  VarStatePainter painter(window, rows, state->analysis.objects);
  return DrawBlockRun(window, endColumn, firstColumn, completed, painter);
}

void CHART_WriteValueText(std::uint8_t* cell, std::int32_t cellsAvailable, std::int32_t cellSize,
                          std::uint8_t fullPattern, const TraceVarItem& item) {
  if (!cell || cellSize <= kChartLayerCharacter || cellsAvailable <= 0) return;
  auto left = [&](std::int32_t k) { return cell - static_cast<std::ptrdiff_t>(k) * cellSize; };
  // The plain full-bar cells directly left of the cell.
  std::int32_t count = 0;
  while (count < cellsAvailable && CHART_IsFullBar(left(count + 1), fullPattern)) ++count;
  if (count < cellsAvailable && HoldsCharacter(left(count + 1))) {
    // The bar already carries a label, unless that label reaches back to
    // the start of the range.
    for (std::int32_t k = count + 1; k <= cellsAvailable; ++k)
      if (!HoldsCharacter(left(k))) return;
  }
  const bool character = (item.flags & kVarCharacter) != 0;
  if (count < (character ? 1 : 2)) return;

  char text[320] = {};
  const auto bytes = RawBytes(item.previous);
  AddressValue address = item.address;
  int length = std::clamp(VAR_FormatValueAt(text, &address, item.type, bytes.data()), 0, 256);
  if (character) {
    if (length == 0) return;
    if (length == 3) {
      text[0] = text[0] == '\'' ? text[1] : text[0];
      length = 1;
    }
  }
  if (length == 0) return;

  std::int32_t at = count;  // cells from the bar's left end, counted down to 1
  auto put = [&](char ch) {
    std::uint8_t* c = left(at--);
    std::memset(c, 0, 4);
    c[kChartLayerCharacter] = static_cast<std::uint8_t>(ch);
  };
  const bool repeat = (item.flags & kVarRepeat) != 0;
  while (at > 0) {
    const std::int32_t n = std::min<std::int32_t>(length, at);
    for (std::int32_t k = 0; k < n; ++k) put(k == n - 1 && n < length ? '.' : text[k]);
    if (!repeat) break;
    if (at > 0 && !(character && length == 1)) put(' ');
  }
}
