// The decoders of the cfront/ARM, Green Hills, Metaware and GNU version 2
// names.
//
// Every decoder reads through a Cursor (bounded by the end of the text it
// may read) and writes into a Text (bounded by its buffer); a malformed or
// cut-short name, a text that would not fit, or work beyond the budget make
// the decoder fail, and the whole call gives no result.
#include "hll/demanglelegacy.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "hll/demangle.h"
#include "hll/demangleint.h"
#include "symbols/symindex.h"

namespace {

// Types past the 30th are decoded but not remembered, so a back-reference to one of them makes the
// decoder fail.
constexpr std::size_t kTableEntries = 30;
constexpr std::size_t kScratchSize = kDemangleOutputSize;
// The pool also limits recursion: DecodeTypeBody holds two buffers while it decodes nested types,
// so types can nest at most 24 deep. The whole pool takes 48 * 4096 = 196608 bytes.
constexpr int kScratchBuffers = 48;
// Back-references and repeats let a short name expand into a great deal of work; this count ends
// such a name with a failure.
constexpr int kBudget = 20000;  // decoding steps per call

char g_lastSeparator = 0;

struct Cursor {
  const char* p;
  const char* end;
  bool AtEnd() const { return p >= end; }
  // Reading past the end gives 0, which matches no code letter, so decoders can look ahead several
  // characters without checking the length first.
  char Peek(std::size_t i = 0) const { return p + i < end ? p[i] : 0; }
  std::size_t Left() const { return static_cast<std::size_t>(end - p); }
  bool Starts(std::string_view s) const { return Left() >= s.size() && std::memcmp(p, s.data(), s.size()) == 0; }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Holds length <= capacity at all times, so capacity - length can't wrap. The text has no
// terminator while it is built; Finish adds it in the byte that capacity leaves out.
struct Text {
  char* data;
  std::size_t capacity;  // the terminator excluded
  std::size_t length = 0;

  std::string_view View() const { return {data, length}; }
  // Puts the whole string or nothing: when it doesn't fit, the text is unchanged and the caller
  // has to give up or go back to an earlier length.
  bool Put(std::string_view s) {
    if (s.size() > capacity - length) return false;
    std::memmove(data + length, s.data(), s.size());
    length += s.size();
    return true;
  }
  bool Put(char c) { return Put(std::string_view(&c, 1)); }
  // Inserts at the beginning, for declarators and class qualifiers that are read outside in: "RPc"
  // adds "&", then "*" before it, which makes "char *&". The string must lie outside this buffer,
  // because the old text is shifted before the copy.
  bool Front(std::string_view s) {
    if (s.size() > capacity - length) return false;
    std::memmove(data + s.size(), data, length);
    std::memmove(data, s.data(), s.size());
    length += s.size();
    return true;
  }
  void Clear() { length = 0; }
};

struct Entry {
  // Points into the name being decoded (or at a literal) and is not owned, so an entry may be used
  // only during the call that stored it. Back-references decode this text again.
  const char* mangled = nullptr;
  std::size_t mangledLength = 0;
  std::size_t outputLength = 0;
  std::array<char, 256> output{};  // the start of the output text
};

// The state of one demangling call.
struct Work {
  std::uint32_t style = 0;
  char prefix = 0;
  std::array<Entry, kTableEntries> types;
  std::size_t typeCount = 0;
  // Index in types from which the numbers of the "T" and "N" codes count; it is moved for a
  // parameter list.
  std::size_t base = 0;
  std::array<Entry, kTableEntries> templateArgs;
  std::size_t templateArgCount = 0;
  // Set once a template name has filled templateArgs; template names that start later leave the
  // table alone, so the numbers in "Z" codes keep their meaning.
  bool templateRecorded = false;
  int budget = 0;
  int backRefDepth = 0;  // "T" back-references being read
  std::vector<char> scratch;
  int scratchUsed = 0;

  bool Arm() const { return style & kDemangleArm; }
  bool Gnu() const { return style & kDemangleGnu; }
  // Fails from the 20000th step on and keeps failing, since the count is not refilled before the
  // next Begin. Loops and recursive decoders call this to be sure to end.
  bool Spend() { return --budget > 0; }
};
// One state shared by all decoders, so two demangling calls must not overlap, and every entry
// point has to run Begin before it decodes.
Work g_w;

// A scratch text from the work's pool, given back when it goes.
class Scratch {
 public:
  // Buffers are handed out in stack order and the destructor just lowers the count, so a Scratch
  // must be a local object. When the pool is empty the text has capacity 0 and ok() is false,
  // which callers check before use.
  Scratch() {
    if (g_w.scratchUsed < kScratchBuffers) {
      text_.data = g_w.scratch.data() + static_cast<std::size_t>(g_w.scratchUsed) * kScratchSize;
      text_.capacity = kScratchSize - 1;
      ++g_w.scratchUsed;
      owned_ = true;
    }
  }
  ~Scratch() {
    if (owned_) --g_w.scratchUsed;
  }
  // A copy would give the same buffer back twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  bool ok() const { return owned_; }
  Text& text() { return text_; }

