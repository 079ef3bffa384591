/*
 * Turns symbols, types, addresses and source lines into the text that windows show and callers
 * copy. The helpers in the unnamed namespace build strings; the public functions then store them
 * in a buffer, mostly through Store, or print them at the cursor, often fitted to a field. Names
 * pass through the demangler according to the settings at the time of the call, so the same symbol
 * can read differently later. An empty string is how the address helpers report that there is no
 * symbol, or none near enough. Whether the program name leads a path depends mainly on
 * g_display.fullPath.
 */
#include "symbols/symdisplay.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/state.h"
#include "cpu/mmu.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "core/host/fmt.h"
#include "window/winout.h"

namespace {

SymDisplaySettings g_display;
// Assigns in place, so a reference obtained from SYM_DisplaySettings stays valid across a reset.
void DisplayReset() { g_display = SymDisplaySettings{}; }
KvnResetRegistration g_displayReset(DisplayReset);

// Scoped paths stay within this many characters.
constexpr std::size_t kScopedPathMax = 4085;

// Copies a text into a caller's buffer: cut to size - 1, terminated.
int Store(char* destination, std::size_t size, std::string_view text) {
  if (!destination || size == 0) return 0;
  // One byte is kept for the terminator: "abcdef" with size 4 is stored as "abc" and 3 is
  // returned. The result counts the stored characters, so it does not tell that a text was cut.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(destination, text.data(), n);
  destination[n] = 0;
  return static_cast<int>(n);
}

std::string Distance(char sign, std::uint32_t distance) {
  char hex[16];
  const int n = FMT_HexPrefixed(hex, distance);
  std::string text(1, sign);
  text.append(hex, static_cast<std::size_t>(n));
  return text;
}

// A view into the record's own name, bounded by nameLength; it must not outlive the record.
std::string_view NameOf(const SymbolRecord* r) { return {r->name, r->nameLength}; }

// The name as the demangler shows it (with the parameter list as the args
// setting says); the plain name while demangling is off, when no demangler
// is registered or when the name is no mangled name of the style.
std::string Demangled(std::string_view name) {
  const SymDemangler& demangler = SYM_Demangler();
  if (!SYM_DemanglingOn() || !demangler.symbol) return std::string(name);
  const std::string raw(name);  // the demangler reads a terminated name
  int length = 0;
  const char* text = demangler.symbol(raw.c_str(), SYM_DemangleSettings().args, &length);
  if (!text || length <= 0) return raw;
  // Copied at once, because the demangler's output area is overwritten by its next call.
  return std::string(text, static_cast<std::size_t>(length));
}

// A type name as the demangler shows it (cfront/ARM type names), else the
// plain name.
std::string DemangledType(std::string_view name) {
  const SymDemangler& demangler = SYM_Demangler();
  if (!SYM_DemanglingOn() || !demangler.typeName) return std::string(name);
  const std::string raw(name);
  int length = 0;
  // Type names are requested without a parameter list, whatever the args setting says.
  const char* text = demangler.typeName(raw.c_str(), -1, &length);
  if (!text || length <= 0) return raw;
  return std::string(text, static_cast<std::size_t>(length));
}

bool IsWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The symbol and its parents from the outermost down, blocks passed over.
std::vector<const SymbolRecord*> Chain(const SymbolRecord* symbol) {
  std::vector<const SymbolRecord*> chain;
  // The limit counts the elements kept, not the blocks passed over. Since the walk starts at the
  // symbol, a deeper nesting loses its outermost parents.
  for (const SymbolRecord* r = symbol; r && chain.size() < 64; r = r->parent)
    if (r->kind != kSymKindBlock) chain.push_back(r);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The element's text in a scoped path.
std::string ElementText(const SymbolRecord* r, int options) {
  // Modules and programs keep their stored names; only the other kinds go through the demangler. A
  // module without a primary source falls back to its own name even when source names are wanted.
  if (r->kind == kSymKindModule && (options & kSymPathSourceNames)) {
    const auto* m = static_cast<const ModuleRecord*>(r);
    if (m->primarySource) return std::string(NameOf(m->primarySource));
  }
  if (r->kind == kSymKindModule || r->kind == kSymKindProgram) return std::string(NameOf(r));
  return Demangled(NameOf(r));
}

// The scoped path; the program leads only with includeProgram.
std::string ScopedPath(const SymbolRecord* symbol, int* lastLength, int options, bool includeProgram) {
  std::string text;
  if (!symbol) return text;
  std::vector<const SymbolRecord*> chain = Chain(symbol);
  if (!chain.empty() && chain.front()->kind == kSymKindProgram) {
    // The extra backslash marks a path that starts with a program: two backslashes before the
    // program name, against a single one before the module otherwise.
    if (includeProgram) text += '\\';
    else chain.erase(chain.begin());
  }
  int last = 0;
  for (const SymbolRecord* r : chain) {
    const std::string element = ElementText(r, options);
    text += '\\';
    // Each element is cut to what is left of the limit. With 4080 characters present, separator
    // included, 5 more fit, so a ten-character element keeps its first five. The separator is
    // added even when no room is left.
    const std::size_t room = kScopedPathMax > text.size() ? kScopedPathMax - text.size() : 0;
    text.append(element, 0, std::min(element.size(), room));
    // Overwritten in each round, so the innermost element's stored length remains at the end.
    last = static_cast<int>(std::min(element.size(), room));
  }
  if (lastLength) *lastLength = last;
  return text;
}

// True for a local register or based variable directly inside a function or block. PathInScope
// relies on this test before it reads the code range of a LocalRecord.
bool HasLiveRange(const SymbolRecord* r) {
  return r->kind == kSymKindVariable && (r->flags & kSymFlagLocal) &&
         (r->flags & (kSymFlagRegister | kSymFlagBased)) != 0 && r->parent &&
         (r->parent->kind == kSymKindFunction || r->parent->kind == kSymKindBlock);
}

std::string PathInScope(const SymbolRecord* symbol, const AddressValue& scope) {
  if (!symbol) return {};
  if (HasLiveRange(symbol)) {
    const auto* l = static_cast<const LocalRecord*>(symbol);
    // Both ends of the range count as inside. The name is returned as stored, without a lookup or
    // demangling.
    if (scope.offset >= l->codeStart && scope.offset <= l->codeEnd) return std::string(NameOf(symbol));
  }
  if (symbol->kind != kSymKindModule && symbol->kind != kSymKindProgram && symbol->nameLength > 0) {
    const std::string bare(NameOf(symbol));
    const SymbolRecord* found = nullptr;
    // The bare name is enough only if a lookup from the scope leads back to this very record. If
    // an inner symbol of the same name hides it, the full path is needed.
    if (SYM_ResolveInScope(bare.c_str(), false, scope, &found) == 0 && found == symbol)
      return Demangled(bare);
  }
  // Here the number of loaded programs decides whether the program leads, not the fullPath
  // setting.
  std::string text = ScopedPath(symbol, nullptr, 0, SYM_ProgramCount() > 1);
  if (text.size() > kScopedPathMax + 1) text.resize(kScopedPathMax + 1);
  return text;
}

// False when no scope provider is registered or when the provider has no scope; callers must not
// use the address then.
bool CurrentScope(AddressValue* scope) {
  const SymScopeProvider provider = SYM_ScopeProvider();
  return provider && provider(scope);
}

std::string QuotedName(std::string text) {
  if (!SYM_NameNeedsQuotes(text)) return text;
  std::string quoted = "`";
  for (char c : text) {
    // A backquote inside the name is doubled, so that it is not taken for the closing one.
    if (c == '`') quoted += '`';
    quoted += c;
  }
  quoted += '`';
  return quoted;
}

std::string SymbolPathFrom(const SymbolRecord* symbol, const AddressValue& scope) {
  AddressValue current;
  // The shortened form is used only if the given scope is the current one, compared by offset
  // alone. From another scope the whole path is written.
  const bool here = CurrentScope(&current) && current.offset == scope.offset;
  std::string text;
  if (here) text = PathInScope(symbol, scope);
  else text = ScopedPath(symbol, nullptr, 0, g_display.fullPath);
  return QuotedName(std::move(text));
}

// The text of an address relative to a symbol, empty beyond 0x3FFFF.
std::string WithDistance(std::string path, const SymbolRecord* symbol, std::uint32_t offset) {
  // An offset at or below the start gives the path unchanged, so callers reject a symbol that
  // starts above the address before they call. With start 0x1000, offset 0x1010 adds a distance of
  // 0x10; a distance of exactly kSymMaxDistance is still shown.
  if (offset <= symbol->start) return path;
  const std::uint32_t distance = offset - symbol->start;
  if (distance > kSymMaxDistance) return {};
  return path + Distance('+', distance);
}

// Prints a text in a field, cut at its left end: the last width - 1
// characters behind 0x1D.  The characters printed.
int PrintCutLeft(std::string_view text, int width) {
  if (width <= 0) return 0;
  const auto w = static_cast<std::size_t>(width);
  if (text.size() <= w) {
    WIN_PutTextView(text);
    return static_cast<int>(text.size());
  }
  WIN_PutChar(static_cast<std::uint8_t>(kSymCutMark));
  // The end of a path names the symbol itself, so the end is what stays. In width 5, "abcdefgh"
  // becomes the mark followed by "efgh".
  WIN_PutTextView(text.substr(text.size() - (w - 1)));
  return width;
}

void PrintPadded(std::string_view text, int width) {
  const int n = PrintCutLeft(text, width);
  if (n < width) WIN_PrintRepeated(' ', width - n);
}

std::string NearestSymbolText(const AddressValue& address) {
  const SymbolRecord* symbol = SYM_FindNearestSymbol(address);
  if (!symbol || symbol->start > address.offset) return {};
  return WithDistance(ScopedPath(symbol, nullptr, 0, g_display.fullPath), symbol, address.offset);
}

// Chooses the symbol that an access of several bytes touches, then writes its name or path with
// the signed distance. With alignmentRule set, an alignment setting of 1 or less restricts the
// lookup to the first byte.
std::string AccessText(const AddressValue& address, std::uint32_t accessSize, bool alignmentRule, bool path,
                       bool* found) {
  if (found) *found = false;
  std::uint32_t n = accessSize ? accessSize : 1;
  const SymbolRecord* symbol = nullptr;
  const SymbolRecord* first = SYM_FindNearestSymbol(address);
  const bool lookAtLast = !alignmentRule || EMU_Setup().alignment > 1;
  if (lookAtLast && n > 1) {
    // The last byte is looked up so that an access beginning just before a symbol is still
    // attributed to it. Four bytes at 0x0FFE end at 0x1001; a symbol at 0x1000 is then shown with
    // a distance of -2.
    const AddressValue last{address.offset + (n - 1), address.access};
    symbol = SYM_FindNearestSymbol(last);
    // The symbol of the first byte wins when it starts fewer than n - 1 bytes before the access.
    // With symbols at 0x1000 and 0x1002, four bytes at 0x1000 are named after the first one,
    // although the last byte belongs to the second.
    if (symbol != first && first && first->start <= address.offset && address.offset - first->start < n - 1)
      symbol = first;
  } else {
    symbol = first;
  }
  if (!symbol) return {};
  std::string text = path ? ScopedPath(symbol, nullptr, 0, g_display.fullPath) : SYM_DisplayName(NameOf(symbol));
  if (address.offset > symbol->start) {
    const std::uint32_t distance = address.offset - symbol->start;
    if (distance > kSymMaxDistance) return {};
    text += Distance('+', distance);
  } else if (address.offset < symbol->start) {
    text += Distance('-', symbol->start - address.offset);
  }
  if (found) *found = true;
  return text;
}

std::string StorageText(const SymbolRecord* symbol) {
  const TypeRecord* type = SYM_SymbolType(symbol);
  // Without a type the whole text is empty. Otherwise the class text brings the opening
  // parenthesis and its blank: flags 0x24 with type int give "(auto int)".
  if (!type) return {};
  return std::string(SYM_StorageClassText(symbol->flags)) + DemangledType({type->name, type->nameLength}) + ")";
}

std::string LocationText(const SymLocation& l) {
  std::string text;
  switch (l.kind) {
    // A frame offset of -1 marks a static among the locations of kind 1; other offsets are shown
    // as auto.
    case 1: text = l.frameOffset == -1 ? "(static " : "(auto "; break;
    case 2: text = "(register "; break;
    case 3: text = "(internal "; break;
    default: text = "("; break;
  }
  if (l.type) text += DemangledType({l.type->name, l.type->nameLength});
  return text + ")";
}

std::string NumberText(std::uint32_t value) { return std::to_string(value); }

}  // namespace

SymDisplaySettings& SYM_DisplaySettings() { return g_display; }

// ---- Names ---------------------------------------------------------------------------------------

std::string SYM_DisplayName(std::string_view name) {
  std::string text;
  // Prefix and postfix are removed only while demangling is off, because the demangler needs the
  // name as stored.
  if (SYM_DemanglingOn()) {
    text = Demangled(name);
  } else {
    const SymNameSettings& s = SYM_NameSettings();
    if ((s.prefix || s.prefix2) && !name.empty() && (name[0] == s.prefix || name[0] == s.prefix2) && name[0] != 0) {
      // A doubled prefix stays whole. With the prefix set to an underscore, "_main" becomes "main"
      // but "__init" is left alone.
      if (!(name.size() > 1 && name[1] == name[0])) name.remove_prefix(1);
    }
    // Tested after the prefix is gone, so a one-character name that was just emptied is not read
    // at its back.
    if (s.postfix && !name.empty() && name.back() == s.postfix) name.remove_suffix(1);
    text.assign(name);
  }
  if (text.size() > kSymDisplayNameMax) text.resize(kSymDisplayNameMax);
  return text;
}

int SYM_CopyDisplayName(char* destination, std::size_t size, const char* name) {
  return Store(destination, size, SYM_DisplayName(name ? name : ""));
}

void SYM_PrintDisplayName(const char* name, int length) {
  if (!name || length <= 0) return;
  WIN_PutTextView(SYM_DisplayName({name, static_cast<std::size_t>(length)}));
}

// Removes the last parenthesised list and any qualifiers behind it, for example "f(int (*)(char))
// const" becomes "f". A text without such a list comes back unchanged, trailing qualifiers
// included.
std::string SYM_WithoutParameterList(std::string text) {
  // Qualifiers of a member function after its list.
  std::size_t end = text.size();
  // Repeated until nothing more matches, because qualifiers can follow one another, as in " const
  // &".
  for (bool again = true; again;) {
    again = false;
    for (std::string_view q : {" const", " volatile", " &&", " &"}) {
      if (end >= q.size() && std::string_view(text).substr(end - q.size(), q.size()) == q) {
        end -= q.size();
        again = true;
      }
    }
  }
  if (end == 0 || text[end - 1] != ')') return text;
  int depth = 0;
  // Scanning from the right pairs the last closing parenthesis with its own opening one. That
  // keeps the name in "operator()(int)", which becomes "operator()".
  for (std::size_t i = end; i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) {
      // A list that starts the text is kept, since cutting it would leave no name.
      if (i == 0) return text;
      text.resize(i);
      return text;
    }
  }
  return text;
}

