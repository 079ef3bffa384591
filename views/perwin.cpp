// The peripheral window: bases and conditions evaluated before each redraw,
// the visible groups read from the target and drawn, tree nodes, selection,
// double clicks, and the change commands built from edited fields.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emuvalue.h"
#include "emu/emumsg.h"
#include "emu/marks.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "tools/help.h"
#include "emu/map.h"
#include "views/apu.h"
#include "views/per.h"
#include "core/host/fmt.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kAttrHeadline = 0x7A00;
constexpr std::uint32_t kAttrLabel = 0x7E00;
constexpr std::uint32_t kAttrValue = 0x2000000;
constexpr std::uint32_t kAttrButtonFrame = 0x2006000;
constexpr std::uint32_t kAttrButtonLabel = 0x2006800;
// Indexed by the age of a change: entry 0 equals kAttrValue, the plain look, and entry 4 is the
// look of a bit that has just changed. Attribute() limits the index to 4, so the table and the
// starting age in MarkChanges belong together.
constexpr std::uint32_t kAgeAttributes[5] = {0x2000000, 0x2005800, 0x2005A00, 0x2005C00, 0x2005E00};

// Bytes of a register by its width code. The codes do not rise with the size: code 2 is 4 bytes
// and code 3 is 3 bytes. FormatOfCode, the width names in PER_PrepareSetText and kCodeOfBytes use
// the same order and have to change with it.
constexpr int kCodeBytes[5] = {1, 2, 4, 3, 8};

// What one open window keeps between redraws. Visibility, rows and the open or closed state of
// tree nodes change in the window's copy of the elements, so folding a tree here leaves the list
// of the definition as it was.
struct PerWindowData {
  std::unique_ptr<PerDefinition> owned;
  PerDefinition* definition = nullptr;     // the definition shown
  // Compared with PER_Default() before and during a redraw; a difference tells a window that
  // follows the default that its elements are out of date and have to be taken again.
  const PerDefinition* copiedFrom = nullptr;
  std::vector<PerElement> elements;        // the window's copy of the group-level elements
  bool followsDefault = false;
  // Set when a condition came out with another value than before. PrepareWindow turns it into a
  // full redraw, and PER_DrawWindow clears it before the conditions are evaluated again.
  bool relayout = false;
  bool spotLight = false;
  bool dualPort = false;
  std::uint64_t arg = 0;
  // The rows the window shows with its present tree state. Toggle adds and subtracts the rows of a
  // node, and each redraw passes the sum on as the content height.
  int rows = 0;
  bool tick = false;  // the periodic update passed: change ages drop by one
  int kind = 1;       // the view kind (1 PER.view)
  // The elements that a condition hid in the redraws since the last one
  // began: the next shows them again before it evaluates the conditions.
  std::vector<std::size_t> hidden;
  // The rows of the elements in list order, for redraws of a part of the
  // window: reachBefore[i] is the last row that elements 0 to i-1 reach
  // (-1 for none), topFrom[i] the first row of elements i on (INT_MAX for
  // none).  Empty until the next redraw makes them, after the rows changed.
  std::vector<int> reachBefore, topFrom;
};

// State shared by the windows, the selection, the drawing and the commands. The map is keyed by
// the address of the window record, and a std::map leaves its entries in place when others come
// and go, so a reference to one window's data stays good while another window opens.
struct PerWindowGlobals {
  std::map<const WindowRecord*, PerWindowData> windows;
  // The selection, shared by all peripheral windows.
  const PerElement* selected = nullptr;
  // The group that holds the selected field, as an element of the window's own list; null when the
  // selection is a tree node or a headline.
  const PerElement* selectedGroup = nullptr;
  // The action of a double click, chosen when the element is selected: 0 set a value, 1 increment,
  // 2 read, 3 enter a scaled value, 4 toggle, 5 help, 6 button; -1 for none.
  int selectedKind = -1;
  AddressValue selectedAddress;
  // Tells whether selectedAddress belongs to the present selection. The address itself is not
  // cleared, so it must not be used without looking here first.
  bool addressSelected = false;
  // Draw-time state.
  std::uint64_t drawArg = 0;
  // True from the start of the drawing proper until PER_DrawWindow returns. The argument and the
  // definition being drawn are handed out by PER_CurrentArg and PER_CurrentDefinition on this
  // condition.
  bool drawing = false;
  PerDefinition* drawDefinition = nullptr;
  std::uint32_t groupReads = 0;  // groups read from the target
  int readStatus = 0;
  // Taken from the window at the start of its redraw and read by PlaceOf, which adds the access
  // bit to the addresses of groups, bases, shadows and index registers without a parameter through
  // every call.
  bool dualPort = false;
};
PerWindowGlobals g_win;
void PerWindowReset() { g_win = PerWindowGlobals{}; }
KvnResetRegistration g_perWindowReset(PerWindowReset);

// Looks up without inserting: operator[] would make an empty record for a window that has none.
// Callers take null as "no peripheral data here".
PerWindowData* DataOf(const WindowRecord& window) {
  const auto it = g_win.windows.find(&window);
  return it == g_win.windows.end() ? nullptr : &it->second;
}

// Replaces the window's list by that of the definition. The hidden indexes and both row tables
// refer to positions in the old list, so they are dropped with it; null leaves an empty list with
// no rows.
void TakeElements(PerWindowData& d, PerDefinition* definition) {
  d.definition = definition;
  d.copiedFrom = definition;
  d.elements.clear();
  d.hidden.clear();
  d.reachBefore.clear();
  d.topFrom.clear();
  if (!definition) {
    d.rows = 0;
    return;
  }
  const PerDefinitionHeader& h = definition->Header();
  d.elements.assign(h.groups, h.groups + h.groupCount);
  d.rows = h.visibleRows;
}

// Order 1 is little endian, 0 follows the target and other values count as big endian.
bool Little(std::uint32_t order) { return order == 1 || (order == 0 && EMU_IsLittleEndian()); }

// Joins n bytes, at most 8, to a number. The bytes 12 34 give 3412 hexadecimal when little is set
// and 1234 otherwise.
std::uint64_t Decode(const std::uint8_t* bytes, int n, bool little) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * (little ? i : n - 1 - i));
  return v;
}

// ---- Bases and conditions ----------------------------------------------------------------------------

PerExpression* Expression(PerDefinition* definition, std::int32_t index) {
  // Null stands for "no expression": PlaceOf then takes the offset as an absolute address, and
  // ConditionHolds lets the group be drawn. An index past the end is treated the same way.
  if (!definition || index < 0) return nullptr;
  PerDefinitionHeader& h = definition->Header();
  if (static_cast<std::uint32_t>(index) >= h.expressionCount) return nullptr;
  PerExpression& x = h.expressions[index];
  // Every redraw evaluates the bases and conditions it meets once: the
  // first look in a new redraw makes the expression pending.
  if (x.redraw != h.redraws) {
    // Comparing counters spares a walk over the whole table at the start of a redraw. Between
    // redraws the counter stands still, so commands built from fields reuse the values already
    // evaluated. An expression of kind 0 is not made pending and keeps its value.
    x.redraw = h.redraws;
    x.pending = x.kind ? 1 : 0;
  }
  return &x;
}

// Stores the result in the expression, where PlaceOf and ConditionHolds pick it up. The pending
// mark goes first, so that a text is evaluated once per redraw even when several groups share it
// or when the evaluation fails.
void Evaluate(PerExpression& x) {
  if (!x.pending) return;
  x.pending = 0;
  const CbfExecutingScope executing;
  if (x.isBase) {
    // A base whose text gives no address keeps the value and access of its last successful
    // evaluation.
    if (CBF_EvaluateAddressText(x.text, kParAddress | kParHex | kParInteger | kAdrQuiet) == static_cast<int>(kParAddress)) {
      const AddressValue a = EMU_ResultAddress();
      x.value = a.offset;
      x.access = a.access;
    }
    return;
  }
  // Kind 2 holds without a text to evaluate.
  if (x.kind == 2) {
    x.value = 1;
    return;
  }
  if (x.kind == 3) {
    // Kind 3 keeps the number itself, cut to 32 bits, where the conditions below are reduced to 0
    // or 1. Sequence steps of kind 4 can put such a number into their buffer. A failed evaluation
    // gives 0.
    x.value = CBF_EvaluateAddressText(x.text, kParHex | kParInteger | kAdrQuiet) != 0
                  ? static_cast<std::uint32_t>(CBF_ArgResult().value)
                  : 0;
    return;
  }
  // A condition that can't be evaluated counts as false, so its group is not drawn.
  std::uint32_t value = 0;
  if (CBF_EvaluateAddressText(x.text, kParHex | kParInteger | kParBoolean | kAdrQuiet) != 0)
    value = static_cast<std::uint32_t>(CBF_ArgResult().value != 0);
  x.value = value;
}

// The address of a group part: absolute, or the base's value plus the offset.
AddressValue PlaceOf(PerDefinition* definition, std::int32_t base, std::uint32_t offset, std::uint32_t access) {
  AddressValue a{offset, access};
  if (PerExpression* x = Expression(definition, base)) {
    Evaluate(*x);
    // The base brings its own access class, and the one passed in is used without a base alone. A
    // base of 1000 and an offset of 10 hexadecimal give 1010 in the base's class.
    a = AddressValue{x->value + offset, x->access};
  }
  if (g_win.dualPort) a.access |= kAccessE;
  return a;
}

AddressValue GroupAddress(PerDefinition* definition, const PerGroupData& g) {
  return PlaceOf(definition, g.base, g.offset, g.access);
}

