#include "tests/program/run_kvnview.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace progtest {

RunResult RunKvnview(const RunOptions& options) {
  RunResult result;
  std::string program = KVN_BINARY_DIR "/kvnview";
  // Standard output and standard error come through pipes of their own, so
  // that what the program writes to standard error can be told apart.
  int outfd[2];
  int errfd[2];
  if (pipe(outfd) != 0) return result;
  if (pipe(errfd) != 0) {
    close(outfd[0]);
    close(outfd[1]);
    return result;
  }
  int terminal = -1;
  std::string terminalName;
  if (options.input == RunOptions::Input::Terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || !ptsname(terminal)) {
      for (int fd : {outfd[0], outfd[1], errfd[0], errfd[1], terminal})
        if (fd >= 0) close(fd);
      return result;
    }
    terminalName = ptsname(terminal);
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {outfd[0], outfd[1], errfd[0], errfd[1], terminal})
      if (fd >= 0) close(fd);
    return result;
  }
  if (pid == 0) {
    // A process group of its own (with a terminal a session), so that the
    // runner can stop it with everything it started.
    if (terminal >= 0) {
      setsid();
    } else {
      setpgid(0, 0);
    }
    dup2(outfd[1], STDOUT_FILENO);
    dup2(errfd[1], STDERR_FILENO);
    for (int fd : {outfd[0], outfd[1], errfd[0], errfd[1]}) close(fd);
    if (terminal >= 0) {
      close(terminal);
      const int slave = open(terminalName.c_str(), O_RDWR);
      if (slave < 0) _exit(126);
      dup2(slave, STDIN_FILENO);
      if (slave != STDIN_FILENO) close(slave);
    } else if (options.input == RunOptions::Input::Closed) {
      close(STDIN_FILENO);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    }
    for (const char* name : {"KVNCONFIG", "KVNSYS", "KVNSYSFCC", "KVNSYSFCCCPU", "KVNTMP", "KVNHELP", "KVNID"})
      unsetenv(name);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = options.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outfd[1]);
  close(errfd[1]);
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{outfd[0], POLLIN, 0}, {errfd[0], POLLIN, 0}};
  auto open = [&] { return fds[0].fd >= 0 || fds[1].fd >= 0; };
  while (open()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!options.stopAfter.empty() && result.output.find(options.stopAfter) != std::string::npos) break;
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll skips it from now on
        continue;
      }
      result.output.append(buffer, static_cast<std::size_t>(n));
      if (i == 1) result.errors.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  if (!open()) {
    // End of output: the program has ended or is ending.
    waitpid(pid, &status, 0);
  } else if (waitpid(pid, &status, WNOHANG) == 0) {
    result.stopped = true;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (terminal >= 0) close(terminal);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void ProgramDirTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvnprogXXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n");
}

void ProgramDirTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ProgramDirTest::Write(const std::string& name, const std::string& text) const {
  std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ProgramDirTest::Read(const std::string& name) const { return ReadFile(dir_ + "/" + name); }

RunResult ProgramDirTest::RunLoaded(const std::string& lines, const std::vector<std::string>& outputs) {
  Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf p.elf\n" + lines + "QUIT 0\nfailed:\nQUIT 4\n");
  for (const std::string& name : outputs) std::remove((dir_ + "/" + name).c_str());
  std::remove((dir_ + "/kvn.lst").c_str());
  RunResult r = Run("kvn.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r;
}

std::vector<std::string> ProgramDirTest::Stored(const std::string& file) const {
  const std::vector<std::string> lines = Lines(Read(file));
  std::vector<std::string> body;
  bool in = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!in && lines[i] == " B::") {
      in = true;
      if (i + 1 < lines.size() && lines[i + 1] == " ") ++i;
      continue;
    }
    if (!in) continue;
    if (lines[i] == " ENDDO") return body;
    EXPECT_EQ(lines[i].substr(0, 1), " ") << file << ": " << lines[i];
    body.push_back(lines[i].substr(1));
  }
  ADD_FAILURE() << file << " has no settings block:\n" << Read(file);
  return body;
}

bool ProgramDirTest::Exists(const std::string& name) const {
  return std::filesystem::exists(dir_ + "/" + name);
}

RunResult ProgramDirTest::Run(const std::string& script, const std::vector<std::string>& arguments) const {
  RunOptions options;
  options.args = {"-c", "cfg.kvn," + script};
  options.args.insert(options.args.end(), arguments.begin(), arguments.end());
  options.cwd = dir_;
  options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}};
  options.env.insert(options.env.end(), runEnv_.begin(), runEnv_.end());
  options.timeout = runTimeout_;
  return RunKvnview(options);
}

}  // namespace progtest