void SYM_PrintFunctionName(const char* name, int length) {
  if (!name || length <= 0) return;
  WIN_PutTextView(SYM_WithoutParameterList(SYM_DisplayName({name, static_cast<std::size_t>(length)})));
}

// Unlike SYM_PrintDisplayName, neither strips prefix and postfix nor limits the length.
void SYM_PrintRawName(const char* name, int length) {
  if (!name || length <= 0) return;
  WIN_PutTextView(SYM_DemanglingOn() ? Demangled({name, static_cast<std::size_t>(length)})
                                      : std::string(name, static_cast<std::size_t>(length)));
}

int SYM_CopyDemangledName(char* destination, std::size_t size, const char* name, int length) {
  if (!destination || !name || length <= 0) return 0;
  const std::string text = DemangledType({name, static_cast<std::size_t>(length)});
  // The full size is used for characters and no terminator is written, so the caller must go by
  // the returned length.
  const std::size_t n = std::min(text.size(), size);
  std::memcpy(destination, text.data(), n);
  return static_cast<int>(n);
}

void SYM_PrintTypeName(const TypeRecord* type) {
  if (type) WIN_PutTextView(DemangledType({type->name, type->nameLength}));
}

int SYM_CopyLimited(char* destination, std::size_t size, const char* text) {
  const std::string_view t(text ? text : "");
  return Store(destination, std::min(size, kSymDisplayNameMax + 1), t);
}

