// The start-up script of the dump-window tests of both display back ends
// (tests/x11/dumprows_program_test.cpp on X, tests/win32/dumprows_test.cpp
// under wine): on the simulator it writes known bytes and opens a dump
// window over them; both programs must show the same rows, with the same
// texts in the same cells.
#pragma once

namespace dumprows {

inline constexpr const char* kScript =
    "SYStem.Up\n"
    "Data.Set 0x1000 \"Korvane rows:AZ\"\n"
    "Data.Set 0x1010 %Long 0x11223344 0x55667788\n"
    "Data.Set 0x1020 \"0123456789abcdef\"\n"
    "Data.dump 0x1000--0x102F\n";
inline constexpr const char* kTitle = "B::Data.dump 0x1000--0x102F";

// Texts that the window shows, at a line and a column of its cells.
struct Cells {
  int line, column;
  const char* text;
};
inline constexpr Cells kCells[] = {
    {1, 2, "C:00001000"},
    {1, 14, "76726F4B 20656E61 73776F72 005A413A"},
    {1, 50, "Korvane rows:AZ"},
    {2, 2, "C:00001010"},
    {2, 14, "11223344 55667788 00000000 00000000"},
    {3, 2, "C:00001020"},
    {3, 14, "33323130 37363534 62613938 66656463"},
    {3, 50, "0123456789abcdef"},
};

}  // namespace dumprows
