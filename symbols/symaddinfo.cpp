// AddInfo, scaling, autoload and overlay tables.
#include "symbols/symaddinfo.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

#include "core/host/softfloat.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlookup.h"

namespace {

struct Tables {
  std::deque<AddInfoEntry> addInfo;
  std::vector<AddInfoEntry*> addInfoIndex;
  std::deque<ScalingRecord> scaling;  // in creation order
  ScalingRecord* scalingFirst = nullptr;
  std::deque<AutoLoadEntry> autoLoad;
  std::vector<AutoLoadEntry*> autoLoadIndex;
  std::deque<OverlaySection> overlays;
  std::vector<OverlaySection*> overlayOrder;
};
Tables g_t;

int Compare(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return std::strcmp(a ? a->c_str() : "", b ? b->c_str() : "");
}

std::int32_t SignedDifference(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

template <class T>
void ChainInOrder(std::vector<T*>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) v[i]->next = i + 1 < v.size() ? v[i + 1] : nullptr;
}

}  // namespace

// ---- AddInfo ---------------------------------------------------------------------------------------

AddInfoEntry* SYM_AppendAddInfo(std::uint32_t kind, const char* name, const char* text) {
  try {
    AddInfoEntry e;
    e.kindWord = kind;
    if (name) {
      e.name = name;
      if (const char* q = std::strchr(name, '?')) {
        e.patternFlag = 1;
        e.patternPosition = static_cast<std::uint32_t>(q - name);
        e.patternTail = static_cast<std::uint32_t>(std::strlen(q + 1));
      }
    }
    if (text) e.text = text;
    g_t.addInfo.push_back(std::move(e));
    return &g_t.addInfo.back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void SYM_RebuildAddInfoIndex() {
  std::vector<AddInfoEntry*>& ix = g_t.addInfoIndex;
  ix.clear();
  for (AddInfoEntry& e : g_t.addInfo)
    if (e.name) ix.push_back(&e);
  std::stable_sort(ix.begin(), ix.end(), [](const AddInfoEntry* a, const AddInfoEntry* b) {
    if (const int c = Compare(a->name, b->name)) return c < 0;
    if (const std::int32_t d = SignedDifference(a->kindWord, b->kindWord)) return d < 0;
    if (a->text && b->text)
      if (const int c = Compare(a->text, b->text)) return c < 0;
    return a->values[1] < b->values[1];
  });
  for (std::size_t i = 0; i < ix.size(); ++i) {
    AddInfoEntry* e = ix[i];
    e->chain = nullptr;
    if (i + 1 < ix.size()) {
      AddInfoEntry* n = ix[i + 1];
      if (((e->kindWord ^ n->kindWord) & 0xFF0000u) == 0 && *e->name == *n->name) e->chain = n;
    }
  }
  // The scaling order: by start offset, chained in that order.
  std::vector<ScalingRecord*> order;
  for (ScalingRecord& s : g_t.scaling) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(),
                   [](const ScalingRecord* a, const ScalingRecord* b) { return a->start < b->start; });
  ChainInOrder(order);
  g_t.scalingFirst = order.empty() ? nullptr : order.front();
  SYM_InvalidateCaches();
}

void SYM_FreeAddInfoEntry(AddInfoEntry* entry) {
  if (!entry) return;
  entry->name.reset();
  entry->text.reset();
  entry->secondName.reset();
  entry->secondText.reset();
}

void SYM_DeleteAddInfo(const char* name) {
  for (AddInfoEntry& e : g_t.addInfo)
    if (e.name && name && *e.name == name) SYM_FreeAddInfoEntry(&e);
}

void SYM_ResetAddInfo() {
  g_t.addInfo.clear();
  g_t.addInfoIndex.clear();
  g_t.scaling.clear();
  g_t.scalingFirst = nullptr;
}

const std::vector<AddInfoEntry*>& SYM_AddInfoIndex() { return g_t.addInfoIndex; }

const AddInfoEntry* SYM_FindAddInfo(const char* name, std::uint32_t attachment) {
  const std::vector<AddInfoEntry*>& ix = g_t.addInfoIndex;
  auto it = std::lower_bound(ix.begin(), ix.end(), name,
                             [](const AddInfoEntry* e, const char* n) { return std::strcmp(e->name->c_str(), n) < 0; });
  for (; it != ix.end() && *(*it)->name == name; ++it)
    if ((*it)->kindWord & attachment) return *it;
  return nullptr;
}

// ---- Scaling ---------------------------------------------------------------------------------------

void SYM_StoreScalingFloat(std::uint32_t* w, const SoftFloat& f) {
  w[0] = f.mantLow;
  w[1] = f.mantHigh;
  w[2] = static_cast<std::uint16_t>(f.exponent) | (static_cast<std::uint32_t>(f.sign) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(f.cls)) << 24);
}