// ---- Paths ---------------------------------------------------------------------------------------

int SYM_FormatScopedPath(char* destination, std::size_t size, const SymbolRecord* symbol, int* lastLength,
                         int options) {
  // Cleared first because ScopedPath returns early for a null symbol without setting it. The
  // length reported later is measured before Store cuts the text to the buffer.
  if (lastLength) *lastLength = 0;
  return Store(destination, size, ScopedPath(symbol, lastLength, options, g_display.fullPath));
}

int SYM_FormatScopedName(char* destination, std::size_t size, const SymbolRecord* symbol) {
  return SYM_FormatScopedPath(destination, size, symbol, nullptr, 0);
}

void SYM_PrintScopedName(const SymbolRecord* symbol) {
  WIN_PutTextView(ScopedPath(symbol, nullptr, 0, g_display.fullPath));
}

void SYM_PrintScopedNameField(const SymbolRecord* symbol, int width) {
  PrintCutLeft(ScopedPath(symbol, nullptr, 0, g_display.fullPath), width);
}

int SYM_FormatFullPath(char* destination, std::size_t size, const SymbolRecord* symbol) {
  if (!symbol) return Store(destination, size, "");
  // The chain starts at the parent and the symbol is appended separately, so the symbol is named
  // even if it is a block. Elements go through SYM_DisplayName, which strips prefix and postfix
  // where ScopedPath would keep them.
  std::vector<const SymbolRecord*> chain = Chain(symbol->parent);
  std::string text;
  if (!chain.empty() && chain.front()->kind == kSymKindProgram) {
    if (g_display.fullPath) text += '\\';
    else chain.erase(chain.begin());
  }
  for (const SymbolRecord* r : chain) text += "\\" + SYM_DisplayName(NameOf(r));
  text += "\\" + SYM_DisplayName(NameOf(symbol));
  return Store(destination, size, text);
}

