// A benchmark whose set-up fails ends its program with a line on standard
// error that says why and the exit status 1, so that a run of the
// benchmarks fails on it; it never aborts.  An error that escapes a
// benchmark (an exception nobody catches, a raised message key among them)
// ends the program the same way.
#pragma once

#include <filesystem>
#include <string>

[[noreturn]] void BENCH_SetUpFailed(const std::string& why);
// A directory of the benchmark's own files that a failed set-up removes
// before it ends the program.
void BENCH_RemoveOnFailure(const std::filesystem::path& directory);
