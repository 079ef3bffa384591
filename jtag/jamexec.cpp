// The text executor: the statement reader, the symbol table and the stack,
// the control statements of both dialects, the declarations with their data
// formats, and the JTAG statements.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/winstatus.h"
#include "jtag/jam.h"
#include "jtag/jamint.h"

namespace {

constexpr std::uint8_t kEnd = 0xFF;
constexpr std::size_t kWorkspaceTables = 8308;  // chain heads, stack, TAP areas
constexpr std::size_t kWorkspaceTapAreas = 7668;
constexpr std::size_t kSymbolRecordBytes = 52;
// Without a workspace the tables come from the heap; a run that would take
// more than this runs out of memory (status 1) instead of the host.
constexpr std::size_t kJamHeapBudget = std::size_t{64} << 20;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsName(std::string_view s) {
  if (s.empty() || s.size() > kJamNameMax) return false;
  return std::all_of(s.begin(), s.end(), IsNameChar);
}

// Splits at the commas outside strings, brackets and parentheses.
std::vector<std::string_view> SplitTop(std::string_view s) {
  std::vector<std::string_view> parts;
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(Trim(s.substr(start)));
  return parts;
}

// The offset of word as a word of its own (outside strings), or npos.
std::size_t FindWord(std::string_view s, std::string_view word) {
  bool quoted = false;
  for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (s.compare(i, word.size(), word) != 0) continue;
    const bool before = i == 0 || !IsNameChar(s[i - 1]);
    const bool after = i + word.size() == s.size() || !IsNameChar(s[i + word.size()]);
    if (before && after) return i;
  }
  return std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int AcaValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  if (c == '_') return 62;
  if (c == '@') return 63;
  return -1;
}

std::size_t BoolWords(std::size_t n) { return n == 0 ? 1 : (n - 1) / 32 + 1; }

// ---- The run ---------------------------------------------------------------------
struct Run;
using Handler = JS (*)(Run& r, std::string_view args);

// Version and phase rules of a statement.
enum class Phase : std::uint8_t { None, Action, DataBlock, Procedure, Three, ThreeOrFour, Note, Crc };
struct KeywordRow {
  const char* word;
  Handler handler;
  std::uint8_t setsVersion;  // 0 none
  std::uint8_t refusedIn;    // 0 none
  Phase phase;
};

struct Run {
  JamExecutor& x;
  std::uint64_t steps = 0;

  // ---- Reader ----
  bool Seek(std::size_t position) {
    WIN_Service();
    if (position > x.length) return false;
    x.readPos = position;
    return true;
  }
  std::uint8_t Byte(std::size_t at) const { return at < x.length ? x.image[at] : kEnd; }

  JS ReadStatement() {
    x.text.clear();
    x.label.clear();
    x.cut = false;
    bool quoted = false;
    bool comment = false;
    bool compressed = false;
    bool keepCase = false;
    bool haveLabel = false;
    bool haveStart = false;
    std::size_t at = x.readPos;
    for (;; ++at) {
      const std::uint8_t b = Byte(at);
      if (b == kEnd) {
        x.readPos = at;
        if (!haveStart) x.statementPos = at;
        return JS::UnexpectedEnd;
      }
      char c = static_cast<char>(b);
      if (comment) {
        if (c == '\n' || c == '\r') {
          comment = false;
        } else {
          continue;
        }
      }
      if (quoted) {
        if (c == '"') quoted = false;
        Keep(c);
        continue;
      }
      if (c == '\'') {
        comment = true;
        continue;
      }
      if (c == '"') {
        quoted = true;
        if (!haveStart) {
          haveStart = true;
          x.statementPos = at;
        }
        Keep(c);
        continue;
      }
      if (c == ';') break;
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
      if (c == ' ') {
        if (x.text.empty() || x.text.back() == ' ') continue;
        Keep(c);
        continue;
      }
      if (!haveStart) {
        haveStart = true;
        x.statementPos = at;
      }
      if (c == ':') {
        if (haveLabel) {
          x.readPos = at + 1;
          return SkipRest(at + 1, JS::Syntax);
        }
        const std::string_view name = Trim(x.text);
        if (name.size() > kJamNameMax) return SkipRest(at + 1, JS::IllegalName);
        x.label.assign(name);
        x.text.clear();
        haveLabel = true;
        continue;
      }
      if (compressed && !(c == ' ' || IsNameChar(c) || c == '@')) compressed = false;
      if (c == '@' && !compressed) compressed = true;
      if (!compressed && !keepCase) c = Upper(c);
      Keep(c);
      if (c == ']' && !keepCase && x.text.rfind("BOOLEAN", 0) == 0) keepCase = true;
    }
    while (!x.text.empty() && x.text.back() == ' ') x.text.pop_back();
    x.continuePos = at + 1;
    x.readPos = at + 1;
    if (!haveStart) x.statementPos = at;
    return JS::Success;
  }
  void Keep(char c) {
    if (x.text.size() < kJamStatementMax)
      x.text.push_back(c);
    else
      x.cut = true;
  }
  // Reads up to the end of a statement after an error in it.
  JS SkipRest(std::size_t at, JS status) {
    x.readPos = at;
    return status;
  }

  // ---- Symbols ----
  std::size_t Chain(std::string_view name) const {
    std::int64_t h = 0;
    for (std::size_t i = 0; i < name.size() && i < kJamNameMax; ++i)
      h = static_cast<std::int32_t>(2 * h + (static_cast<unsigned char>(name[i]) % 32));
    return static_cast<std::size_t>(h < 0 ? -h : h) % kJamChains;
  }

  struct Added {
    JS status = JS::Success;
    int symbol = -1;
    bool fresh = false;  // created, or its value set again
  };
  Added AddSymbol(JamKind kind, std::string_view name, std::int32_t value, std::size_t position, bool global = false) {
    Added a;
    if (!IsName(name)) {
      a.status = JS::IllegalName;
      return a;
    }
    const int existing = x.Find(name);
    if (existing >= 0) {
      JamSymbol& s = x.symbols[static_cast<std::size_t>(existing)];
      if (s.position != position || s.kind != kind) {
        a.status = JS::Redefined;
        return a;
      }
      a.symbol = existing;
      const bool variable = kind == JamKind::Integer || kind == JamKind::Boolean || kind == JamKind::IntegerArray ||
                            kind == JamKind::BooleanArray || kind == JamKind::BooleanArrayConst;
      bool reset = x.version != 2 || (variable && x.block >= 0 &&
                                      x.symbols[static_cast<std::size_t>(x.block)].kind == JamKind::Procedure);
      if (!variable) reset = false;
      if (reset) {
        s.value = value;
        a.fresh = true;
      }
      return a;
    }
    if (!x.Charge(kSymbolRecordBytes)) {
      a.status = JS::OutOfMemory;
      return a;
    }
    JamSymbol s;
    s.name.assign(name);
    s.kind = kind;
    s.value = value;
    s.position = position;
    s.owner = global ? kJamNoBlock : x.block;
    x.symbols.push_back(std::move(s));
    a.symbol = static_cast<int>(x.symbols.size() - 1);
    x.chains[Chain(name)].push_back(a.symbol);
    a.fresh = true;
    return a;
  }

  // The value NAME=value of the initialization list, if any.
  bool InitListValue(std::string_view name, std::int32_t& value) const {
    for (const std::string& entry : x.params->initList) {
      std::size_t i = 0;
      while (i < entry.size() && IsNameChar(entry[i])) ++i;
      if (i != name.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < i; ++k)
        if (Upper(entry[k]) != name[k]) same = false;
      if (!same) continue;
      while (i < entry.size() && entry[i] == ' ') ++i;
      if (i >= entry.size() || entry[i] != '=') continue;
      ++i;
      while (i < entry.size() && entry[i] == ' ') ++i;
      bool negative = false;
      if (i < entry.size() && entry[i] == '-') {
        negative = true;
        ++i;
      }
      std::int64_t n = 0;
      while (i < entry.size() && IsDigit(entry[i])) {
        n = n * 10 + (entry[i] - '0');
        if (n > std::numeric_limits<std::int32_t>::max()) n = std::numeric_limits<std::int32_t>::max();
        ++i;
      }
      value = static_cast<std::int32_t>(negative ? -n : n);
      return true;
    }
    return false;
  }

  int NewStorage(int owner, std::size_t count, bool boolean) {
    const std::size_t words = boolean ? BoolWords(count) : std::max<std::size_t>(count, 1);
    if (!x.Charge(words * 4 + 16)) return -1;
    JamArray a;
    a.owner = owner;
    a.count = count;
    a.words.assign(words, 0);
    x.arrays.push_back(std::move(a));
    return static_cast<int>(x.arrays.size() - 1);
  }

