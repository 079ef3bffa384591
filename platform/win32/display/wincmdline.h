// The Windows command line of kvnview-win cut into the configuration file
// name of "-c" and the program arguments.  Plain C++: it reads only the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The fields the start-up keeps the name and the arguments in.
inline constexpr std::size_t kWin32CommandLineField = 256;
// Entries of the argument table, entry 0 (always empty) included.
inline constexpr std::size_t kWin32ArgumentEntries = 20;

struct Win32CommandLine {
  std::string configName;          // empty unless "-c" was given
  std::vector<std::string> args;   // entry 0 is the empty text
  std::string refused;             // a start-up warning when a field would overflow
};

Win32CommandLine WIN32_SplitCommandLine(std::string_view text);