 private:
  Text text_{nullptr, 0};
  bool owned_ = false;
};

// Resets the counts and leaves old table entries in place, since nothing reads past the counts.
// The scratch pool is allocated on the first call and kept for later ones.
void Begin(std::uint32_t style) {
  g_w.style = style;
  g_w.prefix = SYM_NameSettings().prefix;
  g_w.typeCount = 0;
  g_w.base = 0;
  g_w.templateArgCount = 0;
  g_w.templateRecorded = false;
  g_w.budget = kBudget;
  g_w.backRefDepth = 0;
  if (g_w.scratch.empty()) g_w.scratch.assign(kScratchSize * kScratchBuffers, 0);
  g_w.scratchUsed = 0;
}

void Store(Entry& e, const char* mangled, std::size_t length, std::string_view output) {
  e.mangled = mangled;
  e.mangledLength = length;
  e.outputLength = std::min(output.size(), e.output.size());
  std::memcpy(e.output.data(), output.data(), e.outputLength);
}

// The limit is checked after each digit, before the value could overflow. On failure the value is
// not written, but the cursor may already have moved, so a caller that goes on must restore it.
bool ReadDecimal(Cursor& c, std::size_t* value) {
  if (!IsDigit(c.Peek())) return false;
  std::size_t v = 0;
  while (IsDigit(c.Peek())) {
    v = v * 10 + static_cast<std::size_t>(c.Peek() - '0');
    if (v > 0xFFFFFF) return false;
    ++c.p;
  }
  *value = v;
  return true;
}

bool DecodeMangledType(Cursor& c, Text& out, int args);
bool DecodeArgumentList(Cursor& c, Text& out, int args);
bool DecodeGnuTemplate(Cursor& c, Text& out, int args, bool withoutName, Text* bareName);

// ---- Tables -------------------------------------------------------------------------------------

void HLL_RememberType(const char* mangled, std::size_t length, std::string_view output) {
  // A full table is no error here: the name still decodes as long as no code refers to a type that
  // was dropped.
  if (g_w.typeCount >= kTableEntries) return;
  Store(g_w.types[g_w.typeCount++], mangled, length, output);
}

// One digit; a longer run of digits counts whole when it ends in "_".
bool HLL_ReadTypeIndex(Cursor& c, std::size_t* index) {
  if (!IsDigit(c.Peek())) return false;
  std::size_t n = 0;
  while (IsDigit(c.Peek(n))) ++n;
  // "12_" gives index 12 and takes the underscore too; "12" without it gives index 1 and leaves
  // the "2" to be read as the next code.
  if (n > 1 && c.Peek(n) == '_') {
    std::size_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      v = v * 10 + static_cast<std::size_t>(c.p[i] - '0');
      if (v > 0xFFFF) return false;
    }
    c.p += n + 1;
    *index = v;
    return true;
  }
  *index = static_cast<std::size_t>(*c.p - '0');
  ++c.p;
  return true;
}

// ---- Names ---------------------------------------------------------------------------------------

// A class name of n characters: in the ARM styles a cfront template name
// becomes name<args>; anything else is copied as it is.
bool HLL_DecodeClassName(Text& out, const char* text, std::size_t n) {
  if (!g_w.Spend()) return false;
  const std::string_view t(text, n);
  if (g_w.Arm()) {
    std::size_t marker = std::string_view::npos;
    std::size_t after = 0;
    // Green Hills marks the template with "__pt__", the other ARM styles with "__t", one more
    // character and "__". In "Vec__tm__2_i" the marker is at 3 and the arguments begin at 9; the
    // result is "Vec<int>".
    if (g_w.style & kDemangleGreenHills) {
      marker = t.find("__pt__");
      after = marker + 6;
    } else {
      for (std::size_t i = t.find("__t"); i != std::string_view::npos; i = t.find("__t", i + 1)) {
        if (i + 6 <= t.size() && t[i + 4] == '_' && t[i + 5] == '_') {
          marker = i;
          after = i + 6;
          break;
        }
      }
    }
    if (marker != std::string_view::npos) {
      Cursor c{text + after, text + n};
      std::size_t argLength = 0;
      // Restored when the arguments can't be decoded, so the half-written text goes away and the
      // name is copied unchanged instead of failing the call.
      const std::size_t mark = out.length;
      bool ok = ReadDecimal(c, &argLength) && c.Peek() == '_';
      if (ok) {
        ++c.p;
        ok = out.Put(t.substr(0, marker)) && out.Put('<');
        const bool record = !g_w.templateRecorded;
        std::size_t count = 0;
        bool first = true;
        // The types are read up to the end of the name; the number before them has to be present
        // but doesn't limit the loop.
        while (ok && !c.AtEnd()) {
          const char* start = c.p;
          if (!first && !out.Put(',')) ok = false;
          const std::size_t typeAt = out.length;
          // A type decoder can succeed without reading anything, for example at "_". Without the
          // test for progress this loop would stay at the same place.
          if (ok) ok = DecodeMangledType(c, out, -1) && c.p > start;
          if (ok && record && count < kTableEntries)
            Store(g_w.templateArgs[count++], start, static_cast<std::size_t>(c.p - start),
                  out.View().substr(typeAt));
          first = false;
        }
        if (ok && first) ok = false;  // no types
        if (ok) ok = out.Put('>');
        if (ok && record) {
          g_w.templateRecorded = true;
          g_w.templateArgCount = count;
        }
      }
      if (ok) return true;
      out.length = mark;
    }
  }
  return out.Put(t);
}

// "Q", a count digit, an optional "_" or "B", the components, each
// followed by "::".  lastAt receives where the last component's text begins.
bool HLL_DecodeQualifiedName(Cursor& c, Text& out, int args, std::size_t* lastAt) {
  if (c.Peek() != 'Q' || !g_w.Spend()) return false;
  ++c.p;
  const char d = c.Peek();
  // A count from 1 to 9 also guarantees that a successful result ends in "::", which callers rely
  // on when they cut off two characters.
  if (d < '1' || d > '9') return false;
  ++c.p;
  const int count = d - '0';
  if (c.Peek() == '_' || c.Peek() == 'B') {
    g_lastSeparator = c.Peek();
    ++c.p;
  }
  for (int i = 0; i < count; ++i) {
    if (c.Peek() == '_') ++c.p;
    // For "Q2_3Foo3Bar" the text becomes "Foo::Bar::" and lastAt ends as 5, the start of "Bar".
    // DecodeClassPart takes the name of a constructor or destructor from there.
    if (lastAt) *lastAt = out.length;
    const char* start = c.p;
    if (!DecodeMangledType(c, out, args) || c.p == start) return false;
    if (!out.Put("::")) return false;
  }
  return true;
}

// A GNU template: the name (unless left out), "<", a count digit, the
// arguments, ">".  bareName receives the name alone.
bool DecodeGnuTemplate(Cursor& c, Text& out, int args, bool withoutName, Text* bareName) {
  if (!g_w.Spend()) return false;
  // "H" function templates leave the name out because it is already in the output. Otherwise
  // "3Vec1Zi" is read as a name of three characters, one argument, and a type: "Vec<int>".
  if (!withoutName) {
    std::size_t n = 0;
    if (!ReadDecimal(c, &n) || n == 0 || n > c.Left()) return false;
    if (!out.Put(std::string_view(c.p, n))) return false;
    if (bareName && !bareName->Put(std::string_view(c.p, n))) return false;
    c.p += n;
  }
  if (!out.Put('<')) return false;
  // The count is a single digit; 0 gives "<>".
  if (!IsDigit(c.Peek())) return false;
  const int count = c.Peek() - '0';
  ++c.p;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !out.Put(',')) return false;
    if (c.Peek() == 'Z') {
      ++c.p;
      const char* start = c.p;
      const std::size_t at = out.length;
      if (!DecodeMangledType(c, out, args) || c.p == start) return false;
      // Type arguments take a number in the type table and value arguments don't; later "T" codes
      // depend on that numbering.
      HLL_RememberType(start, static_cast<std::size_t>(c.p - start), out.View().substr(at));
      continue;
    }
    // A type and its value; the value's syntax follows the type's letters.
    const char* start = c.p;
    if (!DecodeMangledType(c, out, args) || c.p == start) return false;
    // The modifiers are skipped to find the letter that decides how the value is written, so "Ui"
    // is treated as "i". For example "im5" becomes "int=-5", with "m" as the minus sign.
    const char* letter = start;
    while (letter < c.p && std::strchr("CFMOSUV", *letter)) ++letter;
    if (letter >= c.p) return false;
    if (!out.Put('=')) return false;
    const char k = *letter;
    // At least one digit is required, so a missing value, fraction or exponent fails instead of
    // leaving "=" or "." with nothing after it.
    const auto digits = [&]() {
      bool any = false;
      while (IsDigit(c.Peek())) {
        if (!out.Put(*c.p++)) return false;
        any = true;
      }
      return any;
    };
    if (IsDigit(k) || std::strchr("bcilswx", k)) {
      if (c.Peek() == 'm') {
        ++c.p;
        if (!out.Put('-')) return false;
      }
      if (!digits()) return false;
    } else if (k == 'd' || k == 'f' || k == 'r') {
      if (c.Peek() == 'm') {
        ++c.p;
        if (!out.Put('-')) return false;
      }
      if (!digits()) return false;
      if (c.Peek() == '.') {
        ++c.p;
        if (!out.Put('.') || !digits()) return false;
      }
      if (c.Peek() == 'e') {
        ++c.p;
        if (!out.Put('e') || !digits()) return false;
      }
    } else if (k == 'P' || k == 'R') {
      // The value of a pointer or reference is a symbol with its length in front. It is copied as
      // it stands: "Pc3foo" gives "char *=foo".
      std::size_t n = 0;
      if (!ReadDecimal(c, &n) || n > c.Left()) return false;
      if (!out.Put(std::string_view(c.p, n))) return false;
      c.p += n;
    } else {
      return false;
    }
  }
  return out.Put('>');
}