  // ---- Stack ----
  JS Push(const JamStackRecord& r) {
    if (x.stack.size() >= kJamStackDepth) return JS::OutOfMemory;
    x.stack.push_back(r);
    return JS::Success;
  }

  // ---- Statement dispatch ----
  JS Execute();
  JS RunUntil(std::size_t depth);
  JS RunBlock(int symbol, int phase);
  JS ScanFor(std::string_view name, bool procedures, int& found);
  JS CallProcedure(int symbol);
  JS Goto(std::string_view name, bool call);
  JS Evaluate(std::string_view text, JamType want, std::int32_t& value);
  std::vector<std::string_view> UsesOf(int procedure) const {
    std::vector<std::string_view> names;
    const JamSymbol& p = x.symbols[static_cast<std::size_t>(procedure)];
    if (p.storage < 0) return names;
    for (std::string_view n : SplitTop(x.arrays[static_cast<std::size_t>(p.storage)].uses))
      if (!n.empty()) names.push_back(n);
    return names;
  }
};

// ---- Operands -------------------------------------------------------------------------
struct Operand {
  const std::uint8_t* bits = nullptr;
  std::uint8_t* writable = nullptr;
  long start = 0;
  long end = -1;
  bool literal = false;
  long Length() const { return end - start + 1; }
};

JS NewLiteral(Run& r, std::size_t bitsCount, Operand& op) {
  if (r.x.literals.size() >= 4) return JS::Syntax;
  r.x.literals.emplace_back(BoolWords(bitsCount), 0u);
  std::vector<std::uint32_t>& w = r.x.literals.back();
  op.writable = reinterpret_cast<std::uint8_t*>(w.data());
  op.bits = op.writable;
  op.start = 0;
  op.end = static_cast<long>(bitsCount) - 1;
  op.literal = true;
  return JS::Success;
}

// Bits of a compressed text (six bits per character, bit 0 first),
// decompressed into out (exactly outBytes bytes expected).
JS DecodeCompressed(std::string_view text, std::uint8_t* out, std::size_t outBytes, int version) {
  std::vector<std::uint8_t> stream;
  std::size_t bit = 0;
  for (char c : text) {
    if (c == ' ') continue;
    const int v = AcaValue(c);
    if (v < 0) return JS::Syntax;
    for (int k = 0; k < 6; ++k, ++bit) {
      if ((bit >> 3) >= stream.size()) stream.push_back(0);
      if ((v >> k) & 1) stream[bit >> 3] = static_cast<std::uint8_t>(stream[bit >> 3] | (1u << (bit & 7)));
    }
  }
  // The compressed text's room: the data and a tenth more, plus 100 bytes.
  if (stream.size() > outBytes + outBytes / 10 + 100) return JS::Syntax;
  const long n = JAM_Decompress(stream.data(), stream.size(), out, outBytes, version);
  return n == static_cast<long>(outBytes) ? JS::Success : JS::Syntax;
}

// Hexadecimal digits, the last giving bits 0-3.
JS HexLiteral(Run& r, std::string_view digits, Operand& op) {
  std::string d;
  for (char c : digits)
    if (c != ' ') d.push_back(c);
  if (d.empty()) return JS::Syntax;
  const JS s = NewLiteral(r, d.size() * 4, op);
  if (s != JS::Success) return s;
  for (std::size_t j = 0; j < d.size(); ++j) {
    const int v = HexDigit(d[d.size() - 1 - j]);
    if (v < 0) return JS::Syntax;
    for (int k = 0; k < 4; ++k) JTAG_PutBit(op.writable, 4 * j + static_cast<std::size_t>(k), (v >> k) & 1);
  }
  return JS::Success;
}

// A range of a BOOLEAN array: name[a..b] or name[].
JS ArrayRange(Run& r, std::string_view text, Operand& op, bool& isArray) {
  isArray = false;
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos || text.back() != ']' || open + 2 > text.size()) return JS::Syntax;
  const std::string_view name = Trim(text.substr(0, open));
  const std::string_view inside = Trim(text.substr(open + 1, text.size() - open - 2));
  const JamLookup found = JAM_FindSymbol(r.x, name);
  if (found.status != JS::Success) return found.status;
  JamSymbol& s = r.x.symbols[static_cast<std::size_t>(found.symbol)];
  if (s.kind != JamKind::BooleanArray && s.kind != JamKind::BooleanArrayConst) return JS::TypeMismatch;
  if (s.storage < 0) return JS::Internal;
  JamArray& a = r.x.arrays[static_cast<std::size_t>(s.storage)];
  isArray = true;
  op.writable = a.Bits();
  op.bits = op.writable;
  const long size = static_cast<long>(a.count);
  if (inside.empty()) {
    if (r.x.version == 1) return JS::Syntax;
    op.start = 0;
    op.end = size - 1;
    return JS::Success;
  }
  const std::size_t dots = inside.find("..");
  if (dots == std::string_view::npos) return JS::Syntax;
  std::int32_t first = 0, second = 0;
  JS st = r.Evaluate(inside.substr(0, dots), JamType::Integer, first);
  if (st != JS::Success) return st;
  st = r.Evaluate(inside.substr(dots + 2), JamType::Integer, second);
  if (st != JS::Success) return st;
  if (first < 0 || second < 0 || first >= size || second >= size) return JS::Bounds;
  if (r.x.version == 2) {
    op.start = second;
    op.end = first;
  } else {
    if (first > second) return JS::Syntax;
    op.start = first;
    op.end = second;
  }
  return JS::Success;
}

JS BoolOperand(Run& r, std::string_view text, Operand& op) {
  text = Trim(text);
  if (text.empty()) return JS::Syntax;
  if (r.x.version == 2) {
    if (text[0] == '#') {
      std::string d;
      for (char c : text.substr(1))
        if (c != ' ') d.push_back(c);
      if (d.empty()) return JS::Syntax;
      const JS s = NewLiteral(r, d.size(), op);
      if (s != JS::Success) return s;
      for (std::size_t k = 0; k < d.size(); ++k) {
        const char c = d[d.size() - 1 - k];
        if (c != '0' && c != '1') return JS::Syntax;
        JTAG_PutBit(op.writable, k, c == '1');
      }
      return JS::Success;
    }
    if (text[0] == '$') return HexLiteral(r, text.substr(1), op);
    if (text[0] == '@') {
      // The stored length decides the literal's size.
      std::array<std::uint8_t, 4> head{};
      std::size_t bit = 0;
      for (char c : text.substr(1)) {
        if (c == ' ') continue;
        const int v = AcaValue(c);
        if (v < 0) return JS::Syntax;
        for (int k = 0; k < 6 && bit < 32; ++k, ++bit)
          if ((v >> k) & 1) head[bit >> 3] = static_cast<std::uint8_t>(head[bit >> 3] | (1u << (bit & 7)));
        if (bit >= 32) break;
      }
      const std::uint32_t bytes = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
      if (bytes > kJamStatementMax * 8) return JS::Syntax;
      const JS s = NewLiteral(r, std::size_t{bytes} * 8, op);
      if (s != JS::Success) return s;
      return DecodeCompressed(text.substr(1), op.writable, bytes, r.x.version);
    }
    if (text.rfind("BOOL(", 0) == 0 && text.back() == ')') {
      std::int32_t v = 0;
      const JS s = r.Evaluate(text.substr(5, text.size() - 6), JamType::Integer, v);
      if (s != JS::Success) return s;
      const JS n = NewLiteral(r, 32, op);
      if (n != JS::Success) return n;
      for (std::size_t k = 0; k < 32; ++k) JTAG_PutBit(op.writable, k, (static_cast<std::uint32_t>(v) >> k) & 1);
      return JS::Success;
    }
  } else if (IsDigit(text[0])) {
    return HexLiteral(r, text, op);
  }
  bool isArray = false;
  return ArrayRange(r, text, op, isArray);
}

// ---- Execution -------------------------------------------------------------------------------
JS StmtProcedure(Run& r, std::string_view args);

JS Run::Evaluate(std::string_view text, JamType want, std::int32_t& value) {
  const JamValue v = JAM_Evaluate(x, text);
  if (v.status != JS::Success) return v.status;
  if (want == JamType::Integer && !JamIsInteger(v.type)) return JS::TypeMismatch;
  if (want == JamType::Boolean && !JamIsBoolean(v.type)) return JS::TypeMismatch;
  value = v.value;
  return JS::Success;
}

