// Window elements and controls: element indexes, the description of an
// element list to the display (operation 49), the control state buffer and
// its change records (operation 50), and the commands of used elements.
#include "window/winelem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/host/fmt.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/setup.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Tells the item record of a list from the selection record after it, as both carry the same kind
// and index. WIN_InvalidateControl passes over records with this state byte, and
// WIN_SendControlChanges uses it to know that a selection follows.
constexpr std::uint8_t kListPart = 255;        // state byte of a record that carries items
// A larger slot would lose its upper bits in the two size bytes, and RecordSizeAt would then step
// to the wrong place. Longer texts are cut to this size.
constexpr std::size_t kSlotMax = 0xFFFF;       // slot sizes are 16-bit
constexpr std::size_t kFixedRecord = 4;        // kind, index (2), state
constexpr std::size_t kMeterRecord = 6;
constexpr std::size_t kTextHead = 6;           // kind, index, state, slot size (2)

// The contract for a replacement allocator: make the buffer at least size bytes long and return
// true, or return false. This one turns std::bad_alloc into false, so that WIN_BuildControls can
// warn instead of passing the exception on.
bool DefaultAllocator(std::vector<std::uint8_t>& buffer, std::size_t size) {
  try {
    buffer.assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    buffer.clear();
    return false;
  }
}

// The event half is filled by WIN_SetElementEvent and read later by WIN_ElementCommand. With the
// start value -1, WIN_FindElement returns null, so no command runs before an event was recorded.
struct ElemState {
  int eventIndex = -1;
  std::string eventText;
  ElementAllocFn allocator = &DefaultAllocator;
};
ElemState g_elem;

// This also puts the default allocator back, so an allocator set through WIN_SetControlAllocator
// has to be set again after a reset.
void ElemReset() { g_elem = ElemState{}; }
KvnResetRegistration g_elemReset(ElemReset);

// ---- Kinds -------------------------------------------------------------------------------

enum class TextWay { None, Button, Static, Frame, List };

bool IsGroup(const ElementEntry& e) { return (e.enable & kElemGroup) != 0; }

// A draw handler overrides the kind: an entry with draw set and kind 1 yields 0xFFFFFFFF here,
// matches no kind test and is not treated as a check element.
std::uint32_t KindOf(const ElementEntry& e) { return e.draw ? 0xFFFFFFFFu : e.kind; }

// The argument is a record kind from WIN_ElementRecordKind, not an element kind. Element kinds 2,
// 7, 13 and 26, for example, all arrive here as record 2.
TextWay RecordText(int record) {
  switch (record) {
    case 1: case 2: case 3: case 13: case 22: return TextWay::Button;
    case 5: return TextWay::Static;
    case 4: return TextWay::Frame;
    case 9: case 17: case 18: case 19: return TextWay::List;
    default: return TextWay::None;
  }
}

// These are element kinds as KindOf gives them. DescribeOne extends their rectangle by one
// horizontal unit.
bool WideKind(std::uint32_t k) { return k == 15 || k == 26 || k == 13 || k == 12 || k == 14; }

// The selection slot of list kinds (0: the kind has no selection record).
std::size_t SelectionSlot(const ElementEntry& e, int level) {
  switch (KindOf(e)) {
    case 19: case 20: case 31: case 32: return 64;
    // The limit matches WIN_ElementStateKind, where kind 33 changes from state kind 9 to 19 above
    // level 40. Both have to change together.
    case 33: return level >= 41 ? std::min<std::size_t>(e.valueWord, kSlotMax) : 64;
    case 34: case 36: case 42: case 43: return 256;
    case 38: case 39: case 44: case 45: return 4096;
    default: return 0;
  }
}

// Whether a list kind sends its item list before the selection.
bool HasListRecord(const ElementEntry& e) {
  // Kind 19 is left out although it has a selection slot. ElementStates names it separately and
  // writes just the selection record, 6 + 64 + 1 = 71 bytes.
  std::uint32_t k = KindOf(e);
  return k == 20 || (k >= 31 && k <= 34) || k == 36 || k == 38 || k == 39 || (k >= 42 && k <= 45);
}

bool FixedStateKind(int kind) { return kind == 1 || kind == 2 || kind == 3; }
bool TextStateKind(int kind) {
  // Each kind that StateWriter::Text can write has to be in this list. For a missing kind
  // RecordSizeAt returns 0, and the loops over the buffer would stop at that record, leaving all
  // later controls unsent.
  return kind == 6 || kind == 7 || kind == 9 || kind == 12 || kind == 17 || kind == 18 || kind == 19 || kind == 20 ||
         kind == 22;
}
// The extra byte is a terminating zero that is present even when the text fills the slot. A slot
// of 10 gives 17 bytes.
std::size_t TextRecordSize(std::size_t slot) { return kTextHead + slot + 1; }

// Size of the record at the start of a state buffer piece (0: not a record).
std::size_t RecordSizeAt(std::span<const std::uint8_t> b, std::size_t pos) {
  // The end byte 0 is no record kind and so gives 0 as well, which is how the walking loops find
  // the end. The size may reach past the span, so callers compare pos + size with the buffer size
  // themselves.
  if (pos >= b.size()) return 0;
  int kind = b[pos];
  if (FixedStateKind(kind)) return kFixedRecord;
  if (kind == 8) return kMeterRecord;
  if (TextStateKind(kind)) {
    if (pos + kTextHead > b.size()) return 0;
    std::size_t slot = b[pos + 4] | (static_cast<std::size_t>(b[pos + 5]) << 8);
    return TextRecordSize(slot);
  }
  return 0;
}

// ---- Values --------------------------------------------------------------------------------

std::uint8_t BoundByte(const ElementEntry& e) { return e.state ? *static_cast<const std::uint8_t*>(e.state) : 0; }