// Metaware: types separated by "," up to "_", then the name.
bool HLL_DecodeMetawareTemplate(Cursor& c, Text& out, int args, Text* bareName) {
  if (!g_w.Spend()) return false;
  // The types come before the name here but are shown after it, so they wait in a scratch text:
  // "i,c_3Map" becomes "Map<int,char>".
  Scratch types;
  if (!types.ok()) return false;
  for (bool first = true;; first = false) {
    if (!first) {
      if (c.Peek() != ',') break;
      ++c.p;
      if (!types.text().Put(',')) return false;
    }
    const char* start = c.p;
    if (!DecodeMangledType(c, types.text(), args) || c.p == start) return false;
  }
  if (c.Peek() != '_') return false;
  ++c.p;
  std::size_t n = 0;
  if (!ReadDecimal(c, &n) || n == 0 || n > c.Left()) return false;
  const std::string_view name(c.p, n);
  c.p += n;
  // Unlike the GNU decoder, this one puts the arguments into bareName as well, so a constructor
  // reads "Map<int,char>::Map<int,char>".
  if (bareName && !(bareName->Put(name) && bareName->Put('<') && bareName->Put(types.text().View()) &&
                    bareName->Put('>')))
    return false;
  return out.Put(name) && out.Put('<') && out.Put(types.text().View()) && out.Put('>');
}

// ---- Types ---------------------------------------------------------------------------------------

