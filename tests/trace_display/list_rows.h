// The rows of a printed or drawn trace list, read back as text: a row is
// the record-number column (its last character the separator, printed as
// '*') and the item area behind it.  Record rows carry the record number,
// source rows the line number; instruction and label rows leave the column
// blank and start with their marker (also printed as '*').
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cpu/nios_listing.h"

namespace listrows {

// Cells of a window buffer as text: control and 8-bit characters as ".",
// trailing blanks removed.
inline std::string CellText(const std::uint32_t* cells, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(cells[i] & 0xFF);
    s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

enum class Kind { Other, Record, Instruction, Label, Source, Outside };

struct Row {
  Kind kind = Kind::Other;
  std::string text;  // instruction: the disassembly; label: the name; source: the text
  int number = 0;    // record rows: the record; source rows: the line
};

inline std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Whitespace runs as one blank, none at the ends.
inline std::string Squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A record number as the record column writes it: sign and digits, "T"
// and zeros for record 0.
inline bool RecordNumber(const std::string& field, int* record) {
  if (field.size() < 2) return false;
  const char sign = field[0];
  if (sign != '+' && sign != '-' && sign != 'T') return false;
  for (std::size_t i = 1; i < field.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(field[i]))) return false;
  const int magnitude = std::atoi(field.c_str() + 1);
  *record = sign == '-' ? -magnitude : magnitude;
  return sign != 'T' || magnitude == 0;
}

// One row; `column` is the width of the record-number column with its
// separator.
inline Row Parse(const std::string& line, std::size_t column) {
  Row r;
  if (column == 0 || line.size() < column || line[column - 1] != '*') return r;
  const std::string left = Trim(line.substr(0, column - 1));
  const std::string rest = line.substr(column);
  if (left.size() > 1 && (left[0] == '+' || left[0] == '-') && left[1] == '*') {
    r.kind = Kind::Outside;
    return r;
  }
  if (RecordNumber(left, &r.number)) {
    r.kind = Kind::Record;
    r.text = rest;
    return r;
  }
  if (!left.empty()) {
    for (char c : left)
      if (!std::isdigit(static_cast<unsigned char>(c))) return r;
    r.kind = Kind::Source;
    r.number = std::atoi(left.c_str());
    r.text = rest;
    return r;
  }
  const std::string body = Trim(rest);
  if (body.rfind("* ", 0) == 0) {
    r.kind = Kind::Instruction;
    r.text = Squeeze(body.substr(2));
  } else if (body.size() > 2 && body[0] == '*' && body.back() == ':') {
    r.kind = Kind::Label;
    r.text = body.substr(1, body.size() - 2);
  }
  return r;
}

// The width of the record-number column: the position after the first
// separator of a record row.
inline std::size_t ColumnWidth(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::size_t star = line.find('*');
    if (star == std::string::npos || star < 2) continue;
    int record = 0;
    if (RecordNumber(Trim(line.substr(0, star)), &record)) return star + 1;
  }
  return 0;
}

// Compares an instruction row with the reference disassembler's line:
// empty when they agree.  The row's operands go to column 10, where the
// comparison of tests/cpu/nios_listing.h reads them; a "break" the trace
// shows as its breakpoint row agrees.
inline std::string CompareInstruction(const nioslst::RefLine& ref, const std::string& text) {
  if (text == "breakpoint" && ref.mnemonic == "break") return {};
  const std::size_t blank = text.find(' ');
  if (blank == std::string::npos) return nioslst::Compare(ref, text);
  std::string mnemonic = text.substr(0, blank);
  mnemonic.resize(std::max<std::size_t>(mnemonic.size() + 1, 10), ' ');
  return nioslst::Compare(ref, mnemonic + text.substr(blank + 1));
}

inline std::vector<Row> ParseAll(const std::vector<std::string>& lines) {
  std::vector<Row> rows;
  const std::size_t column = ColumnWidth(lines);
  if (column == 0) return rows;
  for (const std::string& line : lines) rows.push_back(Parse(line, column));
  return rows;
}

}  // namespace listrows
