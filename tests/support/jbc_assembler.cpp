// The byte-code assembler of the player's tests (see jbc_assembler.h).
#include "tests/support/jbc_assembler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace jbcasm {

namespace {

// Turns a line-based assembly text into a finished byte-code image, closed by a checksum. Run
// hands the text line by line to Line, which collects symbols, procedures, actions, labels and
// code bytes in the members they share; it then patches label references, lays out the sections
// and seals the result. Symbols, procedures and state names are looked up while a line is read, so
// symbols and procedures have to be declared before the lines that use them, while labels may come
// later. The first error is kept and ends the run with no image. Compress, Crc, Seal and the
// big-endian accessors work on plain byte buffers and need no assembler.
struct Mnemonic {
  const char* name;
  std::uint8_t opcode;
};
// Every instruction of the set; the number of argument words is the
// opcode's top two bits.
constexpr Mnemonic kMnemonics[] = {
    {"nop", 0x00},     {"dup", 0x01},     {"swap", 0x02},    {"add", 0x03},     {"sub", 0x04},
    {"mul", 0x05},     {"div", 0x06},     {"mod", 0x07},     {"shl", 0x08},     {"shr", 0x09},
    {"not", 0x0A},     {"and", 0x0B},     {"or", 0x0C},      {"xor", 0x0D},     {"lnot", 0x0E},
    {"gt", 0x0F},      {"lt", 0x10},      {"ret", 0x11},     {"cmpmask", 0x12}, {"prnum", 0x13},
    {"prshow", 0x14},  {"drscanv", 0x15}, {"drcapv", 0x16},  {"irscanv", 0x17}, {"ircapv", 0x18},
    {"predrn", 0x1C},  {"predrv", 0x1D},  {"postdrn", 0x1E}, {"postdrv", 0x1F}, {"preirn", 0x20},
    {"preirv", 0x21},  {"postirn", 0x22}, {"postirv", 0x23}, {"prchr", 0x24},   {"exit", 0x25},
    {"eq", 0x26},      {"drop", 0x27},    {"abs", 0x2C},     {"shuffle", 0x2D}, {"push0", 0x2F},
    {"push", 0x40},    {"load", 0x41},    {"jmp", 0x42},     {"call", 0x43},    {"loop", 0x44},
    {"prstr", 0x45},   {"state", 0x47},   {"state2", 0x48},  {"irstop", 0x49},  {"drstop", 0x4A},
    {"swapn", 0x4B},   {"dupn", 0x4C},    {"store", 0x4D},   {"istore", 0x4E},  {"bstore", 0x4F},
    {"jz", 0x50},      {"drscan", 0x51},  {"irscan", 0x52},  {"predr", 0x53},   {"postdr", 0x54},
    {"preir", 0x55},   {"postir", 0x56},  {"expint", 0x57},  {"iload", 0x58},   {"bload", 0x59},
    {"resize", 0x5A},  {"expbool", 0x5C}, {"copy", 0x80},    {"drcap", 0x82},   {"ircap", 0x83},
    {"wait", 0x84},    {"compare", 0xC0},
};

// The index of a name is the word written for it in the code: DRPAUSE as an argument becomes 6.
constexpr const char* kStates[16] = {"RESET",    "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT", "DREXIT1",
                                     "DRPAUSE",  "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                                     "IREXIT1",  "IRPAUSE", "IREXIT2",  "IRUPDATE"};

// The result points into the caller's text, so it lives only as long as that does. The casts
// matter: isspace is undefined for a negative char.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Applied only to the kind of a procedure, so "OPTIONAL" is accepted there; keywords, mnemonics
// and state names are compared as written.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads decimal or 0x-prefixed hex with an optional minus: "-0x10" gives -16. Callers that need 32
// bits cut the result down, so -1 becomes 0xFFFFFFFF.
std::optional<std::int64_t> Number(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short for the prefix to be taken off; it is then read as decimal, stops at
  // the x and is refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The whole text has to be consumed, so "12ab" is no number and Argument can go on to try it as
  // a name. Values beyond 64 bits are refused too.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

// Splits at commas outside double quotes.
std::vector<std::string_view> SplitArgs(std::string_view s) {
  std::vector<std::string_view> out;
  // Blank text means no arguments rather than one empty one, which lets an instruction without
  // operands match a count of 0.
  if (Trim(s).empty()) return out;
  bool quoted = false;
  std::size_t from = 0;
  // The index runs one past the end so that the last piece is pushed by the same branch. "a,,b"
  // yields an empty middle piece, which is left for the caller to refuse.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] == '"') quoted = !quoted;
    if (i == s.size() || (s[i] == ',' && !quoted)) {
      out.push_back(Trim(s.substr(from, i - from)));
      from = i + 1;
    }
  }
  return out;
}

// Appends with the high byte first: 0x12345678 goes out as 12 34 56 78.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// One entry of the symbol table. Its position in the list is the number that instructions use to
// refer to it.
struct Symbol {
  std::string name;
  std::uint8_t attr = 0;
  std::int64_t value = 0;
  std::uint32_t size = 0;
  // When set, the table's value word is the offset of the bytes in the data section and the value
  // field is ignored. It is a flag of its own because an initialised array of size 0 has data but
  // no bytes.
  bool hasData = false;
  std::vector<std::uint8_t> data;  // the data section bytes of its initial data
};

// The next field is the index of the following procedure in an action's chain, with 0 as the end
// mark; start is an offset into the code section.
struct Procedure {
  std::string name;
  std::uint8_t attr = 0;
  std::uint32_t next = 0;
  // Tells "ends its chain" from "in no chain yet", since next is 0 in both cases.
  bool nextSet = false;
  std::uint32_t start = 0;
};

struct Action {
  std::string name, description;
  std::uint32_t first = 0;
};

// An argument word waiting for the labels: its place in the code and text.
struct Fixup {
  // Offset in code_ of the four placeholder bytes that Run overwrites.
  std::size_t at;
  std::string label;
  // Kept so that an unknown name is reported at the line that used it, not at the last line of the
  // text.
  int line;
};

// Good for a single Run: the members pile up and are not cleared, which is why Assemble makes a
// new object for each text.
class Assembler {
 public:
  Program Run(std::string_view text);

 private:
  // Keeps the first message only, so a later failure can't hide the cause. It returns false to let
  // callers leave with "return Fail(...)"; Run itself watches error_.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }
  // Returns the offset of the zero-ended text in the string table and adds it only if it is new.
  // With "AB" at 0 the next new string starts at 3, and a second "AB" gives 0 again.
  std::uint32_t Intern(std::string_view text) {
    const std::string s(text);
    auto it = strings_.find(s);
    if (it != strings_.end()) return it->second;
    const auto at = static_cast<std::uint32_t>(stringBytes_.size());
    stringBytes_.insert(stringBytes_.end(), s.begin(), s.end());
    stringBytes_.push_back(0);
    strings_[s] = at;
    return at;
  }
  std::optional<std::uint32_t> SymbolIndex(std::string_view name) const {
    for (std::size_t i = 0; i < symbols_.size(); ++i)
      if (symbols_[i].name == name) return static_cast<std::uint32_t>(i);
    return std::nullopt;
  }
  // Finds only procedures declared so far, so an action line has to come after the procedures it
  // names.
  std::optional<std::uint32_t> ProcedureIndex(std::string_view name) const {
    for (std::size_t i = 0; i < procedures_.size(); ++i)
      if (procedures_[i].name == name) return static_cast<std::uint32_t>(i);
    return std::nullopt;
  }
  bool Line(std::string_view line);
  bool Declare(std::string_view keyword, std::string_view rest);
  bool BoolData(Symbol& s, std::string_view data, bool compressed);
  bool Instruction(std::string_view mnemonic, std::string_view rest);
  bool Argument(std::string_view arg);
  bool ActionLine(std::string_view rest);

  // Used twice: by BoolData while a compressed array is read and by Run for the layout. A version
  // line therefore belongs before the first compressed array, or that array is packed with the
  // window of version 2.
  int version_ = 2;
  int line_ = 0;
  std::string error_;
  std::vector<Symbol> symbols_;
  std::vector<Procedure> procedures_;
  std::vector<Action> actions_;
  std::map<std::string, std::uint32_t> strings_;
  std::vector<std::uint8_t> stringBytes_;
  std::vector<std::uint8_t> code_;
  std::map<std::string, std::uint32_t> labels_;
  std::vector<Fixup> fixups_;
};

// Builds the packed bits of a boolean array from "bits", "hex" or "fill" text. Elements the text
// doesn't reach stay 0 for bits and hex; more than the array holds is an error.
bool Assembler::BoolData(Symbol& s, std::string_view data, bool compressed) {
  data = Trim(data);
  // Rounds up to whole bytes: 9 elements take (9 + 7) / 8 = 2 bytes.
  const std::size_t bytes = (static_cast<std::size_t>(s.size) + 7) / 8;
  std::vector<std::uint8_t> raw(bytes, 0);
  const auto space = data.find(' ');
  const std::string_view form = data.substr(0, space);
  const std::string_view body = space == std::string_view::npos ? std::string_view{} : Trim(data.substr(space));
  if (form == "bits") {
    std::size_t i = 0;
    for (char c : body) {
      if (c == ' ') continue;
      if ((c != '0' && c != '1') || i >= s.size) return Fail("bad bits");
      // Element 0 is the lowest bit of byte 0, so "bits 1011" sets bits 0, 2 and 3 and gives 0x0D,
      // the same as "hex 0D".
      if (c == '1') raw[i / 8] = static_cast<std::uint8_t>(raw[i / 8] | 1u << (i % 8));
      ++i;
    }
  } else if (form == "hex") {
    std::string digits;
    for (char c : body)
      if (c != ' ') digits.push_back(c);
    if (digits.size() % 2 != 0 || digits.size() / 2 > bytes) return Fail("bad hex data");
    for (std::size_t i = 0; i < digits.size() / 2; ++i) {
      const auto v = Number("0x" + digits.substr(2 * i, 2));
      if (!v) return Fail("bad hex data");
      raw[i] = static_cast<std::uint8_t>(*v);
    }
  } else if (form == "fill") {
    const auto v = Number(body);
    if (!v) return Fail("bad fill byte");
    // The byte is repeated as a whole, including the bits of the last byte that lie past the
    // array's size.
    std::fill(raw.begin(), raw.end(), static_cast<std::uint8_t>(*v));
  } else {
    return Fail("unknown data form");
  }
  s.hasData = true;
  if (compressed) {
    const std::vector<std::uint8_t> stream = Compress(raw, version_);
    const auto n = static_cast<std::uint32_t>(raw.size());
    // This length is stored low byte first, unlike the words written by Put32. The stream after it
    // opens with the length once more, written by Compress.
    for (int k = 0; k < 4; ++k) s.data.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    s.data.insert(s.data.end(), stream.begin(), stream.end());
  } else {
    s.data = raw;
  }
  return true;
}

// Parses "NAME = init" for scalars and "NAME[size] compressed = init" for arrays, the last two
// parts being optional. The symbol is added only once everything has parsed, and its attribute
// byte follows from the kind, from whether there is initial data and from whether that is
// compressed.
bool Assembler::Declare(std::string_view keyword, std::string_view rest) {
  Symbol s;
  std::string_view init;
  const auto eq = rest.find('=');
  if (eq != std::string_view::npos) {
    init = Trim(rest.substr(eq + 1));
    rest = Trim(rest.substr(0, eq));
  }
  bool compressed = false;
  // The length test asks for a name before the word, so a symbol that is itself called
  // "compressed" keeps its name.
  if (rest.size() > 11 && rest.substr(rest.size() - 10) == "compressed") {
    compressed = true;
    rest = Trim(rest.substr(0, rest.size() - 10));
  }
  const bool array = keyword == "intarray" || keyword == "boolarray";
  if (array) {
    const auto open = rest.find('['), close = rest.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
      return Fail("array without [size]");
    const auto size = Number(rest.substr(open + 1, close - open - 1));
    if (!size || *size < 0) return Fail("bad size");
    s.size = static_cast<std::uint32_t>(*size);
    s.name = std::string(Trim(rest.substr(0, open)));
  } else {
    s.name = std::string(rest);
  }
  if (s.name.empty() || SymbolIndex(s.name)) return Fail("bad or repeated symbol name");
  if (!array) {
    if (!init.empty()) {
      const auto v = Number(init);
      if (!v) return Fail("bad initial value");
      s.value = *v;
      s.attr = 0x04;
    }
  } else if (keyword == "intarray") {
    s.attr = 0x18;
    if (!init.empty()) {
      const auto values = SplitArgs(init);
      // The size has to match exactly; a short list isn't padded with zeros.
      if (values.size() != s.size) return Fail("intarray needs size values");
      s.attr = 0x1C;
      s.hasData = true;
      for (auto v : values) {
        const auto n = Number(v);
        if (!n) return Fail("bad element");
        // Elements are stored high byte first, four bytes each, so an array of 3 takes 12 bytes of
        // the data section.
        Put32(s.data, static_cast<std::uint32_t>(*n));
      }
    }
  } else {
    s.attr = 0x08;
    if (!init.empty()) {
      s.attr = compressed ? 0x0E : 0x0C;
      if (!BoolData(s, init, compressed)) return false;
    } else if (compressed) {
      return Fail("compressed without data");
    }
  }
  // Declaration order fixes the symbol's index, so moving a declaration changes the argument words
  // of the code that names the symbols after it.
  symbols_.push_back(std::move(s));
  return true;
}

// Links the named procedures into a chain through their next fields and records where it begins.
// Since the links sit in the procedures themselves, actions share them.
bool Assembler::ActionLine(std::string_view rest) {
  Action a;
  const auto q1 = rest.find('"');
  const auto q2 = q1 == std::string_view::npos ? q1 : rest.find('"', q1 + 1);
  // The search starts at the closing quote, so an equals sign within the description isn't taken
  // for the separator.
  const auto eq = rest.find('=', q2 == std::string_view::npos ? 0 : q2);
  if (q2 == std::string_view::npos || eq == std::string_view::npos) return Fail("action NAME \"text\" = ...");
  a.name = std::string(Trim(rest.substr(0, q1)));
  a.description = std::string(rest.substr(q1 + 1, q2 - q1 - 1));
  const auto names = SplitArgs(rest.substr(eq + 1));
  if (names.empty()) return Fail("action without procedures");
  std::vector<std::uint32_t> chain;
  for (auto n : names) {
    const auto p = ProcedureIndex(n);
    if (!p) return Fail("unknown procedure " + std::string(n));
    chain.push_back(*p);
  }
  // With procedures 1 and 3 named, 1 gets next = 3 and 3 gets next = 0. A second action may then
  // name 3 alone, since its link stays 0, but "3, 2" would need another link and fails.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::uint32_t next = i + 1 < chain.size() ? chain[i + 1] : 0;
    // A link to procedure 0 would read as the end of the chain.
    if (i > 0 && chain[i] == 0) return Fail("procedure 0 can only begin a chain");
    Procedure& p = procedures_[chain[i]];
    if (p.nextSet && p.next != next) return Fail("procedure " + p.name + " in two chains");
    p.next = next;
    p.nextSet = true;
  }
  a.first = chain.front();
  actions_.push_back(std::move(a));
  return true;
}

// Writes one argument word. The order of the tries decides what a name means: string, number,
// symbol, state, then label. A symbol called IDLE hides the state, and a label that shares its
// name with a symbol or state can't be reached as an argument.
bool Assembler::Argument(std::string_view arg) {
  if (arg.empty()) return Fail("empty argument");
  if (arg.front() == '"') {
    if (arg.size() < 2 || arg.back() != '"') return Fail("bad string");
    // The word is the string's offset in the string table. The text between the quotes is taken as
    // it stands, without escapes.
    Put32(code_, Intern(arg.substr(1, arg.size() - 2)));
    return true;
  }
  if (const auto n = Number(arg)) {
    Put32(code_, static_cast<std::uint32_t>(*n));
    return true;
  }
  if (const auto s = SymbolIndex(arg)) {
    Put32(code_, *s);
    return true;
  }
  for (std::uint32_t i = 0; i < 16; ++i)
    if (arg == kStates[i]) {
      Put32(code_, i);
      return true;
    }
  // The place has to be noted before the placeholder is appended, since code_.size() is then still
  // the offset of its first byte.
  fixups_.push_back({code_.size(), std::string(arg), line_});
  Put32(code_, 0);
  return true;
}

// Appends one instruction, the opcode byte followed by its argument words. Two
// pseudo-instructions, raw and bytes, go round the opcode table and its checks.
bool Assembler::Instruction(std::string_view mnemonic, std::string_view rest) {
  std::optional<std::uint8_t> opcode;
  if (mnemonic == "raw") {
    const auto space = rest.find(' ');
    const auto n = Number(rest.substr(0, space));
    if (!n || *n < 0 || *n > 255) return Fail("bad raw opcode");
    opcode = static_cast<std::uint8_t>(*n);
    rest = space == std::string_view::npos ? std::string_view{} : Trim(rest.substr(space));
    code_.push_back(*opcode);
    // The number of arguments isn't compared with the opcode here, so raw can write an instruction
    // whose length disagrees with its top two bits.
    for (auto a : SplitArgs(rest))
      if (!Argument(a)) return false;
    return true;
  }
  // Copies hex bytes, written without 0x and parted by spaces, straight into the code.
  if (mnemonic == "bytes") {
    std::size_t at = 0;
    while (at < rest.size()) {
      const auto end = std::min(rest.find(' ', at), rest.size());
      const auto v = Number("0x" + std::string(rest.substr(at, end - at)));
      if (!v) return Fail("bad byte");
      code_.push_back(static_cast<std::uint8_t>(*v));
      at = end + 1;
      while (at < rest.size() && rest[at] == ' ') ++at;
    }
    return true;
  }
  for (const Mnemonic& m : kMnemonics)
    if (mnemonic == m.name) opcode = m.opcode;
  if (!opcode) return Fail("unknown instruction " + std::string(mnemonic));
  const auto args = SplitArgs(rest);
  // The top two bits hold the count: push 0x40 takes 1 argument, copy 0x80 takes 2 and compare
  // 0xC0 takes 3, while add 0x03 takes none.
  if (args.size() != static_cast<std::size_t>(*opcode >> 6)) return Fail("wrong number of arguments");
  code_.push_back(*opcode);
  for (auto a : args)
    if (!Argument(a)) return false;
  return true;
}

// Cuts the comment off, then handles a label, a directive or, failing those, an instruction. A #
// inside quotes stays part of the text.
bool Assembler::Line(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) {
      line = line.substr(0, i);
      break;
    }
  }
  line = Trim(line);
  if (line.empty()) return true;
  if (line.back() == ':' && line.find(' ') == std::string_view::npos) {
    const std::string name(line.substr(0, line.size() - 1));
    if (labels_.count(name)) return Fail("repeated label " + name);
    // The label stands for the offset of whatever code comes next, counted from the start of the
    // code section. Labels are shared by all procedures, so a name can be used once per text.
    labels_[name] = static_cast<std::uint32_t>(code_.size());
    return true;
  }
  const auto space = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));
  if (word == "version") {
    const auto v = Number(rest);
    if (!v || (*v != 1 && *v != 2)) return Fail("version 1 or 2");
    version_ = static_cast<int>(*v);
    return true;
  }
  if (word == "integer" || word == "boolean" || word == "intarray" || word == "boolarray")
    return Declare(word, rest);
  // Writes a table entry with attribute and size just as given, without the consistency that
  // Declare sees to, so a test can build combinations Declare never makes.
  if (word == "symbol") {
    // symbol NAME attr A value V size S
    Symbol s;
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < rest.size()) {
      const auto end = std::min(rest.find(' ', at), rest.size());
      if (end > at) parts.push_back(rest.substr(at, end - at));
      at = end + 1;
    }
    if (parts.size() < 7 || parts[1] != "attr" || parts[3] != "value" || parts[5] != "size")
      return Fail("symbol NAME attr A value V size S");
    s.name = std::string(parts[0]);
    const auto a = Number(parts[2]), sz = Number(parts[6]);
    if (!a || !sz) return Fail("bad symbol numbers");
    s.attr = static_cast<std::uint8_t>(*a);
    s.size = static_cast<std::uint32_t>(*sz);
    // In "value data" form the hex follows the size and is read two digits at a time: "0A0B 0C"
    // gives three bytes. The entry's value then becomes their offset in the data section.
    if (parts[4] == "data") {
      // The data section bytes that follow, as hex.
      for (std::size_t i = 7; i < parts.size(); ++i)
        for (std::size_t k = 0; k + 1 < parts[i].size() + 1; k += 2) {
          const auto b = Number("0x" + std::string(parts[i].substr(k, 2)));
          if (!b) return Fail("bad data byte");
          s.data.push_back(static_cast<std::uint8_t>(*b));
        }
      s.hasData = true;
    } else {
      const auto v = Number(parts[4]);
      if (!v) return Fail("bad value");
      s.value = *v;
    }
    if (SymbolIndex(s.name)) return Fail("repeated symbol name");
    symbols_.push_back(std::move(s));
    return true;
  }
  if (word == "action") return ActionLine(rest);
  if (word == "procedure") {
    Procedure p;
    const auto sp = rest.find(' ');
    p.name = std::string(rest.substr(0, sp));
    const std::string kind = sp == std::string_view::npos ? std::string{} : Lower(Trim(rest.substr(sp)));
    if (kind == "optional")
      p.attr = 1;
    else if (kind == "recommended")
      p.attr = 2;
    else if (!kind.empty())
      return Fail("optional or recommended");
    if (p.name.empty() || ProcedureIndex(p.name)) return Fail("bad or repeated procedure");
    // The procedure begins at the current end of the code, so its instructions have to follow this
    // line.
    p.start = static_cast<std::uint32_t>(code_.size());
    procedures_.push_back(std::move(p));
    return true;
  }
  return Instruction(word, rest);
}

