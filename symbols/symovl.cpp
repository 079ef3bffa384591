// Code overlays: the lookups of the overlay sections, the detection of the
// loaded pages and the sYmbol.OVERLAY commands.
#include "symbols/symovl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"
#include "core/wincmd.h"
#include "symbols/symlookup.h"

namespace {

constexpr std::size_t kSectionNameMax = 100;

// The read takes a pointer it could write through, so it gets a copy of the address. Its result is
// folded to 1 for success and 0 for everything else, which is what the callers of a reader test.
int ReadTargetWord(const AddressValue& address, std::uint32_t* value) {
  AddressValue a = address;
  return EMU_ReadLong(&a, value) == 1 ? 1 : 0;
}
OverlayWordReader g_reader = &ReadTargetWord;

// Both ends belong to the section. A start of 0xFFFFFFFF marks a section that has a prefix but no
// address, and such a section holds nothing. One with an end of 0 and a higher start holds nothing
// either.
bool Holds(const OverlaySection& s, std::uint32_t address) {
  return s.start != 0xFFFFFFFFu && s.start <= address && s.end >= address;
}

}  // namespace

// Null puts the reader of the debugger's memory back, so g_reader can be called without a test.
// The old reader is returned so that a caller can restore it.
OverlayWordReader SYM_SetOverlayWordReader(OverlayWordReader reader) {
  const OverlayWordReader old = g_reader;
  g_reader = reader ? reader : &ReadTargetWord;
  return old;
}

const OverlaySection* SYM_FindOverlaySection(std::uint32_t spaceId, std::uint32_t address) {
  for (const OverlaySection* s : SYM_OverlaySections())
    if (SYM_OverlaySpaceId(*s) == spaceId && Holds(*s, address)) return s;
  return nullptr;
}

std::uint32_t SYM_ActiveOverlayAt(std::uint32_t address) {
  for (const OverlaySection* s : SYM_OverlaySections())
    if (s->active && Holds(*s, address)) return SYM_OverlaySpaceId(*s);
  return 0;
}

// Walks the table from its end to its start and so needs it sorted. Once a page is found loaded,
// its start becomes the limit, and sections that reach up to the limit are left inactive without a
// read. With 0x2000-0x2FFF active, another page of the same range ends at 0x2FFF, not below
// 0x2000, and is passed over.
void SYM_DetectActiveOverlays() {
  const std::vector<OverlaySection*>& sections = SYM_OverlaySections();
  std::uint32_t limit = 0xFFFFFFFFu;
  bool failed = false;
  bool haveWord = false;
  AddressValue lastAddress{};
  std::uint32_t word = 0;
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    OverlaySection& s = **it;
    // Cleared before the tests, so that each way out of the loop body below leaves the section
    // inactive.
    s.active = 0;
    if (s.idAddress.access == 0) continue;
    // Until a page is found the limit is 0xFFFFFFFF and this skips nothing. A section that ends at
    // 0xFFFFFFFF is exempt from the limit and has its ID word checked.
    if (s.end >= limit && s.end != 0xFFFFFFFFu) continue;
    // Neighbours with the same ID address share one target read. The mark is dropped before
    // reading, so after a failed read the next section tries again and does not compare with a
    // stale word.
    if (!haveWord || s.idAddress.offset != lastAddress.offset || s.idAddress.access != lastAddress.access) {
      haveWord = false;
      if (!g_reader(s.idAddress, &word)) {
        // The heading is shown once per detection, the error itself for each failed read.
        if (!failed) WIN_Errorf("!!Following error(s) occurred during decting the active overlay pages:");
        failed = true;
        EMU_ShowLastError();
        continue;
      }
      haveWord = true;
      lastAddress = s.idAddress;
    }
    if (word == s.idValue) {
      s.active = 1;
      limit = s.start;
    }
  }
}

// ---- sYmbol.OVERLAY ---------------------------------------------------------------------------------