bool DecodeTypeBody(Cursor& c, Text& out, int args) {
  // Two texts are built side by side: the declarator ("*", "&", "[10]", parameter lists) and the
  // head with the base type. They are joined at the end, because the codes give the declarator
  // first and C++ shows it last.
  Scratch declarator;
  Scratch head;
  if (!declarator.ok() || !head.ok()) return false;
  Text& d = declarator.text();
  Text& h = head.text();
  // A "T" code moves c into the text of a remembered type; this cursor keeps the place in the real
  // input.
  Cursor outer = c;  // where reading continues after a back-reference
  bool switched = false;
  bool templateValue = false;
  // Prefix codes.
  for (;;) {
    if (!g_w.Spend()) return false;
    const char k = c.Peek();
    if (k == 'P') {
      ++c.p;
      if (!d.Front("*")) return false;
    } else if (k == 'R') {
      ++c.p;
      if (!d.Front("&")) return false;
    } else if (k == 'A') {
      ++c.p;
      const char* digits = c.p;
      while (IsDigit(c.Peek())) ++c.p;
      if (c.Peek() != '_') return false;
      const std::string_view number(digits, static_cast<std::size_t>(c.p - digits));
      ++c.p;
      // Written back to front, since each piece goes before the last one: "A10_i" gives "int
      // [10]".
      if (!d.Front("]") || !d.Front(number) || !d.Front("[")) return false;
    } else if (k == 'C' && (c.Peek(1) == 'P' || c.Peek(1) == 'Q' || c.Peek(1) == 't')) {
      ++c.p;
    } else if (k == 'F') {
      if (g_w.backRefDepth > 0) return false;
      ++c.p;
      // A pointer to a function needs parentheses around the "*": for "PFi_v" the declarator goes
      // from "*" to "(*)" to "(*)(int)", and the result is "void (*)(int)".
      if (d.length && d.data[0] == '*' && !(d.Front("(") && d.Put(')'))) return false;
      const std::size_t saved = g_w.base;
      // Inside this list "T0" means the entry just before it and "T1" the first parameter. The old
      // base is put back even when the list fails, as the enclosing list still counts from its
      // own.
      g_w.base = g_w.typeCount ? g_w.typeCount - 1 : 0;
      const bool ok = DecodeArgumentList(c, d, args);
      g_w.base = saved;
      if (!ok || c.Peek() != '_') return false;
      ++c.p;
    } else if (k == 'M' || k == 'O') {
      ++c.p;
      std::size_t n = 0;
      if (!ReadDecimal(c, &n) || n > c.Left()) return false;
      const std::string_view cls(c.p, n);
      c.p += n;
      // Also built from the inside out: with "*" already there, class Foo gives "(Foo::*)", so
      // "PM3FooFi_v" becomes "void (Foo::*)(int)". An "O" code has no parameter list.
      if (!d.Front("::") || !d.Front(cls) || !d.Front("(") || !d.Put(')')) return false;
      if (k == 'M') {
        if (c.Peek() == 'C') ++c.p;
        if (c.Peek() == 'V') ++c.p;
        if (c.Peek() != 'F') return false;
        ++c.p;
        if (!DecodeArgumentList(c, d, args)) return false;
      }
      if (c.Peek() != '_') return false;
      ++c.p;
    } else if (k == 'T') {
      ++c.p;
      std::size_t index = 0;
      if (!HLL_ReadTypeIndex(c, &index)) return false;
      const std::size_t at = g_w.base + index;
      if (at >= g_w.typeCount) return false;
      // Only the first switch saves the place: a further "T" is met inside remembered text, and
      // saving that would lose the way back to the input.
      if (!switched) outer = c;
      switched = true;
      ++g_w.backRefDepth;
      const Entry& e = g_w.types[at];
      c = Cursor{e.mangled, e.mangled + e.mangledLength};
    } else if (k == 'X') {
      ++c.p;
      templateValue = true;
    } else {
      break;
    }
  }
  // Qualifier words and the base type.
  bool done = false;
  // Goes round again after each modifier and ends after one base type. "C" and "V" are read but
  // not shown, so "PCc" gives "char *"; "Ui" gives "unsigned int".
  while (!done) {
    if (!g_w.Spend()) return false;
    const char k = c.Peek();
    switch (k) {
      case 'C':
      case 'V': ++c.p; continue;
      case 'S':
      case 'U':
        ++c.p;
        if ((h.length && !h.Put(' ')) || !h.Put(k == 'S' ? "signed" : "unsigned")) return false;
        continue;
      case 'G':
        if (IsDigit(c.Peek(1)) || c.Peek(1) == 't' || c.Peek(1) == 'Q') {
          ++c.p;
          continue;
        }
        return false;
      default: break;
    }
    const auto word = [&](std::string_view w) {
      ++c.p;
      return (!h.length || h.Put(' ')) && h.Put(w);
    };
    bool ok = true;
    if (IsDigit(k)) {
      std::size_t n = 0;
      ok = ReadDecimal(c, &n) && n <= c.Left();
      if (ok && h.length) ok = h.Put(' ');
      if (ok) ok = HLL_DecodeClassName(h, c.p, n);
      if (ok) c.p += n;
    } else if (k == 'Q') {
      if (h.length && !h.Put(' ')) return false;
      ok = HLL_DecodeQualifiedName(c, h, args, nullptr);
      // Safe to subtract, since a decoded qualified name ends in "::".
      if (ok) h.length -= 2;  // without the last "::"
    } else if (k == 'Z') {
      if (g_w.Arm()) {
        ++c.p;
        std::size_t n = 0;
        // Arguments are numbered from 1, and 0 or a number beyond those recorded fails. "Z1Z"
        // decodes the first recorded argument again through a cursor of its own, so c goes on
        // after the closing "Z".
        ok = ReadDecimal(c, &n) && c.Peek() == 'Z' && n >= 1 && n <= g_w.templateArgCount;
        if (ok) {
          ++c.p;
          const Entry& e = g_w.templateArgs[n - 1];
          Cursor again{e.mangled, e.mangled + e.mangledLength};
          if (h.length && !h.Put(' ')) return false;
          ok = DecodeMangledType(again, h, args);
        }
      }
    } else if (k == 't') {
      ++c.p;
      if (h.length && !h.Put(' ')) return false;
      if (g_w.Gnu()) ok = DecodeGnuTemplate(c, h, args, false, nullptr);
      else if (g_w.style & kDemangleMetaware) ok = HLL_DecodeMetawareTemplate(c, h, args, nullptr);
      else ok = false;
    } else if (k == 0 || k == '_') {
      // no base type
    } else {
      const char* w = nullptr;
      switch (k) {
        case 'b': w = "bool"; break;
        case 'c': w = "char"; break;
        case 'd': w = "double"; break;
        case 'f': w = "float"; break;
        case 'i': w = "int"; break;
        case 'l': w = "long"; break;
        case 'r': w = "long double"; break;
        case 's': w = "short"; break;
        case 'v': w = "void"; break;
        case 'w': w = "wchar"; break;
        case 'x': w = "long long"; break;
        default: return false;
      }
      ok = word(w);
    }
    if (!ok) return false;
    done = true;
  }
  if (templateValue) {
    // "L", an optional "_", one digit n, an optional "_", n characters.
    if (c.Peek() != 'L') return false;
    ++c.p;
    if (c.Peek() == '_') ++c.p;
    if (!IsDigit(c.Peek())) return false;
    // The length is one digit, so at most nine characters follow: "XiL_15" reads type int, length
    // 1 and the value "5", giving "int=5".
    const std::size_t n = static_cast<std::size_t>(c.Peek() - '0');
    ++c.p;
    if (c.Peek() == '_') ++c.p;
    if (n > c.Left()) return false;
    if (!h.Put('=') || !h.Put(std::string_view(c.p, n))) return false;
    c.p += n;
  }
  if (switched) {
    // Goes on in the input after the back-reference; the cursor in the remembered text is dropped.
    c = outer;
    g_w.backRefDepth = 0;
  }
  if (!out.Put(h.View())) return false;
  if (d.length && !(out.Put(' ') && out.Put(d.View()))) return false;
  return true;
}