// Reads forward from the read position, declaring what it meets, until the
// name is declared; the read position is put back when it is not found.
JS Run::ScanFor(std::string_view wanted, bool procedures, int& found) {
  // The name may lie in the statement text, which the scan reads over.
  const std::string name(wanted);
  const std::size_t back = x.readPos;
  const std::string text = x.text;
  const std::size_t statement = x.statementPos, cont = x.continuePos;
  found = -1;
  for (;;) {
    if (ReadStatement() != JS::Success) break;
    if (!x.label.empty() && (!procedures || x.version != 2)) {
      const Added a = AddSymbol(JamKind::Label, x.label, 0, x.statementPos);
      if (a.status != JS::Success) break;
    }
    const std::string_view t = x.text;
    std::size_t n = 0;
    while (n < t.size() && IsLetter(t[n])) ++n;
    const std::string_view word = t.substr(0, n);
    if (procedures && (word == "PROCEDURE" || word == "DATA")) {
      std::string_view rest = Trim(t.substr(n));
      if (word == "PROCEDURE") {
        // Declared with its USES list, which a call needs before it runs.
        if (StmtProcedure(*this, rest) != JS::Success) break;
      } else {
        std::size_t e = 0;
        while (e < rest.size() && IsNameChar(rest[e])) ++e;
        if (AddSymbol(JamKind::Data, rest.substr(0, e), 0, x.statementPos, true).status != JS::Success) break;
      }
    } else if (!procedures && x.version == 2 && word == "ENDPROC") {
      break;
    }
    found = x.Find(name);
    if (found >= 0) break;
  }
  x.readPos = back;
  x.text = text;
  x.statementPos = statement;
  x.continuePos = cont;
  return found < 0 ? JS::Undefined : JS::Success;
}

JS Run::Goto(std::string_view name, bool call) {
  name = Trim(name);
  if (!IsName(name)) return JS::Syntax;
  const std::size_t back = x.continuePos;
  int target = x.Find(name);
  if (target < 0) {
    const JS s = ScanFor(name, false, target);
    if (s != JS::Success) return s;
  }
  if (x.symbols[static_cast<std::size_t>(target)].kind != JamKind::Label) return JS::TypeMismatch;
  if (call) {
    JamStackRecord rec;
    rec.kind = JamStackKind::Return;
    rec.position = back;
    const JS s = Push(rec);
    if (s != JS::Success) return s;
  }
  return Seek(x.symbols[static_cast<std::size_t>(target)].position) ? JS::Success : JS::FileAccess;
}

JS Run::RunUntil(std::size_t depth) {
  for (;;) {
    if (x.done) return JS::Success;
    if (x.params->stepLimit && ++steps > x.params->stepLimit) return JS::Cancelled;
    if (x.rerun) {
      x.rerun = false;
    } else {
      WIN_Service();  // the display stays alive statement by statement
      const JS s = ReadStatement();
      if (s != JS::Success) return s;
      if (!x.label.empty()) {
        const Added a = AddSymbol(JamKind::Label, x.label, 0, x.statementPos);
        if (a.status != JS::Success) return a.status;
      }
    }
    const JS s = Execute();
    x.literals.clear();
    if (s != JS::Success) return s;
    if (x.stack.size() == depth) return JS::Success;
  }
}

// Runs a procedure or DATA block from its statement until its end statement
// returns to the depth before.
JS Run::RunBlock(int symbol, int phase) {
  JamStackRecord rec;
  rec.kind = JamStackKind::Return;
  rec.position = x.readPos;
  const std::size_t depth = x.stack.size();
  JS s = Push(rec);
  if (s != JS::Success) return s;
  const int block = x.block, oldPhase = x.phase;
  if (!Seek(x.symbols[static_cast<std::size_t>(symbol)].position)) return JS::FileAccess;
  x.block = symbol;
  x.phase = phase;
  s = RunUntil(depth);
  x.block = block;
  x.phase = oldPhase;
  return s;
}

JS Run::CallProcedure(int symbol) {
  // Its DATA blocks first (looked up without the scope rule).
  std::vector<std::string> uses;
  for (std::string_view name : UsesOf(symbol)) uses.emplace_back(name);
  for (const std::string& name : uses) {
    int used = x.Find(name);
    if (used < 0) {
      const JS s = ScanFor(name, true, used);
      if (s != JS::Success) return s;
    }
    JamSymbol& u = x.symbols[static_cast<std::size_t>(used)];
    if (u.kind == JamKind::Procedure) continue;
    if (u.kind != JamKind::Data) return JS::TypeMismatch;
    if (u.value == 1) continue;
    const JS s = RunBlock(used, 4);
    if (s != JS::Success || x.done) return s;
    x.symbols[static_cast<std::size_t>(used)].value = 1;
  }
  return RunBlock(symbol, 3);
}

// Finds a procedure by name, declaring what a forward scan meets.
JS FindProcedure(Run& r, std::string_view name, int& symbol) {
  name = Trim(name);
  if (!IsName(name)) return JS::Syntax;
  symbol = r.x.Find(name);
  if (symbol < 0) {
    const JS s = r.ScanFor(name, true, symbol);
    if (s != JS::Success) return s;
  }
  if (r.x.symbols[static_cast<std::size_t>(symbol)].kind != JamKind::Procedure) return JS::TypeMismatch;
  return JS::Success;
}

// ---- Control statements ----

JS StmtAction(Run& r, std::string_view text) {
  // The procedures it runs read over the statement text.
  const std::string copy(text);
  const std::string_view args = copy;
  const char* action = r.x.params->action;
  if (!action || !*action) return JS::ActionNotFound;
  const std::size_t eq = args.find('=');
  if (eq == std::string_view::npos) return JS::Syntax;
  std::string_view head = Trim(args.substr(0, eq));
  std::size_t n = 0;
  while (n < head.size() && IsNameChar(head[n])) ++n;
  const std::string_view name = head.substr(0, n);
  if (name.empty()) return JS::Syntax;
  const std::string_view wanted(action);
  if (wanted.size() != name.size()) return JS::Success;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (Upper(wanted[i]) != name[i]) return JS::Success;
  r.x.phase = 3;
  for (std::string_view item : SplitTop(args.substr(eq + 1))) {
    std::size_t e = 0;
    while (e < item.size() && IsNameChar(item[e])) ++e;
    const std::string_view procedure = item.substr(0, e);
    const std::string_view qualifier = Trim(item.substr(e));
    std::int32_t value = 0;
    const bool given = r.InitListValue(procedure, value);
    bool run = true;
    if (qualifier == "OPTIONAL")
      run = given && value != 0;
    else if (qualifier == "RECOMMENDED")
      run = !(given && value == 0);
    else if (!qualifier.empty())
      return JS::Syntax;
    if (!run) continue;
    int symbol = -1;
    JS s = FindProcedure(r, procedure, symbol);
    if (s != JS::Success) return s;
    s = r.CallProcedure(symbol);
    if (s != JS::Success) return s;
    if (r.x.done) return JS::Success;
  }
  r.x.done = true;
  r.x.exitCode = 0;
  return JS::Success;
}

JS StmtCall(Run& r, std::string_view args) {
  if (r.x.version != 2) return r.Goto(args, true);
  int symbol = -1;
  JS s = FindProcedure(r, args, symbol);
  if (s != JS::Success) return s;
  if (r.x.block >= 0 && r.x.block != symbol) {
    const auto uses = r.UsesOf(r.x.block);
    const std::string& name = r.x.symbols[static_cast<std::size_t>(symbol)].name;
    if (std::find(uses.begin(), uses.end(), name) == uses.end()) return JS::Scope;
  }
  return r.CallProcedure(symbol);
}

JS StmtGoto(Run& r, std::string_view args) { return r.Goto(args, false); }

JS StmtReturn(Run& r, std::string_view args) {
  if (!args.empty()) return JS::Syntax;
  if (r.x.stack.empty() || r.x.stack.back().kind != JamStackKind::Return) return JS::ReturnUnexpected;
  const std::size_t to = r.x.stack.back().position;
  r.x.stack.pop_back();
  return r.Seek(to) ? JS::Success : JS::FileAccess;
}

JS StmtEndBlock(Run& r, std::string_view args) { return StmtReturn(r, args); }

JS StmtProcedure(Run& r, std::string_view args) {
  std::size_t e = 0;
  while (e < args.size() && IsNameChar(args[e])) ++e;
  const std::string_view name = args.substr(0, e);
  std::string_view rest = Trim(args.substr(e));
  const Run::Added a = r.AddSymbol(JamKind::Procedure, name, 0, r.x.statementPos, true);
  if (a.status != JS::Success) return a.status;
  if (!rest.empty()) {
    if (rest.rfind("USES", 0) != 0 || (rest.size() > 4 && rest[4] != ' ')) return JS::Syntax;
    JamSymbol& p = r.x.symbols[static_cast<std::size_t>(a.symbol)];
    if (p.storage < 0) {
      if (!r.x.Charge(rest.size() + 16)) return JS::OutOfMemory;
      JamArray st;
      st.owner = a.symbol;
      st.uses.assign(Trim(rest.substr(4)));
      r.x.arrays.push_back(std::move(st));
      p.storage = static_cast<int>(r.x.arrays.size() - 1);
    }
  }
  return JS::Success;
}

