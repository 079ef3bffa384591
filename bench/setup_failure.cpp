#include "bench/setup_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "core/host/trap.h"
#include "core/message.h"

namespace {

const char* Program() { return program_invocation_short_name; }

std::filesystem::path& FailureDirectory() {
  static std::filesystem::path directory;
  return directory;
}

[[noreturn]] void Escaped() {
  std::string why = "an error nobody caught";
  if (const std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const TrapJump& trap) {
      // The error shown last names it: its key and the message line.
      char line[256] = {};
      WIN_CopyMessageText(line, sizeof line);
      const std::string key = trap.key.empty() ? std::string(WIN_MessageHelpKey()) : trap.key;
      why = "error \"" + key + "\" raised (message line: \"" + line + "\")";
    } catch (const std::exception& e) {
      why = std::string("exception: ") + e.what();
    } catch (...) {
    }
  }
  std::fprintf(stderr, "%s: %s\n", Program(), why.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

struct InstallHandler {
  InstallHandler() { std::set_terminate(&Escaped); }
} g_install;

}  // namespace

void BENCH_RemoveOnFailure(const std::filesystem::path& directory) { FailureDirectory() = directory; }

void BENCH_SetUpFailed(const std::string& why) {
  std::error_code ec;
  if (!FailureDirectory().empty()) std::filesystem::remove_all(FailureDirectory(), ec);
  std::fprintf(stderr, "%s: set-up failed: %s\n", Program(), why.c_str());
  std::fflush(nullptr);
  std::exit(1);
}
