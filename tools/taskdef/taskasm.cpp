#include "tools/taskdef/taskasm.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

namespace taskasm {
namespace {

struct Operand {
  bool isText = false;
  std::string text;   // text or label name
  std::int64_t number = 0;
  bool isNumber = false;
  std::optional<std::int64_t> keyValue;  // "KEY"=value
};

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::int64_t Number(const std::string& s, int line) {
  try {
    std::size_t used = 0;
    const std::int64_t v = std::stoll(s, &used, 0);
    if (used != s.size()) throw Error("line " + std::to_string(line) + ": bad number " + s);
    return v;
  } catch (const std::logic_error&) {
    throw Error("line " + std::to_string(line) + ": bad number " + s);
  }
}

// Splits the operand text at commas outside quotes.
std::vector<Operand> Operands(const std::string& rest, int line) {
  std::vector<Operand> out;
  std::string current;
  bool quoted = false;
  std::vector<std::string> parts;
  for (char c : rest) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!Trim(current).empty() || !parts.empty()) parts.push_back(current);
  for (const std::string& raw : parts) {
    const std::string p = Trim(raw);
    Operand o;
    if (!p.empty() && p[0] == '"') {
      const std::size_t close = p.find('"', 1);
      if (close == std::string::npos) throw Error("line " + std::to_string(line) + ": open text");
      o.isText = true;
      for (std::size_t i = 1; i < close; ++i) {
        if (p[i] == '\\' && i + 1 < close) {
          ++i;
          o.text += p[i] == 'n' ? '\n' : p[i];
        } else {
          o.text += p[i];
        }
      }
      const std::string tail = Trim(p.substr(close + 1));
      if (!tail.empty()) {
        if (tail[0] != '=') throw Error("line " + std::to_string(line) + ": junk after text");
        o.keyValue = Number(Trim(tail.substr(1)), line);
      }
    } else if (!p.empty() && (std::isdigit(static_cast<unsigned char>(p[0])) || p[0] == '-') &&
               p.find_first_of("+", 1) == std::string::npos && p.find('-', 1) == std::string::npos) {
      o.isNumber = true;
      o.number = Number(p, line);
    } else {
      o.text = p;
    }
    out.push_back(o);
  }
  return out;
}

class Assembler {
 public:
  Assembler(const std::string& source, bool file) : file_(file) {
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) lines_.push_back(line);
  }

  std::vector<std::uint8_t> Run() {
    for (pass_ = 1; pass_ <= 2; ++pass_) {
      out_.clear();
      recordStart_.reset();
      lengthOverride_.reset();
      for (std::size_t i = 0; i < lines_.size(); ++i) Statement(lines_[i], static_cast<int>(i + 1));
      CloseRecord();
    }
    return out_;
  }

 private:
  bool file_;
  int pass_ = 1;
  int line_ = 0;
  std::vector<std::string> lines_;
  std::vector<std::uint8_t> out_;
  std::map<std::string, std::size_t> labels_;
  std::map<std::string, std::int64_t> constants_;
  std::optional<std::size_t> recordStart_;
  std::optional<std::int64_t> lengthOverride_;

  [[noreturn]] void Fail(const std::string& what) const { throw Error("line " + std::to_string(line_) + ": " + what); }

