/*
 * Keeps a table of address ranges, each with attribute flags and the locations of the VM
 * registers, and answers which flags hold at an address. Edits split ranges at their borders,
 * change the flags and merge equal neighbours again, while lookups go through a sorted index and a
 * one-range cache. JAVA_MapAddRange leaves the index as it was, so JAVA_MapSort or JAVA_MapUpdate
 * has to run before the next search. The commands at the end parse locations and ranges into calls
 * of JAVA_MapSetRange, and the list window formats the same table as text.
 */
#include "views/javamap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/map.h"
#include "emu/emurun.h"
#include "hll/hllexpr.h"
#include "symbols/symindex.h"
#include "symbols/symrec.h"
#include "symbols/symwin.h"
#include "views/varsvc.h"
#include "views/register.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kClassBits = 0x3FFF0000u;
// A range whose access word has this bit matches addresses of every class. kJavaMapAccess contains
// it, and JAVA_MapAddRange gives that word to every range.
constexpr std::uint32_t kWildcardBit = 0x100000u;
constexpr AccessWord kJavaClass = 0xB0000u;
// Upper limit of the distance that JAVA_MapLookup reports. It also stands in for a distance of
// 2^32, which wraps to 0 in 32 bits.
constexpr std::uint32_t kToEndMax = 0x40000000u;

// The ranges stay in their slots and are put in order through indices, so sorting moves no range.
// Pointers to entries hold only until the map changes, because adding a range can reallocate the
// vector or reuse a free slot.
struct MapState {
  std::vector<JavaMapRange> entries;   // in use or free
  std::vector<int> sorted;             // entries in use, by start offset
  // The flags of all ranges ORed together, rebuilt by JAVA_MapUpdate. Queries use it to skip the
  // search when no range has the attribute, and the list uses it to choose its columns.
  std::uint32_t inUse = 0;             // attribute-in-use flags
  // The lookup cache; its range is the current range.
  bool cached = false;
  // A cache hit needs the same access word and not only the same class, since the class test of
  // the lookup is not repeated on a hit.
  AccessWord cacheAccess = 0;
  std::uint32_t cacheStart = 0, cacheEnd = 0, cacheFlags = 0;
  int cachePosition = -1;
  // An index into entries, unlike cachePosition, which is an index into sorted.
  int current = -1;                    // entry index of the current range
  int awareness = 0;
};
MapState g_map;
void MapStateReset() { g_map = MapState{}; }
KvnResetRegistration g_mapReset(MapStateReset);

// A mask of 0 is taken as the full 32 bits; otherwise every offset would be reduced to 0.
std::uint32_t AddressMask() {
  const std::uint32_t m = MAP_AddressMask();
  return m ? m : 0xFFFFFFFFu;
}

// The map covers the address space from its first use on.
void EnsureMap() {
  // An empty index means that the map was not built yet, as a reset leaves at least one range.
  if (g_map.sorted.empty()) JAVA_MapReset();
}

// Both ends are inclusive, so a range up to 0xFFFFFFFF can be expressed without an end that wraps
// to 0.
bool Holds(const JavaMapRange& r, std::uint32_t offset) {
  return r.start.offset <= offset && offset <= r.end.offset;
}

// The sorted position of the range holding the offset, or -1.
int PositionOf(std::uint32_t offset) {
  const auto& s = g_map.sorted;
  // Finds the first range that starts after the offset; the one before it is the candidate. With
  // ranges at 0 and 0x100, offset 0x80 finds the second and steps back to the first.
  auto it = std::upper_bound(s.begin(), s.end(), offset,
                             [](std::uint32_t o, int e) { return o < g_map.entries[e].start.offset; });
  if (it == s.begin()) return -1;
  --it;
  if (!Holds(g_map.entries[*it], offset)) {
    ++it;
    if (it == s.end() || !Holds(g_map.entries[*it], offset)) return -1;
  }
  return static_cast<int>(it - s.begin());
}

bool SameIpLocation(const JavaMapRange& a, const JavaMapRange& b) {
  const JavaLocation& x = a.locations[static_cast<int>(JavaRegister::Ip)];
  const JavaLocation& y = b.locations[static_cast<int>(JavaRegister::Ip)];
  return x.kind == y.kind && x.reg == y.reg && x.value == y.value;
}

