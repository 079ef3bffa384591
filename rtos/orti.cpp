// The ORTI reader: lines without comments, tokens, and the declarations and
// objects of the file in one item table.
#include "rtos/orti.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "rtos/ortieval.h"

// Defaulted here rather than in the header, where HllContext is only forward declared: destroying
// or moving the unique_ptr to it needs the full type from hll/hll.h.
OrtiItem::OrtiItem() = default;
OrtiItem::~OrtiItem() = default;
OrtiItem::OrtiItem(OrtiItem&&) noexcept = default;
OrtiItem& OrtiItem::operator=(OrtiItem&&) noexcept = default;

namespace {

constexpr long kLineBuffer = 16383;    // characters of one physical line
constexpr std::size_t kTokenMax = 16381;  // characters of a string token before it is cut
constexpr std::uint32_t kArenaBlock = 64 * 1024;

// The one table that the reader fills and the ORTI_ functions work on. Items refer to each other
// by index, not by pointer, because the vector moves its elements when it grows.
OrtiState g_state;

struct TypeKeyword {
  const char* name;
  std::int32_t code;
  std::uint32_t width;
};
// A signed type is one character wider than the unsigned type of the same size. STRING starts at 0
// because Object() widens the declaration to the longest value given. CTYPE and ENUM are absent,
// since AttributeDeclaration handles them itself.
constexpr TypeKeyword kTypes[] = {
    {"UINT8", kOrtiUint8, 4},     {"UINT16", kOrtiUint16, 6}, {"UINT32", kOrtiUint32, 10},
    {"UINT64", kOrtiUint64, 18},  {"INT8", kOrtiInt8, 5},     {"INT16", kOrtiInt16, 7},
    {"INT32", kOrtiInt32, 11},    {"INT64", kOrtiInt64, 19},  {"FLOAT", kOrtiFloat, 20},
    {"STRING", kOrtiString, 0},   {"ADDRESS", kOrtiAddress, 10},
};

// The match is exact, case included; null tells the caller that the word is no plain type.
const TypeKeyword* FindType(std::string_view word) {
  for (const TypeKeyword& t : kTypes)
    if (word == t.name) return &t;
  return nullptr;
}

enum class Tok : std::uint8_t { End, String, Word, Char };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  // A string never matches, whatever its content, so a quoted "}" cannot close a block.
  bool Is(std::string_view s) const { return kind != Tok::End && kind != Tok::String && text == s; }
};

// Leaves the parse with its error.
struct ParseFailure {
  OrtiError error;
};

// Works in three layers: ReadLine strips comments, Next cuts the text into tokens, and the section
// methods check the grammar and append items. A token cannot be put back, so methods with an
// optional part read one token ahead and replace it when the part was there. Errors leave as
// ParseFailure, which ORTI_Parse catches.
class Reader {
 public:
  Reader(const OrtiLineSource& source, const OrtiWarningSink& warning)
      : source_(source), warning_(warning), buffer_(static_cast<std::size_t>(kLineBuffer) + 1) {}

  void Parse();

 private:
  // ---- Lines ----
  bool ReadLine();
  // ---- Tokens ----
  Token Next();
  [[noreturn]] void Syntax() const {
    // The number is that of the last physical line read, which is the line of the offending token.
    throw ParseFailure{{"#emu_ortisynt", std::to_string(line_), OrtiError::Cause::Key}};
  }
  [[noreturn]] static void EndInside() { throw ParseFailure{{"#emu_ortiend", {}, OrtiError::Cause::Key}}; }
  // The next token, which must be there.
  Token Need() {
    Token t = Next();
    if (t.kind == Tok::End) EndInside();
    return t;
  }
  void Expect(std::string_view s) {
    if (!Need().Is(s)) Syntax();
  }
  Token NeedWord() {
    // Numbers pass as words too, because IsWordStart accepts digits.
    Token t = Need();
    if (t.kind != Tok::Word) Syntax();
    return t;
  }
  Token NeedValue() {
    // An unquoted value is a single word token. Something like -1 has to be quoted, since '-'
    // alone is a Char token and ends in a syntax error.
    Token t = Need();
    if (t.kind != Tok::Word && t.kind != Tok::String) Syntax();
    return t;
  }
  // ---- Table ----
  const char* Keep(std::string_view s);
  // May move the whole item vector: references to items taken before the call are invalid after
  // it, so callers keep the index and look the item up again.
  std::int32_t Append(OrtiKind kind);
  void VersionSection();
  void KindDeclaration(const Token& name);
  void AttributeDeclaration(Token t);
  void Object(const Token& kindName);

