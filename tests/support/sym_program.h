// Synthetic programs of the tests, made with the symbol database builder:
// functions and line records of one source file in one program.  Each call
// replaces the program by one that holds everything added so far (the
// builder adds to a program only while it loads); the database reset
// between tests empties it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace symtest {

struct Line {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive; start - 1: a line without code
  std::uint32_t line = 0;
  std::uint32_t access = 0;  // 0: none (every program class)
};

struct Function {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  std::string name;
  // Epilogue scopes (start, end inclusive): blocks of kind 4 with flag 2.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> epilogues;
  std::uint32_t access = 0;  // 0: the program's default access
};

// A global data object (a variable) at start..end (inclusive).
struct Variable {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string name;
  std::uint32_t access = 0;  // 0: the program's default access
};

// The name of the program's source file and its text, written into a
// temporary directory where the source reader finds it.
void SetSourceText(const std::string& name, const std::string& text);
void AddLine(const Line& line);
void AddVariable(const Variable& variable);
void AddFunction(const Function& function);
void AddFunction(std::uint32_t start, std::uint32_t end, const std::string& name,
                 std::vector<std::pair<std::uint32_t, std::uint32_t>> epilogues = {});
// Removes the program.
void Clear();

}  // namespace symtest