int SYM_FormatPathInScope(char* destination, std::size_t size, const SymbolRecord* symbol, const AddressValue& scope) {
  return Store(destination, size, PathInScope(symbol, scope));
}

int SYM_FormatSymbolPath(char* destination, std::size_t size, const SymbolRecord* symbol) {
  AddressValue scope;
  // Without a current scope there is nothing to shorten against, so the whole path is quoted and
  // stored.
  if (!CurrentScope(&scope)) return Store(destination, size, QuotedName(ScopedPath(symbol, nullptr, 0, g_display.fullPath)));
  return Store(destination, size, SymbolPathFrom(symbol, scope));
}

int SYM_FormatSymbolPathFrom(char* destination, std::size_t size, const SymbolRecord* symbol,
                             const AddressValue& scope) {
  return Store(destination, size, SymbolPathFrom(symbol, scope));
}

// Word characters and "::" can stand unquoted, and so can backslashes between names. "A::f" and
// "\mod\func" need no quotes; "\mod\A::f", which mixes both separators, and "f(int)" do.
bool SYM_NameNeedsQuotes(std::string_view text) {
  bool backslash = false, scopeOperator = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsWordCharacter(c)) continue;
    if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      scopeOperator = true;
      ++i;
      continue;
    }
    if (c == '\\') {
      // A digit after a backslash would read as a line number, as in "\mod\12", so such a name is
      // quoted.
      if (i + 1 < text.size() && IsDigit(text[i + 1])) return true;
      backslash = true;
      continue;
    }
    return true;
  }
  return backslash && scopeOperator;
}