  // Only references are held, so the source and the sink must outlive the reader; in ORTI_Parse
  // both are the caller's arguments.
  const OrtiLineSource& source_;
  const OrtiWarningSink& warning_;
  // One byte more than the source may fill, for the terminator.
  std::vector<char> buffer_;
  std::string line_text_;  // the current line without comments
  std::size_t pos_ = 0;
  long line_ = 0;
  bool eof_ = false;
  // This and inComment_ survive from one line to the next, so strings and comments may span
  // several lines.
  bool inString_ = false;   // the copy is inside a double-quoted string
  bool inComment_ = false;  // inside "/*"
  // Table indices of the object kinds in file order; Object() looks its kind up here.
  std::vector<std::int32_t> kinds_;
};

// Fills line_text_ with the next usable line and rewinds pos_. False means the end or a read
// error, which are treated alike, and stays false on later calls.
bool Reader::ReadLine() {
  if (eof_) return false;
  for (;;) {
    const long n = source_(buffer_.data(), kLineBuffer);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    ++line_;
    // A full buffer means that the line end was not reached. A line of 40000 characters comes as
    // 16383, 16383 and a shorter rest; it counts as one line, gives one warning and is dropped
    // whole.
    if (n >= kLineBuffer) {
      warning_("!!Line " + std::to_string(line_) + " too long - ignored.");
      // The rest of the physical line goes too.
      for (;;) {
        const long rest = source_(buffer_.data(), kLineBuffer);
        if (rest <= 0) {
          eof_ = true;
          return false;
        }
        if (rest < kLineBuffer) break;
      }
      continue;
    }
    buffer_[static_cast<std::size_t>(n)] = 0;
    // The count from the source includes the line end, so the text length is measured again; a
    // '\r' left by a CR LF file goes as well.
    std::size_t length = std::strlen(buffer_.data());
    if (length > 0 && buffer_[length - 1] == '\r') --length;
    line_text_.clear();
    pos_ = 0;
    const char* s = buffer_.data();
    for (std::size_t i = 0; i < length; ++i) {
      const char c = s[i];
      if (inComment_) {
        if (c == '*' && i + 1 < length && s[i + 1] == '/') {
          inComment_ = false;
          ++i;
        }
        continue;
      }
      // Checked before the comment marks, so "a//b" keeps its slashes.
      if (inString_) {
        if (c == '"') inString_ = false;
        line_text_ += c;
        continue;
      }
      if (c == '"') {
        inString_ = true;
        line_text_ += c;
      } else if (c == '/' && i + 1 < length && s[i + 1] == '*') {
        inComment_ = true;
        ++i;
      } else if (c == '/' && i + 1 < length && s[i + 1] == '/') {
        break;
      } else if (c == '\\') {
        // Outside strings a backslash is dropped and the next character is copied without being
        // examined; at the end of a line the backslash just vanishes.
        if (i + 1 >= length) break;
        line_text_ += s[++i];
      } else {
        line_text_ += c;
      }
    }
    return true;
  }
}

bool IsWordStart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}
bool IsWordChar(char c) { return IsWordStart(c) || c == '@'; }