ScalingRecord* SYM_NewScaling(std::uint32_t kind, const AddressValue& start, std::uint32_t end) {
  try {
    ScalingRecord r;
    r.kind = kind;
    r.start = start.offset;
    r.end = end;
    r.access = start.access;
    g_t.scaling.push_back(r);
  } catch (const std::bad_alloc&) {
    LOAD_OutOfMemory();
  }
  ScalingRecord* r = &g_t.scaling.back();
  if (g_t.scaling.size() > 1) g_t.scaling[g_t.scaling.size() - 2].next = r;
  if (!g_t.scalingFirst) g_t.scalingFirst = r;
  return r;
}

const ScalingRecord* SYM_FirstScaling() { return g_t.scalingFirst; }

// ---- Autoload --------------------------------------------------------------------------------------

AutoLoadEntry* SYM_AppendAutoLoadEntry(const AutoLoadEntry& tmpl, const char* loadCommand, const char* programName,
                                       const char* secondText) {
  try {
    AutoLoadEntry e = tmpl;
    e.loadCommand = loadCommand ? std::optional<std::string>(loadCommand) : std::nullopt;
    e.programName = programName ? std::optional<std::string>(programName) : std::nullopt;
    e.secondText = secondText ? std::optional<std::string>(secondText) : std::nullopt;
    g_t.autoLoad.push_back(std::move(e));
    return &g_t.autoLoad.back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void SYM_FreeAutoLoadEntry(AutoLoadEntry* entry) {
  if (!entry) return;
  entry->loadCommand.reset();
  entry->programName.reset();
  entry->secondText.reset();
}

void SYM_ResetAutoLoad() {
  g_t.autoLoad.clear();
  g_t.autoLoadIndex.clear();
  SYM_InvalidateCaches();
}

void SYM_DeleteAutoLoadRange(std::uint32_t start, std::uint32_t end) {
  for (AutoLoadEntry& e : g_t.autoLoad)
    if (e.start <= end && start <= e.end) SYM_FreeAutoLoadEntry(&e);
}

void SYM_RebuildAutoLoadIndex() {
  std::vector<AutoLoadEntry*>& ix = g_t.autoLoadIndex;
  ix.clear();
  for (AutoLoadEntry& e : g_t.autoLoad)
    if (e.loadCommand) ix.push_back(&e);
  const bool spaces = SYMLOAD_SpaceQualified();
  // Equal keys keep their order.
  std::stable_sort(ix.begin(), ix.end(), [spaces](const AutoLoadEntry* a, const AutoLoadEntry* b) {
    if (spaces && (a->access & 0xFFFF) != (b->access & 0xFFFF)) return (a->access & 0xFFFF) < (b->access & 0xFFFF);
    return a->start < b->start;
  });
  SYM_InvalidateCaches();
}

void SYM_RefreshAutoLoadFlags() {
  for (AutoLoadEntry& e : g_t.autoLoad)
    if (e.loadCommand && !SYM_FindProgramAt(AddressValue{e.start, e.access})) e.loaded = 0;
  SYM_RebuildAutoLoadIndex();
}

const std::vector<AutoLoadEntry*>& SYM_AutoLoadIndex() { return g_t.autoLoadIndex; }

AutoLoadEntry* SYM_FindAutoLoadEntry(const AddressValue& address) {
  const bool spaces = SYMLOAD_SpaceQualified();
  AutoLoadEntry* found = nullptr;
  for (AutoLoadEntry* e : g_t.autoLoadIndex) {
    if (spaces && (e->access & 0xFFFF) != (address.access & 0xFFFF)) continue;
    if (e->start > address.offset) break;
    if (e->end >= address.offset) found = e;
  }
  return found;
}

// ---- Overlay sections ------------------------------------------------------------------------------

namespace {

OverlaySection* OverlayByName(const std::string& name) {
  for (OverlaySection& s : g_t.overlays)
    if (s.name == name) return &s;
  return nullptr;
}

bool IdUsed(std::uint32_t id, const OverlaySection* except) {
  for (const OverlaySection& s : g_t.overlays)
    if (&s != except && s.id == id) return true;
  return false;
}

}  // namespace

OverlaySection* SYM_AddOverlaySection(const OverlaySection& tmpl, const char* pageText) {
  const std::string name = tmpl.name.substr(0, kOverlayNameMax);
  OverlaySection* s = OverlayByName(name);
  if (s) {
    s->id = tmpl.id;
    if (tmpl.start != 0xFFFFFFFFu) s->start = tmpl.start, s->end = tmpl.end;
    if (tmpl.idAddress.access != 0) s->idAddress = tmpl.idAddress, s->idValue = tmpl.idValue;
    if (tmpl.contents.access != 0) s->contents = tmpl.contents;
  } else {
    try {
      g_t.overlays.push_back(tmpl);
    } catch (const std::bad_alloc&) {
      LOAD_OutOfMemory();
    }
    s = &g_t.overlays.back();
    s->name = name;
    s->active = 0;
    s->pageTexts.clear();
    g_t.overlayOrder.push_back(s);
  }
  if (pageText) {
    const std::string text = std::string(pageText).substr(0, kOverlayPageTextMax);
    if (std::find(s->pageTexts.begin(), s->pageTexts.end(), text) != s->pageTexts.end()) return nullptr;
    s->pageTexts.push_back(text);
  }
  return s;
}

std::uint32_t SYM_DefineOverlaySection(OverlaySection tmpl, std::uint32_t firstFree) {
  if (tmpl.id != 0) {
    const OverlaySection* same = OverlayByName(tmpl.name.substr(0, kOverlayNameMax));
    if (same && same->id != 0) {
      tmpl.id = same->id;
    } else if (IdUsed(tmpl.id, same)) {
      // The lowest free id from firstFree up to 0xFFFE; none free: kept.
      for (std::uint32_t id = firstFree; id <= 0xFFFE; ++id)
        if (!IdUsed(id, same)) {
          tmpl.id = id;
          break;
        }
    }
  }
  tmpl.idAddress = AddressValue{};
  tmpl.idValue = 0;
  SYM_AddOverlaySection(tmpl, nullptr);
  return tmpl.id;
}

void SYM_SortOverlays() {
  std::stable_sort(g_t.overlayOrder.begin(), g_t.overlayOrder.end(),
                   [](const OverlaySection* a, const OverlaySection* b) {
                     if (const std::int32_t d = SignedDifference(a->start, b->start)) return d < 0;
                     if (const std::int32_t d = SignedDifference(a->end, b->end)) return d < 0;
                     if (const std::int32_t d = SignedDifference(a->id, b->id)) return d < 0;
                     return a->name < b->name;
                   });
  SYM_InvalidateCaches();
}

int SYM_IsOverlaySection(const char* name) { return name && OverlayByName(name) ? 1 : 0; }

void SYM_ResetOverlays() {
  g_t.overlayOrder.clear();
  g_t.overlays.clear();
  SYM_InvalidateCaches();
}

const std::vector<OverlaySection*>& SYM_OverlaySections() { return g_t.overlayOrder; }