int SYM_QuoteName(char* text, int length, std::size_t size) {
  if (!text || length <= 0) return std::max(length, 0);
  const std::string quoted = QuotedName(std::string(text, static_cast<std::size_t>(length)));
  // If the quoted text and its terminator do not fit, the buffer is left as it was and the old
  // length is returned. The input need not be terminated, but the rewritten text is.
  if (quoted.size() + 1 > size) return length;
  std::memcpy(text, quoted.data(), quoted.size());
  text[quoted.size()] = 0;
  return static_cast<int>(quoted.size());
}

int SYM_QuotePathText(char* destination, std::size_t size, const char* text) {
  const std::string_view t(text ? text : "");
  // Text that already starts with a backquote or a parenthesis is passed on without a second pair
  // of quotes.
  if (!t.empty() && (t[0] == '`' || t[0] == '(')) return Store(destination, size, t);
  bool quote = false, backslash = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\\') {
      if (i + 1 < t.size() && IsDigit(t[i + 1])) {
        quote = true;
        break;
      }
      backslash = true;
      continue;
    }
    // A blank calls for quotes only after a backslash: "\mod\my func" is quoted, "my func" is not.
    // Other characters outside names end the scan with the decision made so far.
    if (c == ' ' && backslash) {
      quote = true;
      break;
    }
    if (IsWordCharacter(c)) continue;
    if (c == ':' && i + 1 < t.size() && t[i + 1] == ':') {
      ++i;
      continue;
    }
    break;
  }
  if (!quote) return Store(destination, size, t);
  return Store(destination, size, "`" + std::string(t) + "`");
}

// ---- Addresses -----------------------------------------------------------------------------------

int SYM_FormatAddressSymbol(char* destination, std::size_t size, const AddressValue& address,
                            const SymbolRecord** symbol, int* pathLength) {
  // Both outputs are cleared first, so the returns with an empty text also leave a null symbol and
  // a zero length.
  if (symbol) *symbol = nullptr;
  if (pathLength) *pathLength = 0;
  // The symbol that contains the address is preferred; the nearest one is the fallback.
  const SymbolRecord* found = SYM_FindSymbolAtAddress(address);
  if (!found) found = SYM_FindNearestSymbol(address);
  if (!found || found->start > address.offset) return Store(destination, size, "");
  const std::string path = ScopedPath(found, nullptr, 0, g_display.fullPath);
  const std::string text = WithDistance(path, found, address.offset);
  if (text.empty()) return Store(destination, size, "");
  if (symbol) *symbol = found;
  // Length of the path without the distance, so a caller can separate the two. It is taken before
  // Store cuts the text.
  if (pathLength) *pathLength = static_cast<int>(path.size());
  return Store(destination, size, text);
}