// Returns an End token only when the input runs out between tokens; running out inside a string is
// an error. Blank lines and lines with nothing but comments are skipped by the first loop.
Token Reader::Next() {
  Token t;
  for (;;) {
    while (pos_ < line_text_.size() && (line_text_[pos_] == ' ' || line_text_[pos_] == '\t')) ++pos_;
    if (pos_ < line_text_.size()) break;
    if (!ReadLine()) return t;
  }
  const char c = line_text_[pos_];
  if (c == '"') {
    t.kind = Tok::String;
    // The opening quote stays in the text, and so does the closing one. Unquoted and ValueText
    // rely on this to tell a string from a word.
    t.text = "\"";
    ++pos_;
    bool warned = false;
    for (;;) {
      if (pos_ >= line_text_.size()) {
        // The string goes on in the next line, and the two parts are joined with nothing between
        // them.
        if (!ReadLine()) EndInside();
        continue;
      }
      const char d = line_text_[pos_++];
      // The closing quote is still taken after the cut, so the token stays well formed: at most
      // 16381 characters, opening quote included, plus the closing quote. The surplus is read and
      // dropped to find the true end of the string.
      if (t.text.size() >= kTokenMax && d != '"') {
        if (!warned) {
          warning_("!!Expression in line " + std::to_string(line_) + " too long - truncated.");
          warned = true;
        }
        continue;
      }
      t.text += d;
      if (d == '"') break;
    }
    return t;
  }
  if (IsWordStart(c)) {
    t.kind = Tok::Word;
    const std::size_t start = pos_;
    while (pos_ < line_text_.size() && IsWordChar(line_text_[pos_])) ++pos_;
    t.text.assign(line_text_, start, pos_ - start);
    return t;
  }
  t.kind = Tok::Char;
  t.text.assign(1, c);
  ++pos_;
  return t;
}