std::vector<std::string> SYM_OverlayListLines(bool modules, bool storage) {
  const char sep = 16;
  std::string header = std::string("addressrange") + sep + "ID address" + sep + "ID value  " + sep + "section";
  if (modules) header += std::string(1, sep) + "module";
  if (storage) header += std::string(1, sep) + "storage";
  std::vector<std::string> out{header};
  for (const OverlaySection* s : SYM_OverlaySections()) {
    char b[160];
    std::string range;
    const AddressValue start{s->start, s->id};
    if (s->start == 0xFFFFFFFFu) {
      std::snprintf(b, sizeof b, "%04X:", SYM_OverlaySpaceId(*s));
      range = b;
    } else if (s->end == 0) {
      range.assign(b, static_cast<std::size_t>(EMU_FormatAddress(b, &start)));
    } else {
      const AddressValue end{s->end, s->id};
      range.assign(b, static_cast<std::size_t>(EMU_FormatAddressRange(b, &start, &end)));
    }
    std::string id, value;
    if (s->idAddress.access != 0) {
      id.assign(b, static_cast<std::size_t>(EMU_FormatAddress(b, &s->idAddress)));
      std::snprintf(b, sizeof b, "0x%08X", s->idValue);
      value = b;
    }
    std::string store;
    if (storage && s->contents.access != 0) {
      // The storage range has the length of the section: 0x1000-0x1FFF stored at 0x8000 is shown
      // as 0x8000-0x8FFF.
      const AddressValue to{s->contents.offset + (s->end - s->start), s->contents.access};
      store.assign(b, static_cast<std::size_t>(EMU_FormatAddressRange(b, &s->contents, &to)));
    }
    // A section without module names still gets one line. SectionOfLine and DrawList count lines
    // by the same rule, so a change here must be made in both of them too.
    const std::size_t count = modules ? std::max<std::size_t>(s->pageTexts.size(), 1) : 1;
    for (std::size_t i = 0; i < count; ++i) {
      std::string line;
      // The columns of the section stand on its first line. A further line starts with three
      // separators for the four empty columns, and the one added with the module text puts that
      // text in the fifth.
      if (i == 0) line = range + sep + id + sep + value + sep + s->name;
      else line = std::string(1, sep) + sep + sep;
      if (modules) line += std::string(1, sep) + (i < s->pageTexts.size() ? s->pageTexts[i] : std::string());
      if (storage) line += std::string(1, sep) + (i == 0 ? store : std::string());
      out.push_back(line);
    }
  }
  return out;
}

namespace {

// The next blank-delimited word at the cursor (not consumed).
std::string PeekWord() {
  // The blanks in front are passed for good. The cursor then stands on the word, and a caller
  // consumes it by moving the cursor on by the word's length.
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  std::size_t p = CBF_ParseCursor();
  const std::size_t begin = p;
  while (text[p] && text[p] != ' ' && text[p] != '\t' && text[p] != '\n') ++p;
  return std::string(text + begin, p - begin);
}

// An address or value rather than a name: it begins with a digit or names
// an access class.
bool LooksLikeAddress(const std::string& w) {
  // "0x1000" and "P:0x1000" count as addresses, "main" does not. The cast is needed because
  // isdigit is undefined for negative characters.
  return !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || w.find(':') != std::string::npos);
}

// A name of at most 100 characters; empty when none is given.
std::string NameArg(bool required) {
  const std::string w = PeekWord();
  if (w.empty()) {
    if (required) CBF_Error("##cbf_serror");
    return w;
  }
  if (w.size() > kSectionNameMax) CBF_ErrValueTooLarge();
  CBF_SetParseCursor(CBF_ParseCursor() + w.size());
  return w;
}