// Splits the range at position so that a new range begins at offset.
void SplitBefore(int position, std::uint32_t offset) {
  // Takes a position in sorted, and offset must lie above the range's start. Splitting 0 to 0xFFF
  // at 0x400 leaves 0 to 0x3FF in the old entry and adds 0x400 to 0xFFF with the same flags and
  // locations. The new entry is not in sorted until the caller runs JAVA_MapSort.
  const int e = g_map.sorted[static_cast<std::size_t>(position)];
  JavaMapRange copy = g_map.entries[static_cast<std::size_t>(e)];
  const std::uint32_t end = copy.end.offset;
  g_map.entries[static_cast<std::size_t>(e)].end.offset = offset - 1;
  JAVA_MapAddRange(copy, offset, end);
}

}  // namespace

int JAVA_AwarenessOn() { return g_map.awareness; }
void JAVA_SetAwareness(int on) { g_map.awareness = on ? 1 : 0; }

// Takes the flags and locations from contents but sets the ends, the access word and the in-use
// mark itself. Overlaps are not checked: the caller has to shorten or remove whatever covered
// these addresses.
void JAVA_MapAddRange(const JavaMapRange& contents, std::uint32_t start, std::uint32_t end) {
  // The copy is made first because contents may refer to an element of entries, which the growth
  // below can move.
  JavaMapRange r = contents;
  r.start = {start, kJavaMapAccess};
  r.end = {end, kJavaMapAccess};
  r.inUse = 1;
  // Slots freed by merging are used again before the vector grows.
  auto freeEntry = std::find_if(g_map.entries.begin(), g_map.entries.end(),
                                [](const JavaMapRange& x) { return x.inUse == 0; });
  if (freeEntry != g_map.entries.end()) {
    *freeEntry = r;
    return;
  }
  if (g_map.entries.size() == g_map.entries.capacity()) g_map.entries.reserve(2 * g_map.entries.size() + 16);
  g_map.entries.push_back(r);
}

void JAVA_MapSort() {
  // Positions in sorted change here and entries may have new ends or flags, so the cache and the
  // current range are dropped with them.
  g_map.cached = false;
  g_map.cachePosition = -1;
  g_map.current = -1;
  g_map.sorted.clear();
  for (std::size_t i = 0; i < g_map.entries.size(); ++i)
    if (g_map.entries[i].inUse) g_map.sorted.push_back(static_cast<int>(i));
  std::stable_sort(g_map.sorted.begin(), g_map.sorted.end(), [](int a, int b) {
    return g_map.entries[static_cast<std::size_t>(a)].start.offset <
           g_map.entries[static_cast<std::size_t>(b)].start.offset;
  });
}

// Completes an edit: sorts the ranges, recomputes the in-use flags and joins neighbours that have
// the same flags and IP location.
void JAVA_MapUpdate() {
  JAVA_MapSort();
  g_map.inUse = 0;
  for (int e : g_map.sorted) {
    JavaMapRange& r = g_map.entries[static_cast<std::size_t>(e)];
    g_map.inUse |= r.flags;
    r.changed = 0;
  }
  // The earlier range is merged into the later one, so a run of equal ranges folds up in a single
  // pass. With equal ranges at 0, 0x100 and 0x200, the first is absorbed by the second, which then
  // starts at 0 and is absorbed by the third.
  for (std::size_t i = 0; i + 1 < g_map.sorted.size(); ++i) {
    JavaMapRange& r = g_map.entries[static_cast<std::size_t>(g_map.sorted[i])];
    JavaMapRange& next = g_map.entries[static_cast<std::size_t>(g_map.sorted[i + 1])];
    // The first test keeps a range that ends at the top of the address space from wrapping to 0
    // and seeming to touch a range that starts there.
    if (r.end.offset != 0xFFFFFFFFu && r.end.offset + 1 == next.start.offset &&
        next.start.access == r.end.access && r.flags == next.flags && SameIpLocation(r, next)) {
      next.start = r.start;
      r.inUse = 0;
    }
  }
  // The second sort removes the entries freed by merging from the index.
  JAVA_MapSort();
}