// Copies the text into the arena with a terminator. The copy lives until ClearState replaces the
// arena and is never freed singly; an empty text costs no allocation.
const char* Reader::Keep(std::string_view s) {
  if (s.empty()) return "";
  auto* p = static_cast<char*>(MEM_PoolAlloc(g_state.arena, s.size() + 1));
  if (!p) throw ParseFailure{{{}, {}, OrtiError::Cause::Memory}};
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

std::int32_t Reader::Append(OrtiKind kind) {
  std::vector<OrtiItem>& items = g_state.items;
  // Grows in large steps, for example from 100 to 300, to keep moves of the table rare.
  if (items.size() == items.capacity()) items.reserve(items.capacity() * 2 + 100);
  items.emplace_back().kind = kind;
  return static_cast<std::int32_t>(items.size() - 1);
}

// Without its quotes.
std::string_view Unquoted(const std::string& s) {
  std::string_view v = s;
  if (!v.empty() && v.front() == '"') v.remove_prefix(1);
  if (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return v;
}
// An expression keeps its opening quote and loses its closing one.
std::string_view ValueText(const std::string& s) {
  std::string_view v = s;
  if (v.size() > 1 && v.front() == '"' && v.back() == '"') v.remove_suffix(1);
  return v;
}

// Checks the section and discards its values. OSSEMANTICS may have a second value after a comma,
// and its semicolon may be missing before the closing brace.
void Reader::VersionSection() {
  Expect("{");
  for (;;) {
    const Token t = Need();
    if (t.Is("}")) break;
    if (t.Is(";")) continue;
    if (t.Is("KOIL")) {
      Expect("=");
      NeedValue();
    } else if (t.Is("OSSEMANTICS")) {
      Expect("=");
      NeedValue();
      Token u = Need();
      if (u.Is(",")) {
        NeedValue();
        u = Need();
      }
      if (u.Is("}")) break;
      if (!u.Is(";")) Syntax();
    } else {
      Syntax();
    }
  }
}

// Appends one AttributeDecl, preceded by its elements if it is an enumeration. The declaration
// comes last because its link must name the first element, whose index is known only then.
void Reader::AttributeDeclaration(Token t) {
  if (t.Is("TOTRACE")) t = NeedWord();
  if (t.kind != Tok::Word) Syntax();
  std::int32_t type = 0;
  // Remains in force for CTYPE alone; the other types set their own width.
  std::uint32_t width = 10;
  if (t.text == "ENUM") {
    Token u = Need();
    std::int32_t base = 0;
    // Between ENUM and the bracket there may be a string, which is skipped, or a base type, which
    // is stored in the link of each element. Without a base type the link is 0, the same code as
    // CTYPE.
    if (u.kind == Tok::String) {
      u = Need();
    } else if (const TypeKeyword* k = u.kind == Tok::Word ? FindType(u.text) : nullptr) {
      base = k->code;
      u = Need();
    }
    if (!u.Is("[")) Syntax();
    std::int32_t first = 0;
    std::uint32_t longest = 0;
    for (;;) {
      const Token e = Need();
      if (e.kind != Tok::String) Syntax();
      std::string ref;
      Token v = Need();
      // An element may name an object after a colon, as in "text" : NAME = value. The name is only
      // stored; it is not checked against the objects, which come later in the file.
      if (v.Is(":")) {
        ref = NeedWord().text;
        v = Need();
      }
      if (!v.Is("=")) Syntax();
      const Token value = NeedValue();
      const std::int32_t index = Append(OrtiKind::EnumElement);
      if (first == 0) first = index;
      // Taken after Append and valid to the end of this pass, because Keep allocates from the
      // arena and does not touch the vector.
      OrtiItem& item = g_state.items[static_cast<std::size_t>(index)];
      const std::string_view shown = Unquoted(e.text);
      item.name = Keep(shown);
      item.text = Keep(ValueText(value.text));
      item.objectRef = Keep(ref);
      item.link = base;
      longest = std::max(longest, static_cast<std::uint32_t>(shown.size()));
      const Token sep = Need();
      if (sep.Is("]")) break;
      if (!sep.Is(",")) Syntax();
    }
    // An element with an empty name closes the list; ORTI_TypeWidth stops there.
    const std::int32_t end = Append(OrtiKind::EnumElement);
    g_state.items[static_cast<std::size_t>(end)].link = base;
    type = first != 0 ? first : end;
    width = longest;
  } else if (t.text == "CTYPE") {
    type = kOrtiCType;
  } else if (const TypeKeyword* k = FindType(t.text)) {
    type = k->code;
    width = k->width;
  } else {
    Syntax();
  }
  // CTYPE may give the C type as a string before the name.
  Token name = Need();
  if (t.text == "CTYPE" && name.kind == Tok::String) name = Need();
  if (name.kind != Tok::Word) Syntax();
  std::string description;
  Token u = Need();
  if (u.Is(",")) {
    const Token d = Need();
    if (d.kind != Tok::String) Syntax();
    description = std::string(Unquoted(d.text));
    u = Need();
  }
  if (!u.Is(";")) Syntax();
  const std::int32_t index = Append(OrtiKind::AttributeDecl);
  OrtiItem& item = g_state.items[static_cast<std::size_t>(index)];
  item.name = Keep(name.text);
  item.text = Keep(description.empty() ? std::string_view(name.text) : std::string_view(description));
  item.link = type;
  // The column must hold its heading as well as its values: elements "READY" and "RUNNING" give 7,
  // but a description of 12 characters makes it 12.
  item.width = std::max(width, static_cast<std::uint32_t>(std::strlen(item.text)));
}

// Appends the kind first and its attributes directly behind it; ORTI_FindDeclaration depends on
// this order. A description string after the closing brace is checked and dropped.
void Reader::KindDeclaration(const Token& name) {
  const std::int32_t kind = Append(OrtiKind::ObjectKind);
  g_state.items[static_cast<std::size_t>(kind)].name = Keep(name.text);
  // The least width of the name column; Object() raises it when an object's name is longer.
  g_state.items[static_cast<std::size_t>(kind)].width = 10;
  kinds_.push_back(kind);
  Expect("{");
  for (;;) {
    Token t = Need();
    if (t.Is("}")) break;
    if (t.Is(";")) continue;
    AttributeDeclaration(std::move(t));
  }
  Token t = Need();
  if (t.Is(",")) {
    if (Need().kind != Tok::String) Syntax();
    t = Need();
  }
  if (!t.Is(";")) Syntax();
}

// Appends the object and then its values in one unbroken run, which ORTI_ResolveVariables walks.
// The kind must have been declared already, and if two kinds share a name the first one is used.
void Reader::Object(const Token& kindName) {
  std::int32_t kind = 0;
  for (const std::int32_t k : kinds_)
    if (kindName.text == g_state.items[static_cast<std::size_t>(k)].name) {
      kind = k;
      break;
    }
  // 0 can stand for "not found" because real items start at kOrtiFirstItem.
  if (kind == 0) Syntax();
  const Token name = NeedWord();
  Expect("{");
  const std::int32_t object = Append(OrtiKind::Object);
  {
    OrtiItem& o = g_state.items[static_cast<std::size_t>(object)];
    o.name = Keep(name.text);
    o.link = kind;
    OrtiItem& k = g_state.items[static_cast<std::size_t>(kind)];
    k.width = std::max(k.width, static_cast<std::uint32_t>(name.text.size()));
  }
  for (;;) {
    const Token t = Need();
    if (t.Is("}")) break;
    if (t.Is(";")) continue;
    if (t.kind != Tok::Word) Syntax();
    // An attribute that the kind does not declare is a syntax error, so each stored value links to
    // a real declaration.
    const std::int32_t decl = ORTI_FindDeclaration(kind, t.text);
    if (decl == 0) Syntax();
    Expect("=");
    const Token value = NeedValue();
    const std::int32_t index = Append(OrtiKind::AttributeValue);
    OrtiItem& v = g_state.items[static_cast<std::size_t>(index)];
    v.text = Keep(ValueText(value.text));
    v.link = decl;
    OrtiItem& d = g_state.items[static_cast<std::size_t>(decl)];
    // Strings are measured without quotes: the value "IDLE" asks for a width of 4.
    if (d.link == kOrtiString)
      d.width = std::max(d.width, static_cast<std::uint32_t>(Unquoted(value.text).size()));
  }
}

// Order of the file: an optional VERSION section, IMPLEMENTATION with all the kinds, then the
// objects up to the end. Kinds cannot appear after the first object, which lets ORTI_FindKind stop
// early.
void Reader::Parse() {
  Token t = Next();
  if (t.kind == Tok::End) throw ParseFailure{{"!!ORTI file contains no statements", {}, OrtiError::Cause::Key}};
  if (t.Is("VERSION")) {
    VersionSection();
    t = Next();
    if (t.Is(";")) t = Next();
  }
  if (!t.Is("IMPLEMENTATION")) throw ParseFailure{{"!!First ORTI statement is not IMPLEMENTATION", {}, OrtiError::Cause::Key}};
  NeedWord();
  Expect("{");
  for (;;) {
    t = Need();
    if (t.Is("}")) break;
    if (t.Is(";")) continue;
    if (t.kind != Tok::Word) Syntax();
    KindDeclaration(t);
  }
  for (;;) {
    // Next instead of Need, because between objects the end of the input is the regular end.
    t = Next();
    if (t.kind == Tok::End) break;
    if (t.Is(";")) continue;
    if (t.kind != Tok::Word) Syntax();
    Object(t);
  }
}

// The items go before the arena, since their names and texts point into it.
void ClearState() {
  g_state.active = false;
  g_state.runningTask = {};
  g_state.currentService = {};
  g_state.serviceTrace = {};
  g_state.contexts = false;
  ORTI_ForgetEvaluations();
  g_state.items.clear();
  g_state.items.shrink_to_fit();
  g_state.arena = MemoryPool();
}

}  // namespace

OrtiState& ORTI_State() { return g_state; }

const OrtiItem* ORTI_Item(std::int32_t index) {
  // The reserved items count as outside the table, so a plain type code used as an index gives
  // null.
  if (index < kOrtiFirstItem || index >= ORTI_ItemCount()) return nullptr;
  return &g_state.items[static_cast<std::size_t>(index)];
}

std::int32_t ORTI_FindKind(std::string_view name) {
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& item = g_state.items[static_cast<std::size_t>(i)];
    if (item.kind == OrtiKind::Object) break;  // the declarations come first
    if (item.kind == OrtiKind::ObjectKind && name == item.name) return i;
  }
  return 0;
}