JS StmtData(Run& r, std::string_view args) {
  const Run::Added a = r.AddSymbol(JamKind::Data, Trim(args), 0, r.x.statementPos, true);
  return a.status;
}

JS StmtIf(Run& r, std::string_view args) {
  const std::size_t then = FindWord(args, "THEN");
  if (then == std::string_view::npos) return JS::Syntax;
  std::int32_t v = 0;
  const JS s = r.Evaluate(args.substr(0, then), JamType::Boolean, v);
  if (s != JS::Success) return s;
  if (v) {
    r.x.text = std::string(Trim(args.substr(then + 4)));
    r.x.rerun = true;
  }
  return JS::Success;
}

// The symbol of an INTEGER variable named by text.
JS IntegerVariable(Run& r, std::string_view text, int& symbol) {
  const JamLookup found = JAM_FindSymbol(r.x, Trim(text));
  if (found.status != JS::Success) return found.status;
  if (r.x.symbols[static_cast<std::size_t>(found.symbol)].kind != JamKind::Integer) return JS::TypeMismatch;
  symbol = found.symbol;
  return JS::Success;
}

JS StmtFor(Run& r, std::string_view args) {
  const std::size_t eq = args.find('=');
  const std::size_t to = FindWord(args, "TO");
  if (eq == std::string_view::npos || to == std::string_view::npos || to < eq) return JS::Syntax;
  int var = -1;
  JS s = IntegerVariable(r, args.substr(0, eq), var);
  if (s != JS::Success) return s;
  std::string_view tail = args.substr(to + 2);
  const std::size_t step = FindWord(tail, "STEP");
  std::int32_t start = 0, stop = 0, stepValue = 1;
  if ((s = r.Evaluate(args.substr(eq + 1, to - eq - 1), JamType::Integer, start)) != JS::Success) return s;
  if ((s = r.Evaluate(tail.substr(0, step), JamType::Integer, stop)) != JS::Success) return s;
  if (step != std::string_view::npos) {
    if ((s = r.Evaluate(tail.substr(step + 4), JamType::Integer, stepValue)) != JS::Success) return s;
    if (stepValue == 0) return JS::Syntax;
  }
  r.x.symbols[static_cast<std::size_t>(var)].value = start;
  JamStackRecord rec;
  rec.kind = JamStackKind::For;
  rec.variable = var;
  rec.position = r.x.continuePos;
  rec.stop = stop;
  rec.step = stepValue;
  return r.Push(rec);
}

JS StmtNext(Run& r, std::string_view args) {
  int var = -1;
  const JS s = IntegerVariable(r, args, var);
  if (s != JS::Success) return s;
  if (r.x.stack.empty() || r.x.stack.back().kind != JamStackKind::For || r.x.stack.back().variable != var)
    return JS::NextUnexpected;
  const JamStackRecord& rec = r.x.stack.back();
  std::int32_t& v = r.x.symbols[static_cast<std::size_t>(var)].value;
  if ((rec.step > 0 && v >= rec.stop) || (rec.step < 0 && v <= rec.stop)) {
    r.x.stack.pop_back();
    return JS::Success;
  }
  const std::int64_t next = std::int64_t{v} + rec.step;
  if (next < std::numeric_limits<std::int32_t>::min() || next > std::numeric_limits<std::int32_t>::max())
    return JS::Overflow;
  v = static_cast<std::int32_t>(next);
  return r.Seek(rec.position) ? JS::Success : JS::FileAccess;
}

JS StmtPush(Run& r, std::string_view args) {
  const JamValue v = JAM_Evaluate(r.x, args);
  if (v.status != JS::Success) return v.status;
  JamStackRecord rec;
  rec.kind = JamStackKind::Push;
  rec.value = v.value;
  return r.Push(rec);
}

// A scalar target: a variable or an array element.  On success sets the
// value (checking the type rules).
struct Target {
  int symbol = -1;
  bool element = false;
  std::int32_t index = 0;
};

JS ParseTarget(Run& r, std::string_view text, Target& t) {
  text = Trim(text);
  const std::size_t open = text.find('[');
  std::string_view name = text;
  if (open != std::string_view::npos) {
    if (text.back() != ']') return JS::Syntax;
    name = Trim(text.substr(0, open));
    const JS s = r.Evaluate(text.substr(open + 1, text.size() - open - 2), JamType::Integer, t.index);
    if (s != JS::Success) return s;
    t.element = true;
  }
  const JamLookup found = JAM_FindSymbol(r.x, name);
  if (found.status != JS::Success) return found.status;
  t.symbol = found.symbol;
  return JS::Success;
}

JS StoreScalar(Run& r, const Target& t, JamType type, std::int32_t value, bool fromPop) {
  JamSymbol& s = r.x.symbols[static_cast<std::size_t>(t.symbol)];
  const bool boolValue = fromPop ? (value == 0 || value == 1) : JamIsBoolean(type);
  const bool intValue = fromPop ? true : JamIsInteger(type);
  if (!t.element) {
    if (s.kind == JamKind::Integer) {
      if (!intValue) return JS::TypeMismatch;
      s.value = value;
      return JS::Success;
    }
    if (s.kind == JamKind::Boolean) {
      if (!boolValue) return JS::TypeMismatch;
      s.value = value ? 1 : 0;
      return JS::Success;
    }
    return JS::TypeMismatch;
  }
  if (s.kind == JamKind::BooleanArrayConst) return fromPop ? JS::TypeMismatch : JS::AssignConstant;
  if (s.kind != JamKind::IntegerArray && s.kind != JamKind::BooleanArray) return JS::TypeMismatch;
  if (s.storage < 0) return JS::Internal;
  JamArray& a = r.x.arrays[static_cast<std::size_t>(s.storage)];
  if (t.index < 0 || static_cast<std::size_t>(t.index) >= a.count) return JS::Bounds;
  if (s.kind == JamKind::IntegerArray) {
    if (!intValue) return JS::TypeMismatch;
    a.words[static_cast<std::size_t>(t.index)] = static_cast<std::uint32_t>(value);
  } else {
    if (!boolValue) return JS::TypeMismatch;
    JTAG_PutBit(a.Bits(), static_cast<std::size_t>(t.index), value != 0);
  }
  return JS::Success;
}

JS StmtPop(Run& r, std::string_view args) {
  if (r.x.stack.empty() || r.x.stack.back().kind != JamStackKind::Push) return JS::PopUnexpected;
  const std::int32_t value = r.x.stack.back().value;
  r.x.stack.pop_back();
  Target t;
  const JS s = ParseTarget(r, args, t);
  if (s != JS::Success) return s;
  return StoreScalar(r, t, JamType::Integer, value, true);
}

JS StmtExit(Run& r, std::string_view args) {
  std::int32_t v = 0;
  const JS s = r.Evaluate(args, JamType::Integer, v);
  if (s != JS::Success) return s;
  if (v < -32767 || v > 32767) return JS::Overflow;
  r.x.exitCode = v;
  r.x.done = true;
  return JS::Success;
}

JS StmtPrint(Run& r, std::string_view args) {
  std::string out;
  for (std::string_view item : SplitTop(args)) {
    if (!item.empty() && item.front() == '"') {
      if (item.size() < 2 || item.back() != '"') return JS::Syntax;
      out.append(item.substr(1, item.size() - 2));
    } else if (item.rfind("CHR$", 0) == 0) {
      std::string_view inner = Trim(item.substr(4));
      if (inner.size() < 2 || inner.front() != '(' || inner.back() != ')') return JS::Syntax;
      std::int32_t v = 0;
      const JS s = r.Evaluate(inner.substr(1, inner.size() - 2), JamType::Integer, v);
      if (s != JS::Success) return s;
      out.push_back(static_cast<char>(v < 0 || v > 127 ? 127 : v));
    } else {
      const JamValue v = JAM_Evaluate(r.x, item);
      if (v.status != JS::Success) return v.status;
      out += std::to_string(v.value);
    }
  }
  if (out.size() > 9215) out.resize(9215);
  JTAG_PrintText(out);
  return JS::Success;
}

JS StmtExport(Run& r, std::string_view args) {
  const auto parts = SplitTop(args);
  if (parts.size() != 2 || parts[0].size() < 2 || parts[0].front() != '"' || parts[0].back() != '"')
    return JS::Syntax;
  const JamValue v = JAM_Evaluate(r.x, parts[1]);
  if (v.status != JS::Success) return v.status;
  JTAG_AddExport(parts[0].substr(1, parts[0].size() - 2), v.value);
  return JS::Success;
}

JS StmtNothing(Run&, std::string_view) { return JS::Success; }