// Reads the whole text, resolves the labels, then computes the offsets of all sections before
// writing them in that same order. On failure the result carries the error only.
Program Assembler::Run(std::string_view text) {
  Program out;
  std::size_t at = 0;
  // The bound includes the end of the text, so a last line without a newline is handled; after a
  // closing newline it merely reads one more empty line.
  while (at <= text.size() && error_.empty()) {
    const auto end = std::min(text.find('\n', at), text.size());
    ++line_;
    Line(text.substr(at, end - at));
    at = end + 1;
  }
  // Done after the last line, when the labels are all known. Overwriting the four bytes in place
  // leaves the code length, and so the other labels, unchanged.
  for (const Fixup& f : fixups_) {
    auto it = labels_.find(f.label);
    if (it == labels_.end()) {
      line_ = f.line;
      Fail("unknown name " + f.label);
      break;
    }
    for (int k = 0; k < 4; ++k) code_[f.at + k] = static_cast<std::uint8_t>(it->second >> (8 * (3 - k)));
  }
  if (!error_.empty()) {
    out.error = error_;
    return out;
  }
  // Strings that the tables name.
  std::vector<std::uint32_t> symbolNames, procNames;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> actionNames;
  // The names go in after the strings used by the code, and have to be in before the size of the
  // string table is taken for the layout below.
  for (const Symbol& s : symbols_) symbolNames.push_back(Intern(s.name));
  for (const Procedure& p : procedures_) procNames.push_back(Intern(p.name));
  // An action's description goes into the string table before its name
  // (the committed fixtures are laid out so); two statements fix the order.
  for (const Action& a : actions_) {
    const std::uint32_t description = Intern(a.description);
    actionNames.emplace_back(Intern(a.name), description);
  }

  const bool v2 = version_ == 2;
  const std::size_t header = v2 ? 68 : 52;
  // An entry is the attribute byte, the name offset, the value and the size: 1 + 4 + 4 + 4 = 13
  // bytes, or 11 in version 1, where the name offset has two bytes.
  const std::size_t symbolEntry = v2 ? 13 : 11;
  const std::size_t actionTable = header;
  // With one action and two procedures, version 2 gives 68, then 68 + 12 = 80, then 80 + 2 * 13 =
  // 106 for the string table. Version 1 writes neither table, so both offsets fall together with
  // the end of the header.
  const std::size_t procedureTable = actionTable + (v2 ? actions_.size() * 12 : 0);
  const std::size_t stringTable = procedureTable + (v2 ? procedures_.size() * 13 : 0);
  // The notes section is empty, so the symbol table begins at the same offset.
  const std::size_t notes = stringTable + stringBytes_.size();
  const std::size_t symbolTable = notes;
  const std::size_t dataSection = symbolTable + symbols_.size() * symbolEntry;
  std::vector<std::uint8_t> data;
  std::vector<std::uint32_t> values;
  for (const Symbol& s : symbols_) {
    if (s.hasData) {
      // Offsets count from the start of the data section, not of the image, and are taken before
      // the symbol's bytes are appended.
      values.push_back(static_cast<std::uint32_t>(data.size()));
      data.insert(data.end(), s.data.begin(), s.data.end());
    } else {
      values.push_back(static_cast<std::uint32_t>(s.value));
    }
  }
  const std::size_t codeSection = dataSection + data.size();
  const std::size_t debugSection = codeSection + code_.size();
  // The debug section is empty as well, which puts the checksum right behind the code.
  const std::size_t crcOffset = debugSection;

  std::vector<std::uint8_t>& img = out.image;
  // The header starts out as zeros, so words not set below stay 0. The sections are then appended,
  // and their order and sizes have to agree with the offsets computed above.
  img.assign(header, 0);
  auto word = [&](std::size_t at2, std::size_t v) { PutBe32(img, at2, static_cast<std::uint32_t>(v)); };
  if (v2) {
    word(0, 0x4A414D01);
    word(4, actionTable);
    word(8, procedureTable);
    word(12, stringTable);
    word(16, notes);
    word(20, notes);
    word(24, symbolTable);
    word(28, dataSection);
    word(32, codeSection);
    word(36, debugSection);
    word(40, crcOffset);
    word(48, actions_.size());
    word(52, procedures_.size());
    word(60, 0);
    word(64, symbols_.size());
    for (std::size_t i = 0; i < actions_.size(); ++i) {
      Put32(img, actionNames[i].first);
      Put32(img, actionNames[i].second);
      Put32(img, actions_[i].first);
    }
    for (std::size_t i = 0; i < procedures_.size(); ++i) {
      Put32(img, procNames[i]);
      Put32(img, procedures_[i].next);
      img.push_back(procedures_[i].attr);
      Put32(img, procedures_[i].start);
    }
  } else {
    word(0, 0x4A414D00);
    word(4, stringTable);
    word(8, notes);
    word(12, notes);
    word(16, symbolTable);
    word(20, dataSection);
    word(24, codeSection);
    word(28, debugSection);
    word(32, crcOffset);
    word(44, 0);
    word(48, symbols_.size());
  }
  img.insert(img.end(), stringBytes_.begin(), stringBytes_.end());
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    img.push_back(symbols_[i].attr);
    if (v2) {
      Put32(img, symbolNames[i]);
    } else {
      // Version 1 keeps only the low 16 bits of the name offset, high byte first.
      img.push_back(static_cast<std::uint8_t>(symbolNames[i] >> 8));
      img.push_back(static_cast<std::uint8_t>(symbolNames[i]));
    }
    Put32(img, values[i]);
    Put32(img, symbols_[i].size);
  }
  img.insert(img.end(), data.begin(), data.end());
  img.insert(img.end(), code_.begin(), code_.end());
  // Room for the checksum at crcOffset; Seal doesn't enlarge the image and would leave it unsealed
  // without these two bytes.
  img.push_back(0);
  img.push_back(0);
  Seal(img);
  // A label's place in the image is this offset plus the label's own value.
  out.codeSection = static_cast<std::uint32_t>(codeSection);
  out.labels = labels_;
  for (std::size_t i = 0; i < procedures_.size(); ++i) out.procedures[procedures_[i].name] = static_cast<std::uint32_t>(i);
  for (std::size_t i = 0; i < symbols_.size(); ++i) out.symbols[symbols_[i].name] = static_cast<std::uint32_t>(i);
  return out;
}