std::int32_t ORTI_FindDeclaration(std::int32_t kindIndex, std::string_view name) {
  for (std::int32_t i = kindIndex + 1; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& item = g_state.items[static_cast<std::size_t>(i)];
    // The next kind or the first object ends the attributes of this kind. Enumeration elements in
    // between are passed over.
    if (item.kind == OrtiKind::ObjectKind || item.kind == OrtiKind::Object) break;
    if (item.kind == OrtiKind::AttributeDecl && name == item.name) return i;
  }
  return 0;
}

std::uint32_t ORTI_TypeWidth(std::int32_t type) {
  // Codes from kOrtiFirstItem up are the index of an enumeration's first element, lower ones are
  // plain types. The reserved items keep the two ranges apart.
  if (type >= kOrtiFirstItem) {
    std::uint32_t longest = 0;
    for (std::int32_t i = type; i < ORTI_ItemCount(); ++i) {
      const OrtiItem& item = g_state.items[static_cast<std::size_t>(i)];
      if (item.kind != OrtiKind::EnumElement || !*item.name) break;
      longest = std::max(longest, static_cast<std::uint32_t>(std::strlen(item.name)));
    }
    return longest;
  }
  if (type == kOrtiCType) return 10;
  for (const TypeKeyword& t : kTypes)
    if (t.code == type) return t.width;
  return 10;
}

