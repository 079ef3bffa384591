// Mangled lookup names: the prefixes under which a typed C++ name can stand
// in the sorted name index, for the style in force.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "hll/demangle.h"
#include "hll/demangleint.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"

namespace {

bool g_templateFlag = false;

// A bounded text in one of the candidate buffers.  A text that would not
// fit sets ok to false and stays as it was.
struct Builder {
  char* data;
  std::size_t capacity;  // the terminator excluded
  std::size_t length = 0;
  bool ok = true;

  void Put(std::string_view text) {
    if (!ok || text.size() > capacity - length) {
      ok = false;
      return;
    }
    std::memcpy(data + length, text.data(), text.size());
    length += text.size();
    data[length] = 0;
  }
  void Put(char c) { Put(std::string_view(&c, 1)); }
  void PutDecimal(std::size_t value) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    std::reverse(digits, digits + n);
    Put(std::string_view(digits, static_cast<std::size_t>(n)));
  }
};

std::uint32_t Style() { return SYM_DemangleSettings().style; }
bool IsArm(std::uint32_t style) { return (style & kDemangleArm) && !(style & (kDemangleGnu | kDemangleItanium)); }
bool IsGnu(std::uint32_t style) { return (style & kDemangleGnu) && !(style & kDemangleItanium); }

char PrefixCharacter() {
  const char p = SYM_NameSettings().prefix;
  return p ? p : '_';
}

// The buffers A, B and C of the work area.
char* Buffer(std::size_t offset) { return HLL_DemangleWorkArea() + offset; }
Builder Start(std::size_t offset) {
  Builder b{Buffer(offset), kLookupBufferSize - 1};
  b.data[0] = 0;
  return b;
}

void SetSlot(int slot, const char* text, std::size_t length) {
  SymLookupNames& names = SYM_LookupNames();
  names.slot[slot].text = text;
  names.slot[slot].length = static_cast<std::int32_t>(length);
}
void EndMark(int slot) { SetSlot(slot, kLookupEndMark, 0); }
void Empty(int slot) { SetSlot(slot, nullptr, 0); }

// A candidate in the buffer at offset (written from its second character,
// the first holding the prefix character): the even slot at the text, the
// odd slot one character earlier.
void SetPair(int slot, std::size_t offset, std::size_t length) {
  const char* text = Buffer(offset);
  SetSlot(slot, text + 1, length);
  SetSlot(slot + 1, text, length + 1);
}

struct Component {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t templateAt = std::string_view::npos;  // first "<" in it
};

// The parts of a typed name.
struct Scan {
  std::vector<Component> classes;  // the qualifier components
  Component member;
  std::size_t end = 0;  // E: the end of the name
  bool parameterList = false;
  bool qualified = false;
  bool anyTemplate = false;
};

bool StartsOperator(std::string_view text, std::size_t at) { return text.substr(at, 8) == "operator"; }

Scan ScanName(std::string_view text) {
  Scan s;
  int depth = 0;
  std::size_t componentStart = 0;
  std::size_t templateAt = std::string_view::npos;
  std::size_t i = 0;
  std::size_t end = text.size();
  bool operatorChecked = false;
  while (i < text.size()) {
    const char c = text[i];
    if (depth == 0 && !operatorChecked && i == componentStart) {
      operatorChecked = true;
      if (StartsOperator(text, i)) {
        // The operator text is taken whole: up to the "(" of a parameter
        // list (past the "()" of the call operator).
        std::size_t j = i + 8;
        while (j < text.size() && text[j] == ' ') ++j;
        if (text.substr(j, 2) == "()") j += 2;
        const std::size_t open = text.find('(', j);
        if (open == std::string_view::npos) {
          i = text.size();
          break;
        }
        i = open;
        continue;
      }
    }
    if (c == '<') {
      if (depth == 0 && templateAt == std::string_view::npos) templateAt = i;
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      s.classes.push_back({componentStart, i, templateAt});
      i += 2;
      componentStart = i;
      templateAt = std::string_view::npos;
      operatorChecked = false;
      continue;
    } else if (depth == 0 && c == '(') {
      s.parameterList = true;
      end = i;
      break;
    } else if (depth == 0 && c == ' ') {
      end = i;
      if (text.find('(', i) != std::string_view::npos) s.parameterList = true;
      break;
    }
    ++i;
  }
  if (i >= text.size()) end = text.size();
  s.end = end;
  s.member = {componentStart, end, templateAt};
  s.qualified = !s.classes.empty();
  s.anyTemplate = templateAt != std::string_view::npos;
  for (const Component& c : s.classes)
    if (c.templateAt != std::string_view::npos) s.anyTemplate = true;
  return s;
}

