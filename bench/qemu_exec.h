// The program of calls (bench/nestprog) run in QEMU single-stepped, with
// its exec log on a pipe: the executed addresses up to a stop address, and
// optionally the log lines themselves in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qemuexec {

inline constexpr const char* kQemu = "qemu-system-nios2";

inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = dirs.find(':', at);
    const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// The address field of an exec log line of QEMU ("Trace 0: 0x7f.. [00000000/
// 10000000/00000005/ff000201] _start"); false for other lines.
inline bool LogAddress(const char* line, std::size_t length, std::uint32_t* pc) {
  if (length < 6 || std::memcmp(line, "Trace ", 6) != 0) return false;
  const char* open = static_cast<const char*>(std::memchr(line, '[', length));
  if (!open || line + length - open < 18 || open[9] != '/') return false;
  std::uint32_t value = 0;
  for (int k = 10; k < 18; ++k) {
    const char c = open[k];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  *pc = value;
  return true;
}

enum class RunEnd { Stop, Limit, Failed };

// Runs the program until its first arrival at stop, or until limit
// instructions were executed; the addresses go into pcs and, with a log
// path, the lines up to there into that file.  QEMU is ended at once.
inline RunEnd RecordRun(const char* program, std::uint32_t stop, std::size_t limit, const std::string& log,
                        std::vector<std::uint32_t>* pcs) {
  int out[2];
  if (pipe(out) != 0) return RunEnd::Failed;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return RunEnd::Failed;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    const char* const argv[] = {kQemu, "-M", "nios2-generic-nommu", "-kernel", program, "-display", "none",
                                "-serial", "none", "-monitor", "none", "-singlestep", "-d", "exec,nochain",
                                "-D", "/dev/stdout", nullptr};
    execvp(kQemu, const_cast<char* const*>(argv));
    _exit(127);
  }
  close(out[1]);
  std::FILE* file = log.empty() ? nullptr : std::fopen(log.c_str(), "wb");
  RunEnd end = RunEnd::Failed;
  bool running = log.empty() || file;
  std::vector<char> buffer(1 << 20);
  std::size_t kept = 0;
  for (ssize_t n; running && (n = read(out[0], buffer.data() + kept, buffer.size() - kept)) > 0;) {
    const std::size_t filled = kept + static_cast<std::size_t>(n);
    // The whole lines of the buffer up to the stop.
    std::size_t at = 0;
    while (const char* eol = static_cast<const char*>(std::memchr(buffer.data() + at, '\n', filled - at))) {
      const std::size_t length = static_cast<std::size_t>(eol - (buffer.data() + at));
      std::uint32_t pc = 0;
      if (LogAddress(buffer.data() + at, length, &pc)) {
        if (pc == stop || pcs->size() >= limit) {
          end = pc == stop ? RunEnd::Stop : RunEnd::Limit;
          running = false;
          break;
        }
        pcs->push_back(pc);
      }
      at += length + 1;
    }
    if (file && std::fwrite(buffer.data(), 1, at, file) != at) {
      end = RunEnd::Failed;
      running = false;
    }
    kept = filled - at;
    std::memmove(buffer.data(), buffer.data() + at, kept);
  }
  if (file && std::fclose(file) != 0) end = RunEnd::Failed;
  close(out[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return end;
}

}  // namespace qemuexec