// The text is not copied and must outlive the source. The position is shared, so copies of the
// returned function go on from the same place.
OrtiLineSource ORTI_TextSource(std::string_view text) {
  auto rest = std::make_shared<std::string_view>(text);
  return [rest](char* buffer, long maximum) -> long {
    std::string_view& r = *rest;
    if (r.empty()) return 0;
    const std::size_t nl = r.find('\n');
    const std::size_t length = nl == std::string_view::npos ? r.size() : nl;
    // The text does not fit with its terminator: a full piece is handed over without one, and the
    // rest of the line follows on the next call.
    if (length >= static_cast<std::size_t>(maximum)) {
      std::memcpy(buffer, r.data(), static_cast<std::size_t>(maximum));
      r.remove_prefix(static_cast<std::size_t>(maximum));
      return maximum;
    }
    std::memcpy(buffer, r.data(), length);
    buffer[length] = 0;
    if (nl == std::string_view::npos) {
      r = {};
      return static_cast<long>(length);
    }
    r.remove_prefix(length + 1);
    // Counting the line end makes an empty line return 1, as 0 would mean the end of the text.
    return static_cast<long>(length + 1);
  };
}

// After an error the table keeps what was read so far; ORTI_ReadFile clears it through Fail.
OrtiError ORTI_Parse(const OrtiLineSource& source, const OrtiWarningSink& warning) {
  ClearState();
  g_state.arena = MEM_PoolCreate(kArenaBlock, kArenaBlock / 4, false);
  if (!g_state.arena) return {{}, {}, OrtiError::Cause::Memory};
  // Fills indices 0 to 11 with empty items, so that no real item has an index that is also a type
  // code or the 0 of "none".
  g_state.items.resize(static_cast<std::size_t>(kOrtiFirstItem));
  Reader reader(source, warning);
  try {
    reader.Parse();
  } catch (const ParseFailure& f) {
    return f.error;
  }
  return {};
}

OrtiError ORTI_ResolveVariables() {
  OrtiState& s = g_state;
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i) {
    const OrtiItem& object = s.items[static_cast<std::size_t>(i)];
    if (object.kind != OrtiKind::Object) continue;
    const OrtiItem* kind = ORTI_Item(object.link);
    if (!kind) continue;
    const bool os = std::strcmp(kind->name, "OS") == 0;
    const bool task = std::strcmp(kind->name, "TASK") == 0;
    if (!os && !task) continue;
    for (std::int32_t j = i + 1; j < ORTI_ItemCount(); ++j) {
      const OrtiItem& value = s.items[static_cast<std::size_t>(j)];
      // The values of an object directly follow it, so the first item of another kind ends them.
      if (value.kind != OrtiKind::AttributeValue) break;
      const OrtiItem* decl = ORTI_Item(value.link);
      if (!decl) continue;
      if (task) {
        if (std::strcmp(decl->name, "CONTEXT") == 0) s.contexts = true;
        continue;
      }
      OrtiVariable* var = nullptr;
      if (std::strcmp(decl->name, "RUNNINGTASK") == 0)
        var = &s.runningTask;
      else if (std::strcmp(decl->name, "CURRENTSERVICE") == 0)
        var = &s.currentService;
      else if (std::strcmp(decl->name, "SERVICETRACE") == 0)
        var = &s.serviceTrace;
      if (!var) continue;
      AddressValue address;
      std::int32_t size = 0;
      // 1 is success, more than 1 is a failed access to the target, and anything else means that
      // the expression was refused.
      const int r = ORTI_ResolveLvalue(value.text, &address, &size);
      if (r != 1) {
        if (r > 1) return {{}, {}, OrtiError::Cause::Target};
        return {"#emu_ortiesynt", decl->name, OrtiError::Cause::Key};
      }
      var->known = true;
      var->address = address.offset;
      var->size = var == &s.runningTask && size == 0 ? 1 : size;
      // For an enumerated attribute this is the index of its first element, not a type code.
      var->type = decl->link;
      // Set as soon as one of the three variables is resolved; a table without them stays
      // inactive.
      s.active = true;
    }
  }
  return {};
}