  void Byte(std::int64_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void Half(std::int64_t v) {
    Byte(v);
    Byte(v >> 8);
  }
  void Word(std::int64_t v) {
    Half(v);
    Half(v >> 16);
  }
  void Text(const std::string& s) {
    for (char c : s) Byte(static_cast<unsigned char>(c));
    Byte(0);
  }
  void Field(const std::string& s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) Byte(i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  }

  std::int64_t Num(const std::vector<Operand>& ops, std::size_t i) const {
    if (i >= ops.size()) Fail("operand " + std::to_string(i + 1) + " missing");
    if (ops[i].isNumber) return ops[i].number;
    if (ops[i].isText || ops[i].text.empty()) Fail("operand " + std::to_string(i + 1) + " is no number");
    return Sum(ops[i].text);
  }
  // A sum of numbers and constants: "TCB_STATE+ITEM_OWNER", "LIST_SIZE-4".
  std::int64_t Sum(const std::string& text) const {
    std::int64_t total = 0;
    std::size_t at = 0;
    int sign = 1;
    while (at <= text.size()) {
      std::size_t end = text.find_first_of("+-", at == 0 && !text.empty() && text[0] == '-' ? 1 : at);
      if (end == std::string::npos) end = text.size();
      const std::string term = Trim(text.substr(at, end - at));
      if (term.empty()) Fail("bad number " + text);
      std::int64_t value = 0;
      if (std::isdigit(static_cast<unsigned char>(term[0])) || term[0] == '-') {
        value = Number(term, line_);
      } else {
        const auto it = constants_.find(term);
        if (it == constants_.end()) Fail("unknown constant " + term);
        value = it->second;
      }
      total += sign * value;
      if (end >= text.size()) break;
      sign = text[end] == '-' ? -1 : 1;
      at = end + 1;
    }
    return total;
  }
  const std::string& Str(const std::vector<Operand>& ops, std::size_t i) const {
    if (i >= ops.size() || !ops[i].isText) Fail("operand " + std::to_string(i + 1) + " is no text");
    return ops[i].text;
  }
  // A branch distance from here to the label (or a number given as is).
  std::int64_t Distance(const std::vector<Operand>& ops, std::size_t i, std::size_t from) const {
    if (i >= ops.size()) Fail("label missing");
    if (ops[i].isNumber) return ops[i].number;
    const auto it = labels_.find(ops[i].text);
    if (it == labels_.end()) {
      if (pass_ == 2) Fail("unknown label " + ops[i].text);
      return 0;
    }
    return static_cast<std::int64_t>(it->second) - static_cast<std::int64_t>(from);
  }

  void CloseRecord() {
    if (!recordStart_) return;
    const std::size_t length = lengthOverride_ ? static_cast<std::size_t>(*lengthOverride_) : out_.size() - *recordStart_;
    out_[*recordStart_ + 2] = static_cast<std::uint8_t>(length);
    out_[*recordStart_ + 3] = static_cast<std::uint8_t>(length >> 8);
    recordStart_.reset();
    lengthOverride_.reset();
  }

  void Record(const std::string& type, const std::vector<Operand>& ops) {
    CloseRecord();
    static const std::map<std::string, int> kTypes = {
        {"end", 0},     {"command", 1}, {"taskid", 2}, {"taskname", 3}, {"function", 7},
        {"hook0", 8},   {"hook1", 9},   {"hook2", 10}, {"hook3", 11},   {"tasklist", 12}};
    int code;
    if (const auto it = kTypes.find(type); it != kTypes.end())
      code = it->second;
    else
      code = static_cast<int>(Number(type, line_));
    recordStart_ = out_.size();
    Byte(code);
    Byte(0);
    Half(0);
    if (code == 7) {
      Byte(Num(ops, 1));
      Byte(Num(ops, 2));
      Byte(Num(ops, 3));
      Byte(Num(ops, 4));
      Field(Str(ops, 0), 20);
    } else {
      Word(0);
    }
    if (code == 1) {
      Field(Str(ops, 0), 10);
      Field(Str(ops, 1), 10);
      Field(Str(ops, 2), 10);
    }
  }

  void Statement(std::string text, int line) {
    line_ = line;
    // Strip comments outside texts.
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"') quoted = !quoted;
      if (text[i] == ';' && !quoted) {
        text.resize(i);
        break;
      }
    }
    text = Trim(text);
    while (!text.empty()) {
      const std::size_t colon = text.find(':');
      const std::size_t space = text.find_first_of(" \t\"");
      if (colon == std::string::npos || (space != std::string::npos && space < colon)) break;
      const std::string name = text.substr(0, colon);
      if (pass_ == 1) {
        if (labels_.count(name)) Fail("label " + name + " twice");
        labels_[name] = out_.size();
      }
      text = Trim(text.substr(colon + 1));
    }
    if (text.empty()) return;
    const std::size_t split = text.find_first_of(" \t");
    const std::string op = text.substr(0, split);
    const std::vector<Operand> ops = Operands(split == std::string::npos ? "" : text.substr(split + 1), line);
    Instruction(op, ops);
  }