// Reads, in this order, the address range, address or bare prefix, an optional ID address with an
// optional ID value, the section name and an optional module name. The table is changed after the
// end of the arguments has been checked.
int CmdCreate(std::uintptr_t) {
  OverlaySection tmpl;
  const int kind = CBF_GetAddressArgument(0x30C);
  const CbfArgResult& r = CBF_ArgResult();
  // A range gives start and end, and a single address leaves the end 0. A plain number is taken as
  // the prefix alone: 0x12 gives the id 0x12 with the start 0xFFFFFFFF, which Holds and the list
  // treat as no address.
  if (kind == static_cast<int>(kParAddressRange)) {
    const AddressValue a = EMU_ResultAddress(0), b = EMU_ResultAddress(1);
    tmpl.start = a.offset;
    tmpl.end = b.offset;
    tmpl.id = a.access;
  } else if (kind == static_cast<int>(kParAddress)) {
    const AddressValue a = EMU_ResultAddress(0);
    tmpl.start = a.offset;
    tmpl.end = 0;
    tmpl.id = a.access;
  } else {
    tmpl.start = 0xFFFFFFFFu;
    tmpl.end = 0;
    tmpl.id = static_cast<std::uint32_t>(r.value) & 0xFFFFu;
  }
  // SYM_ActiveOverlayAt answers 0 for "no overlay", so 0 can't serve as the space id of a section.
  if ((tmpl.id & 0xFFFFu) == 0) WIN_Error("!!Overlay address prefix may not be zero.");
  // "," in place of the ID address: none given.
  bool skipped = PeekWord() == ",";
  if (skipped) CBF_SetParseCursor(CBF_ParseCursor() + 1);
  // The comma may already lie behind the cursor, taken along with the first argument, so the text
  // before the cursor is checked too, past the blanks.
  std::size_t p = CBF_ParseCursor();
  while (p > 0 && (CBF_ParseText()[p - 1] == ' ' || CBF_ParseText()[p - 1] == '\t')) --p;
  if (p > 0 && CBF_ParseText()[p - 1] == ',') skipped = true;
  if (skipped) {
    if (LooksLikeAddress(PeekWord()))
      WIN_Error("!!You have to define an ID address first, when you want to set an ID value.");
  } else if (const std::string word = PeekWord(); LooksLikeAddress(word)) {
    CBF_GetAddressArgument(0x100);
    tmpl.idAddress = EMU_ResultAddress(0);
    // Without an access class the ID word is read in the class of ID words.
    if (word.find(':') == std::string::npos || tmpl.idAddress.access == 0) tmpl.idAddress.access = kOverlayIdAccess;
    // A second address-like word is the ID value. A section name that begins with a digit or holds
    // a colon would be taken for one here.
    if (LooksLikeAddress(PeekWord())) {
      CBF_ValueArg(" <idvalue> ");
      tmpl.idValue = static_cast<std::uint32_t>(CBF_ArgResult().value);
    }
  }
  tmpl.name = NameArg(true);
  const std::string module = NameArg(false);
  CBF_EndOfArgs();
  try {
    SYM_AddOverlaySection(tmpl, module.empty() ? nullptr : module.c_str());
    SYM_SortOverlays();
  } catch (const std::bad_alloc&) {
    // The table stays as it was; Create must not seem to succeed.
    MEM_FatalOutOfMemory();
  }
  // Detection depends on the sorted order, so it has to follow SYM_SortOverlays.
  SYM_DetectActiveOverlays();
  return 1;
}

