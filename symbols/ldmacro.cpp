// The macro tables of ".debug_macinfo".  The section comes from the file:
// every offset, number and text is checked against the section's end.
#include "symbols/ldmacro.h"

#include <cstring>
#include <map>
#include <string>

#include "core/host/os.h"
#include "core/host/state.h"
#include "symbols/dwarf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

// Reads the macro tables of compilation units and enters their macros into the current program, a
// few units per call so that a long load can pause. DWARF_BeginMacros sets the section and the
// first module in g_macros; DWARF_ReadMacros is then called until it returns 0. For a unit with a
// table, ReadUnit walks the entries with a Cursor and passes the texts to Define and Undefine,
// which keep the map by name and the program's macro list in step.
constexpr std::uint32_t kTextMax = 131071;

struct MacroReader {
  const std::vector<char>* section = nullptr;
  std::uint32_t address = 0;
  ModuleRecord* module = nullptr;
  // The definitions of the unit in hand by name: a later definition
  // replaces the value, an undefinition removes the macro.
  std::map<std::string, MacroRecord*, std::less<>> defined;
};
MacroReader g_macros;

void Reset() { g_macros = MacroReader{}; }
KvnResetRegistration g_reset(Reset);

class Cursor {
 public:
  Cursor(const std::vector<char>& s, std::size_t pos) : s_(s), pos_(pos) {}
  std::uint8_t Byte() {
    if (pos_ >= s_.size()) LOAD_ErrWrongItem();
    return static_cast<std::uint8_t>(s_[pos_++]);
  }
  // Seven bits come from a byte, the low ones first: E5 8E 26 gives 0x65 + (0x0E << 7) + (0x26 <<
  // 14) = 624485. Bits beyond 32 are dropped, but up to ten bytes are consumed so that the cursor
  // ends behind the number.
  std::uint32_t Uleb() {
    std::uint32_t v = 0;
    for (int n = 0; n < 10; ++n) {
      const std::uint8_t b = Byte();
      if (n < 5) v |= static_cast<std::uint32_t>(b & 0x7F) << (7 * n);
      if (!(b & 0x80)) return v;
    }
    LOAD_ErrWrongItem();
  }
  std::string_view Text() {
    if (pos_ >= s_.size()) LOAD_ErrWrongItem();
    const char* start = s_.data() + pos_;
    const void* nul = std::memchr(start, 0, s_.size() - pos_);
    if (!nul) LOAD_ErrWrongItem();
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nul) - start);
    if (n > kTextMax) LOAD_ErrWrongItem();
    pos_ += n + 1;
    return std::string_view(start, n);
  }

 private:
  const std::vector<char>& s_;
  std::size_t pos_;
};

// The name of a definition text: up to the parameter list or the blank.
std::string_view NameOf(std::string_view head) { return head.substr(0, head.find('(')); }

// The list is singly linked, so the predecessor is tracked to unlink the record and to move the
// tail back when the last one goes. A name unknown to this unit returns early, which leaves the
// macros of other units alone.
void Undefine(std::string_view name) {
  const auto it = g_macros.defined.find(name);
  if (it == g_macros.defined.end()) return;
  MacroRecord* gone = it->second;
  g_macros.defined.erase(it);
  SymList<MacroRecord>& list = SYM_CurrentProgram()->macros;
  MacroRecord* before = nullptr;
  for (MacroRecord* m = list.head; m; before = m, m = static_cast<MacroRecord*>(m->next)) {
    if (m != gone) continue;
    if (before)
      before->next = m->next;
    else
      list.head = static_cast<MacroRecord*>(m->next);
    if (list.tail == m) list.tail = before;
    --list.count;
    return;
  }
}

void Define(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos || blank == 0) return;
  const std::string_view value = text.substr(blank + 1);
  const std::string_view head = text.substr(0, blank);
  // NameOf cuts the parameter list, so F(a) and F(b) are one macro: the older record goes before
  // the new one is added.
  Undefine(NameOf(head));
  // Values may be longer than names: copied as they are.
  auto* copy = static_cast<char*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(value.size() + 1)));
  std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = 0;
  MacroRecord* m = SYMLOAD_AddMacro(head.data(), static_cast<std::uint32_t>(head.size()), copy,
                                    static_cast<std::uint32_t>(value.size()));
  g_macros.defined.emplace(std::string(NameOf(head)), m);
}

void ReadUnit(std::uint32_t offset) {
  const std::vector<char>& s = *g_macros.section;
  if (offset < g_macros.address || offset - g_macros.address >= s.size()) LOAD_ErrWrongItem();
  Cursor c(s, offset - g_macros.address);
  // Names count per unit: without the clear, an undefinition here would remove a macro of the unit
  // before.
  g_macros.defined.clear();
  for (;;) {
    switch (c.Byte()) {
      case 0: return;
      case 1:
        c.Uleb();
        Define(c.Text());
        break;
      case 2: {
        c.Uleb();
        const std::string_view text = c.Text();
        Undefine(NameOf(text.substr(0, text.find(' '))));
        break;
      }
      case 3:
        c.Uleb();
        c.Uleb();
        break;
      case 4: break;
      case 255:
        c.Uleb();
        c.Text();
        break;
      default: LOAD_ErrWrongItem();
    }
  }
}

}  // namespace

void DWARF_BeginMacros(const std::vector<char>* section, std::uint32_t address, ModuleRecord* first) {
  g_macros = MacroReader{};
  g_macros.section = section;
  g_macros.address = address;
  g_macros.module = first;
}

int DWARF_ReadMacros(std::uint32_t deadline) {
  for (int countdown = 10; g_macros.module;) {
    ModuleRecord* m = g_macros.module;
    // Advanced before the unit is read, so the position is already right when the call returns 1
    // below.
    g_macros.module = static_cast<ModuleRecord*>(m->next);
    const DwarfModule* unit = DWARF_AsUnit(m);
    if (unit && unit->unit.macroOffset != 0xFFFFFFFFu) ReadUnit(unit->unit.macroOffset);
    if (--countdown == 0) {
      countdown = 10;
      // The signed difference keeps the comparison right when the millisecond counter wraps. With
      // no module left the loop ends and gives 0 even if the time is up.
      if (g_macros.module && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) return 1;
    }
  }
  g_macros = MacroReader{};
  return 0;
}