// Restores the back-reference depth whatever the body did to it, so a nested type can't change how
// its caller reads on. Success doesn't mean that something was read: at the end or at "_" the type
// is empty, and callers that need one compare c.p.
bool DecodeMangledType(Cursor& c, Text& out, int args) {
  const int depth = g_w.backRefDepth;
  const bool ok = DecodeTypeBody(c, out, args);
  g_w.backRefDepth = depth;
  return ok;
}

// Writes the list with its parentheses. "v" at the place of a parameter ends it, so "v" alone
// gives "()", and "ie" gives "(int,...)". A "_" also ends it but is left for the caller to take.
bool DecodeArgumentList(Cursor& c, Text& out, int args) {
  if (!out.Put('(')) return false;
  bool any = false;
  const auto stop = [&]() {
    const char k = c.Peek();
    return c.AtEnd() || k == '_' || k == 'e' || k == 'v';
  };
  while (!stop()) {
    if (!g_w.Spend()) return false;
    // A repeat digit and a type index: in "foo__FiN21" type 1 is used twice more, giving
    // "foo(int,int,int)".
    if (c.Peek() == 'N') {
      ++c.p;
      if (!IsDigit(c.Peek())) return false;
      const int repeat = c.Peek() - '0';
      ++c.p;
      std::size_t index = 0;
      if (!HLL_ReadTypeIndex(c, &index)) return false;
      const std::size_t at = g_w.base + index;
      if (at >= g_w.typeCount) return false;
      for (int i = 0; i < repeat; ++i) {
        const Entry& e = g_w.types[at];
        Cursor again{e.mangled, e.mangled + e.mangledLength};
        if (any && !out.Put(',')) return false;
        const std::size_t typeAt = out.length;
        if (!DecodeMangledType(again, out, args)) return false;
        // Each repeat takes a table entry of its own, as if it had been written out; otherwise
        // later "T" numbers would be off.
        HLL_RememberType(e.mangled, e.mangledLength, out.View().substr(typeAt));
        any = true;
      }
      continue;
    }
    if (any && !out.Put(',')) return false;
    const char* start = c.p;
    const std::size_t typeAt = out.length;
    if (!DecodeMangledType(c, out, args) || c.p == start) return false;
    HLL_RememberType(start, static_cast<std::size_t>(c.p - start), out.View().substr(typeAt));
    any = true;
  }
  if (c.Peek() == 'v') {
    ++c.p;
  } else if (c.Peek() == 'e') {
    ++c.p;
    if ((any && !out.Put(',')) || !out.Put("...")) return false;
  }
  return out.Put(')');
}

// ---- Special names -------------------------------------------------------------------------------

enum class Special { None, Constructor, Destructor, Text };

// Decodes the special name in text[0, length) (whose surroundings up to
// c.end may be read by a conversion operator); on a conversion the cursor
// is left after its type.
Special HLL_DecodeSpecialName(Text& out, Cursor& c, std::size_t length, int args) {
  const std::string_view t(c.p, length);
  if (g_w.Gnu()) {
    const OperatorTableId table = (g_w.style & kDemangleGnuDollar) ? OperatorTableId::GnuDollar : OperatorTableId::Gnu;
    if (t.substr(0, 3) == "op$") {
      const bool assign = t.substr(3, 7) == "assign_";
      // The code starts after "op$assign_" (10 characters) or "op$" (3); the assign form adds "="
      // to the operator's text.
      const std::string_view code = t.substr(assign ? 10 : 3);
      if (const OperatorEntry* e = HLL_FindOperatorByCode(table, code)) {
        if (!out.Put("operator") || !out.Put(e->text) || (assign && !out.Put('='))) return Special::None;
        return Special::Text;
      }
      return Special::None;
    }
    if (t.substr(0, 5) == "type$" && t.size() > 5) {
      Cursor type{c.p + 5, c.p + length};
      const std::size_t mark = out.length;
      if (out.Put("operator ") && DecodeMangledType(type, out, args) && type.p > c.p + 5) return Special::Text;
      out.length = mark;
      return Special::None;
    }
  }
  std::size_t i = 0;
  // The symbol prefix may stand in the place of the first underscore. GNU names that have neither
  // of the "$" forms above are tried here too.
  if (t.substr(0, 2) == "__" || (g_w.prefix && t.size() >= 2 && t[0] == g_w.prefix && t[1] == '_')) {
    i = 2;
  } else {
    return Special::None;
  }
  // With a prefix before a full "__", as in the prefix and then "__ct", one underscore is still
  // left after the first two characters.
  if (i < t.size() && t[i] == '_') ++i;
  const std::string_view code = t.substr(i);
  if (code.size() < 2 || !IsLower(code[0]) || !IsLower(code[1])) return Special::None;
  // "op" and "__": a conversion operator to the type after them.
  Cursor after{c.p + i + 2, c.end};
  // The type lies beyond the given length, so it is read up to c.end and the moved cursor tells
  // the caller where it ended. In "__op__i__3FooFv" that is the separator before "3Foo", and the
  // symbol becomes "Foo::operator int()".
  if (code.substr(0, 2) == "op" && after.Starts("__")) {
    after.p += 2;
    const std::size_t mark = out.length;
    const char* start = after.p;
    if (out.Put("operator ") && DecodeMangledType(after, out, args) && after.p > start) {
      c.p = after.p;
      return Special::Text;
    }
    out.length = mark;
    return Special::None;
  }
  if (code.size() == 2) {
    if (code == "ct") return Special::Constructor;
    if (code == "dt") return Special::Destructor;
  }
  // Operator codes have two letters, or three when they begin with "a"; other lengths can't match.
  // This form uses the ARM table in the GNU styles as well.
  if (code.size() == 2 || (code.size() == 3 && code[0] == 'a')) {
    if (const OperatorEntry* e = HLL_FindOperatorByCode(OperatorTableId::Arm, code))
      return out.Put("operator") && out.Put(e->text) ? Special::Text : Special::None;
    return Special::None;
  }
  if (code == "vtbl") return out.Put("__vtbl") ? Special::Text : Special::None;
  return Special::None;
}