JS StmtFrequency(Run& r, std::string_view args) {
  if (args.empty()) return JS::Success;
  const JamValue v = JAM_Evaluate(r.x, args);
  return v.status;
}

JS StmtCrc(Run&, std::string_view) { return JS::Phase; }

// ---- Declarations ----

// Decodes the initial data of a BOOLEAN array of n bits into bits.
JS InitBoolArray(Run& r, std::string_view data, std::uint8_t* bits, std::size_t n) {
  data = Trim(data);
  if (data.empty()) return JS::Syntax;
  const int version = r.x.version;
  auto digitsOf = [](std::string_view s) {
    std::string d;
    for (char c : s)
      if (c != ' ') d.push_back(c);
    return d;
  };
  enum class Format { List, Bin, Hex, Rlc, Aca } format;
  std::string_view body;
  if (version == 2) {
    if (data[0] == '#')
      format = Format::Bin;
    else if (data[0] == '$')
      format = Format::Hex;
    else if (data[0] == '@')
      format = Format::Aca;
    else
      return JS::Syntax;
    body = data.substr(1);
  } else if (IsDigit(data[0])) {
    format = Format::List;
    body = data;
  } else {
    static constexpr std::array<std::pair<std::string_view, Format>, 4> kFormats = {
        {{"BIN ", Format::Bin}, {"HEX ", Format::Hex}, {"RLC ", Format::Rlc}, {"ACA ", Format::Aca}}};
    bool known = false;
    for (const auto& [word, f] : kFormats)
      if (data.rfind(word, 0) == 0) {
        format = f;
        body = data.substr(word.size());
        known = true;
      }
    if (!known) return JS::Syntax;
  }
  switch (format) {
    case Format::List: {
      const auto items = SplitTop(body);
      if (items.size() != n) return JS::Syntax;
      for (std::size_t k = 0; k < n; ++k) {
        std::int32_t v = 0;
        const JS s = r.Evaluate(items[k], JamType::Boolean, v);
        if (s != JS::Success) return s;
        if (v != 0 && v != 1) return JS::Syntax;
        JTAG_PutBit(bits, k, v != 0);
      }
      return JS::Success;
    }
    case Format::Bin: {
      const std::string d = digitsOf(body);
      if (d.size() != n) return JS::Syntax;
      for (std::size_t k = 0; k < n; ++k) {
        if (d[k] != '0' && d[k] != '1') return JS::Syntax;
        JTAG_PutBit(bits, version == 2 ? n - 1 - k : k, d[k] == '1');
      }
      return JS::Success;
    }
    case Format::Hex: {
      const std::string d = digitsOf(body);
      const std::size_t count = (n + 3) / 4;
      if (d.size() != count) return JS::Syntax;
      for (std::size_t j = 0; j < count; ++j) {
        const int v = HexDigit(d[version == 2 ? count - 1 - j : j]);
        if (v < 0) return JS::Syntax;
        for (std::size_t k = 0; k < 4 && 4 * j + k < n; ++k) JTAG_PutBit(bits, 4 * j + k, (v >> k) & 1);
      }
      return JS::Success;
    }
    case Format::Rlc: {
      const std::string d = digitsOf(body);
      std::size_t at = 0, written = 0;
      while (written < n) {
        if (at >= d.size()) return JS::Syntax;
        const char kind = d[at++];
        int digits = 0;
        int value = -1;
        if (kind >= 'A' && kind <= 'E') {
          digits = kind - 'A' + 1;
          value = 0;
        } else if (kind >= 'I' && kind <= 'M') {
          digits = kind - 'I' + 1;
          value = 1;
        } else if (kind >= 'Q' && kind <= 'U') {
          digits = kind - 'Q' + 1;
        } else {
          return JS::Syntax;
        }
        std::size_t count = 0;
        for (int i = 0; i < digits; ++i) {
          if (at >= d.size()) return JS::Syntax;
          const int v = AcaValue(d[at++]);
          if (v < 0) return JS::Syntax;
          count = count * 64 + static_cast<std::size_t>(v);
        }
        if (count > n - written) return JS::Syntax;
        if (value >= 0) {
          for (std::size_t i = 0; i < count; ++i) JTAG_PutBit(bits, written++, value != 0);
        } else {
          const std::size_t chars = (count + 5) / 6;
          for (std::size_t c = 0; c < chars; ++c) {
            if (at >= d.size()) return JS::Syntax;
            const int v = AcaValue(d[at++]);
            if (v < 0) return JS::Syntax;
            for (int k = 0; k < 6 && c * 6 + static_cast<std::size_t>(k) < count; ++k)
              JTAG_PutBit(bits, written++, (v >> k) & 1);
          }
        }
      }
      return at == d.size() ? JS::Success : JS::Syntax;
    }
    case Format::Aca: {
      const std::size_t bytes = (n + 7) / 8;
      std::vector<std::uint8_t> out(bytes);
      const JS s = DecodeCompressed(body, out.data(), bytes, version);
      if (s != JS::Success) return s;
      for (std::size_t k = 0; k < n; ++k) JTAG_PutBit(bits, k, (out[k >> 3] >> (k & 7)) & 1);
      return JS::Success;
    }
  }
  return JS::Syntax;
}

// The initial data of a declaration whose statement text was cut: from the
// file image after the "=" that follows the size, up to the ";", without
// blanks, line ends and comments (letters in capitals when upper is set).
JS LongData(Run& r, bool upper, std::string& data) {
  std::size_t at = r.x.statementPos;
  auto byte = [&r](std::size_t i) { return i < r.x.length ? r.x.image[i] : std::uint8_t{0xFF}; };
  while (byte(at) != 0xFF && byte(at) != ']') ++at;
  while (byte(at) != 0xFF && byte(at) != '=') ++at;
  if (byte(at) == 0xFF) return JS::UnexpectedEnd;
  for (++at;; ++at) {
    const std::uint8_t b = byte(at);
    if (b == 0xFF) return JS::UnexpectedEnd;
    const char c = static_cast<char>(b);
    if (c == ';') break;
    if (c == '\'') {
      while (byte(at + 1) != 0xFF && byte(at + 1) != '\n' && byte(at + 1) != '\r') ++at;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!data.empty() && data.back() != ' ') data.push_back(' ');
      continue;
    }
    data.push_back(upper ? Upper(c) : c);
  }
  while (!data.empty() && data.front() == ' ') data.erase(data.begin());
  return JS::Success;
}

JS Declare(Run& r, std::string_view args, bool boolean) {
  std::size_t e = 0;
  while (e < args.size() && IsNameChar(args[e])) ++e;
  const std::string_view name = args.substr(0, e);
  if (name.empty() || !IsLetter(name[0])) return JS::IllegalName;
  std::string_view rest = Trim(args.substr(e));
  JamKind kind = boolean ? JamKind::Boolean : JamKind::Integer;
  if (!rest.empty() && rest[0] == '[') {
    // An array.
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return JS::Syntax;
    std::int32_t size = 0;
    JS s = r.Evaluate(rest.substr(1, close - 1), JamType::Integer, size);
    if (s != JS::Success) return s;
    if (size < 1) return JS::Bounds;
    std::string_view init = Trim(rest.substr(close + 1));
    const bool hasInit = !init.empty();
    if (hasInit && init[0] != '=') return JS::Syntax;
    kind = boolean ? (hasInit ? JamKind::BooleanArrayConst : JamKind::BooleanArray) : JamKind::IntegerArray;
    const Run::Added a = r.AddSymbol(kind, name, 0, r.x.statementPos);
    if (a.status != JS::Success) return a.status;
    JamSymbol* sym = &r.x.symbols[static_cast<std::size_t>(a.symbol)];
    if (sym->storage >= 0 && !a.fresh) return JS::Success;
    const int storage = r.NewStorage(a.symbol, static_cast<std::size_t>(size), boolean);
    if (storage < 0) return JS::OutOfMemory;
    sym = &r.x.symbols[static_cast<std::size_t>(a.symbol)];
    sym->storage = storage;
    if (!hasInit) return JS::Success;
    std::string whole;
    if (r.x.cut) {
      // The statement text was cut: the data are read from the file image.
      const JS read = LongData(r, !boolean, whole);
      if (read != JS::Success) return read;
      init = whole;
    } else {
      init = Trim(init.substr(1));
    }
    JamArray& st = r.x.arrays[static_cast<std::size_t>(storage)];
    if (boolean) return InitBoolArray(r, init, st.Bits(), st.count);
    const auto items = SplitTop(init);
    if (items.size() != st.count) return JS::Syntax;
    for (std::size_t k = 0; k < items.size(); ++k) {
      std::int32_t v = 0;
      s = r.Evaluate(items[k], JamType::Integer, v);
      if (s != JS::Success) return s;
      st.words[r.x.version == 2 ? st.count - 1 - k : k] = static_cast<std::uint32_t>(v);
    }
    return JS::Success;
  }
  std::int32_t value = 0;
  if (!rest.empty()) {
    if (rest[0] != '=') return JS::Syntax;
    const JS s = r.Evaluate(rest.substr(1), boolean ? JamType::Boolean : JamType::Integer, value);
    if (s != JS::Success) return s;
  }
  const bool created = r.x.Find(name) < 0;
  const Run::Added a = r.AddSymbol(kind, name, value, r.x.statementPos);
  if (a.status != JS::Success) return a.status;
  std::int32_t given = 0;
  if (r.x.version != 2 && created && r.InitListValue(name, given))
    r.x.symbols[static_cast<std::size_t>(a.symbol)].value = boolean ? (given != 0) : given;
  return JS::Success;
}