// Leaves one range without flags over the whole address space. The awareness setting is kept.
void JAVA_MapReset() {
  g_map.entries.clear();
  g_map.sorted.clear();
  JAVA_MapAddRange(JavaMapRange{}, 0, AddressMask());
  JAVA_MapUpdate();
}

// Tries the cached range, then the neighbouring positions, then a binary search. The offset is
// reduced to the address width first, so the bits above it do not matter.
std::uint32_t JAVA_MapLookup(const AddressValue& address, std::uint32_t* toEnd) {
  EnsureMap();
  const std::uint32_t offset = address.offset & AddressMask();
  const auto answer = [&](std::uint32_t flags, std::uint32_t end) {
    if (toEnd) {
      // Counts the byte at the address itself: offset 0x180 in a range ending at 0x1FF gives 0x80.
      // From 0 to 0xFFFFFFFF the sum wraps to 0, which is why 0 is also replaced by the maximum.
      const std::uint32_t n = end - offset + 1;
      *toEnd = (n == 0 || n > kToEndMax) ? kToEndMax : n;
    }
    return flags;
  };
  // The current range needs no update on a hit: it is set together with the cache and dropped
  // together with it.
  if (g_map.cached && g_map.cacheAccess == address.access && g_map.cacheStart <= offset && offset <= g_map.cacheEnd)
    return answer(g_map.cacheFlags, g_map.cacheEnd);
  int position = -1;
  const auto& s = g_map.sorted;
  // Successive addresses often lie in the same range or run on into the next, so both are tried
  // before the search. After a sort the position is -1, and only position 0 is tried.
  for (int p : {g_map.cachePosition, g_map.cachePosition + 1})
    if (p >= 0 && p < static_cast<int>(s.size()) && Holds(g_map.entries[static_cast<std::size_t>(s[p])], offset)) {
      position = p;
      break;
    }
  if (position < 0) position = PositionOf(offset);
  // A miss reports no flags and a distance of 1 byte, and leaves the cache and the current range
  // as they were.
  if (position < 0) return answer(0, offset);
  const JavaMapRange& r = g_map.entries[static_cast<std::size_t>(s[static_cast<std::size_t>(position)])];
  const AccessWord a = r.start.access;
  if (!(a == 0 || (a & kWildcardBit) || (a & kClassBits) == (address.access & kClassBits))) return answer(0, offset);
  g_map.cached = true;
  g_map.cacheAccess = address.access;
  g_map.cacheStart = r.start.offset;
  g_map.cacheEnd = r.end.offset;
  g_map.cacheFlags = r.flags;
  g_map.cachePosition = position;
  g_map.current = s[static_cast<std::size_t>(position)];
  return answer(r.flags, r.end.offset);
}

// The pointer goes straight into the table and must not be kept across a change of the map.
const JavaMapRange* JAVA_CurrentMapRange() {
  return g_map.current < 0 ? nullptr : &g_map.entries[static_cast<std::size_t>(g_map.current)];
}

bool JAVA_MapAttributeInUse(std::uint32_t attribute) {
  EnsureMap();
  return (g_map.inUse & attribute) != 0;
}

int JAVA_IsVmAddress(const AddressValue& address) {
  // When awareness is off or no range has the attribute, the answer comes without a lookup, and
  // the current range does not change.
  if (!g_map.awareness || !JAVA_MapAttributeInUse(kJavaVm)) return 0;
  return (JAVA_MapLookup(address) & kJavaVm) ? 1 : 0;
}

int JAVA_IsVmStopAddress(const AddressValue& address) {
  if (!g_map.awareness || !JAVA_MapAttributeInUse(kJavaVmStop)) return 0;
  return (JAVA_MapLookup(address) & kJavaVmStop) ? 1 : 0;
}

int JAVA_IsBytecodeAddress(const AddressValue& address) {
  // Addresses of this class count as byte code even with the awareness off; the two top bits of
  // the access word are ignored.
  if ((address.access & 0x3FFFFFFFu) == kJavaClass) return 1;
  if (!g_map.awareness || !JAVA_MapAttributeInUse(kJavaBytecode)) return 0;
  return (JAVA_MapLookup(address) & kJavaBytecode) ? 1 : 0;
}

