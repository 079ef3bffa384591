// Splitting a text into its lines (a trailing carriage return dropped), for
// tests that compare what a program printed with what tools printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testtext {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

}  // namespace testtext