std::string_view Text(std::string_view typed, const Component& c) { return typed.substr(c.start, c.end - c.start); }
std::string_view NameBeforeTemplate(std::string_view typed, const Component& c) {
  const std::size_t end = c.templateAt == std::string_view::npos ? c.end : c.templateAt;
  return typed.substr(c.start, end - c.start);
}

// The kind of the member component.
enum class MemberKind { Plain, Operator, Destructor, Constructor };

MemberKind KindOf(std::string_view typed, const Scan& s, std::string_view* operatorText) {
  const std::string_view m = Text(typed, s.member);
  if (m.substr(0, 8) == "operator") {
    *operatorText = m.substr(8);
    return MemberKind::Operator;
  }
  if (!m.empty() && m[0] == '~') return MemberKind::Destructor;
  if (!s.classes.empty() && m == NameBeforeTemplate(typed, s.classes.back())) return MemberKind::Constructor;
  return MemberKind::Plain;
}

const char* OperatorCode(std::string_view text) {
  return HLL_FindOperatorByText(text.data(), static_cast<int>(text.size()));
}

// Step 6: the whole typed text, with room for the "__" that the lookup
// appends.
int PlainCandidates(std::string_view typed) {
  Builder a = Start(kCandidateBufferA);
  a.Put(PrefixCharacter());
  const std::size_t n = std::min(typed.size(), a.capacity - 3);
  a.Put(typed.substr(0, n));
  SetPair(0, kCandidateBufferA, n);
  SetSlot(2, Buffer(kCandidateBufferA) + 1, n + 2);
  SetSlot(3, Buffer(kCandidateBufferA), n + 3);
  Empty(4);
  return 0;
}

// Step 3, Itanium: "_ZN", the classes, the member; the const and volatile
// method forms in B and C.
int ItaniumQualified(std::string_view typed, const Scan& s) {
  Builder a = Start(kCandidateBufferA);
  a.Put(PrefixCharacter());
  a.Put("_ZN");
  // A class with template arguments ends the prefix: its arguments follow
  // its name in the mangled form ("I" ... "E"), not the next component.
  bool stopped = false;
  for (const Component& c : s.classes) {
    const std::string_view name = NameBeforeTemplate(typed, c);
    a.PutDecimal(name.size());
    a.Put(name);
    if (c.templateAt != std::string_view::npos) {
      stopped = true;
      break;
    }
  }
  std::string_view operatorText;
  const MemberKind kind = stopped ? MemberKind::Plain : KindOf(typed, s, &operatorText);
  if (!stopped && kind == MemberKind::Operator) {
    const char* code = OperatorCode(operatorText);
    if (!code) return PlainCandidates(typed);
    a.Put(code);
  } else if (!stopped && kind == MemberKind::Destructor) {
    a.Put('D');
  } else if (!stopped && kind == MemberKind::Constructor) {
    a.Put('C');
  } else if (!stopped) {
    // A member with template arguments: its name (the arguments follow it).
    const std::string_view m = NameBeforeTemplate(typed, s.member);
    a.PutDecimal(m.size());
    a.Put(m);
  }
  if (!a.ok) return PlainCandidates(typed);
  const std::size_t n = a.length - 1;
  SetPair(4, kCandidateBufferA, n);
  const std::string_view rest(a.data + 4, a.length - 4);  // after P and "_ZN"
  Builder b = Start(kCandidateBufferB);
  b.Put("__ZNK");
  b.Put(rest);
  SetSlot(6, b.data + 1, n + 1);
  SetSlot(7, b.data, n + 2);
  Builder c = Start(kCandidateBufferC);
  c.Put("__ZNV");
  c.Put(rest);
  SetSlot(8, c.data + 1, n + 1);
  SetSlot(9, c.data, n + 2);
  EndMark(10);
  return 4;
}

