// Named FIFOs in the user's private runtime directory (see fifo.h).
#include "core/host/fifo.h"

#include <cerrno>

#ifdef _WIN32
// Windows has no named FIFOs of this kind: no stream can be opened.
std::string FIFO_RuntimeDir() { return std::string(); }
bool FIFO_PrivateDir(const std::string&) { return false; }
int FIFO_OpenWriter(const std::string&, int* error) {
  if (error) *error = ENOSYS;
  return -1;
}
long FIFO_Write(int, const void*, std::size_t) { return -1; }
void FIFO_Close(int) {}
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

bool FIFO_PrivateDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  // Only a directory of the user that nobody else may write into.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string FIFO_RuntimeDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return xdg;
  const std::string dir = "/tmp/kvnview-" + std::to_string(getuid());
  return FIFO_PrivateDir(dir) ? dir : std::string();
}

int FIFO_OpenWriter(const std::string& path, int* error) {
  const auto fail = [error](int e) {
    if (error) *error = e;
    return -1;
  };
  if (path.empty()) return fail(ENOENT);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(errno);
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return fail(errno);
  } else if (!S_ISFIFO(st.st_mode)) {
    return fail(S_ISLNK(st.st_mode) ? ELOOP : EINVAL);
  }
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  // What was opened is checked again: the name may have changed between.
  // What was opened is the user's own FIFO: one planted by someone else
  // could be read by them.
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return fail(EINVAL);
  }
  if (error) *error = 0;
  return fd;
}

long FIFO_Write(int fd, const void* data, std::size_t length) {
  if (fd < 0) return -1;
  if (length == 0) return 0;
  // A reader that went away must not end the program by SIGPIPE: the signal
  // is blocked around the write and a pending one that the write raised is
  // taken off again.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = write(fd, data, length);
  } while (n < 0 && errno == EINTR);
  const int e = errno;
  if (n < 0 && e == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    sigtimedwait(&pipe, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (n >= 0) return static_cast<long>(n);
  errno = e;
  return (e == EAGAIN || e == EWOULDBLOCK) ? 0 : -1;
}

void FIFO_Close(int fd) {
  if (fd >= 0) close(fd);
}
#endif
