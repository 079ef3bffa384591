// Real peers for the live tests: programs started on 127.0.0.1 under a
// time-out, ended (by their process id) when the test is done.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/ptrace.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace peers {

inline bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream list(path);
  std::string dir;
  while (std::getline(list, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// A TCP (or UDP) port on 127.0.0.1 that was free a moment ago.
inline int FreePort(int type = SOCK_STREAM) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// A fresh directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnliveXXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A child process under "timeout", its output in a file; ended by its id.
class Process {
 public:
  Process(const std::vector<std::string>& args, const std::string& outputFile, int timeoutSeconds = 120)
      : output_(outputFile) {
    std::vector<std::string> all = {"timeout", std::to_string(timeoutSeconds)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, "timeout", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() { Stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  std::string Output() const {
    std::ifstream in(output_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until the output holds the text (true) or the time is over.
  bool WaitForOutput(const std::string& text, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 20) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // True when the process ended within the time.
  bool WaitExit(int ms, int* status = nullptr) {
    for (int waited = 0; waited <= ms; waited += 20) {
      int s = 0;
      if (pid_ > 0 && waitpid(pid_, &s, WNOHANG) == pid_) {
        pid_ = -1;
        if (status) *status = s;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The program itself (the child of "timeout"); 0 when it is not there.
  pid_t ProgramPid() const {
    if (pid_ <= 0) return 0;
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    pid_t child = 0;
    return children >> child ? child : 0;
  }
  // Sends a signal to the program itself, as a user's kill does; false
  // when it is not there.
  bool Signal(int signal) const {
    const pid_t child = ProgramPid();
    return child > 0 && kill(child, signal) == 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!WaitExit(3000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string output_;
};

// Runs a program to its end in the directory (empty: this one), its output
// thrown away: its exit status, -1 when it could not start or ended by a
// signal.  For timing a whole run.
inline int RunToEnd(const std::vector<std::string>& args, const std::string& cwd = {}) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs a program to its end as RunToEnd does and gives the peak of its
// resident memory in KiB (VmHWM, read as it ends; it stops there under
// ptrace), -1 when it could not start, failed or ended by a signal.  The
// maximum resident memory that wait4 reports would also count the pages
// that the child had from this process before its exec.
inline long PeakResidentKiB(const std::vector<std::string>& args, const std::string& cwd = {}) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // The stop at the exec; from there on only the stop at the end.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  long peak = -1;
  int pass = 0;
  for (;;) {
    ptrace(PTRACE_CONT, pid, nullptr, pass);
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (!WIFSTOPPED(status)) break;
    pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::strtol(line.c_str() + 6, nullptr, 10);
    } else {
      pass = WSTOPSIG(status);  // the program's own signals go on to it
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

// Waits until something listens on the TCP port of 127.0.0.1.
inline bool WaitForTcp(int port, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline bool WaitForFile(const std::string& path, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// QEMU's monitor on a Unix socket: an independent view of the target.
class Monitor {
 public:
  explicit Monitor(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    for (int i = 0; i < 250; ++i) {
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ok_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ok_) ReadToPrompt();
  }
  ~Monitor() { close(fd_); }
  bool ok() const { return ok_; }
  std::string Command(const std::string& command) {
    std::string line = command + "\n";
    if (write(fd_, line.data(), line.size()) < 0) return {};
    return ReadToPrompt();
  }
  // The words printed by "xp /Nxw address" (values only).
  std::vector<std::uint32_t> Words(std::uint32_t physical, int count) {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "xp /%dxw 0x%x", count, physical);
    std::string out = Command(cmd);
    std::vector<std::uint32_t> words;
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      std::size_t colon = line.find(": ");
      if (colon == std::string::npos || line.compare(0, 2, "00") != 0) continue;
      std::stringstream values(line.substr(colon + 2));
      std::string v;
      while (values >> v) words.push_back(static_cast<std::uint32_t>(std::stoul(v, nullptr, 16)));
    }
    return words;
  }

 private:
  std::string ReadToPrompt() {
    std::string out;
    for (int i = 0; i < 500; ++i) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char b[4096];
        ssize_t n = read(fd_, b, sizeof b);
        if (n <= 0) break;
        out.append(b, static_cast<std::size_t>(n));
        if (out.find("(qemu) ") != std::string::npos && out.size() >= 7 &&
            out.compare(out.size() - 7, 7, "(qemu) ") == 0)
          break;
      }
    }
    return out;
  }
  int fd_ = -1;
  bool ok_ = false;
};

// The TAP states that sigrok-cli's jtag decoder names in a capture file of
// one byte per sample (bit 0 TDI, 1 TDO, 2 TCK, 3 TMS), in order; its output
// goes to the output file.  Empty when the decoder did not run to its end.
inline std::vector<std::string> SigrokJtagStates(const std::string& capture, const std::string& output) {
  Process sigrok({"sigrok-cli", "-I", "binary:numchannels=4:samplerate=1000000", "-i", capture, "-P",
                  "jtag:tdi=0:tdo=1:tck=2:tms=3", "-A", "jtag=states"},
                 output, 60);
  int status = -1;
  if (!sigrok.started() || !sigrok.WaitExit(60000, &status) || status != 0) return {};
  std::vector<std::string> states;
  std::istringstream lines(sigrok.Output());
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) states.push_back(line.substr(colon + 2));
  }
  return states;
}

}  // namespace peers