// The class part of the GNU forms: one component with its length, or "Q",
// the count and each component; ends at a template whose arguments were
// dropped.
void GnuClassPart(Builder& out, std::string_view typed, const Scan& s) {
  char work[kLookupBufferSize];
  const auto component = [&](const Component& c) {
    const std::string_view t = Text(typed, c);
    if (t.size() + 9 > sizeof work) {
      out.ok = false;
      return false;
    }
    const int n = HLL_MangleTemplateName(work, t.data(), static_cast<int>(t.size()));
    if (g_templateFlag) return false;
    out.PutDecimal(static_cast<std::size_t>(n));
    out.Put(std::string_view(work, static_cast<std::size_t>(n)));
    return true;
  };
  if (s.classes.size() == 1) {
    component(s.classes[0]);
    return;
  }
  out.Put('Q');
  out.PutDecimal(s.classes.size());
  for (const Component& c : s.classes)
    if (!component(c)) return;
}

int GnuQualified(std::string_view typed, const Scan& s, std::uint32_t style) {
  const bool dot = style & kDemangleGnuDot;
  const bool dollar = style & kDemangleGnuDollar;
  Builder a = Start(kCandidateBufferA);
  a.Put(PrefixCharacter());
  std::string_view operatorText;
  const MemberKind kind = KindOf(typed, s, &operatorText);
  const std::string_view m = Text(typed, s.member);
  switch (kind) {
    case MemberKind::Operator: {
      const char* code = OperatorCode(operatorText);
      if (!code) return PlainCandidates(typed);
      a.Put(dollar ? "__" : "op$");
      a.Put(code);
      a.Put("__");
      break;
    }
    case MemberKind::Destructor: a.Put(dot ? "_._" : "_$_"); break;
    case MemberKind::Constructor: a.Put("__"); break;
    case MemberKind::Plain:
      a.Put(m);
      a.Put("__");
      break;
  }
  const std::size_t memberPart = a.length;  // P and the member part
  GnuClassPart(a, typed, s);
  if (!a.ok) return PlainCandidates(typed);
  const std::string_view classPart(a.data + memberPart, a.length - memberPart);
  SetPair(4, kCandidateBufferA, a.length - 1);
  int next = 6;
  if (kind == MemberKind::Plain) {
    Builder b = Start(kCandidateBufferB);
    b.Put(PrefixCharacter());
    if (dot) {
      b.Put(classPart);
      b.Put('.');
      b.Put(m);
      SetSlot(6, b.data + 1, classPart.size());
      SetSlot(7, b.data, classPart.size() + 1);
      next = 8;
    } else if (dollar) {
      b.Put("__");
      b.Put(classPart);
      b.Put('$');
      b.Put(m);
      SetSlot(6, b.data + 2, classPart.size() + 1);
      SetSlot(7, b.data + 1, classPart.size() + 2);
      SetSlot(8, b.data, classPart.size() + 3);
      next = 9;
    } else {
      // The class as typed, in its template-name form.
      const std::string_view classes = typed.substr(0, s.classes.back().end);
      char* at = b.data + b.length;
      if (classes.size() + 9 <= b.capacity - b.length) {
        const int n = HLL_MangleTemplateName(at, classes.data(), static_cast<int>(classes.size()));
        b.length += static_cast<std::size_t>(n);
        b.data[b.length] = 0;
      } else {
        b.ok = false;
      }
      const std::size_t classLength = b.length - 1;
      b.Put('$');
      b.Put(m);
      SetSlot(6, b.data + 1, classLength);
      SetSlot(7, b.data, classLength + 1);
      next = 8;
    }
    if (!b.ok) return PlainCandidates(typed);
  }
  // The const method: P, the member part, "C", the class part.
  Builder c = Start(kCandidateBufferC);
  c.Put(std::string_view(a.data, memberPart));
  c.Put('C');
  c.Put(classPart);
  if (!c.ok) return PlainCandidates(typed);
  SetSlot(next, c.data + 1, c.length - 1);
  SetSlot(next + 1, c.data, c.length);
  EndMark(next + 2);
  return 4;
}