JS StmtInteger(Run& r, std::string_view args) { return Declare(r, args, false); }
JS StmtBoolean(Run& r, std::string_view args) { return Declare(r, args, true); }

JS StmtLet(Run& r, std::string_view args) {
  // The = of the assignment, outside brackets.
  std::size_t eq = std::string_view::npos;
  int depth = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == '[') ++depth;
    if (args[i] == ']') --depth;
    if (args[i] == '=' && depth == 0 && (i + 1 >= args.size() || args[i + 1] != '=')) {
      eq = i;
      break;
    }
  }
  if (eq == std::string_view::npos) return JS::Syntax;
  const std::string_view left = Trim(args.substr(0, eq));
  const std::string_view right = Trim(args.substr(eq + 1));
  const std::size_t open = left.find('[');
  if (open != std::string_view::npos) {
    const std::string_view inside = left.substr(open + 1, left.size() - open - 2);
    if (inside.empty() || inside.find("..") != std::string_view::npos) {
      // A slice of a BOOLEAN array.
      const JamLookup found = JAM_FindSymbol(r.x, Trim(left.substr(0, open)));
      if (found.status != JS::Success) return found.status;
      const JamKind kind = r.x.symbols[static_cast<std::size_t>(found.symbol)].kind;
      if (kind == JamKind::BooleanArrayConst) return JS::AssignConstant;
      if (kind != JamKind::BooleanArray) return JS::Syntax;
      Operand target, source;
      JS s = BoolOperand(r, left, target);
      if (s != JS::Success) return s;
      s = BoolOperand(r, right, source);
      if (s != JS::Success) return s;
      const long count = std::min(target.Length(), source.Length());
      if (count < 1) return JS::Bounds;
      std::vector<std::uint8_t> copy(static_cast<std::size_t>(count + 7) / 8);
      for (long i = 0; i < count; ++i)
        JTAG_PutBit(copy.data(), static_cast<std::size_t>(i),
                    JTAG_GetBit(source.bits, static_cast<std::size_t>(source.start + i)));
      for (long i = 0; i < count; ++i)
        JTAG_PutBit(target.writable, static_cast<std::size_t>(target.start + i),
                    JTAG_GetBit(copy.data(), static_cast<std::size_t>(i)));
      return JS::Success;
    }
  }
  Target t;
  JS s = ParseTarget(r, left, t);
  if (s != JS::Success) return s;
  const JamKind kind = r.x.symbols[static_cast<std::size_t>(t.symbol)].kind;
  if (t.element && kind == JamKind::BooleanArrayConst) return JS::AssignConstant;
  const JamValue v = JAM_Evaluate(r.x, right);
  if (v.status != JS::Success) return v.status;
  return StoreScalar(r, t, v.type, v.value, false);
}

// ---- JTAG statements ----

JS Scan(Run& r, std::string_view args, bool ir) {
  const auto parts = SplitTop(args);
  if (parts.size() < 2) return JS::Syntax;
  std::int32_t length = 0;
  JS s = r.Evaluate(parts[0], JamType::Integer, length);
  if (s != JS::Success) return s;
  if (length < 0) return JS::Bounds;
  Operand data;
  s = BoolOperand(r, parts[1], data);
  if (s != JS::Success) return s;
  if (data.literal && data.Length() > length) data.end = length - 1;
  if (data.Length() < length) return JS::Bounds;
  const auto n = static_cast<std::size_t>(length);
  auto scan = [&](std::uint8_t* capture, std::size_t captureStart) {
    return ir ? JTAG_IrScan(r.x.tap, n, data.bits, static_cast<std::size_t>(data.start), capture, captureStart)
              : JTAG_DrScan(r.x.tap, n, data.bits, static_cast<std::size_t>(data.start), capture, captureStart);
  };
  if (parts.size() == 2) return scan(nullptr, 0);
  const std::string_view ending = parts[2];
  if (ending.rfind("CAPTURE ", 0) == 0 && parts.size() == 3) {
    Operand capture;
    bool isArray = false;
    s = ArrayRange(r, Trim(ending.substr(8)), capture, isArray);
    if (!isArray) return JS::Syntax;
    if (s != JS::Success) return s;
    if (capture.Length() != length) return JS::Bounds;
    return scan(capture.writable, static_cast<std::size_t>(capture.start));
  }
  if (ending.rfind("COMPARE ", 0) == 0 && parts.size() == 5) {
    Operand expected, mask;
    s = BoolOperand(r, ending.substr(8), expected);
    if (s != JS::Success) return s;
    s = BoolOperand(r, parts[3], mask);
    if (s != JS::Success) return s;
    for (Operand* o : {&expected, &mask})
      if (o->literal && o->Length() > length) o->end = length - 1;
    if (expected.Length() != length || mask.Length() != length) return JS::Bounds;
    const JamLookup result = JAM_FindSymbol(r.x, parts[4]);
    if (result.status != JS::Success) return result.status;
    if (r.x.symbols[static_cast<std::size_t>(result.symbol)].kind != JamKind::Boolean) return JS::TypeMismatch;
    std::vector<std::uint8_t> captured((n + 7) / 8 + 1);
    s = scan(captured.data(), 0);
    if (s != JS::Success) return s;
    bool same = true;
    for (std::size_t i = 0; i < n; ++i)
      if (JTAG_GetBit(mask.bits, static_cast<std::size_t>(mask.start) + i) &&
          JTAG_GetBit(captured.data(), i) != JTAG_GetBit(expected.bits, static_cast<std::size_t>(expected.start) + i))
        same = false;
    r.x.symbols[static_cast<std::size_t>(result.symbol)].value = same ? 1 : 0;
    return JS::Success;
  }
  return JS::Syntax;
}

JS StmtIrScan(Run& r, std::string_view args) { return Scan(r, args, true); }
JS StmtDrScan(Run& r, std::string_view args) { return Scan(r, args, false); }

using PadSetter = JtagPlayerStatus (*)(TapEngine&, long, std::size_t, const std::uint8_t*);
JS Pad(Run& r, std::string_view args, PadSetter set) {
  const auto parts = SplitTop(args);
  if (parts.size() > 2) return JS::Syntax;
  std::int32_t count = 0;
  JS s = r.Evaluate(parts[0], JamType::Integer, count);
  if (s != JS::Success) return s;
  if (count < 0 || count > 1000) return JS::Syntax;
  if (parts.size() == 1) return set(r.x.tap, count, 0, nullptr);
  Operand data;
  s = BoolOperand(r, parts[1], data);
  if (s != JS::Success) return s;
  if (data.end < data.start + count - 1) return JS::Bounds;
  return set(r.x.tap, count, static_cast<std::size_t>(data.start), data.bits);
}
JS StmtPreDr(Run& r, std::string_view a) { return Pad(r, a, &JTAG_SetDrPreamble); }
JS StmtPostDr(Run& r, std::string_view a) { return Pad(r, a, &JTAG_SetDrPostamble); }
JS StmtPreIr(Run& r, std::string_view a) { return Pad(r, a, &JTAG_SetIrPreamble); }
JS StmtPostIr(Run& r, std::string_view a) { return Pad(r, a, &JTAG_SetIrPostamble); }

JS StmtPadding(Run& r, std::string_view args) {
  const auto parts = SplitTop(args);
  if (parts.size() != 4) return JS::Syntax;
  static constexpr std::array<PadSetter, 4> kOrder = {&JTAG_SetDrPreamble, &JTAG_SetDrPostamble, &JTAG_SetIrPreamble,
                                                     &JTAG_SetIrPostamble};
  std::array<std::int32_t, 4> counts{};
  for (std::size_t i = 0; i < 4; ++i) {
    const JS s = r.Evaluate(parts[i], JamType::Integer, counts[i]);
    if (s != JS::Success) return s;
    if (counts[i] < 0 || counts[i] > 1000) return JS::Syntax;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const JS s = kOrder[i](r.x.tap, counts[i], 0, nullptr);
    if (s != JS::Success) return s;
  }
  return JS::Success;
}