void SYM_PrintAddressSymbolField(const AddressValue& address, int width) {
  // The extra bytes beyond the path limit leave room for separators and the distance; Store cuts
  // anything longer.
  char text[kScopedPathMax + 32];
  const int n = SYM_FormatAddressSymbol(text, sizeof text, address, nullptr, nullptr);
  PrintCutLeft({text, static_cast<std::size_t>(n)}, width);
}

int SYM_FormatNearestSymbol(char* destination, std::size_t size, const AddressValue& address) {
  return Store(destination, size, NearestSymbolText(address));
}

int SYM_FormatNearestSymbolPath(char* destination, std::size_t size, const AddressValue& address) {
  const SymbolRecord* symbol = SYM_FindNearestSymbol(address);
  // Symbols at address 0 and at 0xFFFFFFFF are refused here, so no address is expressed relative
  // to them.
  if (!symbol || symbol->start > address.offset || symbol->start == 0 || symbol->start == 0xFFFFFFFFu)
    return Store(destination, size, "");
  AddressValue scope;
  const std::string path =
      CurrentScope(&scope) ? SymbolPathFrom(symbol, scope) : QuotedName(ScopedPath(symbol, nullptr, 0, g_display.fullPath));
  return Store(destination, size, WithDistance(path, symbol, address.offset));
}

int SYM_PrintAddressSymbol(const AddressValue& address, int width) {
  return PrintCutLeft(NearestSymbolText(address), width);
}

int SYM_PrintAddressSymbolPadded(const AddressValue& address, int width) {
  const int n = PrintCutLeft(NearestSymbolText(address), width);
  if (n < width) WIN_PrintRepeated(' ', width - n);
  // Counts the characters of the text, not the blanks added behind it.
  return n;
}

int SYM_FormatRangeSymbol(char* destination, std::size_t size, const AddressValue& address,
                          std::uint32_t accessSize) {
  return Store(destination, size, AccessText(address, accessSize, false, false, nullptr));
}

int SYM_FormatAccessSymbol(char* destination, std::size_t size, const AddressValue& address,
                           std::uint32_t accessSize, bool path) {
  bool found = false;
  const std::string text = AccessText(address, accessSize, true, path, &found);
  // With a null destination the call is a query that answers 1 or 0; otherwise the result is the
  // stored length.
  if (!destination) return found ? 1 : 0;
  return Store(destination, size, text);
}

void SYM_PrintAccessSymbol(const AddressValue& address, std::uint32_t accessSize, bool path) {
  const std::string text = AccessText(address, accessSize, true, path, nullptr);
  // With no symbol near enough, the address itself is shown so that the place is not left blank.
  if (text.empty()) EMU_ShowAddress(&address);
  else WIN_PutTextView(text);
}

void SYM_PrintSymbolField(const AddressValue& address, int width, std::uint32_t accessSize, bool path) {
  PrintPadded(AccessText(address, accessSize, true, path, nullptr), width);
}

void SYM_PrintRecordSymbol(const AddressValue& address, int width) {
  AddressValue a = address;
  if (a.access & kAccessA) {
    // A physical address of a record: its logical name where the MMU's
    // table knows one, else nothing more.
    if (SYM_SpaceMode() == 0 || MMU_ResolveSpaceId(&address, &a) != 0 || (a.access & kAccessA)) return;
    // At this point the copy holds the translated logical address. It is printed first, and the
    // symbol lookup below uses it instead of the physical one.
    EMU_PrintAddress(a);
    WIN_PutTextView(" ");
  }
  SYM_PrintSymbolField(a, width, 1, true);
}

// Fills exactly width columns, with or without a label, so that the text behind the column stays
// aligned. Only a symbol starting at this very address is shown.
void SYM_PrintLabelColumn(const AddressValue& address, int width) {
  if (width <= 0) return;
  const SymbolRecord* symbol = SYM_FindSymbolStartingAt(address);
  if (!symbol) {
    WIN_PrintRepeated(' ', width);
    return;
  }
  const std::string name = SYM_DemanglingOn() ? Demangled(NameOf(symbol)) : std::string(NameOf(symbol));
  const auto w = static_cast<std::size_t>(width);
  // Strictly less, because the colon needs a column. In width 8, "main" is followed by the colon
  // and three blanks.
  if (name.size() < w) {
    WIN_PutTextView(name);
    WIN_PutChar(':');
    if (name.size() + 1 < w) WIN_PrintRepeated(' ', static_cast<int>(w - name.size() - 1));
    return;
  }
  // Here the start of the name is kept: "initialize" in width 8 becomes "initia", the mark and the
  // colon. A width of 1 shows the colon alone.
  if (w >= 2) WIN_PutTextView(std::string_view(name).substr(0, w - 2));
  if (w >= 2) WIN_PutChar(static_cast<std::uint8_t>(kSymCutMark));
  WIN_PutChar(':');
}