int JAVA_IsBytecodeBoundary(const AddressValue& address) {
  if (!g_map.awareness) return 0;
  if (JAVA_IsBytecodeAddress(address)) return 1;
  if (!JAVA_MapAttributeInUse(kJavaVmStop) || !(JAVA_MapLookup(address) & kJavaVmStop)) return 0;
  // The lookup just made has set the current range to the one that holds the address, so no other
  // lookup may come between. In a VMSTOP range from 0x1000 to 0x1003, 0x1000 gives 1 and 0x1002
  // gives 0.
  const JavaMapRange* range = JAVA_CurrentMapRange();
  return range && range->start.offset == address.offset ? 1 : 0;
}

// The pointers lead into the table and become invalid with the next change of the map.
std::vector<const JavaMapRange*> JAVA_MapRanges() {
  EnsureMap();
  std::vector<const JavaMapRange*> out;
  for (int e : g_map.sorted) out.push_back(&g_map.entries[static_cast<std::size_t>(e)]);
  return out;
}

// Works in three steps: it splits ranges until both start and end are range borders, changes the
// flags of the ranges in between, and lets JAVA_MapUpdate join what has become equal.
void JAVA_MapSetRange(std::uint32_t a, std::uint32_t v, std::uint32_t start, std::uint32_t end,
                      const JavaLocation& location) {
  EnsureMap();
  const std::uint32_t mask = AddressMask();
  start &= mask;
  end &= mask;
  // The ends may be given in either order.
  if (end < start) std::swap(start, end);
  bool splitEnd = true;
  int p = PositionOf(start);
  if (p >= 0) {
    const JavaMapRange& r = g_map.entries[static_cast<std::size_t>(g_map.sorted[static_cast<std::size_t>(p)])];
    if (r.start.offset != start) {
      // Both borders lie inside one range, which becomes three pieces. Setting 0x1000 to 0x1FFF in
      // a map of one range gives 0 to 0xFFF, 0x1000 to 0x1FFF and 0x2000 to the top.
      if (r.end.offset > end) {
        // SplitBefore shortens this entry and may reallocate the table, so the old end has to be
        // saved first.
        const JavaMapRange copy = r;
        SplitBefore(p, start);
        // Until its end is corrected below, the middle piece overlaps this one. The sum cannot
        // wrap, because the old range ended above end.
        JAVA_MapAddRange(copy, end + 1, copy.end.offset);
        // The middle piece ends at the new end.
        JAVA_MapSort();
        g_map.entries[static_cast<std::size_t>(g_map.sorted[static_cast<std::size_t>(PositionOf(start))])].end.offset =
            end;
        splitEnd = false;
      } else {
        SplitBefore(p, start);
      }
    }
  }
  // The new pieces must be in the index before PositionOf can find the range that holds the end.
  JAVA_MapSort();
  if (splitEnd) {
    p = PositionOf(end);
    if (p >= 0 && g_map.entries[static_cast<std::size_t>(g_map.sorted[static_cast<std::size_t>(p)])].end.offset != end)
      SplitBefore(p, end + 1);
    JAVA_MapSort();
  }
  for (int e : g_map.sorted) {
    JavaMapRange& r = g_map.entries[static_cast<std::size_t>(e)];
    // After the splits no range lies across a border, so each is either wholly inside or skipped.
    if (r.start.offset < start || r.end.offset > end) continue;
    const std::uint32_t old = r.flags;
    // Replaces just the bits of the attribute. With old flags 5, clearing bit 1 gives 4; with old
    // flags 1, setting 0x10 gives 0x11.
    std::uint32_t m = v | (old & ~a);
    // A register can be placed only where the range already has the VM flag, so VM has to be set
    // before the registers. Setting IP on a range with flags 0 changes nothing and gives no
    // message.
    if ((m & kJavaRegisterBits) && !(old & kJavaVm)) continue;
    // A stop point always belongs to the interpreter: setting VMSTOP on flags 0 gives 3. For the
    // same reason, clearing VM on a range with flags 3 leaves 3 until VMSTOP is cleared.
    if (m & kJavaVmStop) m |= kJavaVm;
    r.changed |= old ^ m;
    r.flags = m;
    // Bit 0x10 belongs to slot 0, 0x20 to slot 1, and so on, so the order of JavaRegister and that
    // of the flags must stay the same.
    for (int i = 0; i < kJavaLocations; ++i)
      if (v & (kJavaIp << i)) r.locations[i] = location;
  }
  JAVA_MapUpdate();
}