JS StmtState(Run& r, std::string_view args) {
  std::string names(args);
  std::replace(names.begin(), names.end(), ',', ' ');
  std::string_view rest = names;
  bool any = false;
  while (!(rest = Trim(rest)).empty()) {
    const std::size_t e = std::min(rest.find(' '), rest.size());
    const TapState state = JTAG_StateByName(rest.substr(0, e));
    if (state == TapState::Unknown) return JS::Syntax;
    const JS s = JTAG_GotoState(r.x.tap, state);
    if (s != JS::Success) return s;
    rest.remove_prefix(e);
    any = true;
  }
  return any ? JS::Success : JS::Syntax;
}

JS StmtIrStop(Run& r, std::string_view args) {
  const TapState state = JTAG_StateByName(Trim(args));
  if (state == TapState::Unknown) return JS::Syntax;
  return JTAG_SetIrStop(r.x.tap, state);
}
JS StmtDrStop(Run& r, std::string_view args) {
  const TapState state = JTAG_StateByName(Trim(args));
  if (state == TapState::Unknown) return JS::Syntax;
  return JTAG_SetDrStop(r.x.tap, state);
}

JS StmtWait(Run& r, std::string_view args) {
  TapState wait = TapState::Idle, end = TapState::Idle;
  bool haveWait = false, haveEnd = false, counted = false;
  for (std::string_view item : SplitTop(args)) {
    const TapState state = JTAG_StateByName(item);
    if (state != TapState::Unknown) {
      if (!counted && !haveWait) {
        wait = state;
        haveWait = true;
      } else if (counted && !haveEnd) {
        end = state;
        haveEnd = true;
      } else {
        return JS::Syntax;
      }
      continue;
    }
    const std::size_t blank = item.rfind(' ');
    if (blank == std::string_view::npos) return JS::Syntax;
    const std::string_view unit = item.substr(blank + 1);
    const bool cycles = unit == "CYCLES";
    if (!cycles && unit != "USEC") return JS::Syntax;
    std::int32_t count = 0;
    JS s = r.Evaluate(item.substr(0, blank), JamType::Integer, count);
    if (s != JS::Success) return s;
    if (count < 0) return JS::Bounds;
    const auto n = static_cast<std::uint32_t>(count);
    s = cycles ? JTAG_WaitCycles(r.x.tap, n, wait) : JTAG_WaitMicroseconds(r.x.tap, n, wait);
    if (s != JS::Success) return s;
    counted = true;
  }
  if (!counted) return JS::Syntax;
  if (end != TapState::Idle) return JTAG_GotoState(r.x.tap, end);
  return JS::Success;
}

JS StmtVmap(Run& r, std::string_view args) {
  const auto parts = SplitTop(args);
  if (parts.size() > 256) return JS::Syntax;
  for (std::string_view p : parts)
    if (p.size() < 3 || p.front() != '"' || p.back() != '"') return JS::Syntax;
  (void)r;
  return JS::Success;
}

JS StmtVector(Run& r, std::string_view args) {
  const auto parts = SplitTop(args);
  if (parts.size() < 2) return JS::Syntax;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (p.rfind("CAPTURE ", 0) == 0 || p.rfind("COMPARE ", 0) == 0) p = p.substr(8);
    Operand op;
    if (JAM_FindSymbol(r.x, p).status == JS::Success) continue;  // a COMPARE result
    const JS s = BoolOperand(r, p, op);
    if (s != JS::Success) return s;
  }
  // The vector input/output service is not available.
  return JS::Internal;
}

constexpr std::array<KeywordRow, 37> kStatements = {{
    {"ACTION", &StmtAction, 2, 1, Phase::Action},
    {"BOOLEAN", &StmtBoolean, 1, 0, Phase::ThreeOrFour},
    {"CALL", &StmtCall, 1, 0, Phase::Three},
    {"CRC", &StmtCrc, 0, 0, Phase::Crc},
    {"DATA", &StmtData, 2, 1, Phase::DataBlock},
    {"DRSCAN", &StmtDrScan, 0, 0, Phase::Three},
    {"DRSTOP", &StmtDrStop, 0, 0, Phase::Three},
    {"ENDDATA", &StmtEndBlock, 2, 0, Phase::None},
    {"ENDPROC", &StmtEndBlock, 2, 0, Phase::None},
    {"EXIT", &StmtExit, 0, 0, Phase::Three},
    {"EXPORT", &StmtExport, 0, 0, Phase::Three},
    {"FOR", &StmtFor, 0, 0, Phase::Three},
    {"FREQUENCY", &StmtFrequency, 2, 1, Phase::Three},
    {"GOTO", &StmtGoto, 1, 0, Phase::Three},
    {"IF", &StmtIf, 0, 0, Phase::Three},
    {"INTEGER", &StmtInteger, 0, 0, Phase::ThreeOrFour},
    {"IRSCAN", &StmtIrScan, 0, 0, Phase::Three},
    {"IRSTOP", &StmtIrStop, 0, 0, Phase::Three},
    {"LET", &StmtLet, 1, 2, Phase::None},
    {"NEXT", &StmtNext, 0, 0, Phase::Three},
    {"NOTE", &StmtNothing, 0, 0, Phase::Note},
    {"PADDING", &StmtPadding, 1, 2, Phase::None},
    {"POP", &StmtPop, 0, 0, Phase::Three},
    {"POSTDR", &StmtPostDr, 0, 0, Phase::Three},
    {"POSTIR", &StmtPostIr, 0, 0, Phase::Three},
    {"PREDR", &StmtPreDr, 0, 0, Phase::Three},
    {"PREIR", &StmtPreIr, 0, 0, Phase::Three},
    {"PRINT", &StmtPrint, 0, 0, Phase::Three},
    {"PROCEDURE", &StmtProcedure, 2, 1, Phase::Procedure},
    {"PUSH", &StmtPush, 0, 0, Phase::Three},
    {"REM", &StmtNothing, 0, 0, Phase::Three},
    {"RETURN", &StmtReturn, 1, 2, Phase::None},
    {"STATE", &StmtState, 0, 0, Phase::Three},
    {"TRST", &StmtWait, 2, 0, Phase::Three},
    {"VECTOR", &StmtVector, 0, 0, Phase::Three},
    {"VMAP", &StmtVmap, 0, 0, Phase::Three},
    {"WAIT", &StmtWait, 0, 0, Phase::Three},
}};

const KeywordRow kAssignment = {"", &StmtLet, 2, 1, Phase::Three};

JS CheckPhase(Run& r, Phase phase) {
  int& p = r.x.phase;
  switch (phase) {
    case Phase::None: return JS::Success;
    case Phase::Crc: return JS::Phase;
    case Phase::Note:
      if (p == 0) p = 1;
      return p == 1 ? JS::Success : JS::Phase;
    case Phase::Action:
      if (r.x.version != 2) return JS::Success;
      if (p < 2) p = 2;
      return p == 2 ? JS::Success : JS::Phase;
    default: break;
  }
  if (r.x.version != 2) return JS::Success;
  switch (phase) {
    case Phase::DataBlock:
      if (p == 2) return JS::ActionNotFound;
      return p == 3 || p == 4 ? JS::Success : JS::Phase;
    case Phase::Procedure:
      if (p == 2) return JS::ActionNotFound;
      return p == 3 ? JS::Success : JS::Phase;
    case Phase::ThreeOrFour: return p == 3 || p == 4 ? JS::Success : JS::Phase;
    default: return p == 3 ? JS::Success : JS::Phase;
  }
}

JS Run::Execute() {
  const std::string_view t = x.text;
  if (t.empty()) return JS::Syntax;
  std::size_t n = 0;
  while (n < t.size() && IsLetter(t[n])) ++n;
  const KeywordRow* row = nullptr;
  if (n > 0 && n < 10) {
    const std::string_view word = t.substr(0, n);
    for (const KeywordRow& k : kStatements)
      if (word == k.word) row = &k;
  }
  std::string_view args;
  if (row) {
    args = Trim(t.substr(n));
  } else {
    // An assignment begins with the name of a declared variable or array.
    std::size_t e = 0;
    while (e < t.size() && IsNameChar(t[e])) ++e;
    if (x.version == 1 || e == 0 || e > 31) return JS::Syntax;
    const int symbol = x.Find(t.substr(0, e));
    if (symbol < 0) return JS::Syntax;
    const JamKind kind = x.symbols[static_cast<std::size_t>(symbol)].kind;
    if (kind < JamKind::Integer || kind > JamKind::BooleanArrayConst) return JS::Syntax;
    row = &kAssignment;
    args = t;
  }
  if (x.version == 0 && row->setsVersion) x.version = row->setsVersion;
  if (row->refusedIn && x.version == row->refusedIn) return JS::Syntax;
  const JS phase = CheckPhase(*this, row->phase);
  if (phase != JS::Success) return phase;
  return row->handler(*this, args);
}

}  // namespace