// The compressed form: a 32-bit length, then tokens of one flag bit: 0 and
// three literal bytes, or 1, an offset back (of as many bits as the bytes
// produced so far, up to the window, need) and an 8-bit length.
class BitWriter {
 public:
  // Writes the low bit first, filling bytes from bit 0 upwards: Put(1, 1) and then Put(5, 3) give
  // the byte 0x0B.
  void Put(std::uint32_t value, int bits) {
    for (int k = 0; k < bits; ++k) {
      // A byte is added only when its first bit arrives, so unused high bits of the last one are
      // 0.
      if (at_ % 8 == 0) out_.push_back(0);
      if ((value >> k) & 1) out_.back() = static_cast<std::uint8_t>(out_.back() | 1u << (at_ % 8));
      ++at_;
    }
  }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  std::size_t at_ = 0;
};

// Bits needed to write the value, at least 1: 0 gives 1, 5 gives 3, 8191 gives 13 and 8192 gives
// 14.
int Width(std::size_t v) {
  v &= 0xFFFF;
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n == 0 ? 1 : n;
}

}  // namespace

Program Assemble(std::string_view text) { return Assembler().Run(text); }

// Greedy packing: at each position it takes the longest match among the remembered places, or else
// a literal token. Ten zero bytes become one literal token of 25 bits and, at position 3, a match
// of length 7 with a 2-bit offset, 11 bits; with the 32-bit length that is 68 bits, or 9 bytes.
std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> data, int version) {
  // The one step between the two matters for the width of offsets far into the data: 14 bits for
  // 8192, 13 for 8191.
  const std::size_t window = version == 1 ? 8192 : 8191;
  BitWriter w;
  w.Put(static_cast<std::uint32_t>(data.size()), 32);
  // The last places of each three-byte prefix, for the search of matches.
  std::map<std::uint32_t, std::vector<std::size_t>> seen;
  // Reads three bytes from i on, so callers first check that i + 3 is within the data.
  auto key = [&](std::size_t i) {
    return static_cast<std::uint32_t>(data[i]) << 16 | static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
  };
  auto remember = [&](std::size_t i) {
    if (i + 3 > data.size()) return;
    auto& list = seen[key(i)];
    list.push_back(i);
    // Drops the oldest place beyond 16, which bounds the search on repetitive data at the price of
    // some longer matches.
    if (list.size() > 16) list.erase(list.begin());
  };
  std::size_t i = 0;
  while (i < data.size()) {
    // The offset's width follows from the bytes already produced, so it isn't stored. A reader has
    // to derive it in the same way, or it loses its place in the bits.
    const std::size_t reach = std::min(i, window);
    const std::size_t maxOffset = (std::size_t{1} << Width(reach)) - 1;
    std::size_t bestLength = 0, bestOffset = 0;
    if (i + 3 <= data.size()) {
      auto it = seen.find(key(i));
      if (it != seen.end())
        for (std::size_t from : it->second) {
          const std::size_t offset = i - from;
          if (offset == 0 || offset > reach || offset > maxOffset) continue;
          // A match may run past i into the bytes it is itself producing, so offset 1 can stand
          // for a long run of one value. The limit of 255 is what the 8-bit length can hold.
          std::size_t n = 0;
          while (n < 255 && i + n < data.size() && data[from + n] == data[i + n]) ++n;
          if (n > bestLength) {
            bestLength = n;
            bestOffset = offset;
          }
        }
    }
    // A match has to cover more than the three bytes of a literal token to be used.
    if (bestLength >= 4) {
      w.Put(1, 1);
      w.Put(static_cast<std::uint32_t>(bestOffset), Width(reach));
      w.Put(static_cast<std::uint32_t>(bestLength), 8);
      // The bytes inside the match are recorded too, so that later matches can begin within it.
      for (std::size_t k = 0; k < bestLength; ++k) remember(i + k);
      i += bestLength;
    } else {
      w.Put(0, 1);
      // At the end of the data the token may carry only one or two bytes; the length at the head
      // of the stream tells where to stop.
      for (int k = 0; k < 3 && i < data.size(); ++k) {
        w.Put(data[i], 8);
        remember(i);
        ++i;
      }
    }
  }
  return w.Take();
}

