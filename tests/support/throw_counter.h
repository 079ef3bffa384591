// Counts the C++ exceptions thrown in this process (every throw, whatever
// its type), for tests that prove a path runs without unwinding.  The count
// comes from a wrapper around the C++ runtime's throw entry point, which
// this test support defines in the test program.
#pragma once

#include <string>
#include <vector>

namespace throwcount {

// Exceptions thrown since the program started.
long Count();

// The type names of the last exceptions thrown (at most 16, oldest first).
std::vector<std::string> RecentTypes();

}  // namespace throwcount