// ---- Symbols -------------------------------------------------------------------------------------

enum class State { Normal, Constructor, Destructor, Member };

std::size_t FindSeparator(std::string_view name, std::size_t from) {
  return from >= name.size() ? std::string_view::npos : name.find("__", from);
}

// The class part (step by step) and the parameter list.
bool DecodeClassPart(Cursor& c, Text& out, int args, State state) {
  // Each round reads one class step and puts it in front of the text, so "bar__3FooFi" gives
  // "Foo::bar(int)". A parameter list or an "x" code sets complete and ends the work at once.
  bool complete = false;
  for (;;) {
    if (!g_w.Spend()) return false;
    const char* start = c.p;
    char k = c.Peek();
    if (k == 'C' && (IsDigit(c.Peek(1)) || c.Peek(1) == 't' || c.Peek(1) == 'Q')) {
      ++c.p;
      k = c.Peek();
    }
    if (k == 'C' && c.Peek(1) == 'F') {
      ++c.p;
      k = 'F';
    }
    if (IsDigit(k)) {
      Cursor probe = c;
      std::size_t n = 0;
      if (!ReadDecimal(probe, &n) || n > probe.Left()) return false;
      // A qualified name may carry its total length, as in "11Q2_3Foo3Bar". The number is then
      // skipped and the "Q" branch reads the rest; n >= 4 makes the four characters tested here
      // readable.
      if (n >= 4 && probe.p[0] == 'Q' && probe.p[1] >= '2' && probe.p[1] <= '9' && probe.p[2] == '_' &&
          probe.p[3] >= '1' && probe.p[3] <= '9') {
        c.p = probe.p;
        k = 'Q';
      } else {
        Scratch cls;
        if (!cls.ok() || !HLL_DecodeClassName(cls.text(), probe.p, n)) return false;
        c.p = probe.p + n;
        const std::string_view name = cls.text().View();
        if (state == State::Constructor || state == State::Destructor) {
          // Constructors and destructors have no text of their own, so the output is rebuilt from
          // the class name: "Foo::Foo" or "Foo::~Foo".
          out.Clear();
          if (!out.Put(name) || !out.Put("::") || (state == State::Destructor && !out.Put('~')) || !out.Put(name))
            return false;
        } else if (!out.Front("::") || !out.Front(name)) {
          return false;
        }
      }
    }
    if (k == 'Q') {
      Scratch q;
      if (!q.ok()) return false;
      std::size_t lastAt = 0;
      if (!HLL_DecodeQualifiedName(c, q.text(), args, &lastAt)) return false;
      Text& t = q.text();
      // The last component without its "::", used again as the name of the constructor or
      // destructor: "A::B::" becomes "A::B::~B".
      const std::string_view last(t.data + lastAt, t.length - lastAt - 2);
      if (state == State::Constructor || state == State::Destructor) {
        Scratch copy;
        if (!copy.ok() || !copy.text().Put(last)) return false;
        if ((state == State::Destructor && !t.Put('~')) || !t.Put(copy.text().View())) return false;
        out.Clear();
      }
      if (!out.Front(t.View())) return false;
    } else if (k == 't') {
      ++c.p;
      Scratch tmpl;
      Scratch bare;
      if (!tmpl.ok() || !bare.ok()) return false;
      bool ok = false;
      if (g_w.Gnu()) ok = DecodeGnuTemplate(c, tmpl.text(), args, false, &bare.text());
      else if (g_w.style & kDemangleMetaware) ok = HLL_DecodeMetawareTemplate(c, tmpl.text(), args, &bare.text());
      if (!ok || !tmpl.text().Put("::")) return false;
      if (state == State::Constructor || state == State::Destructor) {
        if ((state == State::Destructor && !tmpl.text().Put('~')) || !tmpl.text().Put(bare.text().View()))
          return false;
        out.Clear();
      }
      if (!out.Front(tmpl.text().View())) return false;
    } else if (k == 'F') {
      ++c.p;
      if (!g_w.Gnu()) {
        // The "v" entry takes number 0, so the first parameter is number 1: "foo__FiT1" gives
        // "foo(int,int)". GNU names skip this and count from the start of the table.
        g_w.base = g_w.typeCount;
        HLL_RememberType("v", 1, "void");
      }
      // With args < 0 the list is neither shown nor decoded, so errors in it go unnoticed and the
      // name still counts as decoded.
      if (args >= 0 && !DecodeArgumentList(c, out, args)) return false;
      complete = true;
    } else if (k == 'H' && g_w.Gnu()) {
      ++c.p;
      // Adds the arguments to the function name already written: "foo__H1Zi_i" gives
      // "foo<int>(int)". The "_" after them is required.
      if (!DecodeGnuTemplate(c, out, args, true, nullptr)) return false;
      if (c.Peek() != '_') return false;
      ++c.p;
    } else if (k == 'x') {
      ++c.p;
      if (state == State::Constructor) {
        out.Clear();
        if (!out.Put("constructor")) return false;
      } else if (state == State::Destructor) {
        out.Clear();
        if (!out.Put("destructor")) return false;
      }
      complete = true;
    } else if (!IsDigit(k)) {
      return false;
    }
    if (complete) return true;
    // Class steps are numbered like parameter types, so a GNU name can refer back to its class:
    // "bar__3FooT0" gives "Foo::bar(Foo)".
    HLL_RememberType(start, static_cast<std::size_t>(c.p - start), out.View());
    // Another separator means an enclosing class, which the next round puts before the text built
    // so far.
    if (c.Starts("__")) {
      c.p += 2;
      continue;
    }
    break;
  }
  // After the loop.
  if (args < 0 || state == State::Member) return true;
  // "S", "C" and "V" before the "F" are skipped in this order and not shown. A name that ends here
  // is a member without parameters, such as "count__3Foo", which gives "Foo::count"; otherwise an
  // "F" must follow.
  if (g_w.Arm() && !g_w.Gnu()) {
    if (c.Peek() == 'S') ++c.p;
    if (c.Peek() == 'C') ++c.p;
    if (c.Peek() == 'V') ++c.p;
    if (c.AtEnd()) return true;
    if (c.Peek() != 'F') return false;
    ++c.p;
    g_w.base = g_w.typeCount;
    HLL_RememberType("v", 1, "void");
    return DecodeArgumentList(c, out, args);
  }
  return DecodeArgumentList(c, out, args);
}

