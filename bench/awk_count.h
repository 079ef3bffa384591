// Times an awk program that prints "name count" lines: the wall time of
// the awk process from its start to its exit, and the counts it printed.
// The benchmarks set these beside their own figures.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchawk {

inline constexpr const char* kAwk = "/usr/bin/awk";

// Runs awk with the arguments (program text, then files); the seconds it
// took.  On a failure *error says what failed and the result is 0.
inline double Run(const std::vector<std::string>& arguments, std::map<std::string, std::int64_t>* counts,
                  std::string* error) {
  error->clear();
  std::vector<std::string> words{"awk"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) {
    *error = "no pipe";
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    *error = "no fork";
    return 0;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(kAwk, argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      *error = "the pipe from awk failed";
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    *error = "awk was lost";
    return 0;
  }
  const auto end = std::chrono::steady_clock::now();
  if (!error->empty()) return 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "awk failed";
    return 0;
  }
  if (counts) {
    counts->clear();
    char name[64];
    long long n = 0;
    int used = 0;
    for (const char* p = text.c_str(); std::sscanf(p, "%63s %lld%n", name, &n, &used) == 2; p += used)
      (*counts)[name] = n;
  }
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace benchawk