int ArmQualified(std::string_view typed, const Scan& s) {
  Builder a = Start(kCandidateBufferA);
  a.Put(PrefixCharacter());
  std::string_view operatorText;
  bool ended = false;
  switch (KindOf(typed, s, &operatorText)) {
    case MemberKind::Operator:
      if (const char* code = OperatorCode(operatorText)) {
        a.Put("__");
        a.Put(code);
      } else {
        a.Put("__op_");  // every conversion operator begins so
        ended = true;
      }
      break;
    case MemberKind::Destructor: a.Put("__dt"); break;
    case MemberKind::Constructor: a.Put("__ct"); break;
    case MemberKind::Plain: a.Put(Text(typed, s.member)); break;
  }
  if (!ended) {
    a.Put("__");
    char work[kLookupBufferSize];
    // A component with template arguments ends the prefix: its mangled
    // length is not known.
    const auto component = [&](const Component& c) {
      const std::string_view t = Text(typed, c);
      if (t.size() + 9 > sizeof work) {
        a.ok = false;
        return false;
      }
      const int n = HLL_MangleTemplateName(work, t.data(), static_cast<int>(t.size()));
      if (g_templateFlag) return false;
      a.PutDecimal(static_cast<std::size_t>(n));
      a.Put(std::string_view(work, static_cast<std::size_t>(n)));
      return true;
    };
    if (s.classes.size() == 1) {
      component(s.classes[0]);
    } else {
      a.Put('Q');
      a.PutDecimal(s.classes.size());
      if (const char separator = HLL_LastQualifierSeparator()) a.Put(separator);
      for (const Component& c : s.classes)
        if (!component(c)) break;
    }
  }
  if (!a.ok) return PlainCandidates(typed);
  SetPair(4, kCandidateBufferA, a.length - 1);
  EndMark(6);
  return 4;
}

}  // namespace

bool HLL_TemplateFlag() { return g_templateFlag; }

int HLL_MangleTemplateName(char* output, const char* text, int length) {
  if (!output || !text || length <= 0) {
    if (output) output[0] = 0;
    return 0;
  }
  const std::uint32_t style = Style();
  const std::string_view t(text, static_cast<std::size_t>(length));
  const std::size_t open = t.find('<');
  const std::size_t before = open == std::string_view::npos ? t.size() : open;
  if (IsArm(style)) {
    std::memcpy(output, text, before);
    std::size_t n = before;
    if (open != std::string_view::npos && open + 1 < t.size()) {
      const char* marker = (style & kDemangleGreenHills) ? "__pt__2_" : "__tm__";
      const std::size_t m = std::strlen(marker);
      std::memcpy(output + n, marker, m);
      n += m;
      g_templateFlag = true;
    }
    output[n] = 0;
    return static_cast<int>(n);
  }
  if (IsGnu(style) && (style & kDemangleGnuDollar)) {
    std::memcpy(output, text, before);
    output[before] = 0;
    if (open != std::string_view::npos && open + 1 < t.size()) {
      g_templateFlag = true;
      return 0;
    }
    return static_cast<int>(before);
  }
  std::memcpy(output, text, t.size());
  output[t.size()] = 0;
  return length;
}