// ---- The list window --------------------------------------------------------------------------

namespace {

struct ListColumn {
  std::uint32_t attribute;
  const char* heading;
  const char* mark;   // the text of a flag column; null for a register
  int slot;           // the location slot of a register
};
// Sets the order of the columns, which differs from the order of the slots. Register headings are
// padded to the width of a location so that they line up with the text below.
constexpr ListColumn kListColumns[] = {
    {kJavaVm, "vm", "vm", -1},
    {kJavaVmStop, "vmstop", "vmstop", -1},
    {kJavaBytecode, "bytecode", "bytecode", -1},
    {kJavaIp, "ip                  ", nullptr, static_cast<int>(JavaRegister::Ip)},
    {kJavaIpBase, "ipbase              ", nullptr, static_cast<int>(JavaRegister::IpBase)},
    {kJavaFp, "fp                  ", nullptr, static_cast<int>(JavaRegister::Fp)},
    {kJavaSp, "sp                  ", nullptr, static_cast<int>(JavaRegister::Sp)},
    {kJavaLp, "lp                  ", nullptr, static_cast<int>(JavaRegister::Lp)},
    {kJavaCp, "cp                  ", nullptr, static_cast<int>(JavaRegister::Cp)},
    {kJavaMb, "mb                  ", nullptr, static_cast<int>(JavaRegister::Mb)},
    {kJavaCb, "cb                  ", nullptr, static_cast<int>(JavaRegister::Cb)},
};
constexpr std::size_t kLocationWidth = 20;
constexpr char kSeparator = static_cast<char>(kGlyphSeparator);

// A location without a kind, or one not yet resolved, gives blanks only.
std::string LocationText(const JavaLocation& l) {
  char b[64] = {};
  std::string text;
  switch (l.kind) {
    case JavaLocationKind::Register:
      // The formatter fills b while the length argument is evaluated, before the string
      // constructor copies from it.
      text = "REGISTER " + std::string(b, static_cast<std::size_t>(SYM_FormatLocation(b, sizeof b, static_cast<std::uint32_t>(l.reg))));
      break;
    case JavaLocationKind::Frame: {
      text = "FRAME " + std::string(b, static_cast<std::size_t>(SYM_FormatLocation(b, sizeof b, static_cast<std::uint32_t>(l.reg))));
      const int n = FMT_HexPrefixed(b, l.value);
      text += " " + std::string(b, static_cast<std::size_t>(std::max(n, 0)));
      break;
    }
    case JavaLocationKind::Static: {
      const AddressValue a{l.value, l.access};
      const int n = EMU_FormatAddress(b, &a);
      text = "STATIC " + std::string(b, static_cast<std::size_t>(std::max(n, 0)));
      break;
    }
    default: break;
  }
  // Short texts are padded, but a longer one is not cut and moves the rest of its line to the
  // right.
  text.resize(std::max(text.size(), kLocationWidth), ' ');
  return text;
}

std::string RangeText(const JavaMapRange& r) {
  char b[64] = {};
  const int n = EMU_FormatAddressRangeField(b, r.start, r.end);
  return std::string(b, static_cast<std::size_t>(std::max(n, 0)));
}

int DrawMapList(WindowRecord& window) {
  const std::vector<std::string> lines = JAVA_MapListLines();
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(lines[0].c_str());
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  int width = static_cast<int>(lines[0].size());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    WIN_GoTo(0, static_cast<int>(i - 1));
    WIN_SetAttribute(kAttrBody);
    WIN_PutString(lines[i].c_str());
    WIN_ClearToEol(kAttrBody | ' ');
    width = std::max(width, static_cast<int>(lines[i].size()));
  }
  // The first row below the last range; clearing from here removes rows left over from a longer
  // list.
  WIN_GoTo(0, static_cast<int>(lines.size() - 1));
  WIN_SetAttribute(kAttrBody);
  WIN_ClearToEnd();
  window.contentWidth = width;
  window.contentHeight = std::max<int>(1, static_cast<int>(lines.size() - 1));
  return 1;
}

}  // namespace