std::string AddressText(const AddressValue& a) {
  char buffer[64];
  // A negative length from the formatter is turned into an empty text, since as an unsigned size
  // it would be huge.
  const int n = EMU_FormatAddress(buffer, &a);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// ---- Reading a group --------------------------------------------------------------------------------

bool Fatal(int status) {
  // The statuses listed concern the one group: PER_DrawWindow goes on to read the next. After
  // another failing status the remaining groups of the redraw are not read.
  switch (status) {
    case 16: case 17: case 22: case 37: case 62: case 114: case 115: case 116: return false;
    default: return true;
  }
}

// The address of a view of the auxiliary processor in the APU space of its
// class: program addresses in "P", all others in the data space.
AddressValue ApuAddress(const AddressValue& a) {
  return {a.offset, (a.access & kAccessProgram) ? kApuProgram : kApuData};
}

// The memory that the steps of a sequence reach: the target's, or in the
// views of the auxiliary processor the APU's through its back end.  Both
// give 1 for a done access, else the status.
struct SequenceMemory {
  int (*read)(const AddressValue& a, std::uint32_t length, int width, std::uint8_t* buffer);
  int (*write)(const AddressValue& a, std::uint32_t length, int width, const std::uint8_t* data);
};
int TargetRead(const AddressValue& a, std::uint32_t length, int width, std::uint8_t* buffer) {
  return EMU_ReadMemoryWidth(&a, length, width, buffer);
}
int TargetWrite(const AddressValue& a, std::uint32_t length, int width, const std::uint8_t* data) {
  return EMU_WriteMemory(&a, length, width, data, 0);
}
int ApuRead(const AddressValue& a, std::uint32_t length, int width, std::uint8_t* buffer) {
  return APU_CallbackRequest(ApuAddress(a), length, width, buffer);
}
int ApuWrite(const AddressValue& a, std::uint32_t length, int width, const std::uint8_t* data) {
  return APU_WriteMemory(ApuAddress(a), length, width, data);
}
constexpr SequenceMemory kTargetMemory{&TargetRead, &TargetWrite};
constexpr SequenceMemory kApuMemory{&ApuRead, &ApuWrite};

// Runs a sequence of SET, GETX, SETX and CONSTX steps against the group's
// buffer; 0 or the status of the failing access.
int RunSequence(PerDefinition* definition, const PerSequenceStep* step, std::vector<std::uint8_t>& buffer,
                const SequenceMemory& memory) {
  // The steps run in list order because later ones may use what earlier ones left in the buffer or
  // in the memory. Kind 1 writes constants to memory, 2 reads memory into the buffer, 3 writes
  // from the buffer and 4 fills the buffer without an access. The first failure ends the sequence;
  // writes done before it stay done.
  for (; step; step = step->next) {
    const AddressValue a = PlaceOf(definition, step->base, step->offset, step->access);
    // A step of kind 4 has its place in the buffer in the offset; for kinds 2 and 3 it is the
    // first data byte, so it lies in 0 to 255. Kind 1 does not touch the buffer.
    const std::size_t at = step->kind == 4 ? step->offset : step->data[0];
    const std::size_t n = step->kind == 1 || step->kind == 4 ? step->length : step->width;
    // Checked before the switch because the steps below write straight into the buffer. With a
    // buffer of 8 bytes, a width of 4 fits at 4 but is refused at 5. Kind 1 is held to the length
    // limit only.
    if ((step->kind != 1 && at + n > buffer.size()) || n > kPerValueBytes) return 2;
    int status = 1;
    switch (step->kind) {
      case 1: status = memory.write(a, step->length, static_cast<int>(step->width), step->data); break;
      case 2: status = memory.read(a, step->width, static_cast<int>(step->width), buffer.data() + at); break;
      case 3: status = memory.write(a, step->width, static_cast<int>(step->width), buffer.data() + at); break;
      case 4:
        if (PerExpression* x = Expression(definition, step->expression)) {
          Evaluate(*x);
          // The value is laid into the buffer in the step's byte order, not the group's: 1234
          // hexadecimal in two bytes becomes 34 12 for little endian and 12 34 otherwise.
          const bool little = step->byteOrder == 1 || (step->byteOrder == 0 && EMU_IsLittleEndian());
          for (std::size_t i = 0; i < n; ++i) {
            const std::size_t shift = 8 * (little ? i : n - 1 - i);
            buffer[at + i] = static_cast<std::uint8_t>(x->value >> shift);
          }
        } else {
          std::memcpy(buffer.data() + at, step->data, n);
        }
        break;
      default: break;
    }
    // Accesses report success as 1 and this function as 0, so a status of 0 can't be passed on as
    // it is: it becomes 2.
    if (status != 1) return status ? status : 2;
  }
  return 0;
}

// Returns 0 for a complete read, 1 for a group that must not be read, drawn as X, and otherwise
// the failing status. A group with an index register is read in a fixed order: save the register,
// write it, read the group, restore it.
int ReadGroup(PerDefinition* definition, PerGroupData& g, std::vector<std::uint8_t>& buffer) {
  // Zeros first, because a hidden group and the unread lanes of a partial group leave bytes that
  // no access fills.
  buffer.assign(g.size, 0);
  ++g_win.groupReads;
  if (g.sequence) return RunSequence(definition, g.readSequence, buffer, kTargetMemory);
  if (g.hidden) return 0;
  AddressValue a = GroupAddress(definition, g);
  if (g.writeOnly) {
    AddressValue probe = a;
    probe.access |= kAccessE;
    std::uint32_t count = 0;
    AddressValue start;
    // A write-only group can be shown if the map gives its memory the read flag for at least the
    // group's full size. Here the probe decides; the target is not accessed before it.
    const MapAttributes attributes = MAP_GetAttributes(&probe, &count, &start);
    if (!(attributes & kMapReadFlag) || count < g.size) return 1;
  }
  // The read goes to the shadow place, while RegisterAddress still gives the register's own
  // address as the goal of a write.
  if (g.shadow) a = PlaceOf(definition, g.shadowBase, g.shadowOffset, g.shadowAccess);
  // The index register's write before the read.
  if (g.out.used) {
    const AddressValue index = PlaceOf(definition, g.out.base, g.out.offset, g.out.access);
    const int width = g.out.width;
    std::uint8_t old[kPerValueBytes] = {};
    bool masked = false;
    for (int i = 0; i < width; ++i) masked |= g.out.mask[i] != 0xFF;
    // The old value is needed in two cases: some mask bits are 0 and their bits must be kept, or
    // flag 1 asks to put the register back afterwards. Otherwise the extra read is left out.
    if (masked || (g.out.flags & 1)) {
      const int s = EMU_ReadMemoryWidth(&index, static_cast<std::uint32_t>(width), width, old);
      if (s != 1) return s ? s : 2;
      if (g.out.flags & 1) {
        g.save.offset = index.offset;
        g.save.access = index.access;
        g.save.length = static_cast<std::uint32_t>(width);
        std::memcpy(g.save.data, old, static_cast<std::size_t>(width));
      }
    }
    std::uint8_t value[kPerValueBytes] = {};
    // Mask bits of 1 take the given value and bits of 0 keep the old one. With value 05, mask 0F
    // and old value A3, the byte written is A5.
    for (int i = 0; i < width; ++i)
      value[i] = static_cast<std::uint8_t>((g.out.value[i] & g.out.mask[i]) | (old[i] & ~g.out.mask[i]));
    const int s = EMU_WriteMemory(&index, static_cast<std::uint32_t>(width), width, value, 0);
    if (s != 1) return s ? s : 2;
  }
  int status = 1;
  const int width = static_cast<int>(g.width);
  if (g.port) {
    // All elements of a port group come from one address, read again for each: size 8 and width 2
    // make four reads that fill the buffer one after the other. The loop ends at the first
    // failure.
    for (std::uint32_t at = 0; at + g.width <= g.size && status == 1; at += g.width)
      status = EMU_ReadMemoryWidth(&a, g.width, width, buffer.data() + at);
  } else if (g.laneSize && (g.headBytes || g.tailRemainder)) {
    // A munged group with partial lanes: head bytes, whole lanes, tail bytes.
    const std::uint32_t head = g.headBytes ? 4 - g.headBytes : 0;
    // With 1 head byte, 2 tail bytes and size 12, one byte is read at offset 3, the lane from 4 to
    // 7 as a long and two bytes at 8. The other bytes of the partial lanes stay zero and their
    // addresses are not read.
    std::uint32_t at = 0;
    if (g.headBytes) {
      AddressValue h{a.offset + head, a.access};
      status = EMU_ReadMemoryWidth(&h, g.headBytes, 1, buffer.data() + head);
      at = 4;
    }
    // The last lane starts 4 bytes before the end of the group even if it is only partly used.
    // Without a tail the whole lanes run to the end.
    const std::uint32_t tailStart = g.tailRemainder ? g.size - 4 : g.size;
    if (status == 1 && tailStart > at) {
      AddressValue m{a.offset + at, a.access};
      status = EMU_ReadMemoryWidth(&m, tailStart - at, 4, buffer.data() + at);
    }
    if (status == 1 && g.tailRemainder && tailStart >= at) {
      AddressValue t{a.offset + tailStart, a.access};
      status = EMU_ReadMemoryWidth(&t, g.tailRemainder, 1, buffer.data() + tailStart);
    }
  } else {
    // A width of 3 is read byte by byte, other widths are passed on unchanged.
    status = EMU_ReadMemoryWidth(&a, g.size, width == 3 ? 1 : width, buffer.data());
  }
  // The restore runs after a failed read too, or the index register would keep the value written
  // for this group. The length is cleared first, so that one save is written back once.
  if (g.save.length) {
    const AddressValue index{g.save.offset, g.save.access};
    const std::uint32_t n = g.save.length;
    g.save.length = 0;
    const int s = EMU_WriteMemory(&index, n, static_cast<int>(n), g.save.data, 0);
    // If the read and the restore both fail, the status of the read is the one reported.
    if (status == 1 && s != 1) status = s ? s : 2;
  }
  return status == 1 ? 0 : (status ? status : 2);
}

// The views of the auxiliary processor read its memory through its back
// end while it is stopped; a sequence group runs its steps there.
int ReadApuGroup(PerDefinition* definition, PerGroupData& g, std::vector<std::uint8_t>& buffer) {
  // Gives the same results as ReadGroup, so PER_DrawWindow can treat both alike. A hidden group is
  // answered with zeros before the stop check and so shows no error while the processor runs; a
  // hidden sequence group still runs its steps.
  buffer.assign(g.size, 0);
  ++g_win.groupReads;
  if (g.hidden && !g.sequence) return 0;
  int status = APU_CheckStopped();
  if (status == 1 && g.sequence) return RunSequence(definition, g.readSequence, buffer, kApuMemory);
  if (status == 1) status = APU_CallbackRequest(GroupAddress(definition, g), g.size, 0, buffer.data());
  return status == 1 ? 0 : status;
}

// Change marking: ages of the bits of a group.
void MarkChanges(PerGroupData& g, const std::vector<std::uint8_t>& buffer, bool tick) {
  // Ages and previous values have one entry per bit, at byte * 8 + bit. Groups without these
  // tables are left alone.
  if (!g.ages || !g.previous) return;
  for (std::uint32_t i = 0; i < g.size; ++i) {
    for (int b = 0; b < 8; ++b) {
      const std::size_t k = static_cast<std::size_t>(i) * 8 + static_cast<std::size_t>(b);
      const std::uint8_t bit = (buffer[i] >> b) & 1;
      // Marking 1 is the first read since the window opened: there is no earlier value to compare
      // with, so each bit is only remembered. Later reads find marking 2 and compare.
      if (g.marking == 1) {
        g.ages[k] = 0;
      } else if (bit != g.previous[k]) {
        // A changed bit starts at 4 and loses one per redraw that carries a tick, so it is back at
        // the plain look after four ticks without a change. Redraws without a tick keep the age.
        g.ages[k] = 4;
      } else if (tick && g.ages[k] > 0) {
        --g.ages[k];
      }
      g.previous[k] = bit;
    }
  }
  g.marking = 2;
}

// ---- Values of fields --------------------------------------------------------------------------------

struct DrawGroup {
  PerGroupData* data = nullptr;
  const std::uint8_t* buffer = nullptr;
  int status = 0;
  bool spotLight = false;
  int top = 0;
  int left = 0;
  AddressValue address;  // the group's address of this redraw
};

// The register at the offset as a number in the group's byte order. A register reaching past the
// group gives 0, as does a missing buffer; callers that must tell this from a real 0 check the
// range themselves.
std::uint64_t RegisterValue(const PerGroupData& g, const std::uint8_t* buffer, std::uint32_t offset, int code) {
  const int n = kCodeBytes[code];
  if (!buffer || offset + static_cast<std::uint32_t>(n) > g.size) return 0;
  return Decode(buffer + offset, n, Little(g.byteOrder));
}

// 64 bits are a case of their own because shifting a 64-bit value by 64 is undefined in C++.
// Ones(4) is F.
std::uint64_t Ones(int bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

// The field's value: its ranges joined, the first giving the low bits.
std::uint64_t FieldValue(const PerFieldData& f, std::uint64_t reg) {
  // With the ranges 4--7 and 0--1, a register of A2 gives A from the first and 2 from the second,
  // joined to 2A. Spread with the same ranges turns 2A back into A2.
  std::uint64_t v = 0;
  int shift = 0;
  for (std::uint32_t i = 0; i < f.rangeCount && i < 4 && shift < 64; ++i) {
    const int bits = f.high[i] - f.low[i] + 1;
    v |= ((reg >> f.low[i]) & Ones(bits)) << shift;
    shift += bits;
  }
  return v;
}

// The bits of the register that belong to the field; the ranges 4--7 and 0--1 give F3.
std::uint64_t FieldMask(const PerFieldData& f) {
  std::uint64_t m = 0;
  for (std::uint32_t i = 0; i < f.rangeCount && i < 4; ++i) m |= Ones(f.high[i] - f.low[i] + 1) << f.low[i];
  return m;
}

int FieldBits(const PerFieldData& f) {
  int n = 0;
  for (std::uint32_t i = 0; i < f.rangeCount && i < 4; ++i) n += f.high[i] - f.low[i] + 1;
  return n;
}

// Spreads a value over the ranges (the first range takes the low bits).
std::uint64_t Spread(const PerFieldData& f, std::uint64_t value) {
  // Bits that the ranges have no room for are dropped. That makes an increment wrap: a six-bit
  // field at 3F becomes 40, of which the ranges take 0.
  std::uint64_t out = 0;
  int shift = 0;
  for (std::uint32_t i = 0; i < f.rangeCount && i < 4 && shift < 64; ++i) {
    const int bits = f.high[i] - f.low[i] + 1;
    out |= ((value >> shift) & Ones(bits)) << f.low[i];
    shift += bits;
  }
  return out;
}

// The most recent change among the register's bits decides the look. DrawField passes the whole
// register for bit fields as well, so a field is also marked when a neighbour in its register
// changed.
std::uint32_t Attribute(const DrawGroup& dg, std::uint32_t offset, int bytes) {
  if (!dg.spotLight || !dg.data->ages) return kAttrValue;
  int age = 0;
  for (int i = 0; i < bytes * 8; ++i) {
    const std::size_t k = static_cast<std::size_t>(offset) * 8 + static_cast<std::size_t>(i);
    if (k < static_cast<std::size_t>(dg.data->size) * 8) age = std::max<int>(age, dg.data->ages[k]);
  }
  return kAgeAttributes[std::min(age, 4)];
}

// Digits are filled from the right, so a short value gets leading zeros and a long one loses its
// upper digits: 1A in four digits is 001A.
std::string HexDigits(std::uint64_t v, int digits) {
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[v & 0xF];
  return s;
}

std::string ShortHex(std::uint64_t v) {
  char buffer[32];
  const int n = FMT_Hex64Short(buffer, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The text of a bit field's value: its value text, or short hexadecimal.
std::string ValueText(const PerFieldData& f, std::uint64_t v) {
  // The texts lie one behind the other in slots of equal width, with no terminator between them,
  // so value 3 with width 8 starts at byte 24. A blank slot means the value has no text and falls
  // through to hexadecimal.
  const std::size_t width = f.textWidth;
  if (v < f.textCount && f.texts) {
    std::string t(f.texts + v * width, width);
    if (t.find_first_not_of(' ') != std::string::npos) return t;
  }
  std::string h = ShortHex(v);
  // A number wider than the field shows as "?" rather than being cut, because its first digits
  // alone would read as another value.
  if (h.size() > std::max<std::size_t>(width, 1)) h = "?";
  h.resize(std::max<std::size_t>(width, h.size()), ' ');
  return h;
}

void PutAt(int column, int row, const std::string& text, std::uint32_t attribute) {
  WIN_GoTo(column, row);
  WIN_SetAttribute(attribute);
  WIN_PutTextView(text);
}

// The breakpoint marker one column left of a register value.
void DrawBreakpointMark(const DrawGroup& dg, int column, int row, std::uint32_t offset, int bytes) {
  // The mark needs a column to the left of the value. Groups run by a sequence are left out, as
  // their offsets are places in a buffer and not addresses.
  if (column <= 0 || (EMU_ModeFlags() & 0x400) || dg.data->sequence) return;
  AddressValue a = dg.address;
  // The elements of a port share one address, so the offset within the group does not count.
  if (!dg.data->port) a.offset += offset;
  std::array<std::uint32_t, 8> flags{};
  const auto n = static_cast<std::uint32_t>(std::min(bytes, 8));
  std::uint32_t any = 0;
  if (DATA_GetBreakpointMarks(a, n, flags.data(), 2))
    for (std::uint32_t i = 0; i < n; ++i) any |= flags[i];
  static constexpr std::uint32_t kBits[4] = {0x800000, 0x100000, 0x400000, 0x200000};
  static constexpr char kMarks[4] = {'B', 'R', 'W', '*'};
  char mark = ' ';
  // One column holds one mark, so the first match in the table's order is shown: a register with
  // both the B and the W bit shows B.
  for (int i = 0; i < 4 && mark == ' '; ++i)
    if (any & kBits[i]) mark = kMarks[i];
  PutAt(column - 1, row, std::string(1, mark), mark == ' ' ? kAttrLabel : kAttrBar);
}

void DrawField(const PerElement& e, const DrawGroup& dg) {
  // Rows and columns of a field count from its group, not from the window.
  const int row = dg.top + e.top;
  const int column = dg.left + e.left;
  const PerGroupData& g = *dg.data;
  switch (e.role) {
    case PerRole::Label:
    case PerRole::Text:
      PutAt(column, row, e.Text(), kAttrLabel);
      break;
    case PerRole::LineValue: {
      // A line value packs its layout: the low byte of the second word is the width code, bit 100
      // forces X digits, and the low 16 bits of the data word are the offset in the group.
      const int code = static_cast<int>(e.second & 0xFF);
      const int digits = 2 * kCodeBytes[code];
      const std::uint32_t offset = e.data & 0xFFFF;
      std::string text;
      // X says that the value is not read on purpose, "?" that the read failed. Both keep the
      // number of digits, so the columns do not move.
      if ((e.second & 0x100) || dg.status == 1) {
        text.assign(static_cast<std::size_t>(digits), 'X');
      } else if (dg.status) {
        text.assign(static_cast<std::size_t>(digits), '?');
      } else {
        text = HexDigits(RegisterValue(g, dg.buffer, offset, code), digits);
      }
      DrawBreakpointMark(dg, column, row, offset, kCodeBytes[code]);
      PutAt(column, row, text, Attribute(dg, offset, kCodeBytes[code]));
      break;
    }
    case PerRole::BitValue: {
      const PerFieldData& f = *e.Field();
      const int width = e.right - e.left + 1;
      std::string text;
      if (!dg.status) {
        text = ValueText(f, FieldValue(f, RegisterValue(g, dg.buffer, f.offset, static_cast<int>(f.widthCode))));
      }
      // Padding or cutting to the field's own width keeps a long value text out of the next field.
      // After a failed read the field is blank.
      text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
      PutAt(column, row, text, Attribute(dg, f.offset, kCodeBytes[f.widthCode]));
      break;
    }
    case PerRole::HexMask: {
      const PerFieldData& f = *e.Field();
      const int digits = 2 * kCodeBytes[f.displayCode];
      std::string text(static_cast<std::size_t>(digits), ' ');
      if (!dg.status) {
        const std::uint64_t reg = RegisterValue(g, dg.buffer, f.offset, static_cast<int>(f.widthCode));
        // The display is field * multiplier + addend, from the first range alone. A field value of
        // 3 with multiplier 100 and addend 2000 hexadecimal shows as 2300 in four digits.
        // ApuHexMaskText undoes this in the opposite order.
        const std::uint64_t v = ((reg >> f.low[0]) & Ones(f.high[0] - f.low[0] + 1)) *
                                    static_cast<std::uint64_t>(f.multiplier) +
                                static_cast<std::uint64_t>(f.addend);
        // All 16 digits are made and the lowest ones kept, so a result too wide for the display
        // loses its upper digits.
        text = HexDigits(v, 16).substr(static_cast<std::size_t>(16 - digits));
      }
      PutAt(column, row, text, Attribute(dg, f.offset, kCodeBytes[f.widthCode]));
      break;
    }
    case PerRole::Ascii: {
      const std::uint32_t offset = e.data & 0xFFFF;
      char ch = ' ';
      if (!dg.status && dg.buffer && offset < g.size) {
        ch = static_cast<char>(dg.buffer[offset]);
        // Bytes outside the printable ASCII range would disturb the line and show as a dot.
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) ch = '.';
      }
      PutAt(column, row, std::string("'") + ch + "'", kAttrValue);
      break;
    }
    case PerRole::In:
    case PerRole::Button:
      PutAt(column, row, "[", kAttrButtonFrame);
      PutAt(column + 1, row, e.Text(), kAttrButtonLabel);
      PutAt(column + 1 + static_cast<int>(std::strlen(e.Text())), row, "]", kAttrButtonFrame);
      break;
    default:
      break;
  }
}

// The elements from..to-1 of the list that may draw on the lines first to
// last (last -1: to the end): those before end above the first line, those
// after begin below the last.  Tree nodes and hidden elements count with
// their rows too, so that nothing that may show is left out.
std::pair<std::size_t, std::size_t> ElementsOnLines(PerWindowData& d, int first, int last) {
  if (d.reachBefore.empty()) {
    // The row tables cover the elements before the first one of kind 0. They have one entry more
    // than elements, so that "before all" and "after all" have a value too. Shift and TakeElements
    // empty them when rows change.
    std::size_t n = 0;
    while (n < d.elements.size() && d.elements[n].kind) ++n;
    d.reachBefore.assign(n + 1, -1);
    d.topFrom.assign(n + 1, std::numeric_limits<int>::max());
    for (std::size_t i = 0; i < n; ++i) {
      const PerElement& e = d.elements[i];
      // Both tables are running extremes and so do not fall along the list, which the binary
      // searches below require, even where rows of branches overlap. Elements on rows 0--3, 4 and
      // 5--9 give the reaches -1, 3, 4, 9 and the tops 0, 4, 5, INT_MAX.
      d.reachBefore[i + 1] = std::max({d.reachBefore[i], static_cast<int>(e.top), static_cast<int>(e.bottom)});
    }
    for (std::size_t i = n; i-- > 0;)
      d.topFrom[i] = std::min(d.topFrom[i + 1], static_cast<int>(d.elements[i].top));
  }
  const std::size_t n = d.reachBefore.size() - 1;
  // The last i whose elements before it all end above the first line.
  const auto below = std::partition_point(d.reachBefore.begin() + 1, d.reachBefore.end(),
                                          [first](int reach) { return reach < first; });
  const std::size_t from = static_cast<std::size_t>(below - d.reachBefore.begin()) - 1;
  if (last < 0) return {from, n};
  // The first i from which every element begins below the last line.
  const auto after = std::partition_point(d.topFrom.begin() + static_cast<std::ptrdiff_t>(from), d.topFrom.end(),
                                          [last](int top) { return top <= last; });
  // The end is held at or behind the start, so lines below the last element give an empty range.
  return {from, std::max(from, static_cast<std::size_t>(after - d.topFrom.begin()))};
}

// Whether the group element's condition lets it be drawn; hides the other
// branches of its chain when it does.
bool ConditionHolds(PerWindowData& d, std::size_t index) {
  PerElement& e = d.elements[index];
  const PerGroupData& g = *e.Group();
  if (g.condition < 0) return true;
  PerExpression* x = Expression(d.definition, g.condition);
  if (!x) return true;
  // The old value is taken before the evaluation. A change is noted for a full redraw in the pass
  // that did the evaluation; later calls in the same redraw find nothing pending and do not
  // compare again.
  const std::uint32_t before = x->value;
  const bool wasPending = x->pending != 0;
  Evaluate(*x);
  if (wasPending && before != x->value) d.relayout = true;
  if (x->value == 0) return false;
  // The other branches of the chain follow the group and share its rows,
  // which end at the chain's last row (the group's bottom): the groups
  // below it are of no branch of this chain.
  const int last = std::max<int>(e.bottom, e.top);
  // Looks at the elements behind this one, so the first branch of a chain that holds wins over
  // those after it. The chain is left when a group starts below its last row.
  for (std::size_t i = index + 1; i < d.elements.size(); ++i) {
    PerElement& o = d.elements[i];
    if (o.kind == 0) break;
    if ((o.kind & 0xFF) != kPerKindGroup) continue;
    if (o.top > last) break;
    const PerGroupData& og = *o.Group();
    // Two kinds of group lose: one in this chain under another condition, and one nested in a
    // branch of this chain other than the one that holds. Groups with the same condition belong to
    // the same branch and stay.
    const bool otherBranch = (og.chain == g.chain && og.condition != g.condition) ||
                             (og.enclosingChain == g.chain && og.enclosing != g.condition && og.enclosing >= 0);
    if (otherBranch && (o.kind & kPerVisible)) {
      // The element is marked with the reason it is hidden and its index is remembered. The next
      // redraw brings back exactly these, and elements hidden by a closed tree node are not mixed
      // up with them.
      o.kind = static_cast<std::uint16_t>((o.kind & ~kPerVisible) | kPerHiddenByCondition);
      d.hidden.push_back(i);
      // Its headline goes with it.
      if (i > 0 && d.elements[i - 1].role == PerRole::Headline && (d.elements[i - 1].kind & kPerVisible)) {
        d.elements[i - 1].kind =
            static_cast<std::uint16_t>((d.elements[i - 1].kind & ~kPerVisible) | kPerHiddenByCondition);
        d.hidden.push_back(i - 1);
      }
    }
  }
  return true;
}

}  // namespace

// ---- Drawing ---------------------------------------------------------------------------------------------

int PER_DrawWindow(WindowRecord& window) {
  // Returns -1 when nothing could be drawn, 2 when the definition has more visible rows than the
  // lines drawn, and 1 otherwise. The body is cleared even for a window without data, so old
  // content does not stay on it.
  PerWindowData* dp = DataOf(window);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearArea();
  if (!dp) return -1;
  PerWindowData& d = *dp;
  if (d.followsDefault && PER_Default() != d.copiedFrom) {
    // The old scroll position means nothing in another definition, so the window starts at the top
    // again.
    TakeElements(d, PER_Default());
    window.geometry.scrollLine = 0;
    window.redraw |= kRedrawFull;
  }
  if (!d.definition || d.elements.empty()) return -1;
  if (d.relayout) {
    d.relayout = false;
    window.redraw |= kRedrawFull;
  }
  g_win.drawArg = d.arg;
  g_win.drawing = true;
  g_win.drawDefinition = d.definition;
  g_win.dualPort = d.dualPort;
  // The destructor ends the drawing state on the early return below as well as at the end, so that
  // PER_CurrentArg does not go on handing out the argument of a finished redraw.
  struct DrawingEnd {
    ~DrawingEnd() { g_win.drawing = false; }
  } drawingEnd;
  PerDefinitionHeader& h = d.definition->Header();
  // While the system is down only emulation accesses can be drawn.
  if (EMU_System().systemState <= 4 && !h.emulation && !d.dualPort) {
    EMU_ReportError(kEmuStatusNoBackEnd);
    EMU_ShowLastMessage();
    return -1;
  }
  // The new number makes the bases and conditions met from here on pending. It has to rise before
  // the first ConditionHolds or GroupAddress, or they would use the values of the last redraw.
  ++h.redraws;
  // Elements hidden by a condition are shown again until their condition says otherwise.
  for (const std::size_t i : d.hidden) {
    // The flag is tested again because a tree node may have been toggled since: Toggle removes the
    // condition mark, and an element inside a closed node must stay hidden.
    PerElement& e = d.elements[i];
    if (e.kind & kPerHiddenByCondition)
      e.kind = static_cast<std::uint16_t>((e.kind & ~kPerHiddenByCondition) | kPerVisible);
  }
  d.hidden.clear();
  window.contentHeight = d.rows;
  window.contentWidth = h.contentWidth;
  const OutputCursor& c = WIN_Cursor();
  const int firstLine = c.firstLine;
  const int lastLine = c.lastLine;
  int readStatus = 0;
  std::vector<std::uint8_t> buffer;
  // Only the elements that may reach the lines drawn are gone through: a
  // page of a printout costs what is on it, not the whole window.
  const auto [from, to] = ElementsOnLines(d, firstLine, lastLine);
  for (std::size_t i = from; i < to; ++i) {
    PerElement& e = d.elements[i];
    if (e.kind == 0) break;
    if (!(e.kind & kPerVisible)) continue;
    if (e.role == PerRole::Headline) {
      if (e.top < firstLine || (lastLine >= 0 && e.top > lastLine)) continue;
      // A headline stands directly before its group and shares its condition, so the group is
      // asked first. When the group's own turn comes, the condition is already evaluated and gives
      // the same answer.
      if (i + 1 < d.elements.size() && d.elements[i + 1].role == PerRole::Group && !ConditionHolds(d, i + 1)) continue;
      if (!(e.kind & kPerVisible)) continue;
      std::string text = e.Text();
      if (e.right >= e.left) text.resize(static_cast<std::size_t>(e.right - e.left + 1), ' ');
      PutAt(e.left, e.top, text, kAttrHeadline);
      // The help mark goes to the right edge of the content, or further right behind a headline
      // that reaches that far.
      if (e.helpRef) PutAt(std::max<int>(h.contentWidth - 1, e.left + static_cast<int>(text.size()) + 1), e.top, "?", kAttrHeadline);
      continue;
    }
    if (e.role == PerRole::TreeNode) {
      PutAt(e.left, e.top, std::string(e.second ? "+ " : "- ") + e.Text(), kAttrHeadline);
      if (e.helpRef) PutAt(std::max<int>(h.contentWidth - 1, e.left + 3 + static_cast<int>(std::strlen(e.Text()))), e.top, "?", kAttrHeadline);
      continue;
    }
    if (e.role != PerRole::Group || !e.fields) continue;
    // Groups outside the lines drawn are skipped before the read: scrolling them out of view also
    // stops the accesses to their registers.
    if (e.bottom < firstLine || (lastLine >= 0 && e.top > lastLine)) continue;
    if (!ConditionHolds(d, i)) continue;
    PerGroupData& g = *e.Group();
    DrawGroup dg;
    dg.data = &g;
    dg.top = e.top;
    dg.left = e.left;
    dg.spotLight = d.spotLight;
    dg.address = GroupAddress(d.definition, g);
    // After a status that Fatal() counts as general, further reads are not tried. The group takes
    // over the status, so that its fields explain themselves when selected.
    if (readStatus && Fatal(readStatus)) {
      g.status = readStatus;
      continue;
    }
    const int status = d.kind == 6 || d.kind == 7 ? ReadApuGroup(d.definition, g, buffer)
                                                  : ReadGroup(d.definition, g, buffer);
    g.status = static_cast<std::uint32_t>(status);
    // Status 1, a group that must not be read, is no error of the redraw and brings no message.
    if (status > 1) readStatus = status;
    if (!status) {
      // Ages are brought up to date before the fields are drawn, since Attribute() reads them for
      // the colours of this same redraw.
      if (d.spotLight) MarkChanges(g, buffer, d.tick);
      // The last complete read is kept for the menus and change commands, which work between
      // redraws. A failed read leaves the earlier contents.
      std::memcpy(g.contents, buffer.data(), std::min<std::size_t>(buffer.size(), g.size));
    }
    dg.status = status == 1 ? 1 : status;
    dg.buffer = buffer.data();
    for (const PerElement* f = e.fields; f->kind; ++f) DrawField(*f, dg);
  }
  g_win.readStatus = readStatus;
  // One periodic update lowers the ages in one redraw; further redraws before the next update
  // leave them alone.
  d.tick = false;
  if (readStatus > 1) EMU_ShowLastMessage();
  return h.visibleRows > (lastLine - firstLine + 1) ? 2 : 1;
}

// ---- Commands of changed fields --------------------------------------------------------------------------

namespace {

// Finds the group of a field by comparing addresses, so the element must be the original and not a
// copy. A null return is no failure: for a field of the default definition the group is set and no
// window is named. Callers have to test the group, which is left untouched if nothing is found.
PerWindowData* ElementWindow(const PerElement* element, const PerElement** group) {
  for (auto& [w, d] : g_win.windows) {
    for (const PerElement& e : d.elements) {
      if (e.role != PerRole::Group || !e.fields) continue;
      for (const PerElement* f = e.fields; f->kind; ++f) {
        if (f == element) {
          *group = &e;
          return &d;
        }
      }
    }
  }
  // Not in a window: the default definition's own array.
  if (PerDefinition* def = PER_Default()) {
    for (PerElement* e = def->Header().groups; e->kind; ++e) {
      if (e->role != PerRole::Group || !e->fields) continue;
      for (const PerElement* f = e->fields; f->kind; ++f)
        if (f == element) {
          *group = e;
          return nullptr;
        }
    }
  }
  return nullptr;
}

// Follows the order of kCodeBytes. Code 0, a byte, has no format.
const char* FormatOfCode(int code) {
  static constexpr const char* kFormats[5] = {"", "%W ", "%L ", "%TB ", "%Q "};
  return kFormats[code];
}

const char* FormatOfWidth(int bytes) {
  switch (bytes) {
    case 2: return "%W ";
    case 3: return "%TB ";
    case 4: return "%L ";
    case 8: return "%Q ";
    default: return "";
  }
}

// An unspecified order adds nothing to the command, which then names no byte order at all.
const char* OrderText(std::uint32_t order) { return order == 1 ? "%LE " : order == 2 ? "%BE " : ""; }

std::string Hex64(std::uint64_t v) {
  char buffer[32];
  const int n = FMT_Hex64Prefixed(buffer, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
  return std::string(buffer, static_cast<std::size_t>(n));
}

// One OUT value as text: masked bits as "x" digits.
std::string OutValue(const PerOutData& out, int index, std::uint32_t order) {
  // The values and masks of an index register are packed one behind the other, each as wide as the
  // register, so index 1 starts width bytes in.
  const int width = out.width;
  const std::uint8_t* v = out.value + index * width;
  const std::uint8_t* m = out.mask + index * width;
  const bool little = Little(order);
  const std::uint64_t value = Decode(v, width, little);
  const std::uint64_t mask = Decode(m, width, little);
  char buffer[160];
  int n;
  const std::uint64_t all = Ones(8 * width);
  if ((mask & all) != all) {
    // The formatter gets the inverted mask: its 1 bits are the ones to show as x. A complete mask
    // takes the plain hexadecimal form below.
    n = FMT_BinMasked64Prefixed(buffer, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32),
                                static_cast<std::uint32_t>(~mask), static_cast<std::uint32_t>(~mask >> 32));
  } else {
    n = FMT_Hex64Prefixed(buffer, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32));
  }
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// The start of the change command by the kind of group. The index register comes first, then the
// shadow, then the port, so a group with several of these properties gets the first form.
std::string Prefix(PerDefinition* definition, const PerGroupData& g, std::uint32_t offset) {
  if (g.out.used) {
    std::string s = (g.out.flags & 1) ? "PER.S.SI " : "PER.S.I ";
    s += AddressText(PlaceOf(definition, g.out.base, g.out.offset, g.out.access));
    s += " ";
    s += FormatOfWidth(g.out.width);
    s += OrderText(g.byteOrder);
    s += OutValue(g.out, 0, g.byteOrder) + " ";
    // The second value is the one for the write access. Without flag 2 there is no value of its
    // own and the first is given again.
    s += OutValue(g.out, (g.out.flags & 2) ? 1 : 0, g.byteOrder) + " ";
    return s;
  }
  if (g.shadow) {
    AddressValue a = PlaceOf(definition, g.shadowBase, g.shadowOffset, g.shadowAccess);
    a.offset += offset;
    return "PER.S.SHADOW " + AddressText(a) + " ";
  }
  if (g.port) return "PER.S.O ";
  return "PER.S ";
}

AddressValue RegisterAddress(PerDefinition* definition, const PerGroupData& g, std::uint32_t offset) {
  AddressValue a = GroupAddress(definition, g);
  // The elements of a port lie at one address; in other groups the offset leads to the register.
  if (!g.port) a.offset += offset;
  return a;
}

// The same test that ReadGroup makes before it reads a write-only group: readable in the map over
// the full size.
bool MappedForRead(PerDefinition* definition, const PerGroupData& g) {
  AddressValue probe = GroupAddress(definition, g);
  probe.access |= kAccessE;
  std::uint32_t count = 0;
  AddressValue start;
  const MapAttributes attributes = MAP_GetAttributes(&probe, &count, &start);
  return (attributes & kMapReadFlag) && count >= g.size;
}

// The event bits of the register at the offset (in the group's mask).
std::uint64_t EventBits(const PerGroupData& g, std::uint32_t offset, int code) {
  // Event bits are those that a write of another field must not send back as read. Callers add
  // them to the mask of bits to clear. No mask, or a register that reaches past the group, gives
  // none.
  if (!g.eventMask) return 0;
  const int n = kCodeBytes[code];
  if (offset + static_cast<std::uint32_t>(n) > g.size) return 0;
  return Decode(g.eventMask + offset, n, Little(g.byteOrder));
}

std::string RegisterCommand(PerDefinition* definition, const PerGroupData& g, const PerFieldData& f,
                            const char* accessText, std::uint32_t offset, std::uint64_t mask, std::uint64_t bits) {
  const int code = static_cast<int>(f.widthCode);
  const AddressValue a = RegisterAddress(definition, g, offset);
  AddressValue read = a;
  // With a shadow, the other bits come from the shadow place while the result goes to the
  // register.
  if (g.shadow) {
    read = PlaceOf(definition, g.shadowBase, g.shadowOffset, g.shadowAccess);
    read.offset += offset;
  }
  std::string s = Prefix(definition, g, offset) + AddressText(a) + " " + FormatOfCode(code);
  if (code != 0) s += OrderText(g.byteOrder);
  // The text reads the register when the command runs, so the other bits are those of that moment
  // and not of the last redraw. With mask F0 and bits 30 it has the form (access(address)&~F0)|30.
  s += "(";
  s += accessText;
  s += "(" + AddressText(read) + ")&~" + Hex64(mask) + ")|" + Hex64(bits);
  return s;
}

// The views of the auxiliary processor write its memory: APU.Data.Set of
// the register's new value, with the address in APU units.
bool InApuView(const PerElement* groupElement) {
  // Compares addresses with the windows' own elements, so a group found in the default
  // definition's array counts as not in such a view.
  for (auto& [w, d] : g_win.windows)
    for (const PerElement& e : d.elements)
      if (&e == groupElement) return d.kind == 6 || d.kind == 7;
  return false;
}

// A register of n bytes at a is written in whole APU units.
bool ApuAligned(const AddressValue& a, int n) {
  // With units of 2 bytes, 4 bytes at address 6 pass, one byte at 6 or two at 7 do not.
  const std::uint32_t unit = APU_FindSpace(ApuAddress(a).access);
  return a.offset % unit == 0 && static_cast<std::uint32_t>(n) % unit == 0;
}

std::string ApuSetPrefix(const AddressValue& a, int code, const PerGroupData& g) {
  std::string s = "APU.D.S " + APU_FormatAddress(ApuAddress(a)) + " " + FormatOfCode(code);
  // The byte order is spelled out for registers wider than a byte, even where the group names
  // none: the default of the target is resolved here and put into the command.
  if (code != 0) s += Little(g.byteOrder) ? "%LE " : "%BE ";
  return s;
}

// The new value of the register at the group offset; a register that does
// not fill whole APU units is written with the bytes of the units around
// it as the group holds them (nothing when those lie outside the group).
std::string ApuRegisterCommand(PerDefinition* definition, const PerGroupData& g, const PerFieldData& f,
                               std::uint32_t offset, std::uint64_t mask, std::uint64_t bits) {
  const int code = static_cast<int>(f.widthCode);
  const int n = kCodeBytes[code];
  // The command carries a finished value instead of reading the register itself, so it needs the
  // contents of the last complete read.
  if (!g.contents || offset + static_cast<std::uint32_t>(n) > g.size) return "";
  const std::uint64_t updated = (RegisterValue(g, g.contents, offset, code) & ~mask) | bits;
  const AddressValue a = RegisterAddress(definition, g, offset);
  if (ApuAligned(a, n)) return ApuSetPrefix(a, code, g) + Hex64(updated);
  const std::uint32_t unit = APU_FindSpace(ApuAddress(a).access);
  const std::uint32_t base = a.offset - offset;  // the group's first byte
  // Rounds the register outward to whole units. One byte at 102 with units of 4 gives first 100,
  // end 103 and last 104.
  const std::uint32_t first = a.offset - a.offset % unit;
  const std::uint64_t end = static_cast<std::uint64_t>(a.offset) + static_cast<std::uint32_t>(n);
  const std::uint64_t last = (end + unit - 1) / unit * unit;
  if (first < base || last > static_cast<std::uint64_t>(base) + g.size) return "";
  // The neighbours are copied from the group and the new register is laid over them, so the write
  // leaves them at the value last read. Bytes written one by one need no order in the command.
  std::vector<std::uint8_t> bytes(g.contents + (first - base), g.contents + (last - base));
  const bool little = Little(g.byteOrder);
  for (int i = 0; i < n; ++i)
    bytes[a.offset - first + static_cast<std::uint32_t>(i)] =
        static_cast<std::uint8_t>(updated >> (8 * (little ? i : n - 1 - i)));
  std::string s = "APU.D.S " + APU_FormatAddress(ApuAddress(AddressValue{first, a.access})) + " %Byte";
  for (const std::uint8_t b : bytes) s += " " + Hex64(b);
  return s;
}

// The entry of a HEXMASK field in the views of the auxiliary processor: an
// APU.Data.Set of the register with the other bits as last read and the
// field's bits computed from the value typed at the cursor, scaled as the
// main views' field command scales it.  A register that does not fill
// whole APU units is written with the bytes of the units around it, as one
// value when they make one of 1, 2, 3, 4 or 8 bytes inside the group.
std::string ApuHexMaskText(PerDefinition* definition, const PerGroupData& g, const PerFieldData& f, int* cursor) {
  const int n = kCodeBytes[f.widthCode];
  const AddressValue a = RegisterAddress(definition, g, f.offset);
  const std::uint32_t unit = APU_FindSpace(ApuAddress(a).access);
  const std::uint32_t base = a.offset - f.offset;  // the group's first byte
  const std::uint32_t first = a.offset - a.offset % unit;
  const std::uint64_t end = static_cast<std::uint64_t>(a.offset) + static_cast<std::uint32_t>(n);
  const std::uint64_t last = (end + unit - 1) / unit * unit;
  if (!g.contents || first < base || last > static_cast<std::uint64_t>(base) + g.size) return "";
  const auto span = static_cast<int>(last - first);
  // From a number of bytes back to the width code, -1 where no single value has that size. The
  // test against 8 below comes first and keeps the index inside the table.
  static constexpr int kCodeOfBytes[9] = {-1, 0, 1, 3, 2, -1, -1, -1, 4};
  if (span > 8 || kCodeOfBytes[span] < 0) return "";
  const bool little = Little(g.byteOrder);
  // The register's bits within the span's value.
  const auto below = static_cast<std::uint32_t>(little ? a.offset - first : last - end);
  // The field mask moves up by the bytes of the span that are less significant than the register.
  // For one byte at 102 in the unit 100 to 103 and a mask of 0F, little endian gives F0000 and big
  // endian F00.
  const std::uint64_t mask = FieldMask(f) << (8 * below);
  if (!mask) return "";
  // The position of the lowest field bit, where the typed value has to be moved. An empty mask was
  // turned away before, or this search would not end.
  int shift = 0;
  while (!(mask & (std::uint64_t{1} << shift))) ++shift;
  const std::uint64_t old = Decode(g.contents + (first - base), span, little);
  std::string before = "(";  // around the typed value
  std::string after = ")";
  // The field shows value * multiplier + addend, so the entry takes off the addend first and
  // divides afterwards; the inner bracket is opened last for that. A multiplier of 0 adds no
  // division, and 1 needs none.
  if (f.addend != 0) {
    before += "(";
    after += "-" + Hex64(static_cast<std::uint64_t>(f.addend)) + ")";
  }
  if (f.multiplier != 0 && f.multiplier != 1) {
    before += "(";
    after += "/" + Hex64(static_cast<std::uint64_t>(f.multiplier)) + ")";
  }
  std::string s =
      ApuSetPrefix(AddressValue{first, a.access}, kCodeOfBytes[span], g) + Hex64(old & ~mask) + "|((" + before;
  // The place between the brackets where the number is typed, counted from the start of this text.
  // The caller adds the length of the prompt.
  if (cursor) *cursor = static_cast<int>(s.size());
  s += after + "<<" + Hex64(static_cast<std::uint64_t>(shift)) + ")&" + Hex64(mask) + ")";
  return s;
}

int Run(const std::string& text) { return WIN_ExecWindowCommand(text.c_str()); }

}  // namespace

// Returns the commands it built, whether or not they succeeded, or an empty text if there were
// none. A sequence group is changed directly and returns an empty text also when it was written.
std::string PER_ChangeField(const PerElement& element, bool increment, std::uint64_t value) {
  const PerElement* groupElement = nullptr;
  ElementWindow(&element, &groupElement);
  if (!groupElement || (element.role != PerRole::BitValue && element.role != PerRole::HexMask)) return "";
  PerGroupData& g = *groupElement->Group();
  if (g.readOnly || g.hidden) return "";
  PerDefinition* definition = nullptr;
  for (auto& [w, d] : g_win.windows)
    for (const PerElement& e : d.elements)
      if (&e == groupElement) definition = d.definition;
  if (!definition) definition = PER_Default();
  const PerFieldData& f = *element.Field();
  const bool apu = InApuView(groupElement);
  // The command for a write-only register reads it for its other bits, so the group must at least
  // be readable in the map.
  if (!apu && g.writeOnly && !MappedForRead(definition, g)) return "";
  const int code = static_cast<int>(f.widthCode);
  const char* accessText = reinterpret_cast<const char*>(element.second);
  // Both forms take a register offset, the bits to clear and the bits to set, so the cases below
  // need not know which processor they write for.
  const auto command = [&](std::uint32_t offset, std::uint64_t mask, std::uint64_t bits) {
    return apu ? ApuRegisterCommand(definition, g, f, offset, mask, bits)
               : RegisterCommand(definition, g, f, accessText, offset, mask, bits);
  };
  if (g.sequence) {
    // The register is changed in the sequence buffer: read, replace, write
    // back; in the views of the auxiliary processor only while it is stopped.
    if (apu) {
      const int status = APU_CheckStopped();
      if (status != 1) {
        EMU_ReportError(status);
        EMU_ShowLastError();
        return "";
      }
    }
    const SequenceMemory& memory = apu ? kApuMemory : kTargetMemory;
    std::vector<std::uint8_t> buffer(g.size, 0);
    // If the read sequence fails nothing is written, because the buffer then holds no usable
    // neighbours for the field.
    if (RunSequence(definition, g.readSequence, buffer, memory)) return "";
    const int n = kCodeBytes[code];
    if (f.offset + static_cast<std::uint32_t>(n) > g.size) return "";
    const bool little = Little(g.byteOrder);
    const std::uint64_t reg = Decode(buffer.data() + f.offset, n, little);
    const std::uint64_t now = FieldValue(f, reg);
    // Value and increment both go through Spread, which drops what the field can't hold, so an
    // increment at the highest value goes back to 0.
    const std::uint64_t updated = (reg & ~FieldMask(f)) | Spread(f, increment ? now + 1 : value);
    for (int i = 0; i < n; ++i)
      buffer[f.offset + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(updated >> (8 * (little ? i : n - 1 - i)));
    RunSequence(definition, g.writeSequence, buffer, memory);
    return "";
  }
  const std::uint64_t mask = FieldMask(f);
  // An increment starts from the value of the last redraw, the one on the screen, and not from a
  // new read.
  const std::uint64_t current = FieldValue(f, RegisterValue(g, g.contents, f.offset, code));
  std::string done;
  if (f.kind == PerFieldKind::SetClear) {
    const int bits = FieldBits(f);
    const std::uint64_t next = (increment ? current + 1 : value) & Ones(bits);
    // The field is changed through two registers: the 0 bits of the new value go as ones to the
    // clear register, its 1 bits as ones to the set register. A two-bit field set to 1, with both
    // parts at bit 4, writes 20 to clear and 10 to set.
    const std::uint64_t clear = (~next & Ones(bits)) << f.clearLow;
    const std::uint64_t set = next << f.setLow;
    const std::string first = command(f.clearOffset, clear | EventBits(g, f.clearOffset, code), clear);
    const std::string second = command(f.setOffset, set | EventBits(g, f.setOffset, code), set);
    // Both commands must exist before either runs, and the second runs if the first succeeded, so
    // that an impossible second half is noticed before bits are cleared.
    if (first.empty() || second.empty()) return "";
    done = first + "\n" + second;
    if (Run(first)) Run(second);
    return done;
  }
  const std::uint64_t events = EventBits(g, f.offset, code);
  std::uint64_t bits;
  // A field with event bits ignores the wanted value and writes ones to those of its bits.
  if (f.kind == PerFieldKind::Event || (mask & events)) {
    bits = mask & events;
  } else {
    bits = Spread(f, increment ? current + 1 : value);
  }
  // Adding the events to the mask writes them as 0. With the register at 81, event bit 80 and the
  // field 0F set to 2, the value written is 02; with the field mask alone it would be 82 and send
  // the event bit back.
  done = command(f.offset, mask | events, bits);
  if (!done.empty()) Run(done);
  return done;
}

// ---- Window state, trees and opening ---------------------------------------------------------------------

PerElement* PER_WindowElements(WindowRecord& window) {
  PerWindowData* d = DataOf(window);
  // The pointer leads into the window's own list and goes stale when the window takes another
  // definition.
  return d && !d->elements.empty() ? d->elements.data() : nullptr;
}

PerDefinition* PER_WindowDefinition(WindowRecord& window) {
  PerWindowData* d = DataOf(window);
  return d ? d->definition : nullptr;
}

std::uint64_t PER_CurrentArg() { return g_win.drawing ? g_win.drawArg : 0; }

std::uint32_t PER_GroupReadCount() { return g_win.groupReads; }

PerDefinition* PER_CurrentDefinition() {
  // During a redraw the definition being drawn counts, whichever window is current.
  if (g_win.drawing) return g_win.drawDefinition;
  WindowRecord* w = WIN_Current();
  return w ? PER_WindowDefinition(*w) : nullptr;
}

namespace {

// The rows an element takes, from its top to its bottom.
int LastRowInside(const PerWindowData& d, std::size_t node) {
  const PerElement& n = d.elements[node];
  int last = n.top;
  for (std::size_t i = node + 1; i <= node + n.data && i < d.elements.size(); ++i)
    last = std::max<int>(last, std::max(d.elements[i].top, d.elements[i].bottom));
  return last;
}

void Shift(PerWindowData& d, std::size_t from, int rows) {
  // Cached row ranges no longer fit once elements move. A negative number of rows moves the
  // elements up.
  d.reachBefore.clear();
  d.topFrom.clear();
  for (std::size_t i = from; i < d.elements.size() && d.elements[i].kind; ++i) {
    d.elements[i].top = static_cast<std::int32_t>(d.elements[i].top + rows);
    d.elements[i].bottom = static_cast<std::int32_t>(d.elements[i].bottom + rows);
  }
}

// Opens or closes one node in the window's copy; a nonzero second word means closed. The elements
// inside get other flags and keep their rows, those behind the node move.
void Toggle(PerWindowData& d, std::size_t node) {
  PerElement& n = d.elements[node];
  const std::size_t end = node + 1 + n.data;
  // Taken before anything moves. A node on row 5 whose contents reach row 9 gives 4 rows, the
  // distance by which the following elements move. The node's own row stays in view.
  const int rows = LastRowInside(d, node) - n.top;
  if (n.second) {
    n.second = 0;
    for (std::size_t i = node + 1; i < end && i < d.elements.size(); ++i) {
      PerElement& e = d.elements[i];
      // An element inside an opened node becomes visible whatever a condition said before; the
      // next redraw evaluates the conditions and hides it again where needed.
      e.kind = static_cast<std::uint16_t>((e.kind & ~(kPerHiddenInTree | kPerHiddenByCondition)) | kPerVisible);
      if (e.role == PerRole::TreeNode && e.second) i += e.data;  // a closed node keeps its contents
    }
    Shift(d, end, rows);
    d.rows += rows;
  } else {
    n.second = 1;
    for (std::size_t i = node + 1; i < end && i < d.elements.size(); ++i) {
      PerElement& e = d.elements[i];
      // The condition mark must go too: the next redraw shows the elements that carry it again,
      // and would do so inside the closed node.
      e.kind = static_cast<std::uint16_t>((e.kind & ~(kPerVisible | kPerHiddenByCondition)) | kPerHiddenInTree);
    }
    Shift(d, end, -rows);
    d.rows -= rows;
  }
}

std::size_t IndexOf(const PerWindowData& d, const PerElement& e) {
  // A difference of addresses, so the element has to lie in this window's list and not among the
  // fields or in the definition.
  return static_cast<std::size_t>(&e - d.elements.data());
}

}  // namespace

void PER_ToggleNode(WindowRecord& window, PerElement& node) {
  PerWindowData* d = DataOf(window);
  if (!d || node.role != PerRole::TreeNode) return;
  Toggle(*d, IndexOf(*d, node));
  window.redraw |= kRedrawFull;
}

void PER_OpenAll(WindowRecord& window) {
  PerWindowData* d = DataOf(window);
  if (!d) return;
  for (bool again = true; again;) {
    again = false;
    for (std::size_t i = 0; i < d->elements.size() && d->elements[i].kind; ++i) {
      PerElement& e = d->elements[i];
      // Nodes inside a closed one wait until Toggle has made them visible. They stand later in the
      // list, so the same pass reaches them; the outer loop ends with a pass that finds nothing to
      // open.
      if (e.role == PerRole::TreeNode && e.second && (e.kind & kPerVisible)) {
        Toggle(*d, i);
        again = true;
      }
    }
  }
  window.redraw |= kRedrawFull;
}

void PER_HideAll(WindowRecord& window) {
  PerWindowData* d = DataOf(window);
  if (!d) return;
  for (std::size_t i = 0; i < d->elements.size() && d->elements[i].kind; ++i) {
    PerElement& e = d->elements[i];
    if (e.role != PerRole::TreeNode) continue;
    // Closes the outermost nodes and then steps over their contents. Nodes inside keep their own
    // state and come back as they were when the outer node is opened.
    if (!e.second) Toggle(*d, i);
    i += e.data;
  }
  window.redraw |= kRedrawFull;
}

// Opens the nodes named in a comma-separated path and scrolls to the last one found; "*" opens
// all. Returns 1 as soon as the first name was found, even if a later one is missing.
int PER_FindNode(WindowRecord& window, const char* path) {
  PerWindowData* d = DataOf(window);
  if (!d || !path) return 0;
  if (std::strcmp(path, "*") == 0) {
    PER_OpenAll(window);
    return 1;
  }
  std::string rest = path;
  std::size_t from = 0;
  int found = 0;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string name = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::size_t match = d->elements.size();
    // An exact name anywhere in the rest of the list is preferred to a partial one. For "Timer", a
    // node "TIMER 0" standing before the node "Timer" is passed over; the second pass, which
    // ignores case and accepts a part of the text, is made if no exact name exists.
    for (int pass = 0; pass < 2 && match == d->elements.size(); ++pass) {
      for (std::size_t i = from; i < d->elements.size() && d->elements[i].kind; ++i) {
        const PerElement& e = d->elements[i];
        if (e.role != PerRole::TreeNode) continue;
        std::string text = e.Text();
        bool hit;
        if (pass == 0) {
          hit = text == name;
        } else {
          for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          hit = text.find(upper) != std::string::npos;
        }
        if (hit) {
          match = i;
          break;
        }
      }
    }
    if (match == d->elements.size()) return found;
    if (d->elements[match].second) Toggle(*d, match);
    window.geometry.scrollLine = d->elements[match].top;
    // The next name is looked for behind this node, in list order up to the end of the list.
    from = match + 1;
    found = 1;
  }
  window.redraw |= kRedrawFull;
  return found;
}

const PerElement* PER_ElementAt(WindowRecord& window, int column, int row) {
  PerWindowData* d = DataOf(window);
  if (!d) return nullptr;
  // The position counts in content lines and columns, like the rows of the elements. Hidden
  // elements keep their rows and may lie on the same line, so they are passed over before the
  // position is compared.
  for (const PerElement& e : d->elements) {
    if (e.kind == 0) break;
    if (!(e.kind & kPerVisible)) continue;
    if (e.role == PerRole::Group) {
      if (row < e.top || row > e.bottom || !e.fields) continue;
      for (const PerElement* f = e.fields; f->kind; ++f) {
        // Labels and plain texts can't be selected; a click on them gives nothing.
        if (f->role == PerRole::Label || f->role == PerRole::Text) continue;
        if (row == e.top + f->top && column >= e.left + f->left && column <= e.left + f->right) return f;
      }
    } else if (row == e.top && column >= e.left && (e.right < 0 || column <= e.right)) {
      if (e.role == PerRole::TreeNode || e.role == PerRole::Headline) return &e;
    }
  }
  return nullptr;
}

const PerElement* PER_GroupOfField(const WindowRecord& window, const PerElement* field) {
  PerWindowData* d = DataOf(window);
  if (!d) return nullptr;
  for (const PerElement& e : d->elements) {
    if (e.kind == 0) break;
    if (e.role != PerRole::Group || !e.fields) continue;
    for (const PerElement* f = e.fields; f->kind; ++f)
      if (f == field) return &e;
  }
  return nullptr;
}

std::string PER_InText(const PerElement& element) {
  const PerElement* groupElement = nullptr;
  ElementWindow(&element, &groupElement);
  if (!groupElement) return "";
  const PerGroupData& g = *groupElement->Group();
  // These groups can't be read by a plain command: a sequence has no address of its own, an index
  // register would have to be set first, and the auxiliary processor is handled in PER_ReadIn.
  if (g.sequence || g.out.used || InApuView(groupElement)) return "";
  PerDefinition* definition = PER_Default();
  for (auto& [w, d] : g_win.windows)
    for (const PerElement& e : d.elements)
      if (&e == groupElement) definition = d.definition;
  return "PER.I " + AddressText(RegisterAddress(definition, g, element.data & 0xFFFF)) +
         reinterpret_cast<const char*>(element.second);
}

std::string PER_ReadIn(const PerElement& element) {
  const PerElement* groupElement = nullptr;
  PerWindowData* d = ElementWindow(&element, &groupElement);
  if (!groupElement || element.role != PerRole::In) return "";
  // In the main views the register is read by a command; an empty text means there is nothing to
  // run.
  if (!InApuView(groupElement)) {
    const std::string text = PER_InText(element);
    if (!text.empty()) WIN_ExecWindowCommand(text.c_str());
    return text;
  }
  // The auxiliary processor has no read command: the window reads the
  // register itself, as the APU's memory windows do, and shows it as the
  // main views' read command does.
  const PerGroupData& g = *groupElement->Group();
  if (g.sequence || g.out.used) return "";
  static constexpr std::pair<const char*, int> kWidths[] = {{" /W", 2}, {" /L", 4}, {" /TB", 3}, {" /Q", 8}};
  const char* option = reinterpret_cast<const char*>(element.second);
  // An option that is absent or not in the table reads one byte.
  int width = 1;
  for (const auto& [text, bytes] : kWidths)
    if (option && std::strcmp(option, text) == 0) width = bytes;
  const AddressValue a = ApuAddress(RegisterAddress(d ? d->definition : PER_Default(), g, element.data & 0xFFFF));
  std::uint8_t unit[8] = {};
  int status = APU_CheckStopped();
  // A stopped processor is the condition for the access, and a failed check takes the same way out
  // as a failed read.
  if (status == 1) status = APU_CallbackRequest(a, static_cast<std::uint32_t>(width), width, unit);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_ShowLastError();
    return "";
  }
  const bool little = APU_DefaultByteOrder() == 1;
  std::string line = APU_FormatAddress(a) + " = ";
  // The digits are put out with the most significant byte first: the bytes 78 56 34 12 of a little
  // endian long show as 12345678.
  for (int k = 0; k < width; ++k) line.append(FMT_HexPair(unit[(little && width > 1) ? width - 1 - k : k]), 2);
  WIN_Info(line);
  return line;
}

// Builds the command for the user to complete and does not run it. With modify the value last read
// is added for editing, otherwise the text ends where the value belongs.
std::string PER_PrepareSetText(const PerElement& element, bool modify) {
  const PerElement* groupElement = nullptr;
  ElementWindow(&element, &groupElement);
  if (!groupElement || element.role != PerRole::LineValue) return "";
  const PerGroupData& g = *groupElement->Group();
  if (g.readOnly || g.sequence) return "";
  PerDefinition* definition = PER_Default();
  for (auto& [w, d] : g_win.windows)
    for (const PerElement& e : d.elements)
      if (&e == groupElement) definition = d.definition;
  static constexpr const char* kWidths[5] = {"", "%WORD ", "%LONG ", "%TBYTE ", "%QUAD "};
  const int code = static_cast<int>(element.second & 0xFF);
  const std::uint32_t offset = element.data & 0xFFFF;
  if (InApuView(groupElement)) {
    const AddressValue a = RegisterAddress(definition, g, offset);
    // A register that does not fill whole units can't be set with one typed value, so there is no
    // text for it.
    if (!ApuAligned(a, kCodeBytes[code])) return "";
    std::string s = ApuSetPrefix(a, code, g);
    if (modify) s += Hex64(RegisterValue(g, g.contents, offset, code));
    return s;
  }
  std::string s = Prefix(definition, g, offset) + AddressText(RegisterAddress(definition, g, offset)) + " " +
                  kWidths[code] + (code ? OrderText(g.byteOrder) : "");
  if (modify) s += Hex64(RegisterValue(g, g.contents, offset, code));
  return s;
}

std::string PER_PrepareHexMaskText(const PerElement& element, int* cursor) {
  // -1 stands for the end of the text and holds for the main views, whose value is typed last.
  // ApuHexMaskText replaces it, since its value belongs inside brackets.
  if (cursor) *cursor = -1;
  const PerElement* groupElement = nullptr;
  ElementWindow(&element, &groupElement);
  if (!groupElement || element.role != PerRole::HexMask) return "";
  const PerGroupData& g = *groupElement->Group();
  if (g.readOnly || g.sequence || g.out.used) return "";
  PerDefinition* definition = PER_Default();
  for (auto& [w, d] : g_win.windows)
    for (const PerElement& e : d.elements)
      if (&e == groupElement) definition = d.definition;
  const PerFieldData& f = *element.Field();
  if (InApuView(groupElement)) return ApuHexMaskText(definition, g, f, cursor);
  const int code = static_cast<int>(f.widthCode);
  std::string s = "PER.S.F " + AddressText(RegisterAddress(definition, g, f.offset)) + " " + FormatOfCode(code) +
                  (code ? OrderText(g.byteOrder) : "") + Hex64(FieldMask(f)) + " ";
  // The two scale arguments are told apart by their position. An addend therefore needs the
  // multiplier before it, even when that is 1.
  if (f.multiplier != 1 || f.addend != 0) s += Hex64(static_cast<std::uint64_t>(f.multiplier)) + " ";
  if (f.addend != 0) s += Hex64(static_cast<std::uint64_t>(f.addend)) + " ";
  return s;
}

std::string PER_StatusText(WindowRecord& window, const PerElement& element) {
  const PerElement* groupElement = PER_GroupOfField(window, &element);
  // Tree nodes and headlines belong to no group and have their help alone to show.
  if (!groupElement) return element.help ? element.help : "";
  const PerGroupData& g = *groupElement->Group();
  PerWindowData* d = DataOf(window);
  const std::uint32_t offset = element.data & 0xFFFF;
  std::string s;
  if (g.sequence) {
    s = HexDigits(offset, 8);
  } else if (g.port) {
    // Elements of a port have one address, so the offset behind the slash tells them apart.
    s = AddressText(GroupAddress(d->definition, g)) + "/" + std::to_string(offset);
  } else {
    s = AddressText(RegisterAddress(d->definition, g, offset));
  }
  s += "  ";
  if (element.role == PerRole::BitValue) {
    const PerFieldData& f = *element.Field();
    for (std::uint32_t i = 0; i < f.rangeCount && i < 4; ++i)
      s += std::to_string(f.low[i]) + "--" + std::to_string(f.high[i]) + "  ";
  }
  if (element.help) s += element.help;
  return s;
}

namespace {

void RunButton(const PerElement& e) {
  const auto* p = reinterpret_cast<const char*>(e.second);
  if (!p) return;
  // A first byte of 1 marks a text block: the number of lines in 2 bytes, the length in 4 and the
  // text from byte 7. The numbers lie at odd addresses, so memcpy takes them out. Otherwise the
  // data is a list of commands.
  if (*p == 1) {
    std::uint16_t lines = 0;
    std::uint32_t length = 0;
    std::memcpy(&lines, p + 1, 2);
    std::memcpy(&length, p + 3, 4);
    ZEV_PushTextBlock(p + 7, length, lines, nullptr, nullptr);
    return;
  }
  // The commands stand one behind the other, each ended by a zero byte, with an empty one at the
  // end. One that fails keeps the rest from running.
  for (; *p; p += std::strlen(p) + 1)
    if (!WIN_ExecWindowCommand(p)) break;
}

}  // namespace

namespace {

// ---- Context menus ----------------------------------------------------------------------------------

constexpr std::size_t kValueMenuRows = 64;
// Room for a value text of 48 characters, the extra bracket and the ending zero. Doubled
// ampersands can make a label longer; snprintf then cuts it.
constexpr std::size_t kValueLabel = 50;

// Menu entries point to these labels and are used after the builder has returned, so they live
// here and not on its stack. The value rows have two extra places, for the title and the end mark.
struct PerMenus {
  std::array<CommandEntry, kValueMenuRows + 2> valueRows{};
  std::array<std::array<char, kValueLabel>, kValueMenuRows> labels{};
  // The field value behind each row. Blank texts get no row, so row numbers and values drift
  // apart: with value 1 blank, row 1 stands for value 2.
  std::array<std::uint64_t, kValueMenuRows> values{};
  std::array<CommandEntry, 4> setRows{};
  std::array<CommandEntry, 4> treeRows{};
};
PerMenus g_menus;

int ValueChosen(std::uintptr_t row) {
  // The selection is looked at again because the choice comes later than the menu was built. The
  // row number indexes the value table and is checked for that.
  if (!g_win.selected || row >= kValueMenuRows) return 0;
  PER_ChangeField(*g_win.selected, false, g_menus.values[row]);
  return 1;
}

int SetChosen(std::uintptr_t modify) {
  if (!g_win.selected) return 0;
  const std::string text = PER_PrepareSetText(*g_win.selected, modify != 0);
  if (!text.empty()) CBF_SetTypedText(text, -1);
  return 1;
}

int HideShowChosen(std::uintptr_t show) {
  WindowRecord* w = WIN_LastEventWindow();
  if (!w || !DataOf(*w)) return 0;
  if (show) {
    PER_OpenAll(*w);
  } else {
    PER_HideAll(*w);
  }
  WIN_ClearInputFocus();
  return 1;
}

// The value menu of a bit field: up to 64 value texts, the current one checked.
CommandEntry* BuildValueMenu(const PerElement& e, const PerGroupData& g) {
  const PerFieldData& f = *e.Field();
  const std::uint64_t current = FieldValue(f, RegisterValue(g, g.contents, f.offset, static_cast<int>(f.widthCode)));
  const bool locked = g.readOnly || g.hidden;
  std::size_t n = 0;
  g_menus.valueRows[n++] = CommandEntry{kPopupTitle, nullptr, nullptr, "Value", 0, nullptr, nullptr};
  // The title is already counted in n, so the limit leaves room for exactly 64 rows and the end
  // mark.
  for (std::uint32_t v = 0; v < f.textCount && n <= kValueMenuRows; ++v) {
    std::string t(f.texts + static_cast<std::size_t>(v) * f.textWidth, f.textWidth);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.find_first_not_of(' ') == std::string::npos) continue;
    t.resize(std::min<std::size_t>(t.size(), 48));
    std::string label;
    // A leading bracket and ampersands are doubled in the label: "[on]" becomes "[[on]" and "R&W"
    // becomes "R&&W".
    if (t[0] == '[') label = "[";
    for (char ch : t) {
      if (ch == '&') label += '&';
      label += ch;
    }
    const std::size_t row = n - 1;
    auto& buffer = g_menus.labels[row];
    std::snprintf(buffer.data(), buffer.size(), "%s", label.c_str());
    g_menus.values[row] = v;
    std::uint32_t flags = kPopupItem;
    if (v == current) flags |= kPopupChecked;
    if (locked) flags |= kPopupDisabled;
    g_menus.valueRows[n++] = CommandEntry{flags, nullptr, nullptr, buffer.data(), row, &ValueChosen, nullptr};
  }
  g_menus.valueRows[n] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  // With nothing but the title there is no menu, and the caller goes on to the address menu.
  return n > 1 ? g_menus.valueRows.data() : nullptr;
}

CommandEntry* BuildSetMenu(const PerGroupData& g) {
  // The separator comes first because this table is placed second, behind the address menu.
  g_menus.setRows[0] = CommandEntry{kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  g_menus.setRows[1] = CommandEntry{kPopupItem | (g.readOnly || g.sequence ? kPopupDisabled : 0u), nullptr, nullptr,
                                    "Set...", 0, &SetChosen, nullptr};
  // Modify offers the value last read, which a write-only group does not have; Set stays possible
  // there.
  g_menus.setRows[2] = CommandEntry{kPopupItem | (g.readOnly || g.writeOnly || g.sequence ? kPopupDisabled : 0u),
                                    nullptr, nullptr, "Modify...", 1, &SetChosen, nullptr};
  g_menus.setRows[3] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  return g_menus.setRows.data();
}

CommandEntry* BuildTreeMenu() {
  g_menus.treeRows[0] = CommandEntry{kPopupItem, nullptr, nullptr, "Hide all", 0, &HideShowChosen, nullptr};
  g_menus.treeRows[1] = CommandEntry{kPopupItem, nullptr, nullptr, "Show all", 1, &HideShowChosen, nullptr};
  g_menus.treeRows[2] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  return g_menus.treeRows.data();
}

}  // namespace

// Code 1 prepares the local menus, 2 selects the element under the pointer, 4 and 102 act on the
// selection and 100 passes its address on for tracking. The later codes rely on the selection that
// code 2 left behind.
int PER_WindowEvent(WindowRecord& window, int code) {
  PerWindowData* d = DataOf(window);
  if (!d) return 0;
  const WinPointer& p = WIN_Pointer();
  switch (code) {
    case 1: {
      window.localTables[0] = window.localTables[1] = nullptr;
      window.localMenus[0] = window.localMenus[1] = nullptr;
      // Selecting first makes the menu fit the element under the pointer and not the one selected
      // earlier.
      PER_WindowEvent(window, 2);
      const PerElement* e = g_win.selected;
      if (!e) return 1;
      if (e->role == PerRole::TreeNode) {
        window.localTables[0] = BuildTreeMenu();
        return 1;
      }
      const PerGroupData* g = g_win.selectedGroup ? g_win.selectedGroup->Group() : nullptr;
      if (g && e->role == PerRole::BitValue && e->Field()->textCount) {
        if (CommandEntry* menu = BuildValueMenu(*e, *g)) {
          window.localTables[0] = menu;
          return 1;
        }
      }
      if (g && g_win.addressSelected) {
        EMU_SelectAddress(g_win.selectedAddress, window.number);
        EMU_BuildAddressPopupMenu();
        window.localTables[0] = EMU_AddressPopupMenu;
        if (e->role == PerRole::LineValue) window.localTables[1] = BuildSetMenu(*g);
      }
      return 1;
    }
    case 2: {
      // The old selection goes before the search, so a click on an empty place leaves nothing for
      // a later double click to act on.
      g_win.selected = nullptr;
      g_win.addressSelected = false;
      const PerElement* e = PER_ElementAt(window, p.contentColumn, p.contentLine);
      if (!e) return 0;
      g_win.selected = e;
      WIN_SetInputFocus(window);
      const PerElement* group = PER_GroupOfField(window, e);
      g_win.selectedGroup = group;
      switch (e->role) {
        case PerRole::LineValue: g_win.selectedKind = 0; break;
        case PerRole::BitValue: g_win.selectedKind = 1; break;
        case PerRole::In: g_win.selectedKind = 2; break;
        case PerRole::HexMask: g_win.selectedKind = 3; break;
        case PerRole::TreeNode: g_win.selectedKind = 4; break;
        case PerRole::Headline: g_win.selectedKind = 5; break;
        case PerRole::Button: g_win.selectedKind = 6; break;
        default: g_win.selectedKind = -1; break;
      }
      if (group && (g_win.selectedKind == 0 || g_win.selectedKind == 1 || g_win.selectedKind == 3)) {
        const PerGroupData& g = *group->Group();
        // A line value keeps its offset in the low 16 bits of its data word; the other two kinds
        // take it from their field description.
        const std::uint32_t offset = e->role == PerRole::LineValue ? (e->data & 0xFFFF) : e->Field()->offset;
        g_win.selectedAddress = RegisterAddress(d->definition, g, offset);
        g_win.addressSelected = true;
        if (e->help) {
          const int top = group->top + e->top;
          // After a failed read the text of the status takes the place of the help, so the user
          // learns why there is no value.
          WIN_SetPending(window, g.status ? EMU_StatusText(static_cast<int>(g.status)) : e->help, 0,
                         group->left + e->right, top, group->left + e->left, top);
        }
      }
      return 1;
    }
    case 4:
    case 102: {
      const PerElement* e = g_win.selected;
      if (!e) return 0;
      switch (g_win.selectedKind) {
        case 0:
          // Setting, incrementing and entering values react to code 4 alone. With code 102 these
          // kinds do nothing but still count as handled, while reads, nodes, help and buttons
          // react to both.
          if (code == 4) CBF_SetTypedText(PER_PrepareSetText(*e, false), -1);
          return 1;
        case 1:
          if (code == 4) PER_ChangeField(*e, true, 0);
          return 1;
        case 2:
          PER_ReadIn(*e);
          return 1;
        case 3:
          if (code == 4) {
            int cursor = -1;
            const std::string t = PER_PrepareHexMaskText(*e, &cursor);
            // The cursor found in the text counts from its start and becomes a place in the input
            // line by adding the prompt; -1 is passed on as the end.
            CBF_SetTypedText(t, cursor < 0 ? -1 : CBF_PromptLength() + cursor);
          }
          return 1;
        case 4:
          PER_ToggleNode(window, const_cast<PerElement&>(*e));
          return 1;
        case 5:
          // Help references are used here if they start with a zero byte; the key follows behind
          // it.
          if (e->helpRef && e->helpRef[0] == 0) {
            HLP_SetHelpKey(e->helpRef + 1);
            HLP_ContextHelp(1, 0);
          }
          return 1;
        case 6:
          RunButton(*e);
          return 1;
        default:
          return 0;
      }
    }
    case 100:
      if (g_win.addressSelected) EMU_SetTrackDataAddress(&g_win.selectedAddress);
      return 1;
    default:
      return 0;
  }
}

namespace {

// The status line of the selected field: its address, bit ranges and help.
void PaintStatus() {
  WindowRecord* w = WIN_FocusWindow();
  // The focus may lie on a window of another kind, so the draw function is compared before the
  // shared selection is shown.
  if (!w || w->draw != &PER_DrawWindow || !g_win.selected || !DataOf(*w)) return;
  WIN_PutTextView(PER_StatusText(*w, *g_win.selected));
}

// Before each pass: a new default definition, a changed condition or changed
// target memory redraws the window.
void PrepareWindow(WindowRecord& window) {
  PerWindowData* d = DataOf(window);
  if (!d) return;
  const std::uint32_t flags = EMU_UpdateFlags();
  if ((d->followsDefault && PER_Default() != d->copiedFrom) || d->relayout ||
      (flags & (kUpdMemory | kUpdRan | kUpdRegisters)))
    window.redraw |= kRedrawFull;
  // Kept until a redraw uses it: the update itself does not ask for one.
  if (flags & kUpdRunning2) d->tick = true;
}

void CloseWindow(WindowRecord& window) {
  if (g_win.selectedGroup && DataOf(window)) {
    g_win.selected = nullptr;
    g_win.selectedGroup = nullptr;
  }
  // Frees the window's elements and, if it has one of its own, the definition.
  g_win.windows.erase(&window);
}

// The further arguments of PER.view: a path or a number, and the options.
struct ViewArgs {
  std::string path;
  std::uint64_t number = 0;
  std::uint8_t spotLight = 0;
  std::uint8_t dualPort = 0;
};
// Passes the arguments from the parser to PER_OpenWindow. The parser only adds to them, so
// PER_ResetViewArguments has to run first or the options of an earlier command would still hold.
ViewArgs g_viewArgs;

}  // namespace

void PER_ParseViewArguments() {
  CBF_SkipBlanks();
  // The path or number may be missing: a slash at this place already begins the options.
  if (!CBF_AtEnd() && CBF_ParseText()[CBF_ParseCursor()] != '/') {
    const std::uint32_t t = PAR_ParseStandardArgument(kParString | kParHex | kParInteger, kStdSwNoCheck | kParSwScanEnd);
    if (t == kParString) {
      g_viewArgs.path = PAR_Result().S();
    } else {
      g_viewArgs.number = PAR_Result().I();
    }
  }
  static CommandEntry options[] = {
      {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
      {kCmdOption, "SL", "SPOTLIGHT", "SpotLight", 1, nullptr, "emu:per.spotlight"},
      {kCmdOption, "DP", "DUALPORT", "DualPort ", 2, nullptr, "emu:per.dualport"},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] != '/') break;
    // Steps over the slash, because the keyword table holds the names without it.
    CBF_SetParseCursor(CBF_ParseCursor() + 1);
    CBF_Keyword(options);
    const std::uintptr_t v = CBF_FoundEntry()->value;
    if (v == 1) g_viewArgs.spotLight = 1;
    if (v == 2) g_viewArgs.dualPort = 1;
  }
}