bool Checked(const ElementEntry& e) {
  // The low byte of the value word is a bit mask and bit 0x100 inverts the result. With value word
  // 0x104 and a bound byte of 0x05, the bit 0x04 is set and the element counts as not checked.
  bool set = (BoundByte(e) & (e.valueWord & 0xFF)) != 0;
  return (e.valueWord & 0x100) ? !set : set;
}

// The value handler is called without a test, so callers check e.value first.
int CallState(const ElementEntry& e) {
  ElementValueArgs args;
  args.call = ElementCall::State;
  return e.value(e, args);
}

// The text of a text or selection record, cut to the slot; the state byte
// goes to *state.
std::string ElementText(const ElementEntry& e, std::size_t slot, int* state, bool labelFallback) {
  std::string text;
  if (e.value) {
    // A handler gets room for at least 4096 characters even for a small slot. The text is cut to
    // the slot afterwards, so a handler need not know the slot size.
    std::vector<char> buffer(std::max<std::size_t>(slot, 4096) + 1, 0);
    ElementValueArgs args;
    args.call = ElementCall::Text;
    args.buffer = buffer.data();
    args.capacity = buffer.size();
    int n = e.value(e, args);
    // Keeps strlen inside the buffer when a handler filled it without a terminating zero.
    buffer.back() = 0;
    std::size_t length = std::strlen(buffer.data());
    // The handler's return value can only shorten the text: with "abcdef" in the buffer and a
    // result of 3 the text is "abc". A negative result leaves the length to the terminating zero.
    if (n >= 0) length = std::min(length, static_cast<std::size_t>(n));
    text.assign(buffer.data(), length);
    // Without a value handler *state is not written, so callers set it to 0 beforehand.
    if (state) *state = args.state & 0xFF;
  } else if (labelFallback) {
    text = WIN_ElementLabel(e);
  }
  if (text.size() > slot) text.resize(slot);
  return text;
}

// The slot of a text record: the value word, or for record kinds 7 and 22
// without a value handler and without a value word the label's length + 1.
std::size_t TextSlot(const ElementEntry& e, int stateKind) {
  // A label "Speed" gets a slot of 6. The slot stays at this size until the next
  // WIN_BuildControls, so a label that grows later is cut.
  if ((stateKind == 7 || stateKind == 22) && !e.value && e.valueWord == 0)
    return std::min(std::strlen(WIN_ElementLabel(e)) + 1, kSlotMax);
  return std::min<std::size_t>(e.valueWord, kSlotMax);
}

// ---- Walking a list in index order ---------------------------------------------------------

template <class F>
void ForEachEnabled(const ElementEntry* list, std::uint32_t mask, F&& f) {
  // Visits the leaf elements depth first, the same order in which WIN_WalkElementLayout reaches
  // them. Control indexes are counted in both walks, so a different order here would attach states
  // to the wrong controls.
  if (!list) return;
  for (const ElementEntry* e = list; e->enable != 0; ++e) {
    // A group that fails the mask is left out with all its children, whatever their own enable
    // bits are.
    if (!(e->enable & mask)) continue;
    if (IsGroup(*e)) {
      ForEachEnabled(e->children, mask, f);
      continue;
    }
    f(*e);
  }
}

// ---- State records -------------------------------------------------------------------------

class StateWriter {
 public:
  // Appends records to a buffer that may still hold the previous build, which Text reads for its
  // slot sizes. The buffer must therefore not be cleared between builds, except when the layout is
  // to be fixed anew. The end byte is left to the caller, who puts it at Position().
  explicit StateWriter(std::span<std::uint8_t> buffer) : b_(buffer) {}
  std::size_t Position() const { return pos_; }
  bool Full() const { return full_; }

  void Fixed(int kind, int index, int state) {
    if (!Room(kFixedRecord)) return;
    Head(kind, index, state);
    pos_ += kFixedRecord;
  }
  // Kind 8 is the one record of 6 bytes: the common head of four bytes and two value bytes, each
  // cut to its low 8 bits.
  void Meter(int index, int state, int first, int second) {
    if (!Room(kMeterRecord)) return;
    Head(8, index, state);
    b_[pos_ + 4] = static_cast<std::uint8_t>(first);
    b_[pos_ + 5] = static_cast<std::uint8_t>(second);
    pos_ += kMeterRecord;
  }
  // A text record; a record of the same kind and index already in place
  // keeps its slot size, so that the layout fixed when the controls were
  // described never grows.
  void Text(int kind, int index, int state, std::string_view text, std::size_t slot) {
    if (full_) return;
    // The sizes in the old record win over the slot argument. If a list was described with a 20
    // byte item slot and its items now need 30, the record stays at 20 and the items are cut, so
    // the records behind it keep their positions and can still be compared with the sent copy.
    if (pos_ + kTextHead <= b_.size() && b_[pos_] == kind && (b_[pos_ + 1] | (b_[pos_ + 2] << 8)) == (index & 0xFFFF))
      slot = b_[pos_ + 4] | (static_cast<std::size_t>(b_[pos_ + 5]) << 8);
    slot = std::min(slot, kSlotMax);
    if (!Room(TextRecordSize(slot))) return;
    Head(kind, index, state);
    b_[pos_ + 4] = static_cast<std::uint8_t>(slot);
    b_[pos_ + 5] = static_cast<std::uint8_t>(slot >> 8);
    std::size_t n = std::min(text.size(), slot);
    std::uint8_t* out = b_.data() + pos_ + kTextHead;
    std::memcpy(out, text.data(), n);
    // Clears the rest of the slot and the terminator, so that no tail of a longer earlier text
    // stays behind.
    std::memset(out + n, 0, slot + 1 - n);
    pos_ += TextRecordSize(slot);
  }