// Bitwise CRC-16, low bit first, with 0x8408 as the reversed form of polynomial 0x1021. It starts
// from all ones and inverts the result, so empty input gives 0.
std::uint16_t Crc(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
  }
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

// Finds the checksum's place through the header, at word 40 for version 2 and word 32 otherwise,
// and writes it high byte first. An image too short for the header word or for the checksum itself
// is left unchanged.
void Seal(std::vector<std::uint8_t>& image) {
  if (image.size() < 44) return;
  const bool v2 = GetBe32(image, 0) == 0x4A414D01;
  const std::uint32_t at = GetBe32(image, v2 ? 40 : 32);
  if (static_cast<std::size_t>(at) + 2 > image.size()) return;
  // Covers only the bytes before the checksum, so its old value has no influence and an image can
  // be sealed again after a change.
  const std::uint16_t crc = Crc(std::span<const std::uint8_t>(image.data(), at));
  image[at] = static_cast<std::uint8_t>(crc >> 8);
  image[at + 1] = static_cast<std::uint8_t>(crc);
}

// Overwrites four bytes in place, high byte first; a write past the end first enlarges the image
// with zeros.
void PutBe32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
  if (image.size() < at + 4) image.resize(at + 4, 0);
  for (int k = 0; k < 4; ++k) image[at + k] = static_cast<std::uint8_t>(value >> (8 * (3 - k)));
}

// Gives 0 when the four bytes aren't all there, which a caller can't tell from a stored 0.
std::uint32_t GetBe32(const std::vector<std::uint8_t>& image, std::size_t at) {
  if (image.size() < at + 4) return 0;
  return static_cast<std::uint32_t>(image[at]) << 24 | static_cast<std::uint32_t>(image[at + 1]) << 16 |
         static_cast<std::uint32_t>(image[at + 2]) << 8 | image[at + 3];
}

}  // namespace jbcasm