// Gives an ID to each section that has neither ID address nor ID value. It looks for the first
// word of the section that differs from the word at the same address in the other sections there.
// If two pages at 0x1000 begin with equal words and differ at 0x1004, the ID address becomes
// 0x1004 and the ID value the section's own word.
int CmdAutoId(std::uintptr_t) {
  CBF_EndOfArgs();
  const std::vector<OverlaySection*>& sections = SYM_OverlaySections();
  const auto read = [](const OverlaySection& s, std::uint32_t address) {
    std::uint32_t word = 0;
    // The space id in the access word names the page of this section, so pages that share the
    // address can be read one after the other and compared.
    const AddressValue at{address, SYM_OverlaySpaceId(s) | kOverlayPageAccess};
    if (!g_reader(at, &word)) {
      EMU_RaiseLastError();
      WIN_Error("#emu_errbuserr");
    }
    return word;
  };
  const OverlaySection* previous = nullptr;
  bool previousUsed = false;
  for (OverlaySection* sp : sections) {
    OverlaySection& s = *sp;
    // Sections with an ID of their own are left as they are, and so are those without an address,
    // which have no words to search.
    const bool candidate = s.idAddress.access == 0 && s.idValue == 0 && s.start != 0xFFFFFFFFu;
    if (!candidate) {
      previous = sp;
      previousUsed = false;
      continue;
    }
    // Rounds up to a multiple of 4, so 0x1001 becomes 0x1004. The section keeps the rounded start.
    s.start = (s.start + 3) & ~3u;
    // Held in 64 bits so that the end test can't wrap: with an end of 0xFFFFFFFF a 32-bit counter
    // would start again at 0.
    std::uint64_t at = s.start;
    if (previous && previousUsed && previous->start == s.start && previous->idAddress.access != 0)
      at = previous->idAddress.offset;
    bool found = false;
    for (; at + 3 <= s.end; at += 4) {
      const std::uint32_t mine = read(s, static_cast<std::uint32_t>(at));
      bool unique = true;
      for (const OverlaySection* o : sections) {
        if (o == sp || !Holds(*o, static_cast<std::uint32_t>(at))) continue;
        if (read(*o, static_cast<std::uint32_t>(at)) == mine) {
          unique = false;
          break;
        }
      }
      if (unique) {
        s.idAddress = AddressValue{static_cast<std::uint32_t>(at), kOverlayIdAccess};
        s.idValue = mine;
        found = true;
        break;
      }
    }
    // The message is shown and the loop goes on. The section keeps an access class of 0 in its ID
    // address, so detection leaves it inactive.
    if (!found) {
      char text[160];
      std::snprintf(text, sizeof text, "!!Can't set ID automatically for overlay section '%.100s'", s.name.c_str());
      WIN_Errorf("%s", text);
    }
    previous = sp;
    previousUsed = found;
  }
  SYM_InvalidateCaches();
  SYM_DetectActiveOverlays();
  return 1;
}

struct ListOptions {
  bool modules = false;
  bool storage = false;
};
ListOptions g_listOptions;

int OptModules(std::uintptr_t) {
  g_listOptions.modules = true;
  return 1;
}
int OptStorage(std::uintptr_t) {
  g_listOptions.storage = true;
  return 1;
}

CommandEntry g_listOptionRows[] = {
    {kCmdOption, "M", "MODULES", " Modules ", 0, &OptModules, nullptr},
    {kCmdOption, "ST", "STORAGE", " STorage ", 0, &OptStorage, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

struct ListWindow {
  bool modules = false;
  bool storage = false;
  bool selected = false;
  AddressValue address{};
};

// The section shown on a line of the list (line 0 is the header).
const OverlaySection* SectionOfLine(const ListWindow& d, int line) {
  int n = 1;
  for (const OverlaySection* s : SYM_OverlaySections()) {
    const int lines = d.modules ? static_cast<int>(std::max<std::size_t>(s->pageTexts.size(), 1)) : 1;
    if (line >= n && line < n + lines) return s;
    n += lines;
  }
  return nullptr;
}

// A click selects the section's start (0 for a prefix-only section) with
// its access word; a double click lists the code there.
int ListEvent(WindowRecord& w, int code) {
  constexpr int kEvPress = 2;
  constexpr int kEvDouble = 4;
  constexpr int kEvSelect2 = 5;
  if (code != kEvPress && code != kEvDouble && code != kEvSelect2) return 0;
  ListWindow& d = w.PrivateAs<ListWindow>();
  WIN_SetLastEventWindow(&w);
  const int line = WIN_Pointer().contentLine;
  const OverlaySection* s = SectionOfLine(d, line);
  // A click on the header or below the last section clears the selection mark and is reported as
  // not handled.
  d.selected = s != nullptr;
  if (!s) return 0;
  d.address = AddressValue{s->start == 0xFFFFFFFFu ? 0 : s->start, s->id};
  WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), line);
  if (code != kEvDouble) return 1;
  char b[96];
  const int n = EMU_FormatAddress(b, &d.address);
  const std::string command = "Data.List " + std::string(b, static_cast<std::size_t>(std::max(n, 0)));
  WIN_ExecWindowCommand(command.c_str());
  return 1;
}