 private:
  // A record is written only when it and the end byte fit.
  bool Room(std::size_t size) {
    // Once a record did not fit, smaller ones that follow are refused too. Otherwise a gap in the
    // index order would arise.
    if (full_ || pos_ + size + 1 > b_.size()) {
      full_ = true;
      return false;
    }
    return true;
  }
  // The index is stored low byte first: index 300 becomes 0x2C, 0x01.
  void Head(int kind, int index, int state) {
    b_[pos_] = static_cast<std::uint8_t>(kind);
    b_[pos_ + 1] = static_cast<std::uint8_t>(index);
    b_[pos_ + 2] = static_cast<std::uint8_t>(index >> 8);
    b_[pos_ + 3] = static_cast<std::uint8_t>(state);
  }
  std::span<std::uint8_t> b_;
  std::size_t pos_ = 0;
  bool full_ = false;
};

// The state byte of a check, radio or button element.
int FixedState(const ElementEntry& e, int kind) {
  // Bit 0 is the checked or selected state and bit 1 the disabled state, so 3 means checked and
  // disabled.
  const std::uint32_t k = KindOf(e);
  const int disabled = WIN_ElementLabelDisabled(e) ? 2 : 0;
  switch (kind) {
    case 1: {
      int state = e.value ? CallState(e) : (Checked(e) ? 1 : 0);
      // The label's disabled flag is added for kinds 1 and 15 only. Kinds 8 and 12 share the
      // record kind, but take their state from the handler or the bound byte alone.
      if (k == 1 || k == 15) state |= disabled;
      return state;
    }
    case 2:
      // A radio element is on when the bound byte equals the low byte of its value word. Several
      // elements bound to the same byte with different values thus exclude each other. Kinds 2 and
      // 26 ignore a value handler here.
      if (k == 2 || k == 26) return (BoundByte(e) == (e.valueWord & 0xFF) ? 1 : 0) | disabled;
      return e.value ? CallState(e) : (BoundByte(e) == (e.valueWord & 0xFF) ? 1 : 0);
    case 3:
      return k == 3 ? disabled : (e.value ? CallState(e) : 0);
    default:
      return 0;
  }
}

// Writes (writer) or counts the state records of one element.
std::size_t ElementStates(const ElementEntry& e, int index, int level, StateWriter* w) {
  // With a null writer no value handler is called, so measuring has no side effects. The returned
  // size must match what the writer produces, as WIN_DescribeElements sizes the buffer from it.
  const int kind = WIN_ElementStateKind(e, level);
  const std::uint32_t k = KindOf(e);
  const int disabled = WIN_ElementLabelDisabled(e) ? 2 : 0;
  switch (kind) {
    case 0:
      return 0;
    case 1:
    case 2:
    case 3:
      if (w) w->Fixed(kind, index, FixedState(e, kind));
      return kFixedRecord;
    case 8: {
      if (w) {
        ElementValueArgs args;
        args.call = ElementCall::Meter;
        if (e.value) e.value(e, args);
        w->Meter(index, args.state, args.first, args.second);
      }
      return kMeterRecord;
    }
    default:
      break;
  }
  if (HasListRecord(e) || k == 19) {
    // A list with items takes two records. For kind 20 with the items "a,b" the item slot is 4 and
    // the selection slot 64, which makes 11 + 71 = 82 bytes.
    const std::size_t selection = SelectionSlot(e, level);
    std::size_t size = TextRecordSize(selection);
    const char* items = e.text ? e.text : "";
    const std::size_t itemSlot = std::min(std::strlen(items) + 1, kSlotMax);
    if (HasListRecord(e)) size += TextRecordSize(itemSlot);
    if (w) {
      // The items go first. WIN_SendControlChanges relies on the selection being the very next
      // record.
      if (HasListRecord(e)) w->Text(kind, index, kListPart, items, itemSlot);
      int state = 0;
      std::string text = ElementText(e, selection, &state, false);
      w->Text(kind, index, state, text, selection);
    }
    return size;
  }
  const std::size_t slot = TextSlot(e, kind);
  if (w) {
    int state = 0;
    std::string text = ElementText(e, slot, &state, true);
    // The disabled bit comes from the label for kind 5 only; the other text kinds report theirs
    // through the handler's state.
    if (k == 5) state |= disabled;
    w->Text(kind, index, state, text, slot);
  }
  return TextRecordSize(slot);
}

// ---- Description texts ---------------------------------------------------------------------

bool Control(unsigned char c) { return c < 0x20; }

// Keeps the visible label: "[x]  Save As  F2" becomes "Save As", or "[x]Save As" when icons are on
// and the level is at least 48. A bracket that is not closed stays part of the label.
std::string ButtonText(std::string_view s, int level) {
  std::string out;
  if (!s.empty() && s.front() == '[') {
    std::size_t close = s.find(']');
    if (close != std::string_view::npos) {
      if (level >= 48 && SETUP_Icons()) out.assign(s.substr(0, close + 1));
      s.remove_prefix(close + 1);
    }
  }
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  std::size_t end = 0;
  while (end < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[end]);
    // One space between words stays, while two in a row end the label, and so does a trailing
    // space. What follows the gap is not sent to the display.
    if (c == ' ' || Control(c)) {
      bool atEnd = end + 1 >= s.size();
      unsigned char next = atEnd ? 0 : static_cast<unsigned char>(s[end + 1]);
      if (atEnd || next == ' ' || Control(next)) break;
    }
    ++end;
  }
  out.append(s.substr(0, end));
  return out;
}

