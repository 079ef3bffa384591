// The statement rows of a decoded line listing of the cross tools
// (objdump --dwarf=decodedline) as the line records they must become.
#pragma once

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
  bool operator==(const Row& o) const {
    return start == o.start && end == o.end && line == o.line && file == o.file;
  }
};
inline std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << std::hex << "{0x" << r.start << ", 0x" << r.end << std::dec << ", " << r.line << ", " << r.file << "}";
}

// Each statement row ends before its start, the last one of a sequence at
// the sequence's end; rows of header files only when they are wanted.
inline std::vector<Row> DecodedRows(const std::string& listing, bool headers) {
  std::vector<Row> rows;
  std::size_t lastOfSequence = 0;
  bool open = false;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (w.size() < 3 || w[2].rfind("0x", 0) != 0) continue;
    const auto address = static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16));
    if (w[1] == "-") {
      if (open) rows[lastOfSequence].end = address - 1;
      open = false;
      continue;
    }
    if (w.back() != "x") continue;
    if (!headers && w[0].size() > 2 && w[0].substr(w[0].size() - 2) == ".h") continue;
    rows.push_back(Row{address, address - 1, static_cast<std::uint32_t>(std::stoul(w[1])), w[0]});
    lastOfSequence = rows.size() - 1;
    open = true;
  }
  return rows;
}

// The rows of a line list (start, line, file; the end is not compared).
inline std::vector<Row> LineRows(const LineRecord* head) {
  std::vector<Row> out;
  for (const LineRecord* l = head; l; l = l->next)
    out.push_back(Row{l->start, 0, l->firstLine, l->source ? std::string(l->source->name, l->source->nameLength) : "-"});
  return out;
}

}  // namespace linetest