int DrawList(WindowRecord& w) {
  const ListWindow& d = w.PrivateAs<ListWindow>();
  const bool modules = d.modules;
  const bool storage = d.storage;
  // The lines are built anew for each drawing, so the window shows the table as it is now. The
  // options come from the window's own data, not from g_listOptions, which the next List command
  // overwrites.
  const std::vector<std::string> lines = SYM_OverlayListLines(modules, storage);
  // The sections of the lines, for the active marks.
  std::vector<const OverlaySection*> owner;
  for (const OverlaySection* s : SYM_OverlaySections()) {
    const std::size_t n = modules ? std::max<std::size_t>(s->pageTexts.size(), 1) : 1;
    for (std::size_t i = 0; i < n; ++i) owner.push_back(s);
  }
  const bool up = EMU_System().systemState > 10;
  WIN_SelectArea(kAreaBody);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    WIN_GoTo(0, static_cast<int>(i));
    // Owner has no entry for the header, so line i belongs to owner[i - 1].
    const bool active = i > 0 && i - 1 < owner.size() && owner[i - 1]->active;
    WIN_SetAttribute(i == 0 ? kAttrHeader : (active && up) ? kAttrBodyMarked : kAttrBody);
    WIN_PutString(lines[i].c_str());
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, static_cast<int>(lines.size()));
  WIN_ClearToEnd();
  return 1;
}

int CmdList(std::uintptr_t) {
  // The option handlers can set flags but not clear them, so the flags of the last command have to
  // be dropped first.
  g_listOptions = ListOptions{};
  CBF_Options(g_listOptionRows);
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 0, 0, 0, sizeof(ListWindow));
  if (!w) return 1;
  w->PrivateAs<ListWindow>().modules = g_listOptions.modules;
  w->PrivateAs<ListWindow>().storage = g_listOptions.storage;
  const std::vector<std::string> lines = SYM_OverlayListLines(g_listOptions.modules, g_listOptions.storage);
  int width = 0;
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()));
  w->draw = &DrawList;
  w->elementCommand = &ListEvent;
  w->contentWidth = width;
  w->contentHeight = std::max(static_cast<int>(lines.size()), 8);
  // The window asks for at most 120 columns, while the content width keeps the length of the
  // longest line.
  w->requestedWidth = std::min(width, 120);
  w->requestedHeight = std::max(static_cast<int>(lines.size()), 8);
  WIN_Open();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  SYM_ResetOverlays();
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_overlayRows[] = {
    {kCmdCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:y.overlay.l"},
    {kCmdCommand, "C", "CREATE", " Create  ", 0, &CmdCreate, "emu:y.overlay.c"},
    {kCmdCommand, "AID", "AUTOID", " AutoID  ", 0, &CmdAutoId, "emu:y.overlay.aid"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:y.overlay.res"},
    kEnd,
};

}  // namespace

CommandEntry SYM_OverlayCommandRows[] = {
    {kCmdGroup, "OVERLAY", nullptr, " OVERLAY ", CBF_TableValue(g_overlayRows), &CBF_SubCommand, "emu:y.overlay."},
    kEnd,
};
