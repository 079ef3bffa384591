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
#include "core/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "symbols/symlookup.h"

namespace {

constexpr std::size_t kSectionNameMax = 100;

int ReadTargetWord(const AddressValue& address, std::uint32_t* value) {
  AddressValue a = address;
  return EMU_ReadLong(&a, value) == 1 ? 1 : 0;
}
OverlayWordReader g_reader = &ReadTargetWord;

bool Holds(const OverlaySection& s, std::uint32_t address) {
  return s.start != 0xFFFFFFFFu && s.start <= address && s.end >= address;
}

}  // namespace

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

void SYM_DetectActiveOverlays() {
  const std::vector<OverlaySection*>& sections = SYM_OverlaySections();
  std::uint32_t limit = 0xFFFFFFFFu;
  bool failed = false;
  bool haveWord = false;
  AddressValue lastAddress{};
  std::uint32_t word = 0;
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    OverlaySection& s = **it;
    s.active = 0;
    if (s.idAddress.access == 0) continue;
    if (s.end >= limit && s.end != 0xFFFFFFFFu) continue;
    if (!haveWord || s.idAddress.offset != lastAddress.offset || s.idAddress.access != lastAddress.access) {
      haveWord = false;
      if (!g_reader(s.idAddress, &word)) {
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

namespace {

// The next blank-delimited word at the cursor (not consumed).
std::string PeekWord() {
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

int CmdCreate(std::uintptr_t) {
  OverlaySection tmpl;
  const int kind = CBF_GetAddressArgument(0x30C);
  const CbfArgResult& r = CBF_ArgResult();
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
  if ((tmpl.id & 0xFFFFu) == 0) WIN_Error("!!Overlay address prefix may not be zero.");
  // "," in place of the ID address: none given.
  bool skipped = PeekWord() == ",";
  if (skipped) CBF_SetParseCursor(CBF_ParseCursor() + 1);
  std::size_t p = CBF_ParseCursor();
  while (p > 0 && (CBF_ParseText()[p - 1] == ' ' || CBF_ParseText()[p - 1] == '\t')) --p;
  if (p > 0 && CBF_ParseText()[p - 1] == ',') skipped = true;
  if (skipped) {
    if (LooksLikeAddress(PeekWord()))
      WIN_Error("!!You have to define an ID address first, when you want to set an ID value.");
  } else if (LooksLikeAddress(PeekWord())) {
    CBF_GetAddressArgument(0x100);
    tmpl.idAddress = EMU_ResultAddress(0);
    if ((tmpl.idAddress.access & 0xFFFF0000u) == 0) tmpl.idAddress.access |= kOverlayIdAccess;
    if (tmpl.idAddress.access == 0) tmpl.idAddress.access = kOverlayIdAccess;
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
  SYM_DetectActiveOverlays();
  return 1;
}

int CmdAutoId(std::uintptr_t) {
  CBF_EndOfArgs();
  const std::vector<OverlaySection*>& sections = SYM_OverlaySections();
  const auto read = [](const OverlaySection& s, std::uint32_t address) {
    std::uint32_t word = 0;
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
    const bool candidate = s.idAddress.access == 0 && s.idValue == 0 && s.start != 0xFFFFFFFFu;
    if (!candidate) {
      previous = sp;
      previousUsed = false;
      continue;
    }
    s.start = (s.start + 3) & ~3u;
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

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  SYM_ResetOverlays();
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_overlayRows[] = {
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