std::vector<std::string> JAVA_MapListLines() {
  // This call also builds the map if needed, so the in-use flags read below are valid.
  const std::vector<const JavaMapRange*> ranges = JAVA_MapRanges();
  const std::size_t addressWidth = ranges.empty() ? 22 : RangeText(*ranges.front()).size();
  std::string header;
  const std::string title = "address";
  // Centres the title over the address column: a width of 22 leaves 15 blanks, of which 7 go in
  // front.
  const std::size_t pad = addressWidth > title.size() ? (addressWidth - title.size()) / 2 : 0;
  header.append(pad, ' ');
  header += title;
  header.resize(std::max(header.size(), addressWidth), ' ');
  for (const ListColumn& c : kListColumns)
    if (g_map.inUse & c.attribute) header += std::string(c.heading) + kSeparator;
  std::vector<std::string> lines{header};
  for (const JavaMapRange* r : ranges) {
    std::string line = RangeText(*r);
    for (const ListColumn& c : kListColumns) {
      // The same test as for the header; a column left out of one but not the other would shift
      // the lines.
      if (!(g_map.inUse & c.attribute)) continue;
      const bool has = (r->flags & c.attribute) != 0;
      if (c.mark)
        line += has ? std::string(c.mark) : std::string(std::strlen(c.mark), ' ');
      else
        line += has ? LocationText(r->locations[c.slot]) : std::string(kLocationWidth, ' ');
      line += kSeparator;
    }
    lines.push_back(line);
  }
  return lines;
}

void JAVA_MapLoadAttributes() {
  constexpr std::uint32_t kJavaAttribute = 0x4A415641u;  // "JAVA"
  g_map.entries.clear();
  g_map.sorted.clear();
  std::uint32_t start = 0;
  bool inJava = false;
  // Ends the range that began at start and takes over the new kind. A record at address 0 creates
  // no empty range and merely switches the kind, and at - 1 cannot wrap because at is above start.
  const auto close = [&](std::uint32_t at, bool java) {
    if (at > start) {
      JavaMapRange r;
      r.flags = inJava ? kJavaBytecode : 0;
      JAVA_MapAddRange(r, start, at - 1);
      start = at;
    }
    inJava = java;
  };
  // The records are expected in ascending order of start. Just the changes between JAVA and other
  // values matter: JAVA at 0x1000 and another value at 0x2000 give byte code from 0x1000 to 0x1FFF
  // and ranges without flags around it.
  for (const AttributeEntry* a : SYM_Indexes().attribute.entries) {
    const bool java = a->value == kJavaAttribute;
    if (java != inJava) close(a->start & AddressMask(), java);
  }
  // The last record has no successor to close it, so its range runs to the top and the map has no
  // gap there.
  JavaMapRange last;
  last.flags = inJava ? kJavaBytecode : 0;
  JAVA_MapAddRange(last, start, AddressMask());
  JAVA_MapUpdate();
}

// ---- Commands ---------------------------------------------------------------------------------

