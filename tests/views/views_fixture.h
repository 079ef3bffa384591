// Fixture of the tests of the memory views and data commands: the debugger
// device current, the window system started on a 160 x 60 display, the
// system up with the memory image answering every memory message (no back
// end is registered), and helpers to run commands and read window cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "tests/support/core_fixture.h"

struct WindowRecord;

class ViewsTest : public CoreTest {
 protected:
  void SetUp() override;

  // Runs one command of the debugger; true when it ran without error.
  static bool Run(const std::string& line);
  // The message key of the last error or warning ("" when none).
  static std::string Key();
  static std::string MessageText();
  // Target memory through the memory access layer.
  static void Poke(const AddressValue& at, const std::vector<std::uint8_t>& bytes);
  static std::vector<std::uint8_t> Peek(const AddressValue& at, std::uint32_t count);
  // The topmost window, and one pass of drawing.
  static WindowRecord* Top();
  static void DrawAll();
  // The characters of a body line of the window (the content width from
  // its first column, control and 8-bit characters as ".", trailing blanks
  // removed) and of its left header.
  static std::string BodyLine(WindowRecord& w, int line);
  static std::string LeftLine(WindowRecord& w, int line);
  static std::string HeaderLine(WindowRecord& w);
  // The cell words of a body line.
  static std::vector<std::uint32_t> BodyCells(WindowRecord& w, int line);
};

inline constexpr AccessWord kVm = 0x000E0000u;
inline constexpr AccessWord kProgram = 0x11100000u;
inline constexpr AccessWord kData = 0x21100000u;

// A 32-bit word in little-endian bytes.
inline std::vector<std::uint8_t> Le(std::uint32_t w) {
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 24)};
}

// The body text without the cells that the window did not write.
inline std::string CleanRow(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}
