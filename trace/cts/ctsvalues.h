// Context tracking: the values of the CTS list lines.  While an interval is
// collected, a source line's node receives the texts of the variables the
// line names at its start and, when the next line starts, those that
// changed; a function exit the value of its return variable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CtsViewNode;

// The value texts of a line node, as list cells.
using CtsValueCells = std::vector<std::uint32_t>;
struct CtsLineValues {
  std::vector<CtsValueCells> atStart;  // at the line start
  std::vector<CtsValueCells> after;    // changed at the next line start
  std::vector<CtsValueCells> call;     // the return value at a function exit
};

inline constexpr std::size_t kCtsWatchedMax = 20;
inline constexpr std::size_t kCtsValueTextMax = 255;

// The identifiers of a source text that may name variables (at most 20,
// "return" and C keywords left out, each once).
std::vector<std::string> CTS_LineIdentifiers(const std::string& text);
// The text of a variable's value at the current CTS state ("name = value"),
// cut at 255 characters; "name = ?" when it cannot be read.
CtsValueCells CTS_FormatVariable(const std::string& name);
// Records the values of a line start, function entry or exit node (engine
// mode Collect).  Outside the interval being collected only the values of
// the line left open are completed.
void CTS_RecordLineValues(CtsViewNode& node, bool inInterval);
// Forgets the pending line (a collection starts).
void CTS_ResetLineValues();
// The characters of value cells.
std::string CTS_ValueText(const CtsValueCells& cells);