namespace {

// Marks the setting form of a command in the value of its table row. It lies outside the attribute
// flags and is masked off before use.
constexpr std::uint32_t kSetBit = 0x80000000u;
constexpr std::uint32_t kArgOptionalRange = kParAddress | kParAddressRange | kAdrEmpty | kAdrSimple;
constexpr std::uint32_t kArgAddress = kParAddress | kAdrSimple;

// Carries the location from the keyword handlers below to CmdRegister, which clears it before each
// parse.
JavaLocation g_pending;

struct OffsetRange {
  std::uint32_t start = 0, end = 0;
};

// An optional address range; the whole space without one.
OffsetRange RangeArg() {
  const int kind = CBF_GetAddressArgument(kArgOptionalRange);
  if (kind == static_cast<int>(kAdrEmpty)) return {0, AddressMask()};
  const AddressValue s = EMU_ResultAddress(0);
  // A single address gives a range of one byte. The access words are dropped, as map ranges match
  // every class.
  const AddressValue e = PAR_Result().type == kParAddressRange ? EMU_ResultAddress(1) : s;
  return {s.offset, e.offset};
}

int RegisterNameArg() {
  if (CBF_NameArg("  <reg>  ", static_cast<int>(kCbfTokenMax) | kCbfWordRequired, nullptr) <= 0) CBF_ErrSyntax();
  return REG_ParseRegisterName(CBF_KeywordBuffer());
}

int LocNone(std::uintptr_t) {
  // The attribute itself is still set by CmdRegister, so the list shows the register's column with
  // blanks for this range.
  g_pending = JavaLocation{};
  return 1;
}
int LocRegister(std::uintptr_t) {
  g_pending = JavaLocation{JavaLocationKind::Register, RegisterNameArg(), 0, 0};
  return 1;
}
int LocFrame(std::uintptr_t) {
  const int reg = RegisterNameArg();
  if (CBF_ValueArg(" <offset> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  // Only the low 32 bits of the offset are kept, so -8 is stored as 0xFFFFFFF8 and still works in
  // 32-bit address arithmetic.
  g_pending = JavaLocation{JavaLocationKind::Frame, reg, static_cast<std::uint32_t>(CBF_ArgResult().value), 0};
  return 1;
}
int LocStatic(std::uintptr_t) {
  CBF_GetAddressArgument(kArgAddress);
  const AddressValue a = EMU_ResultAddress(0);
  g_pending = JavaLocation{JavaLocationKind::Static, 0, a.offset, a.access};
  return 1;
}

// The expression of a VAR location: its place in the command text; it is
// evaluated once the range is known.
std::size_t g_expressionAt = 0;
int LocVariable(std::uintptr_t) {
  // Remembers where the expression begins; the scan then moves past it so that the range behind it
  // can be parsed.
  g_expressionAt = CBF_ParseCursor();
  char* start = nullptr;
  HLL_ScanExpressionArg(&start);
  g_pending = JavaLocation{JavaLocationKind::Variable, 0, 0, 0};
  return 1;
}

// Resolves a VAR location in the scope of the middle of the range: a
// register variable, a static variable or a variable in the frame.
JavaLocation ResolveVariable(const OffsetRange& r) {
  // The parser goes back to the expression and then returns to where it was, so the caller's
  // position in the command is not lost.
  const std::size_t after = CBF_ParseCursor();
  CBF_SetParseCursor(g_expressionAt);
  // Halving the difference rather than the sum avoids an overflow: 0x1000 to 0x1FFF gives 0x17FF.
  const AddressValue scope{r.start + (r.end - r.start) / 2, kAccessProgram};
  int reg = -2;
  AddressValue s{}, e{};
  VAR_ParseLvalueRange(&scope, &reg, &s, &e);
  CBF_SetParseCursor(after);
  // The parser reports -2 for a register variable, with the register in the start offset, -1 for a
  // static one, and otherwise the base register of a frame variable.
  if (reg == -2) return JavaLocation{JavaLocationKind::Register, static_cast<std::int32_t>(s.offset), 0, 0};
  if (reg == -1) return JavaLocation{JavaLocationKind::Static, 0, s.offset, s.access};
  const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  // The variable's address is turned into an offset from the register's present value: with 0x8000
  // in the register, a variable at 0x8010 gives 0x10.
  const std::uint32_t base = context && EMU_ContextValid(context) ? context[reg] : 0;
  return JavaLocation{JavaLocationKind::Frame, reg, s.offset - base, 0};
}

// The handlers ignore the row values; each one parses its own arguments and leaves the result in
// g_pending.
CommandEntry g_locationTable[] = {
    {kCmdKeyword, nullptr, "NONE", "  NONE   ", 0, &LocNone, nullptr},
    {kCmdKeyword, "R", "REGISTER", "Register ", 1, &LocRegister, nullptr},
    {kCmdKeyword, "F", "FRAME", "  Frame  ", 2, &LocFrame, nullptr},
    {kCmdKeyword, "S", "STATIC", " Static  ", 3, &LocStatic, nullptr},
    {kCmdKeyword, "V", "VAR", "   Var   ", 4, &LocVariable, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdFlag(std::uintptr_t value) {
  const std::uint32_t a = static_cast<std::uint32_t>(value) & ~kSetBit;
  const OffsetRange r = RangeArg();
  CBF_EndOfArgs();
  // VM passes 0x80000001, so attribute and value are both 1; NOVM passes 1, so the value is 0 and
  // the flag is cleared.
  JAVA_MapSetRange(a, (value & kSetBit) ? a : 0, r.start, r.end);
  return 1;
}

int CmdStopFlag(std::uintptr_t value) {
  const std::uint32_t a = static_cast<std::uint32_t>(value) & ~kSetBit;
  CBF_GetAddressArgument(kArgAddress);
  const AddressValue at = EMU_ResultAddress(0);
  CBF_EndOfArgs();
  // A stop point is a range of one byte, so its start is the stop address that
  // JAVA_IsBytecodeBoundary compares with.
  JAVA_MapSetRange(a, (value & kSetBit) ? a : 0, at.offset, at.offset);
  return 1;
}

int CmdRegister(std::uintptr_t value) {
  const std::uint32_t a = static_cast<std::uint32_t>(value);
  g_pending = JavaLocation{};
  CBF_RequireKeyword(g_locationTable);
  JavaLocation location = g_pending;
  const OffsetRange r = RangeArg();
  CBF_EndOfArgs();
  // Has to wait until the range is parsed, since the middle of the range is the scope in which the
  // name is looked up.
  if (location.kind == JavaLocationKind::Variable) location = ResolveVariable(r);
  JAVA_MapSetRange(a, a, r.start, r.end, location);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  JAVA_MapReset();
  return 1;
}

// The map from the program attributes: byte code where a JAVA attribute
// record begins, no flags where another one begins.
int CmdLoadAttr(std::uintptr_t) {
  CBF_EndOfArgs();
  JAVA_MapLoadAttributes();
  return 1;
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  EnsureMap();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 1, 0);
  if (!w) return 0;
  w->draw = &DrawMapList;
  // As wide as a line of the attributes now in use.
  w->requestedWidth = static_cast<int>(JAVA_MapListLines().front().size());
  // One line per range below the title and the header, within a screen.
  w->requestedHeight = std::clamp(static_cast<int>(g_map.sorted.size()) + 3, 4, 24);
  WIN_Open();
  return 1;
}

}  // namespace

// The third-last field of each row tells the shared handlers which attribute to change. The
// register rows need no kSetBit, as CmdRegister always sets its attribute.
CommandEntry JAVA_MapTable[] = {
    {kCmdCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:j.map.l"},
    {kCmdCommand, "VM", "VM", "   VM    ", kJavaVm | kSetBit, &CmdFlag, "emu:j.map.vm"},
    {kCmdCommand, "NVM", "NOVM", "  NoVM   ", kJavaVm, &CmdFlag, "emu:j.map.nvm"},
    {kCmdCommand, "VMS", "VMSTOP", " VMStop  ", kJavaVmStop | kSetBit, &CmdStopFlag, "emu:j.map.vms"},
    {kCmdCommand, "NVMS", "NOVMSTOP", "NoVMStop ", kJavaVmStop, &CmdStopFlag, "emu:j.map.nvms"},
    {kCmdCommand, "BC", "BYTECODE", "ByteCode ", kJavaBytecode | kSetBit, &CmdFlag, "emu:j.map.bc"},
    {kCmdCommand, "NBC", "NOBYTECODE", "NoByteCode", kJavaBytecode, &CmdFlag, "emu:j.map.nbc"},
    {kCmdCommand, "IP", nullptr, "   IP    ", kJavaIp, &CmdRegister, "emu:j.map.ip"},
    {kCmdCommand, "IPBASE", nullptr, " IPBASE  ", kJavaIpBase, &CmdRegister, "emu:j.map.ipbase"},
    {kCmdCommand, "FP", nullptr, "   FP    ", kJavaFp, &CmdRegister, "emu:j.map.fp"},
    {kCmdCommand, "SP", nullptr, "   SP    ", kJavaSp, &CmdRegister, "emu:j.map.sp"},
    {kCmdCommand, "LP", nullptr, "   LP    ", kJavaLp, &CmdRegister, "emu:j.map.lp"},
    {kCmdCommand, "CP", nullptr, "   CP    ", kJavaCp, &CmdRegister, "emu:j.map.cp"},
    {kCmdCommand, "MB", nullptr, "   MB    ", kJavaMb, &CmdRegister, "emu:j.map.mb"},
    {kCmdCommand, "CB", nullptr, "   CB    ", kJavaCb, &CmdRegister, "emu:j.map.cb"},
    {kCmdCommand, "LOADATTR", nullptr, "LOADATTR ", 0, &CmdLoadAttr, "emu:j.map.loadattr"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:j.map.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