int SYM_CopySymbolName(char* destination, const AddressValue& place, std::uint32_t value, int registerIndex,
                       int width) {
  if (!destination || width <= 0) return 0;
  const SymbolRecord* found = SYM_FindSymbolByValue(place, value, registerIndex);
  if (!found || found->nameLength == 0) return 0;
  const std::string name = SYM_DemanglingOn() ? Demangled(NameOf(found)) : std::string(NameOf(found));
  const auto w = static_cast<std::size_t>(width);
  // No terminator is written, so the destination needs width bytes and the caller must use the
  // returned count. A longer name keeps its first width - 1 characters and ends in the cut mark.
  if (name.size() <= w) {
    std::memcpy(destination, name.data(), name.size());
    return static_cast<int>(name.size());
  }
  std::memcpy(destination, name.data(), w - 1);
  destination[w - 1] = kSymCutMark;
  return width;
}

void SYM_PrintSymbolName(const AddressValue& place, std::uint32_t value, int registerIndex, int width) {
  // Provides the width bytes that SYM_CopySymbolName may fill. Only the copied characters are
  // printed, so the field is not padded.
  std::string text(static_cast<std::size_t>(std::max(width, 0)), ' ');
  const int n = SYM_CopySymbolName(text.data(), place, value, registerIndex, width);
  WIN_PutText(text.data(), n);
}

int SYM_PrintVariableByValue(const AddressValue& place, std::uint32_t value, int registerIndex) {
  const SymbolRecord* found = SYM_FindSymbolByValue(place, value, registerIndex);
  // Answers 0 and prints nothing when the value leads to a function or another kind, which leaves
  // the caller free to show something else.
  if (!found || found->kind != kSymKindVariable) return 0;
  const std::string storage = StorageText(found);
  if (!storage.empty()) {
    WIN_PutTextView(storage);
    WIN_PutChar(' ');
  }
  WIN_PutTextView(NameOf(found));
  return 1;
}

// ---- Storage and location classes ----------------------------------------------------------------

const char* SYM_StorageClassText(std::uint8_t flags) {
  // The flags byte is compared as a whole, not bit by bit, so a combination that is not listed
  // gets the default text. Each text opens a parenthesis that StorageText closes behind the type.
  switch (flags) {
    case 0x11: case 0x91: return "(global register ";
    case 0x12: case 0x92: return "(static register ";
    case 0x14: case 0x94: return "(register ";
    case 0x21: return "(global based ";
    case 0x22: return "(static based ";
    case 0x24: case 0xA4: return "(auto ";
    case 0x41: return "(";
    case 0x42: case 0x44: case 0xC2: case 0xC4: return "(static ";
    case 0x64: case 0xE4: return "(overlay ";
    default: return "(const ";
  }
}

const TypeRecord* SYM_SymbolType(const SymbolRecord* symbol) {
  if (!symbol) return nullptr;
  switch (symbol->kind) {
    case kSymKindFunction: return static_cast<const FunctionRecord*>(symbol)->type;
    case kSymKindVariable:
    case kSymKindLabel:
    case kSymKindAbsoluteLabel: {
      // The parent tells which record layout the symbol has: below a function or block it is a
      // LocalRecord, elsewhere a GlobalRecord. The cast must follow the same rule, since the type
      // is read through it.
      const SymbolRecord* p = symbol->parent;
      if (p && (p->kind == kSymKindFunction || p->kind == kSymKindBlock))
        return static_cast<const LocalRecord*>(symbol)->type;
      return static_cast<const GlobalRecord*>(symbol)->type;
    }
    default: return nullptr;
  }
}

int SYM_FormatStorageClass(char* destination, std::size_t size, const SymbolRecord* symbol) {
  return Store(destination, size, StorageText(symbol));
}

void SYM_PrintStorageClass(const SymbolRecord* symbol) { WIN_PutTextView(StorageText(symbol)); }

void SYM_PrintStorageClassField(const SymbolRecord* symbol, int width) {
  if (width <= 0) return;
  const std::string text = StorageText(symbol);
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) {
    // Cut at the right end, unlike the path fields, so the storage class and the start of the type
    // name stay visible.
    WIN_PutTextView(std::string_view(text).substr(0, w - 1));
    WIN_PutChar(static_cast<std::uint8_t>(kSymCutMark));
    return;
  }
  WIN_PutTextView(text);
  if (text.size() < w) WIN_PrintRepeated(' ', static_cast<int>(w - text.size()));
}