// A leading character 9 or 11 is kept as a mark in front of the text, and one character 20 after
// it is dropped. After mark 9 all spaces count and only a control character ends the text;
// otherwise "  Name:  x" becomes "Name:".
std::string StaticText(std::string_view s) {
  std::string out;
  char mark = 0;
  if (!s.empty() && (s.front() == 9 || s.front() == 11)) {
    mark = s.front();
    out.push_back(mark);
    s.remove_prefix(1);
  }
  if (!s.empty() && s.front() == 20) s.remove_prefix(1);
  std::size_t end = 0;
  if (mark == 9) {
    while (end < s.size() && !Control(static_cast<unsigned char>(s[end]))) ++end;
  } else {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (end < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[end]);
      if (Control(c)) break;
      if (c == ' ') {
        bool atEnd = end + 1 >= s.size();
        unsigned char next = atEnd ? 0 : static_cast<unsigned char>(s[end + 1]);
        if (atEnd || next == ' ' || Control(next)) break;
      }
      ++end;
    }
  }
  out.append(s.substr(0, end));
  return out;
}

std::string FrameText(std::string_view s) {
  // A text that starts with character 9 goes out unchanged, including that character and any
  // spaces after it.
  if (!s.empty() && s.front() == 9) return std::string(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

std::string DescriptionText(const ElementEntry& e, int record, int level, const ElementReplacements* replacements) {
  const char* label = WIN_ElementLabel(e);
  TextWay way = RecordText(record);
  std::string text;
  switch (way) {
    case TextWay::None: return text;
    // Item lists return here, before the replacements are looked at.
    case TextWay::List: return e.text ? e.text : "";
    case TextWay::Button: text = ButtonText(label, level); break;
    case TextWay::Static: text = StaticText(label); break;
    case TextWay::Frame: text = FrameText(label); break;
  }
  // The comparison uses the shortened text, not the raw label. A replacement for the label "Save
  // F2" must therefore be listed under "Save". The first matching pair wins.
  if (replacements)
    for (const auto& [from, to] : *replacements)
      if (from == text) return to;
  return text;
}

// Carries the running totals through the layout walk. The need field grows even when write is
// false, because the state buffer is needed in both cases.
struct DescribeContext {
  WindowRecord* window;
  const ElementReplacements* replacements;
  int level;
  bool half;
  bool write;
  std::size_t need = 0;
  int index = 0;
};

// Positions travel as single bytes, so a column of 130, doubled to 260, is sent as 255.
std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void DescribeOne(const ElementPlace& p, void* context) {
  auto& c = *static_cast<DescribeContext*>(context);
  const ElementEntry& e = *p.entry;
  // Spacers and groups are passed over before the index is taken. WIN_BuildControlStates and
  // WIN_FindElement skip the same entries, which keeps all numberings equal.
  if (IsGroup(e) || !WIN_ElementCounted(e, c.level)) return;
  const int index = c.index++;
  // Has to come before the test of write: without native controls nothing is put out, but the size
  // is still reported.
  c.need += ElementStates(e, index, c.level, nullptr);
  if (!c.write) return;
  const int record = WIN_ElementRecordKind(e, c.level);
  if (record == 0) return;
  std::string text = DescriptionText(e, record, c.level, c.replacements);
  int firstH, firstQ, lastH, lastQ;
  if (c.half) {
    // In a window with half coordinates the layout values are already in display units and go out
    // unscaled. An element without its own end gets 2 units in width and 4 in height.
    firstH = p.column;
    firstQ = p.row;
    lastH = e.endColumn < 0 ? p.column + 1 : p.endColumn;
    lastQ = p.endRow < p.row ? p.row + 3 : p.endRow;
  } else {
    // The entry's own end column is tested, since the placed one has the origin added and may no
    // longer be negative. A button "OK" at column 3, row 2 without an end gets endColumn 5 and is
    // sent with horizontal units 6 to 9 and vertical units 8 to 11.
    int endColumn = e.endColumn < 0 ? p.column + std::max<int>(1, static_cast<int>(text.size())) : p.endColumn;
    int lastRow = p.endRow < p.row ? p.row : p.endRow;
    firstH = 2 * p.column;
    firstQ = 4 * p.row;
    lastQ = 4 * lastRow + 3;
    // Records 4 and 5 include the end column itself, so their last unit is 2 higher than that of
    // the other records with the same end.
    lastH = (record == 4 || record == 5) ? 2 * endColumn + 1 : 2 * endColumn - 1;
  }
  if (WideKind(KindOf(e))) ++lastH;
  // Space is asked for the whole record before the first byte is put: five fixed bytes, the text
  // and one byte more.
  SCR_CheckElementSpace(5 + text.size() + 1);
  SCR_PutByte(static_cast<std::uint8_t>(record));
  SCR_PutByte(Clamp8(lastH));
  SCR_PutByte(Clamp8(lastQ));
  SCR_PutByte(Clamp8(firstH));
  SCR_PutByte(Clamp8(firstQ));
  SCR_PutText(text);
}

}  // namespace

// ---- Kinds ------------------------------------------------------------------------------------

const char* WIN_ElementLabel(const ElementEntry& entry) {
  if (entry.entry) return entry.entry->label ? entry.entry->label : "";
  return entry.text ? entry.text : "";
}

// The flags are compared as a number, so any value of 64 or more disables the label.
bool WIN_ElementLabelDisabled(const ElementEntry& entry) { return entry.entry && entry.entry->flags >= 64; }

int WIN_ElementRecordKind(const ElementEntry& entry, int level) {
  if (IsGroup(entry)) return 0;
  // A custom element stands in the display's numbering as an empty label.
  if (entry.draw) return 7;
  // The level decides between a newer record and a replacement: kind 39 is record 24 from level 64
  // on and record 21 below. Whatever gives 0 here must also be refused by WIN_ElementCounted, or
  // the display's numbering and ours would drift apart.
  switch (entry.kind) {
    case 0: return 5;
    case 1: case 15: case 8: case 12: return 1;
    case 2: case 26: case 7: case 13: return 2;
    case 3: case 9: case 14: case 35: return 3;
    case 27: return 13;
    case 4: return 4;
    case 37: return 22;
    case 5: case 10: case 16: return 6;
    case 11: case 17: return 7;
    case 18: return 8;
    case 47: return 31;
    case 19: case 20: return 9;
    case 21: case 22: return 10;
    case 23: case 24: return 11;
    case 25: return 12;
    case 28: return 14;
    case 29: return level < 34 ? 6 : 15;
    case 30: return level < 34 ? 14 : 16;
    case 31: return level <= 40 ? 9 : 17;
    case 32: return level <= 40 ? 9 : 18;
    case 33: return level <= 40 ? 9 : 19;
    case 34: return 20;
    case 36: return 21;
    case 42: return level >= 67 ? 27 : 20;
    case 43: return level >= 67 ? 28 : 21;
    case 38: return level >= 55 ? 23 : 21;
    case 39: return level >= 64 ? 24 : 21;
    case 44: return level >= 67 ? 29 : 21;
    case 45: return level >= 67 ? 30 : 21;
    case 40: return 25;
    case 41: return 26;
    case 46: return level >= 69 ? 22 : 0;
    case 6: return 0;  // spacer
    default: return 7;  // an unknown kind stands in the display's numbering as an empty label
  }
}

int WIN_ElementStateKind(const ElementEntry& entry, int level) {
  if (IsGroup(entry) || entry.draw) return 0;
  // Kinds that give 0 hold no state record but still use up an index. With a label, a check and a
  // button in a list, the records carry the indexes 1 and 2.
  switch (entry.kind) {
    case 1: case 15: case 8: case 12: return 1;
    case 2: case 26: case 7: case 13: return 2;
    case 3: case 9: case 14: case 27: case 35: return 3;
    case 5: case 10: case 16: case 21: case 22: case 28: case 29: case 30: case 40: case 41: return 6;
    case 11: case 17: case 23: case 24: return 7;
    case 18: case 47: return 8;
    case 19: case 20: return 9;
    case 25: return 12;
    case 31: return level <= 40 ? 9 : 17;
    case 32: return level <= 40 ? 9 : 18;
    case 33: return level <= 40 ? 9 : 19;
    case 34: case 36: case 42: case 43: case 38: case 39: case 44: case 45: return 20;
    case 46: return level >= 69 ? 22 : 0;
    default: return 0;
  }
}

int WIN_ElementState(const ElementEntry& entry) {
  // Only state kinds 1, 2 and 3 have a fixed state; for the others the result is 0.
  return FixedState(entry, WIN_ElementStateKind(entry, SCR_DriverLevel()));
}

std::string WIN_ElementValueText(const ElementEntry& entry, std::size_t capacity, int* state, bool labelFallback) {
  return ElementText(entry, capacity, state, labelFallback);
}

bool WIN_ElementCounted(const ElementEntry& entry, int level) {
  if (IsGroup(entry)) return false;
  if (entry.draw) return true;
  if (entry.kind == 6) return false;
  if (entry.kind == 46 && level < 69) return false;
  return true;
}

// ---- Finding ------------------------------------------------------------------------------------

const ElementEntry* WIN_FindElement(const ElementEntry* list, std::uint32_t mask, int number) {
  if (number < 0) return nullptr;
  const int level = SCR_DriverLevel();
  const ElementEntry* found = nullptr;
  int index = 0;
  ForEachEnabled(list, mask, [&](const ElementEntry& e) {
    // The walk cannot be left early, so the remaining elements are just passed over once the
    // element is found.
    if (found || !WIN_ElementCounted(e, level)) return;
    if (index++ == number) found = &e;
  });
  return found;
}

const ElementEntry* WIN_FindElementInWindow(const WindowRecord& window, int number) {
  return WIN_FindElement(window.openElements, window.openElementMask, number);
}

// ---- Layout walk ------------------------------------------------------------------------------

void WIN_WalkElementLayout(const ElementEntry* list, std::uint32_t mask, int originColumn, int originRow,
                           int lineUnits, ElementVisitFn visit, void* context) {
  if (!list || list->enable == 0) return;
  // Flowing elements begin one line below the origin, or on it when the list starts with a group.
  // With origin 0 and one unit per line, the first element with row -1 lands on row 1.
  int running = IsGroup(*list) ? originRow : originRow + lineUnits;
  for (const ElementEntry* e = list; e->enable != 0; ++e) {
    if (!(e->enable & mask)) continue;
    // For a flowing element the end row is relative to its own row, for a placed one relative to
    // the origin. With running row 5 and an end row of 2, a flowing element covers rows 5 to 7 and
    // the next one starts at 8.
    const bool flowing = e->row == -1;
    ElementPlace p;
    p.entry = e;
    p.runningRow = running;
    p.column = originColumn + e->column;
    p.row = flowing ? running : originRow + e->row;
    p.endColumn = originColumn + e->endColumn;
    p.endRow = (flowing ? running : originRow) + e->endRow;
    // Placed elements move the running row as well, so a flowing element continues below whichever
    // entry came before it.
    running = p.endRow + 1;
    visit(p, context);
    // Children take the group's place as their origin. They keep a running row of their own, so
    // the group's end row alone decides where its next sibling flows.
    if (IsGroup(*e)) WIN_WalkElementLayout(e->children, mask, p.column, p.row, lineUnits, visit, context);
  }
}

// ---- Description and control states -------------------------------------------------------------

std::size_t WIN_DescribeElements(WindowRecord& window, const ElementEntry* list, std::uint32_t mask,
                                 const ElementReplacements* replacements) {
  DescribeContext c{&window, replacements, SCR_DriverLevel(), (window.defineFlags & kDefHalfCoordinates) != 0,
                    SCR_OpAllowed(kScrOpElements)};
  WIN_WalkElementLayout(list, mask, 0, 0, c.half ? 4 : 1, &DescribeOne, &c);
  // The added byte holds the end mark, so even an empty list needs 1 byte.
  return c.need + 1;
}

ElementEntry WIN_PlacedElement(int kind, int number, const char* text, int row, int column, int width,
                               const CommandEntry* label, ElementValueFn value, std::uint32_t word) {
  // The entry is enabled by bit 0 alone and is shown only under a mask that contains it. The row
  // is absolute, so the element does not flow. Text and label are kept as pointers and must
  // outlive the entry.
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.endRow = static_cast<std::int16_t>(row);
  e.text = text;
  e.entry = label;
  e.value = value;
  e.valueWord = word;
  return e;
}

void WIN_ForgetSentControls(WindowRecord& window) {
  std::span<std::uint8_t> sent = WIN_SentControls(window);
  // No record kind is 0xFF, so each record differs from its sent copy at the next comparison and
  // goes out again.
  std::fill(sent.begin(), sent.end(), 0xFF);
}

std::span<std::uint8_t> WIN_CurrentControls(WindowRecord& window) {
  // Until WIN_BuildControls has succeeded the span is empty, and the functions that walk it do
  // nothing.
  if (window.controlSize == 0 || window.controls.size() < 2 * window.controlSize + 128) return {};
  return std::span<std::uint8_t>(window.controls.data(), window.controlSize);
}

std::span<std::uint8_t> WIN_SentControls(WindowRecord& window) {
  if (window.controlSize == 0 || window.controls.size() < 2 * window.controlSize + 128) return {};
  // The sent copy follows the current states after a gap of 128 bytes. With a control size of 100
  // the buffer has at least 456 bytes: 0 to 99 hold the current states and 228 to 327 the sent
  // ones. Both use equal offsets, so records are compared by position.
  return std::span<std::uint8_t>(window.controls.data() + window.controlSize + 128, window.controlSize);
}

void WIN_SetControlAllocator(ElementAllocFn allocator) {
  g_elem.allocator = allocator ? allocator : &DefaultAllocator;
}

void WIN_BuildControls(WindowRecord& window) {
  WIN_Cursor().column = 0;
  WIN_Cursor().line = 0;
  // Describes the elements and measures their states in one walk, so the level and the mask are
  // the same for both.
  const std::size_t need = WIN_DescribeElements(window, window.openElements, window.openElementMask, nullptr);
  const std::size_t size = 2 * need + 256;
  if (window.controls.size() < size) {
    // Set to 0 before the allocation, so that after a failure both spans are empty instead of
    // pointing into a buffer of the wrong size.
    window.controlSize = 0;
    if (!g_elem.allocator(window.controls, size)) {
      window.controls.clear();
      WIN_Warning("#win_dlgovf");
      return;
    }
  }
  window.controlSize = need;
  std::span<std::uint8_t> current = WIN_CurrentControls(window);
  // Old records must go here. Otherwise StateWriter::Text could take over slot sizes from the
  // previous set of elements.
  std::fill(current.begin(), current.end(), 0);
  WIN_ForgetSentControls(window);
  std::fill(window.shown.begin(), window.shown.end(), kCellUnknown);
  // The first build fixes the slot sizes that every later build keeps.
  std::size_t n = WIN_BuildControlStates(current, window.openElements, window.openElementMask);
  if (n < current.size()) current[n] = 0;
}

std::size_t WIN_BuildControlStates(std::span<std::uint8_t> buffer, const ElementEntry* list, std::uint32_t mask) {
  const int level = SCR_DriverLevel();
  StateWriter writer(buffer);
  int index = 0;
  ForEachEnabled(list, mask, [&](const ElementEntry& e) {
    // The index moves on for counted elements only, but also for those without a state record, as
    // in DescribeOne.
    if (!WIN_ElementCounted(e, level)) return;
    ElementStates(e, index++, level, &writer);
  });
  return writer.Position();
}

int WIN_RefreshContent(WindowRecord& window) {
  // A window without elements has nothing to refresh, which counts as finished.
  if (!window.openElements) return 1;
  if (window.redraw & kRedrawElements) {
    // The request bit stays set on this path, so the description is made by a later call when the
    // hold is over.
    if (WIN_DescribingHold()) return -1;
    window.redraw &= ~kRedrawElements;
    SCR_SendElementRows(window);
  }
  if (!SCR_OpAllowed(kScrOpElements)) {
    // No native controls: the elements are drawn in cells.
    WindowRecord* previous = WIN_Current();
    WIN_SetCurrent(&window);
    WIN_DrawElementWindowCells();
    WIN_SetCurrent(previous);
    return 1;
  }
  std::span<std::uint8_t> current = WIN_CurrentControls(window);
  if (!current.empty()) {
    std::size_t n = WIN_BuildControlStates(current, window.openElements, window.openElementMask);
    // Moves the end mark to the end of this build; a shorter build would otherwise run on into old
    // records.
    if (n < current.size()) current[n] = 0;
  }
  // Looked up again on each refresh, as inserted or removed elements shift the indexes. It stays
  // -1 when the list has no element of kind 35, and the first one counts when there are several.
  window.controlIndex35 = -1;
  const int level = SCR_DriverLevel();
  int index = 0;
  ForEachEnabled(window.openElements, window.openElementMask, [&](const ElementEntry& e) {
    if (!WIN_ElementCounted(e, level)) return;
    if (!e.draw && e.kind == 35 && window.controlIndex35 < 0) window.controlIndex35 = index;
    ++index;
  });
  return 1;
}

void WIN_SendControlChanges(std::span<const std::uint8_t> current, std::span<std::uint8_t> sent) {
  std::size_t pos = 0;
  while (pos < current.size()) {
    const std::size_t size = RecordSizeAt(current, pos);
    // A record must lie completely in both buffers before it is compared or copied, and the end
    // mark leaves the loop here too.
    if (size == 0 || pos + size > current.size() || pos + size > sent.size()) break;
    const std::uint8_t* c = current.data() + pos;
    std::uint8_t* s = sent.data() + pos;
    const int kind = c[0];
    bool differs;
    if (TextStateKind(kind)) {
      const std::size_t slot = size - kTextHead - 1;
      const char* ct = reinterpret_cast<const char*>(c + kTextHead);
      const char* st = reinterpret_cast<const char*>(s + kTextHead);
      // Only the head and the text up to its terminating zero count. The slot size is not
      // compared, because it is not sent either.
      differs = std::memcmp(c, s, 4) != 0 || strncmp(ct, st, slot + 1) != 0;
    } else {
      differs = std::memcmp(c, s, size) != 0;
    }
    if (differs) {
      if (TextStateKind(kind)) {
        const std::size_t slot = size - kTextHead - 1;
        const std::size_t length = strnlen(reinterpret_cast<const char*>(c + kTextHead), slot);
        // A text record goes out as its 4 head bytes and the bare text. With "main" in a 64 byte
        // slot, 9 bytes are asked for instead of 71.
        SCR_CheckElementStateSpace(4 + length + 1);
        SCR_PutBytes(std::span<const std::uint8_t>(c, 4));
        SCR_PutText(std::string_view(reinterpret_cast<const char*>(c + kTextHead), length));
      } else {
        SCR_CheckElementStateSpace(size);
        SCR_PutBytes(std::span<const std::uint8_t>(c, size));
      }
      // The whole record is copied including its slot size, so an unchanged control is not sent
      // again in the next round.
      std::memcpy(s, c, size);
      // New items of a list: the selection that follows goes again after them.
      if (c[3] == kListPart && (kind == 17 || kind == 18 || kind == 19)) {
        const std::size_t next = pos + size;
        // Spoils the sent state byte of the selection record. The loop reaches that record next
        // and finds a difference even when the selection itself is unchanged.
        if (next + 4 <= sent.size()) sent[next + 3] = 0xFF;
      }
    }
    pos += size;
  }
}

// Makes the same comparison as WIN_SendControlChanges without sending or copying, so the answer
// stays true until the changes are sent. The two tests have to be kept alike.
bool WIN_ControlsChanged(WindowRecord& window) {
  std::span<const std::uint8_t> current = WIN_CurrentControls(window);
  std::span<const std::uint8_t> sent = WIN_SentControls(window);
  std::size_t pos = 0;
  while (pos < current.size()) {
    const std::size_t size = RecordSizeAt(current, pos);
    if (size == 0 || pos + size > current.size()) break;
    const std::uint8_t* c = current.data() + pos;
    const std::uint8_t* s = sent.data() + pos;
    if (TextStateKind(c[0])) {
      const std::size_t slot = size - kTextHead - 1;
      if (std::memcmp(c, s, 4) != 0 ||
          strncmp(reinterpret_cast<const char*>(c + kTextHead), reinterpret_cast<const char*>(s + kTextHead),
                  slot + 1) != 0)
        return true;
    } else if (std::memcmp(c, s, size) != 0) {
      return true;
    }
    pos += size;
  }
  return false;
}

void WIN_SendControlChanges(WindowRecord& window) {
  WIN_SendControlChanges(WIN_CurrentControls(window), WIN_SentControls(window));
}

void WIN_InvalidateControl(WindowRecord& window, int index) {
  // The sent copy is only written to, while the records are walked in the current states, since
  // the sent ones may be filled with 0xFF and give no record sizes.
  std::span<const std::uint8_t> current = WIN_CurrentControls(window);
  std::span<std::uint8_t> sent = WIN_SentControls(window);
  std::size_t pos = 0;
  while (pos < current.size()) {
    const std::size_t size = RecordSizeAt(current, pos);
    if (size == 0 || pos + size > current.size()) break;
    const int at = current[pos + 1] | (current[pos + 2] << 8);
    // Only the state byte is spoiled, which is enough to have the record sent again. The item
    // record of a list is left alone, so its items are not repeated.
    if (at == (index & 0xFFFF) && current[pos + 3] != kListPart) sent[pos + 3] = 0xFF;
    pos += size;
  }
}

// ---- Element events ----------------------------------------------------------------------------

void WIN_SetElementEvent(int index, std::string_view text) {
  // Has to be called before WIN_ElementCommand, which takes index and text from here. A second
  // event overwrites the first.
  g_elem.eventIndex = index;
  g_elem.eventText.assign(text);
}

std::string WIN_BuildElementCommand(const ElementEntry& entry, std::string_view returned, bool* run) {
  const std::string commandText = entry.command ? entry.command : "";
  std::string command;
  bool go = false;
  auto askHandler = [&](const char* text) {
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = text;
    args.command = &command;
    // The handler may replace the prepared command through args.command, and its result decides
    // whether the command runs. The callers below test entry.value first.
    go = entry.value(entry, args) != 0;
  };
  switch (entry.draw ? 0xFFFFFFFFu : entry.kind) {
    case 1: case 15: case 8: case 12: {
      int state = entry.value ? CallState(entry) : (Checked(entry) ? 1 : 0);
      // The command asks for the opposite of the shown state: "OPT" becomes "OPT OFF" while
      // checked and "OPT ON" while not. Only bit 0 is looked at, so a disabled bit does not
      // matter.
      command = commandText + ((state & 1) ? " OFF" : " ON");
      if (entry.value)
        askHandler(commandText.c_str());
      else
        go = !commandText.empty();
      break;
    }
    case 2: case 26: case 3: case 7: case 13: case 9: case 14: case 27: case 35:
      command = commandText;
      if (entry.value)
        askHandler(commandText.c_str());
      else
        go = !commandText.empty();
      break;
    case 5: case 10: case 16: case 19: case 20: case 21: case 22: case 28: case 29: case 30: case 31: case 32:
    case 33: case 34: case 36: case 38: case 39: case 40: case 41: case 42: case 43: case 44: case 45: {
      if (!commandText.empty()) {
        // The text is appended without a separator, so a command that needs a space must end in
        // one: "list " and "main" give "list main". A command text takes precedence over the value
        // handler here.
        command = commandText + std::string(returned);
        go = true;
      } else if (entry.value) {
        std::string text(returned);
        askHandler(text.c_str());
      }
      break;
    }
    default:
      // Custom elements and kinds such as labels and frames end here with go still false, so they
      // give an empty command.
      break;
  }
  if (run) *run = go;
  return go ? command : std::string();
}

int WIN_ElementCommand(WindowRecord& window, int code) {
  // The result 0 tells the caller that the event was not handled here. From this point on it
  // counts as handled, even when no command runs.
  if (code != kElementUsed || !window.openElements) return 0;
  const ElementEntry* entry = WIN_FindElementInWindow(window, g_elem.eventIndex);
  // The list may have changed since the display reported the index, or no event was recorded yet.
  if (!entry) return 1;
  WIN_SetCurrent(&window);
  bool run = false;
  std::string command = WIN_BuildElementCommand(*entry, g_elem.eventText, &run);
  if (run) WIN_ExecWindowCommand(command.c_str());
  return 1;
}

// ---- Value handlers ------------------------------------------------------------------------------

namespace {
// Runs the command text as a nested command (checked, not executed).
bool CommandWorks(const ElementEntry& entry) {
  // An element without a command has nothing that could fail, so it is shown as enabled.
  if (!entry.command || !*entry.command) return true;
  return CBF_ExecuteNested(entry.command) != 0;
}

}  // namespace

int WIN_PutElementText(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  // One byte is kept for the terminating zero: with a capacity of 4, "abcdef" is stored as "abc"
  // and 3 is returned. ElementText uses that result as the length.
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = 0;
  return static_cast<int>(n);
}

int WIN_CheckState(const ElementEntry& entry, ElementValueArgs& args) {
  // The result 1 for Command lets the command run as WIN_BuildElementCommand prepared it.
  if (args.call == ElementCall::Query || args.call == ElementCall::Command) return 1;
  if (args.call != ElementCall::State) return 0;
  int state = Checked(entry) ? 1 : 0;
  // Bits 12 and 13 choose how the disabled bit is found: 0 leaves it out, 1 tests the command on
  // each call, 2 sets it without a test, and 3 tests once and keeps the answer.
  switch ((entry.valueWord >> 12) & 3) {
    case 1:
      if (!CommandWorks(entry)) state |= 2;
      break;
    case 2:
      state |= 2;
      break;
    case 3: {
      bool works = CommandWorks(entry);
      // The answer replaces mode 3 by mode 0 or 2. The value word 0x3001 becomes 0x0001 when the
      // command works and 0x2001 when not. The mask and the invert bit used by Checked stay as
      // they are.
      entry.valueWord = (entry.valueWord & ~0x3000u) | (works ? 0 : 0x2000u);
      if (!works) state |= 2;
      break;
    }
    default:
      break;
  }
  return state;
}

int WIN_ButtonState(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call == ElementCall::Query || args.call == ElementCall::Command) return 1;
  if (args.call != ElementCall::State) return 0;
  // Here the whole value word is the mode: 0 is enabled and 2 disabled, 0xFFFFFFFF tests the
  // command once and stores the answer as 0 or 2, and other values test it on each call.
  switch (entry.valueWord) {
    case 0: return 0;
    case 2: return 2;
    case 0xFFFFFFFFu:
      entry.valueWord = CommandWorks(entry) ? 0 : 2;
      return static_cast<int>(entry.valueWord);
    default:
      return CommandWorks(entry) ? 0 : 2;
  }
}