// ---- Executor state ----------------------------------------------------------------------

int JamExecutor::Find(std::string_view name) const {
  std::int64_t h = 0;
  for (std::size_t i = 0; i < name.size() && i < kJamNameMax; ++i)
    h = static_cast<std::int32_t>(2 * h + (static_cast<unsigned char>(name[i]) % 32));
  const std::size_t chain = static_cast<std::size_t>(h < 0 ? -h : h) % kJamChains;
  for (int i : chains[chain])
    if (symbols[static_cast<std::size_t>(i)].name == name) return i;
  return -1;
}

bool JamExecutor::Visible(int symbol) const {
  if (version != 2 || processingUses) return true;
  const JamSymbol& s = symbols[static_cast<std::size_t>(symbol)];
  if (s.owner == kJamNoBlock || s.owner == block || symbol == block) return true;
  if (block < 0) return false;
  const JamSymbol& current = symbols[static_cast<std::size_t>(block)];
  if (current.kind != JamKind::Procedure || current.storage < 0) return false;
  const std::string_view owner = symbols[static_cast<std::size_t>(s.owner)].name;
  for (std::string_view n : SplitTop(arrays[static_cast<std::size_t>(current.storage)].uses))
    if (n == owner || (s.kind == JamKind::Procedure && n == s.name)) return true;
  return false;
}

bool JamExecutor::Charge(std::size_t bytes) {
  if (bytes > workspaceLeft) return false;
  workspaceLeft -= bytes;
  return true;
}

JamLookup JAM_FindSymbol(JamExecutor& x, std::string_view name) {
  JamLookup r;
  r.symbol = x.Find(name);
  if (r.symbol < 0) {
    r.status = JS::Undefined;
    return r;
  }
  if (!x.Visible(r.symbol)) {
    r.status = JS::Scope;
    r.symbol = -1;
  }
  return r;
}

JamValue JAM_ArrayElement(JamExecutor& x, int symbol, std::int32_t index) {
  JamValue v;
  const JamSymbol& s = x.symbols[static_cast<std::size_t>(symbol)];
  const bool integer = s.kind == JamKind::IntegerArray;
  const bool boolean = s.kind == JamKind::BooleanArray || s.kind == JamKind::BooleanArrayConst;
  if ((!integer && !boolean) || s.storage < 0) {
    v.status = JS::Internal;
    return v;
  }
  const JamArray& a = x.arrays[static_cast<std::size_t>(s.storage)];
  if (index < 0 || static_cast<std::size_t>(index) >= a.count) {
    v.status = JS::Bounds;
    return v;
  }
  if (integer) {
    v.type = JamType::Integer;
    v.value = static_cast<std::int32_t>(a.words[static_cast<std::size_t>(index)]);
  } else {
    v.type = JamType::Boolean;
    v.value = JTAG_GetBit(a.Bits(), static_cast<std::size_t>(index)) ? 1 : 0;
  }
  return v;
}

// ---- Entry points ---------------------------------------------------------------------------

JtagRunResult JAM_Execute(const JtagRunParams& params) {
  JtagRunResult result;
  JamExecutor x;
  x.image = params.image;
  x.length = params.image ? params.length : 0;
  x.params = &params;
  std::uint8_t* areas = nullptr;
  x.workspaceLeft = kJamHeapBudget;
  if (params.workspace) {
    // Aligned to 4 bytes at both ends.
    const auto address = reinterpret_cast<std::uintptr_t>(params.workspace);
    const std::size_t skip = (4 - address % 4) % 4;
    const std::size_t size = params.workspaceSize > skip ? (params.workspaceSize - skip) & ~std::size_t{3} : 0;
    if (size < kWorkspaceTables) {
      result.status = JS::OutOfMemory;
      return result;
    }
    areas = params.workspace + skip + kWorkspaceTapAreas;
    x.workspace = true;
    x.workspaceLeft = size - kWorkspaceTables;
  }
  JTAG_InitEngine(x.tap, TapFlavor::Text, areas);
  Run run{x};
  JS status = x.length == 0 ? JS::FileAccess : JS::Success;
  if (status == JS::Success && !run.Seek(0)) status = JS::FileAccess;
  if (status == JS::Success) status = run.RunUntil(std::numeric_limits<std::size_t>::max());
  if (status != JS::Success) {
    long line = 1;
    for (std::size_t i = 0; i < x.statementPos && i < x.length; ++i)
      if (x.image[i] == '\n') ++line;
    result.errorPosition = line;
  }
  x.literals.clear();
  JTAG_CloseEngine(x.tap, params.reset);
  result.status = status;
  result.exitCode = x.exitCode;
  result.formatVersion = x.version;
  return result;
}

std::uint16_t JAM_Crc16(std::string_view bytes) {
  std::uint16_t crc = 0xFFFF;
  for (char ch : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ static_cast<unsigned char>(ch));
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
  }
  return static_cast<std::uint16_t>(~crc);
}

JamCrcCheck JAM_CheckCrcValues(const std::uint8_t* image, std::size_t length) {
  JamCrcCheck check;
  std::uint16_t crc = 0xFFFF;
  auto feed = [&crc](std::uint8_t b) {
    crc = static_cast<std::uint16_t>(crc ^ b);
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
  };
  bool quoted = false, comment = false, statementStart = true;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = image[i];
    if (b == kEnd) break;
    const char c = static_cast<char>(b);
    if (!quoted && !comment && statementStart && (c == 'C' || c == 'c') && i > 0 &&
        (image[i - 1] == ' ' || image[i - 1] == '\t' || image[i - 1] == '\n' || image[i - 1] == '\r') &&
        i + 3 < length && Upper(static_cast<char>(image[i + 1])) == 'R' && Upper(static_cast<char>(image[i + 2])) == 'C' &&
        (image[i + 3] == ' ' || image[i + 3] == '\t' || image[i + 3] == '\n' || image[i + 3] == '\r')) {
      check.computed = static_cast<std::uint16_t>(~crc);
      std::size_t at = i + 3;
      while (at < length && (image[at] == ' ' || image[at] == '\t' || image[at] == '\n' || image[at] == '\r')) ++at;
      std::uint32_t value = 0;
      for (int k = 0; k < 4; ++k, ++at) {
        const int d = at < length ? HexDigit(static_cast<char>(image[at])) : -1;
        if (d < 0) {
          check.status = 3;
          return check;
        }
        value = value * 16 + static_cast<std::uint32_t>(d);
      }
      while (at < length && (image[at] == ' ' || image[at] == '\t')) ++at;
      if (at >= length || image[at] != ';') {
        check.status = 3;
        return check;
      }
      check.stored = static_cast<std::uint16_t>(value);
      check.status = check.stored == check.computed ? 0 : 9;
      return check;
    }
    if (c != '\r') feed(b);
    if (comment) {
      if (c == '\n' || c == '\r') comment = false;
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
      statementStart = false;
    } else if (c == '\'') {
      comment = true;
    } else if (c == ';') {
      statementStart = true;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      statementStart = false;
    }
  }
  check.status = 4;
  return check;
}

int JAM_CheckCrc(const std::uint8_t* image, std::size_t length) { return JAM_CheckCrcValues(image, length).status; }

long JAM_Decompress(const std::uint8_t* stream, std::size_t streamBytes, std::uint8_t* out, std::size_t outSize,
                    int version) {
  std::size_t bit = 0;
  const std::size_t bits = streamBytes * 8;
  auto field = [&](int k) {
    std::uint32_t v = 0;
    for (int i = 0; i < k; ++i, ++bit)
      if (bit < bits && ((stream[bit >> 3] >> (bit & 7)) & 1)) v |= 1u << i;
    return v;
  };
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= field(8) << (8 * i);
  if (length > outSize) return -1;
  std::fill(out, out + length, 0);
  const std::size_t window = version == 2 ? 8191 : 8192;
  auto bitsNeeded = [](std::size_t v) {
    v &= 0xFFFF;
    int n = 0;
    while (v) {
      ++n;
      v >>= 1;
    }
    return n == 0 ? 1 : n;
  };
  std::size_t produced = 0;
  while (produced < length) {
    if (bit >= bits) break;
    if (field(1) == 0) {
      for (int k = 0; k < 3 && produced < length; ++k) out[produced++] = static_cast<std::uint8_t>(field(8));
    } else {
      const std::size_t offset = field(bitsNeeded(std::min(produced, window)));
      const std::size_t count = field(8);
      for (std::size_t k = 0; k < count && produced < length; ++k) {
        if (offset > produced) return -1;
        out[produced] = out[produced - offset];
        ++produced;
      }
    }
  }
  return static_cast<long>(produced);
}