  void Instruction(const std::string& op, const std::vector<Operand>& ops) {
    const std::size_t pc = out_.size();
    static const std::map<std::string, int> kBranches = {{"b", 0},   {"beq", 1}, {"bouter", 2}, {"bne", 3},
                                                         {"blt", 4}, {"bge", 5}, {"bgt", 6},    {"ble", 7},
                                                         {"binside", 8}, {"boutside", 9}};
    if (op == ".header") {
      if (!file_) Fail(".header in a program");
      std::string magic = "korvane task definition";
      magic.resize(30, ' ');
      for (char c : magic) Byte(static_cast<unsigned char>(c));
      Byte(0x1A);
      Byte(0);
      Byte(Num(ops, 0));
      for (int i = 0; i < 7; ++i) Byte(0);
    } else if (op == ".record") {
      if (ops.empty()) Fail(".record without type");
      std::vector<Operand> rest(ops.begin() + 1, ops.end());
      // The type is the first operand word; its parameters follow it.
      std::string type = ops[0].isNumber ? std::to_string(ops[0].number) : ops[0].text;
      const std::size_t blank = type.find_first_of(" \t");
      if (blank != std::string::npos) {
        std::vector<Operand> first = Operands(type.substr(blank + 1), line_);
        type = type.substr(0, blank);
        first.insert(first.end(), rest.begin(), rest.end());
        rest = first;
      }
      Record(type, rest);
    } else if (op == ".equ") {
      if (ops.size() != 2 || ops[0].isText || ops[0].isNumber || ops[0].text.empty()) Fail(".equ wants NAME, value");
      const std::int64_t value = Num(ops, 1);
      const auto it = constants_.find(ops[0].text);
      if (pass_ == 1 && it != constants_.end()) Fail("constant " + ops[0].text + " twice");
      constants_[ops[0].text] = value;
    } else if (op == ".length") {
      lengthOverride_ = Num(ops, 0);
    } else if (op == ".byte") {
      for (std::size_t i = 0; i < ops.size(); ++i) Byte(Num(ops, i));
    } else if (op == ".rel8") {
      // The distance from the second label to the first, as one byte.
      const auto base = labels_.find(ops.size() > 1 ? ops[1].text : std::string());
      if (base == labels_.end() && pass_ == 2) Fail("unknown label");
      Byte(Distance(ops, 0, base == labels_.end() ? 0 : base->second));
    } else if (op == ".half") {
      Half(Num(ops, 0));
    } else if (op == ".word") {
      Word(Num(ops, 0));
    } else if (op == ".text") {
      Text(Str(ops, 0));
    } else if (op == "end") {
      Byte(0);
    } else if (op == "ret") {
      Byte(63);
    } else if (op == "nl") {
      Byte(66);
    } else if (op == "endargs") {
      Byte(19);
    } else if (op == "setpc") {
      Byte(6);
      Byte(!ops.empty() && ops[0].text == "nowait" ? 1 : 0);
    } else if (const auto b = kBranches.find(op); b != kBranches.end()) {
      Byte(16);
      Byte(b->second);
      std::size_t target = 0;
      std::int64_t imm = 0, lo = 0, hi = 0;
      if (b->second == 0) {
        target = 0;
      } else if (b->second >= 8) {
        lo = Num(ops, 0);
        hi = Num(ops, 1);
        target = 2;
      } else {
        imm = Num(ops, 0);
        target = 1;
      }
      Half(Distance(ops, target, pc));
      if (b->second >= 8) {
        Half(lo);
        Half(hi);
      } else {
        Word(imm);
      }
    } else if (op == "gosub") {
      Byte(17);
      Byte(0);
      Half(Distance(ops, 0, pc));
      Half(ops.size() > 1 ? Num(ops, 1) : 0);
    } else if (op == "arg" || op == "argtask") {
      Byte(18);
      Byte(op == "arg" ? 0 : 1);
      Field(op == "arg" && !ops.empty() ? Str(ops, 0) : std::string(), 10);
    } else if (op == "argkey") {
      Byte(18);
      Byte(2);
      Field(Str(ops, 0), 10);
      for (std::size_t i = 1; i < ops.size(); ++i) {
        if (!ops[i].isText || !ops[i].keyValue) Fail("argkey wants \"KEY\"=value");
        Field(ops[i].text, 10);
        Word(*ops[i].keyValue);
      }
      if (ops.size() < 2 || !ops.back().text.empty()) Fail("argkey ends with \"\"=value");
    } else if (op == "argopt") {
      Byte(18);
      Byte(3);
      Half(Num(ops, 0));
      Byte(Num(ops, 1));
      Byte(0);
      Field(Str(ops, 2), 10);
    } else if (op == "read" || op == "write") {
      Byte(op == "read" ? 32 : 33);
      Byte(Num(ops, 0));
      Half(Num(ops, 1));
      Word(0);
    } else if (op == "trace" || op == "tracemark" || op == "tracenext") {
      Byte(34);
      Byte(op == "trace" ? 1 : op == "tracemark" ? 2 : 3);
      Half(0);
      Half(op == "trace" ? Num(ops, 0) : 0);
      Half(0);
    } else if (op == "bp") {
      Byte(35);
      Byte(1);
      Half(0);
      Byte(Num(ops, 0));
      Byte(0);
      Half(0);
    } else if (op == "access") {
      Byte(36);
      Byte(0);
      Byte(Num(ops, 0));
      Byte(0);
    } else if (op == "li") {
      Byte(48);
      Byte(0);
      Half(0);
      Word(Num(ops, 0));
    } else if (op == "lc") {
      Byte(49);
      Byte(0);
      Half(0);
      Byte(Num(ops, 0));
      Byte(0);
      Half(0);
    } else if (op == "load") {
      Byte(50);
      Byte(Num(ops, 0));
      Half(Num(ops, 1));
      Word(0);
    } else if (op == "save") {
      Byte(51);
      Byte(Num(ops, 0));
      Half(Num(ops, 1));
    } else if (op == "arith") {
      Byte(52);
      Byte(Num(ops, 0));
      Half(ops.size() > 1 ? Num(ops, 1) : 0);
      Word(ops.size() > 2 ? Num(ops, 2) : 0);
    } else if (op == "strncmp") {
      Byte(52);
      Byte(8);
      Half(Num(ops, 0));
      Half(Num(ops, 1));
      Half(Num(ops, 2));
    } else if (op == "strcmp") {
      Byte(52);
      Byte(9);
      Half(Num(ops, 0));
      Word(0);
      Text(Str(ops, 1));
    } else if (op == "field" || op == "fieldd") {
      Byte(62);
      Byte(op == "field" ? 0 : 1);
      Half(op == "field" ? 0 : Num(ops, 0));
      Word(Num(ops, op == "field" ? 0 : 1));
    } else if (op == "fieldtext" || op == "fieldmenu") {
      Byte(72);
      Byte(op == "fieldtext" ? 0 : 1);
      Half(0);
      Text(Str(ops, 0));
      if (op == "fieldmenu") Text(Str(ops, 1));
    } else if (op == "print") {
      Byte(64);
      Byte(Num(ops, 0));
      Byte(Num(ops, 1));
    } else if (op == "printtext") {
      // Subs 4 and 12: off at 2-3, count at 4.
      Byte(64);
      Byte(Num(ops, 0));
      Half(Num(ops, 1));
      Byte(Num(ops, 2));
    } else if (op == "printdata") {
      Byte(64);
      Byte(11);
      Half(Num(ops, 0));
      Half(Num(ops, 1));
    } else if (op == "printtime" || op == "printver") {
      Byte(64);
      Byte(op == "printtime" ? 5 : 10);
    } else if (op == "printmask") {
      const std::int64_t width = Num(ops, 0);
      Byte(64);
      Byte(6);
      Byte(width);
      Byte(0);
      for (std::size_t i = 1; i + 2 < ops.size(); i += 3) {
        const std::size_t before = out_.size();
        Word(Num(ops, i));
        Word(Num(ops, i + 1));
        Text(Str(ops, i + 2));
        if (out_.size() - before > static_cast<std::size_t>(width)) Fail("printmask entry wider than width");
        while (out_.size() - before < static_cast<std::size_t>(width)) Byte(0);
      }
    } else if (op == "printindex") {
      const std::int64_t width = Num(ops, 0);
      Byte(64);
      Byte(7);
      Byte(width);
      Byte(static_cast<std::int64_t>(ops.size()) - 2);
      for (std::size_t i = 1; i < ops.size(); ++i) Field(Str(ops, i), static_cast<std::size_t>(width));
    } else if (op == "skip") {
      Byte(65);
      Byte(Num(ops, 0));
    } else if (op == "text") {
      Byte(67);
      Text(Str(ops, 0));
    } else if (op == "attr") {
      Byte(68);
      Byte(Num(ops, 0));
    } else if (op == "error") {
      Byte(69);
      Byte(0);
      Text(Str(ops, 0));
    } else if (op == "eval") {
      Byte(70);
      Byte(Num(ops, 0));
      Half(0);
    } else if (op == "sym") {
      Byte(71);
      Byte(Num(ops, 0));
      Text(Str(ops, 1));
    } else if (op == "taskname") {
      Byte(73);
      Byte(0);
      Half(Num(ops, 0));
      Byte(Num(ops, 1));
      Byte(0);
    } else {
      Fail("unknown statement " + op);
    }
  }
};

}  // namespace

std::vector<std::uint8_t> AssembleFile(const std::string& source) { return Assembler(source, true).Run(); }
std::vector<std::uint8_t> AssembleProgram(const std::string& source) { return Assembler(source, false).Run(); }

}  // namespace taskasm