int FMT_ElementDecDot(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  // The state pointer must refer to a 32-bit value here, while Checked and FMT_ElementListItem
  // read a single byte through the same field. An unbound element shows 0.
  std::int32_t value = entry.state ? *static_cast<const std::int32_t*>(entry.state) : 0;
  char buffer[32];
  int n = FMT_DecDot(buffer, value);
  return WIN_PutElementText(args, std::string_view(buffer, static_cast<std::size_t>(n)));
}

int FMT_ElementHexPrefixed(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  std::uint32_t value = entry.state ? *static_cast<const std::uint32_t*>(entry.state) : 0;
  char buffer[32];
  int n = FMT_HexPrefixed(buffer, value);
  return WIN_PutElementText(args, std::string_view(buffer, static_cast<std::size_t>(n)));
}

int FMT_ElementText(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  return WIN_PutElementText(args, WIN_ElementLabel(entry));
}

int FMT_ElementListItem(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  std::string_view items = entry.text ? entry.text : "";
  int wanted = BoundByte(entry);
  // The bound byte counts items from 0: with "a,b,c" a byte of 1 gives "b". A byte beyond the last
  // item gives an empty text.
  for (int i = 0;; ++i) {
    std::size_t comma = items.find(',');
    if (i == wanted) return WIN_PutElementText(args, items.substr(0, comma));
    if (comma == std::string_view::npos) return WIN_PutElementText(args, "");
    items.remove_prefix(comma + 1);
  }
}

int FMT_ElementTime(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  // This handler reads 64 bits through the state pointer, so the bound variable must be that wide.
  std::int64_t time = entry.state ? *static_cast<const std::int64_t*>(entry.state) : 0;
  char buffer[64];
  int n = FMT_TimeTrim(buffer, time);
  return WIN_PutElementText(args, std::string_view(buffer, static_cast<std::size_t>(n)));
}