// Handles GNU names without "__", which use "." or "$" as the joiner; without either style flag
// the joiner is "$". The tests go from special forms to general ones, so their order matters.
bool NoSeparator(std::string_view name, Text& out, int args) {
  if (!g_w.Gnu()) return false;
  const bool dot = g_w.style & kDemangleGnuDot;
  const bool dollar = g_w.style & kDemangleGnuDollar;
  const char j = dot ? '.' : '$';
  const char* end = name.data() + name.size();
  const auto from = [&](std::size_t at) { return Cursor{name.data() + at, end}; };
  // "_$_3Foo", or "_._3Foo" in the dot style, is a destructor: "Foo::~Foo()".
  if (name.size() > 3 && name[0] == '_' && name[1] == j && name[2] == '_') {
    Cursor c = from(3);
    return DecodeClassPart(c, out, args, State::Destructor);
  }
  if (dot) {
    // The skipped lead is kept as the member name, so "_vt.3Foo" becomes "Foo::_vt.".
    const std::size_t skip = name.substr(0, 4) == "_vt." ? 4 : name.substr(0, 3) == "vt." ? 3 : 0;
    if (skip) {
      Cursor c = from(skip);
      return out.Put(name.substr(0, skip)) && DecodeClassPart(c, out, -1, State::Member);
    }
  }
  if (dollar && name.substr(0, 4) == "_vt$" && name.size() > 4) {
    Cursor c = from(4);
    return out.Put("_vt$") && DecodeClassPart(c, out, -1, State::Member);
  }
  const std::size_t joiner = name.find(j);
  // A static member: "_3Foo$count" puts "count" into the text first and then the class before it.
  // The class decoder stops at the joiner, and the Member state keeps it from looking for
  // parameters there.
  if (name.size() > 1 && name[0] == '_' && IsDigit(name[1]) && joiner != std::string_view::npos) {
    Cursor c = from(1);
    return out.Put(name.substr(joiner + 1)) && DecodeClassPart(c, out, -1, State::Member);
  }
  if (dollar && name == "$t") return out.Put("this");
  if (!dollar && !dot) {
    const std::size_t dollarAt = name.find('$');
    if (dollarAt != std::string_view::npos)
      return out.Put(name.substr(0, dollarAt)) && out.Put("::") && out.Put(name.substr(dollarAt + 1));
    return false;
  }
  if (dot && IsDigit(name[0])) {
    Cursor c = from(0);
    std::size_t n = 0;
    if (!ReadDecimal(c, &n) || n > c.Left() || c.Peek(n) != '.') return false;
    return out.Put(std::string_view(c.p, n)) && out.Put("::") && out.Put(std::string_view(c.p + n + 1, c.Left() - n - 1));
  }
  return false;
}