int HLL_MangleLookupName(const char* typed) {
  g_templateFlag = false;
  SymLookupNames& names = SYM_LookupNames();
  names.parameterList = false;
  names.qualified = false;
  HLL_DemangleWorkArea();
  const std::string_view text = typed ? std::string_view(typed) : std::string_view();
  const Scan s = ScanName(text);
  names.parameterList = s.parameterList;
  const std::uint32_t style = Style();
  if (s.qualified) {
    names.qualified = true;
    // Slot 4 and 5 in A, then the end mark, until the style's forms follow.
    SetPair(4, kCandidateBufferA, 0);
    EndMark(6);
    if (style & kDemangleItanium) return ItaniumQualified(text, s);
    if (IsGnu(style)) return GnuQualified(text, s, style);
    return ArmQualified(text, s);
  }
  const std::string_view name = text.substr(0, s.end);
  if (style & kDemangleItanium) {
    Builder a = Start(kCandidateBufferA);
    a.Put(PrefixCharacter());
    a.Put(name);
    // The mangled forms hold a template's name without its arguments.
    const std::string_view bare = NameBeforeTemplate(text, s.member);
    Builder b = Start(kCandidateBufferB);
    b.Put(PrefixCharacter());
    b.Put("_ZN");
    b.PutDecimal(bare.size());
    b.Put(bare);
    Builder c = Start(kCandidateBufferC);
    c.Put(PrefixCharacter());
    c.Put("_Z");
    c.PutDecimal(bare.size());
    c.Put(bare);
    if (!a.ok || !b.ok || !c.ok) return PlainCandidates(text);
    SetPair(0, kCandidateBufferA, a.length - 1);
    SetPair(2, kCandidateBufferB, b.length - 1);
    SetPair(4, kCandidateBufferC, c.length - 1);
    Empty(6);
    return 0;
  }
  if (s.parameterList || s.anyTemplate) {
    Builder a = Start(kCandidateBufferA);
    a.Put(PrefixCharacter());
    if (name.size() + 9 > a.capacity - a.length) return PlainCandidates(text);
    const int n = HLL_MangleTemplateName(a.data + 1, name.data(), static_cast<int>(name.size()));
    a.length = 1 + static_cast<std::size_t>(n);
    a.data[a.length] = 0;
    if (IsArm(style) && s.parameterList) a.Put("__");
    if (!a.ok) return PlainCandidates(text);
    SetPair(0, kCandidateBufferA, a.length - 1);
    SetPair(2, kCandidateBufferA, a.length - 1);
    Empty(4);
    return 2;
  }
  return PlainCandidates(text);
}

int HLL_MangleMemberName(char* output, const char* className, const char* member) {
  if (!output) return 0;
  output[0] = 0;
  if (!className || !member) return 0;
  const std::string_view cls(className);
  const std::string_view m(member);
  Builder out{output, kDemangleOutputSize - 1};
  const std::uint32_t style = Style();
  if (IsGnu(style) && (style & kDemangleGnuDot)) {
    out.PutDecimal(cls.size());
    out.Put(cls);
    out.Put('.');
    out.Put(m);
  } else if (IsGnu(style) && (style & kDemangleGnuDollar)) {
    out.Put("__");
    out.PutDecimal(cls.size());
    out.Put(cls);
    out.Put('$');
    out.Put(m);
  } else if (IsGnu(style)) {
    out.Put(cls);
    out.Put('$');
    out.Put(m);
  } else if (IsArm(style)) {
    out.Put(m);
    if (cls.substr(0, 2) != "__") {
      out.Put("__");
      out.PutDecimal(cls.size());
    }
    out.Put(cls);
  } else {
    out.Put(cls);
    out.Put("::");
    out.Put(m);
  }
  if (!out.ok) {
    output[0] = 0;
    return 0;
  }
  return static_cast<int>(out.length);
}
