// The rows of a decoded line listing of the cross tools (objdump
// --dwarf=decodedline) as the line records they must become.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/symrec.h"

namespace linetest {

struct Row {
  std::uint32_t start, end, line;
  std::string file;
  std::uint8_t flags = 0;  // the row flags of the record (kLineRowNotStatement, kLineRowSuperseded, ...)
  bool operator==(const Row& o) const {
    return start == o.start && end == o.end && line == o.line && file == o.file && flags == o.flags;
  }
};
inline std::ostream& operator<<(std::ostream& o, const Row& r) {
  o << std::hex << "{0x" << r.start << ", 0x" << r.end << std::dec << ", " << r.line << ", " << r.file;
  if (r.flags & kLineRowNotStatement) o << ", no statement";
  if (r.flags & kLineRowSuperseded) o << ", superseded";
  if (r.flags & kLineRowSequenceEnd) o << ", sequence end";
  return o << "}";
}

// Each row ends before its start, the last one of a sequence at the
// sequence's end; rows of header files only when they are wanted.  Only the
// statement rows, or (allRows) every row, those without is_stmt marked, and
// a row followed by another at its address, or by the end of its sequence,
// marked as superseded.  Of all rows, one equal to the row before it
// (address, file and line) is that row again, which then begins a statement,
// or gives the address its line, when either did; the rows at the last
// address of a sequence end with it and are marked so.
inline std::vector<Row> DecodedRows(const std::string& listing, bool headers, bool allRows = false) {
  std::vector<Row> rows;
  std::size_t lastOfSequence = 0, addressFirst = 0;
  std::uint8_t lastOwn = 0, earlier = 0xFF;
  bool open = false;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (w.size() < 3 || w[2].rfind("0x", 0) != 0) continue;
    const auto address = static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16));
    if (w[1] == "-") {
      if (open && !allRows) rows[lastOfSequence].end = address - 1;
      if (open && allRows) {
        const std::uint32_t start = rows[lastOfSequence].start;
        for (std::size_t i = addressFirst; i <= lastOfSequence; ++i) {
          if (address > start) rows[i].end = address - 1;
          if (address >= start) rows[i].flags |= kLineRowSequenceEnd;
        }
        // A row where its sequence ends covers no address.
        if (start == address)
          rows[lastOfSequence].flags =
              ((earlier | kLineRowSuperseded) & (lastOwn | kLineRowNotStatement | kLineRowSuperseded)) |
              kLineRowSequenceEnd;
      }
      open = false;
      continue;
    }
    const bool statement = w.back() == "x";
    if (!statement && !allRows) continue;
    if (!headers && w[0].size() > 2 && w[0].substr(w[0].size() - 2) == ".h") continue;
    const auto number = static_cast<std::uint32_t>(std::stoul(w[1]));
    const std::uint8_t own = statement ? std::uint8_t{0} : kLineRowNotStatement;
    const bool sameAddress = open && rows.back().start == address;
    if (allRows && sameAddress && rows.back().file == w[0] && rows.back().line == number) {
      earlier &= lastOwn;
      lastOwn = own;
      rows.back().flags = static_cast<std::uint8_t>((earlier | kLineRowSuperseded) & own);
      continue;
    }
    if (allRows && sameAddress) rows.back().flags |= kLineRowSuperseded;
    rows.push_back(Row{address, address - 1, number, w[0], own});
    lastOfSequence = rows.size() - 1;
    if (!sameAddress) addressFirst = lastOfSequence;
    lastOwn = own;
    earlier = 0xFF;
    open = true;
  }
  return rows;
}

// The rows as the line index keeps them: in address order, without their
// ends, rows equal in address, file and line folded into one that begins a
// statement, or gives the address its line, when either did.
inline void FoldEqualRows(std::vector<Row>& rows) {
  for (Row& r : rows) r.end = 0;
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
    if (x.start != y.start) return x.start < y.start;
    if (x.file != y.file) return x.file < y.file;
    return x.line < y.line;
  });
  std::vector<Row> out;
  for (const Row& r : rows) {
    if (!out.empty() && out.back().start == r.start && out.back().file == r.file && out.back().line == r.line) {
      const std::uint8_t end = (out.back().flags | r.flags) & kLineRowSequenceEnd;
      out.back().flags = static_cast<std::uint8_t>((out.back().flags & r.flags) | end);
      continue;
    }
    out.push_back(r);
  }
  rows = std::move(out);
}

// The rows of a line list (start, line, file; the end is not compared; the
// flags without the note of a repeated row, which the decoded table has not).
inline std::vector<Row> LineRows(const LineRecord* head) {
  std::vector<Row> out;
  for (const LineRecord* l = head; l; l = SYM_NextLine(l))
    out.push_back(Row{l->start, 0, l->firstLine, l->source ? std::string(l->source->name, l->source->nameLength) : "-",
                      static_cast<std::uint8_t>(l->rowFlags & ~(kLineRowRepeated | kLineRowColumns | kLineRowIndexed))});
  return out;
}

}  // namespace linetest