void PER_ResetViewArguments(bool spotLight) {
  g_viewArgs = ViewArgs{};
  g_viewArgs.spotLight = spotLight ? 1 : 0;
}

int PER_OpenWindow(int kind, std::unique_ptr<PerDefinition> owned, bool followDefault) {
  WindowRecord* w = WIN_Define(0x80009, 0, 1, 0, 0, 8);
  if (!w) return 1;
  PerWindowData& d = g_win.windows[w];
  // A fresh record, so that nothing is left from an earlier window whose record had the same
  // address.
  d = PerWindowData{};
  d.owned = std::move(owned);
  // A definition of its own rules out following the default, which would otherwise replace the
  // elements at the first redraw.
  d.followsDefault = followDefault && !d.owned;
  TakeElements(d, d.owned ? d.owned.get() : d.followsDefault ? PER_Default() : nullptr);
  d.spotLight = g_viewArgs.spotLight != 0;
  d.dualPort = g_viewArgs.dualPort != 0;
  d.arg = g_viewArgs.number;
  if (d.definition) {
    PerDefinitionHeader& h = d.definition->Header();
    // The first read then only remembers the values, and a newly opened window does not show its
    // whole content as changed.
    for (std::uint32_t i = 0; i < h.groupCount; ++i)
      if (h.groups[i].role == PerRole::Group) h.groups[i].Group()->marking = 1;
  }
  w->draw = &PER_DrawWindow;
  w->elementCommand = &PER_WindowEvent;
  w->close = &CloseWindow;
  w->update = &PrepareWindow;
  w->statusPainter = &PaintStatus;
  w->helpKey = kHelpKeyPeripheralWindow;
  if (d.definition) {
    w->requestedWidth = d.definition->Header().contentWidth;
    w->requestedHeight = std::max(1, d.definition->Header().allRows);
  }
  // The path needs the elements taken above, and it comes before the window opens, so the first
  // drawing already has the node open and in view.
  if (!g_viewArgs.path.empty()) PER_FindNode(*w, g_viewArgs.path.c_str());
  d.kind = kind;
  WIN_Open();
  return 1;
}

