// The views of the instruction statistic: the list windows per module,
// function or source line (ListModule, ListFunc, ListLine of ISTATistic and
// PERF.ISTAT), and the ISTAT columns of the code list (Data.List /ISTAT).
// Both compute the figures of an address range with ISTAT_PrintRange and
// show them in the unit of the table's source: trace times, trace clocks or
// PERF samples.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

struct MarksColumn;

// Column sets.
enum class IstatColumns { Samples, TraceClocks, Clocks, Coverage, TraceList, PerfList };

// The figures of a range: E, N and V the sums of execCount, notExecCount
// and timeSum, S the counts of the first byte, the covered bytes (the last
// instruction start at or before a byte, within the range, was executed
// with no pending branch bit, and the byte itself was executed) and whether
// every byte is executed with no pending bit.
struct IstatRangeFigures {
  std::uint64_t exec = 0;
  std::uint64_t notExec = 0;
  std::uint64_t time = 0;
  std::uint64_t first = 0;
  std::uint64_t covered = 0;
  std::uint64_t length = 0;
  bool fullyCovered = false;
};
IstatRangeFigures ISTAT_RangeFigures(const AddressValue& address, std::uint64_t length);

// The cells of a column set for a range, as a text (the cells, each
// followed by the separator).  countShown false: a module line of the trace
// list shows "         -" as count.
std::string ISTAT_RangeCells(const AddressValue& address, std::uint64_t length, IstatColumns columns,
                             char separator = ' ', bool countShown = true, bool* fullyCovered = nullptr);
// Prints them at the output cursor; whether the range is fully covered.
bool ISTAT_PrintRange(const AddressValue& address, std::uint64_t length, IstatColumns columns,
                      char separator = ' ', bool countShown = true);
// The heading and the width of a column set.
const char* ISTAT_ColumnsHeading(IstatColumns columns);
int ISTAT_ColumnsWidth(IstatColumns columns);

// The code list's ISTAT column of a set (Samples, TraceClocks, Clocks,
// Coverage).
const MarksColumn* ISTAT_MarksColumn(IstatColumns columns);
// The option /ISTAT of the code list: DEFault (SAMPLES for a table of the
// PERF source, else CLOCKS), ALL, CLOCKS, TCLOCKS, SAMPLES, COVerage.
int ISTAT_SelectFlagColumn(std::uintptr_t value);

// ListModule (0), ListFunc (0x100), ListLine (0x400).
int ISTAT_OpenList(std::uintptr_t value);