bool DecodeSymbol(std::string_view name, Text& out, int args) {
  if (name.empty()) return false;
  std::size_t sep = std::string_view::npos;
  // A leading "__" counts as a separator at 0 and goes to the special forms; otherwise the search
  // starts at 1, so at least one character of a name comes before the separator.
  if (name.substr(0, 2) == "__") sep = 0;
  else sep = FindSeparator(name, 1);
  if (sep == std::string_view::npos) return NoSeparator(name, out, args);
  const char* end = name.data() + name.size();
  const auto at = [&](std::size_t i) { return i < name.size() ? name[i] : '\0'; };
  const auto classCode = [](char k) { return IsDigit(k) || k == 't' || k == 'Q'; };
  if (sep == 0 || (sep == 1 && g_w.prefix && name[0] == g_w.prefix)) {
    const std::size_t s = sep;
    if (g_w.Gnu()) {
      const bool hasDollar = name.find('$') != std::string_view::npos;
      std::size_t classAt = 0;
      State state = State::Normal;
      // These GNU forms have the class right after the separator: "__3Fooi" is the constructor
      // "Foo::Foo(int)". The tests for "$" must come before the plain class test, or
      // "__3Foo$count" would be taken for a constructor.
      if (at(s + 2) == '_' && IsDigit(at(s + 3))) {
        state = State::Constructor;
        classAt = s + 3;
      } else if (at(s + 2) == '$' && at(s + 3) == '_') {
        state = State::Destructor;
        classAt = s + 4;
      } else if (hasDollar && name.substr(s + 2, 3) == "vt$") {
        if (!out.Put(name.substr(s, 5))) return false;
        state = State::Member;
        classAt = s + 5;
      } else if (hasDollar && classCode(at(s + 2))) {
        if (!out.Put(name.substr(name.find('$') + 1))) return false;
        state = State::Member;
        classAt = s + 2;
      } else if (at(s + 2) == '_' && classCode(at(s + 3))) {
        state = State::Constructor;
        classAt = s + 3;
      } else if (classCode(at(s + 2))) {
        state = State::Constructor;
        classAt = s + 2;
      }
      if (state != State::Normal) {
        Cursor c{name.data() + classAt, end};
        return DecodeClassPart(c, out, state == State::Member ? -1 : args, state);
      }
    }
    const std::size_t next = FindSeparator(name, s + 2);
    // A leading "__" that is not followed by a second separator gives no result.
    if (next == std::string_view::npos) return false;
    Cursor special{name.data(), end};
    const Special kind = HLL_DecodeSpecialName(out, special, next, args);
    Cursor c{name.data() + next + 2, end};
    State state = State::Normal;
    switch (kind) {
      case Special::Constructor: state = State::Constructor; break;
      case Special::Destructor: state = State::Destructor; break;
      case Special::Text:
        // A moved cursor means a conversion operator, whose type may itself hold "__"; the
        // separator found earlier is then the wrong one, and reading goes on after the type.
        if (special.p != name.data()) {
          // A conversion operator: on after its type and the separator.
          if (!Cursor(special).Starts("__")) return false;
          c.p = special.p + 2;
        }
        break;
      case Special::None:
        // A name with no special meaning stays whole: "__foo__Fi" gives "__foo(int)".
        if (!out.Put(name.substr(0, next))) return false;
        break;
    }
    return DecodeClassPart(c, out, args, state);
  }
  // The function name before the separator.
  Cursor special{name.data(), end};
  const Special kind = HLL_DecodeSpecialName(out, special, sep, args);
  // Constructor and destructor codes are accepted only in the leading form handled above.
  if (kind == Special::Constructor || kind == Special::Destructor) return false;
  if (kind == Special::None && !out.Put(name.substr(0, sep))) return false;
  std::size_t next = sep + 2;
  // With three underscores in a row the first belongs to the name: "foo___3BarFi" gives
  // "Bar::foo_(int)".
  if (at(next) == '_') {
    if (!out.Put('_')) return false;
    ++next;
  }
  Cursor c{name.data() + next, end};
  return DecodeClassPart(c, out, args, State::Normal);
}

constexpr char kReturnOf[] = "return of ";
constexpr std::size_t kReturnOfLength = sizeof kReturnOf - 1;

const char* Finish(char* area, std::size_t length) {
  area[length] = 0;
  DemangledLength = static_cast<std::int32_t>(length);
  return area;
}

}  // namespace

char HLL_LastQualifierSeparator() { return g_lastSeparator; }

const char* HLL_DemangleLegacySymbol(const char* name, int args, std::uint32_t style) {
  Begin(style);
  char* area = HLL_DemangleWorkArea();
  std::string_view n(name);
  std::size_t lead = 0;
  if (n.substr(0, kReturnOfLength) == kReturnOf) {
    // The text begins after these words, because class names are inserted at the start of the text
    // and would otherwise land before "return of ".
    std::memcpy(area, kReturnOf, kReturnOfLength);
    lead = kReturnOfLength;
    n.remove_prefix(kReturnOfLength);
  }
  // One byte is kept for the terminator and the lead is taken off: 4096 - 1 - 10 = 4085 characters
  // remain after "return of ".
  Text out{area + lead, kDemangleOutputSize - 1 - lead};
  if (!DecodeSymbol(n, out, args) || out.length == 0) return nullptr;
  return Finish(area, lead + out.length);
}

const char* HLL_DemangleLegacyTypeName(const char* name, int, std::uint32_t style) {
  Begin(style);
  char* area = HLL_DemangleWorkArea();
  const std::string_view n(name);
  Text out{area, kDemangleOutputSize - 1};
  // A mangled name ends at the first blank or control character; what follows, such as " *", is
  // copied unchanged. So "Vec__tm__2_i *" becomes "Vec<int> *".
  const auto tokenEnd = [&](std::size_t from) {
    std::size_t i = from;
    while (i < n.size() && static_cast<unsigned char>(n[i]) > ' ') ++i;
    return i;
  };
  std::size_t rest = 0;
  if (n.substr(0, 3) == "__Q") {
    // Starts at the "Q", after the two underscores. What is left of the token behind the
    // components is decoded as part of the last class name and may be empty.
    Cursor c{n.data() + 2, n.data() + n.size()};
    if (!HLL_DecodeQualifiedName(c, out, -1, nullptr)) return nullptr;
    out.length -= 2;
    const std::size_t from = static_cast<std::size_t>(c.p - n.data());
    const std::size_t to = tokenEnd(from);
    if (!HLL_DecodeClassName(out, n.data() + from, to - from)) return nullptr;
    rest = to;
  } else {
    // Without "__" there is nothing to decode; null tells the caller that the name is a plain one.
    if (n.find("__") == std::string_view::npos) return nullptr;
    const std::size_t to = tokenEnd(0);
    if (!HLL_DecodeClassName(out, n.data(), to)) return nullptr;
    rest = to;
  }
  if (!out.Put(n.substr(rest))) return nullptr;
  return Finish(area, out.length);
}

int HLL_DemangleLegacyOperatorName(char* buffer, int length, std::size_t capacity, std::uint32_t style) {
  Begin(style);
  // The decoder reads from buffer, so its output goes to a scratch text and is copied back once it
  // is complete and known to fit.
  Scratch work;
  if (!work.ok()) return length;
  const std::size_t n = std::min(static_cast<std::size_t>(length), capacity);
  Cursor c{buffer, buffer + n};
  const Special kind = HLL_DecodeSpecialName(work.text(), c, n, -1);
  // Constructors and destructors leave the name as it is, since no class name is at hand to build
  // them from.
  if (kind != Special::Text) return length;
  const std::string_view text = work.text().View();
  // One more byte is needed for the terminator: "operator+" has 9 characters and needs a capacity
  // of 10.
  if (text.size() + 1 > capacity) return length;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}
