// The settings of the HostVOJ driver and the lines of its configuration
// section that change them: "CORE=", "PORT=", "NODE=", "SERVER=" and "LIB="
// at the start of the line.  Plain C++: the driver (hostvoj.cpp) answers
// the lines with what this says of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kHostVojNodeMax = 79;
inline constexpr std::size_t kHostVojPathMax = 511;
inline constexpr std::size_t kHostVojCommandLineMax = 511;

struct HostVojSettings {
  std::uint32_t core = 0;
  std::uint16_t port = 30000;
  std::string node = "127.0.0.1";
  std::string server;
  std::string library;
};

enum class HostVojLine : std::uint8_t {
  Taken,        // the setting changed
  Ignored,      // another key
  SyntaxError,  // a number of 0 or beyond its field, a text longer than its field: the setting kept
};

// A zero-terminated configuration line.
HostVojLine HOSTVOJ_ApplyLine(HostVojSettings& settings, const char* line);

// The server command line of a start, "SERVER LIB PORT": empty for a core
// above 1 (it only connects) and for a line longer than its field, which
// would start another program cut short.
std::string HOSTVOJ_CommandLineOf(const HostVojSettings& settings);