int SYM_FormatLocationClass(char* destination, std::size_t size, const SymLocation& location) {
  return Store(destination, size, LocationText(location));
}

void SYM_PrintLocationClass(const SymLocation& location) { WIN_PutTextView(LocationText(location)); }

// Computes a column width from the stored length of the type name, without demangling it. A
// three-letter type gives 12 for auto, 14 for static and 21 for register or internal.
int SYM_LocationClassWidth(const SymLocation& location) {
  const int typeLength = location.type ? location.type->nameLength : 0;
  int width = typeLength + 7;
  if (location.kind == 1 && location.frameOffset == -1) width += 2;
  width += location.kind == 2 || location.kind == 3 ? 11 : 2;
  return width;
}

// ---- Line texts ------------------------------------------------------------------------------

int SYM_FormatLineRecordText(char* destination, std::size_t size, const AddressValue& address) {
  const LineRecord* r = SYM_FindLineRecord(address);
  if (!r || !r->source || r->start > address.offset) return Store(destination, size, "");
  const bool columns = SYMLOAD_ColumnsEnabled();
  std::string text = "\\" + std::string(NameOf(r->source)) + "\\" + NumberText(r->firstLine);
  if (columns && SYM_LineFirstColumn(r) != 0xFFFF) text += "\\" + NumberText(SYM_LineFirstColumn(r));
  text += "--" + NumberText(r->lastLine);
  if (columns && SYM_LineLastColumn(r) != 0xFFFF) text += "\\" + NumberText(SYM_LineLastColumn(r));
  if (address.offset > r->start) {
    const std::uint32_t distance = address.offset - r->start;
    // Too far behind the start of the record, the whole text is dropped, not just the distance.
    if (distance > kSymMaxDistance) return Store(destination, size, "");
    text += Distance('+', distance);
  }
  return Store(destination, size, text);
}

int SYM_FormatLineAddress(char* destination, std::size_t size, const AddressValue& address) {
  const LineRecord* r = SYM_FindLineRecord(address);
  const SymbolRecord* function = SYM_FindSymbolAtAddress(address);
  if (!function) function = SYM_FindNearestSymbol(address);
  if (r && function && r->start <= address.offset) {
    // The line record at the function's start is the origin from which lines are counted.
    const LineRecord* own = SYM_FindLineRecord(AddressValue{function->start, address.access});
    // Lines can be counted from the function only in the same source file and at or after its
    // opening line. Otherwise the subtraction below would be meaningless or wrap, so the address
    // is shown relative to the nearest symbol.
    if (own && own->source == r->source && own->lastLine <= r->firstLine) {
      char path[kScopedPathMax + 32];
      int n = 0;
      AddressValue scope;
      if (CurrentScope(&scope)) n = Store(path, sizeof path, SymbolPathFrom(function, scope));
      else n = Store(path, sizeof path, QuotedName(ScopedPath(function, nullptr, 0, g_display.fullPath)));
      std::string text(path, static_cast<std::size_t>(n));
      // In the function's first line record the path alone is enough, so no line number is added.
      if (r->start != function->start) {
        text += "\\" + NumberText(r->firstLine - own->lastLine);
        if (SYMLOAD_ColumnsEnabled() && SYM_LineFirstColumn(r) != 0xFFFF) text += "\\" + NumberText(SYM_LineFirstColumn(r));
      }
      if (address.offset > r->start) {
        const std::uint32_t distance = address.offset - r->start;
        if (distance > kSymMaxDistance) return Store(destination, size, "");
        text += Distance('+', distance);
      }
      return Store(destination, size, text);
    }
  }
  return SYM_FormatNearestSymbolPath(destination, size, address);
}

int SYM_LabelAtAddress(char* destination, std::size_t size, const AddressValue& address, std::uint32_t distance) {
  // A symbol that starts at the address (a function or a label of the symbol
  // table), else the function that holds it within the distance.
  const SymbolRecord* symbol = SYM_FindSymbolStartingAt(address);
  if (!symbol) {
    symbol = SYM_FindSymbolAtAddress(address);
    // The distance limit applies only to this fallback; a symbol starting at the address is
    // accepted without it.
    if (!symbol || symbol->start > address.offset || address.offset - symbol->start > distance) return 0;
  }
  // A null destination asks only whether there is a label, hence 1 instead of a length.
  if (!destination) return 1;
  // WithDistance applies its own limit as well, so beyond kSymMaxDistance the text is empty even
  // if the caller allows more.
  const std::string text = WithDistance(SYM_DisplayName(NameOf(symbol)), symbol, address.offset);
  return Store(destination, size, text);
}