void ORTI_Reset() { ClearState(); }

namespace {

struct FileCloser {
  void operator()(BufferedFile* f) const {
    if (f) FILE_Close(f);
  }
};

// The state is reset first because the calls below leave the command. The error's strings are its
// own copies, so they outlast the arena that held the attribute's name.
[[noreturn]] void Fail(const OrtiError& e) {
  ORTI_Reset();
  if (e.cause == OrtiError::Cause::Memory) WIN_ErrMemory();
  if (e.cause == OrtiError::Cause::Target) {
    EMU_RaiseLastError();
    WIN_Error("#emu_ortiesynt");  // nothing was pending after all
  }
  if (!e.argument.empty()) WIN_SetMessageArg(0, e.argument);
  WIN_Error(e.key.c_str());
}

}  // namespace

void ORTI_ReadFile(const char* name) {
  std::unique_ptr<BufferedFile, FileCloser> file(FILE_Open(name, kFileRead | kFileErrorMask));
  if (!file) WIN_Error(nullptr);
  BufferedFile* f = file.get();
  const OrtiError parsed = ORTI_Parse([f](char* buffer, long maximum) { return FILE_ReadLine(f, buffer, maximum); },
                                      [](const std::string& text) { WIN_Warning(text.c_str()); });
  // Closes the file before an error can be raised and before the expressions are resolved, as
  // neither needs it any more.
  file.reset();
  if (parsed) Fail(parsed);
  const OrtiError resolved = ORTI_ResolveVariables();
  if (resolved) Fail(resolved);
}

namespace {
// Both vectors outlive the call, because the caller receives plain pointers into them; the next
// ORTI_BuildCommands invalidates these.
std::vector<CommandEntry> g_commands;
std::vector<std::string> g_commandNames;
}  // namespace

CommandEntry* ORTI_BuildCommands() {
  g_commands.clear();
  g_commandNames.clear();
  std::vector<std::int32_t> kinds;
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i)
    if (g_state.items[static_cast<std::size_t>(i)].kind == OrtiKind::ObjectKind) kinds.push_back(i);
  // The names first: the rows point into them.
  g_commandNames.reserve(kinds.size() * 2);
  for (const std::int32_t k : kinds) {
    // Two names for each kind: a kind "Task" gives "DTASK" at the even place and "DTask" at the
    // odd one behind it.
    std::string label = std::string("D") + g_state.items[static_cast<std::size_t>(k)].name;
    std::string upper = label;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    g_commandNames.push_back(std::move(upper));
    g_commandNames.push_back(std::move(label));
  }
  // Each row carries the table index of its kind, so the one handler ORTI_CmdShowKind can serve
  // all of them.
  for (std::size_t n = 0; n < kinds.size(); ++n)
    g_commands.push_back({kCmdCommand, g_commandNames[2 * n].c_str(), nullptr, g_commandNames[2 * n + 1].c_str(),
                          static_cast<std::uintptr_t>(kinds[n]), &ORTI_CmdShowKind, nullptr});
  g_commands.push_back({0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  return g_commands.data();
}
