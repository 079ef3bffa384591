// The PDF viewer of the help documents.
#include "tools/pdfview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "core/host/ossocket.h"

namespace {

constexpr std::array<std::uint8_t, 8> kIdentifier = {0xAA, 0xBB, 0xCC, 0x11, 0x23, 0x45, 0x89, 0x95};
constexpr std::size_t kDataMax = 4095;

struct PdfModule {
  std::vector<long> viewers;  // started and not yet collected
};
PdfModule g;
void Reset() { g = PdfModule{}; }
KvnResetRegistration g_reset(&Reset);

// Collects the viewers that ended, without waiting; only the processes
// started here are looked at.
void CollectViewers() {
  std::erase_if(g.viewers, [](long pid) { return OS_ProgramEnded(pid, nullptr) != 0; });
}

// The document path of a block, "./" put before one that begins with "-"
// so that the viewer does not take it for an option.
std::string DocumentOf(std::span<const std::uint8_t> block) {
  if (block.size() < 2) return {};
  const auto* start = reinterpret_cast<const char*>(block.data() + 1);
  const std::string path(start, strnlen(start, block.size() - 1));
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}

}  // namespace

std::vector<std::string> PDF_ViewerCandidates() {
  std::vector<std::string> out;
  const char* dir = std::getenv("ACROBAT_PATH");
  if (!dir) dir = std::getenv("ACRO_INSTALL_DIR");
  if (dir) out.push_back(std::string(dir) + "/bin/acroread");
  for (const char* path : {"/usr/bin/acroread", "/usr/local/bin/acroread", "/opt/Acrobat/bin/acroread",
                           "/opt/Acrobat4/bin/acroread", "/opt/Acrobat5/bin/acroread"})
    out.emplace_back(path);
  // The reader that the distribution installs (Debian's "mupdf").
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
      if (dir.empty() || dir[0] != '/') continue;  // never the working directory
      const std::string candidate = std::string(dir) + "/mupdf";
      if (access(candidate.c_str(), X_OK) == 0) {
        out.push_back(candidate);
        break;
      }
    }
  }
  return out;
}

std::string PDF_ViewerProgram() {
  for (const std::string& path : PDF_ViewerCandidates())
    if (access(path.c_str(), X_OK) == 0) return path;
  return {};
}

bool PDF_ViewerTakesCommands(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  return program.substr(slash == std::string_view::npos ? 0 : slash + 1) == "acroread";
}

bool PDF_StartViewer(std::span<const std::uint8_t> block) {
  CollectViewers();
  const std::vector<std::string> candidates = PDF_ViewerCandidates();
  const std::string document = DocumentOf(block);
  std::vector<std::string> args = {"acroread"};
  if (!document.empty()) args.push_back(document);
  const long pid = OS_StartProgram(candidates, args);
  if (pid <= 0) return false;
  g.viewers.push_back(pid);
  CollectViewers();
  return true;
}

std::vector<std::uint8_t> PDF_BuildMessage(int command, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(kIdentifier.begin(), kIdentifier.end());
  out.push_back(static_cast<std::uint8_t>(command));
  std::uint8_t length[4];
  StoreU32LE(length, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), length, length + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint8_t crc[4];
  StoreU32LE(crc, IPC_Crc32(data.data(), data.size()));
  out.insert(out.end(), crc, crc + 4);
  return out;
}

std::optional<std::uint16_t> PDF_ReadPort(std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), 10));
  std::uint32_t value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<std::uint32_t>(text[digits] - '0');
    if (value > 0xFFFF) return std::nullopt;
    ++digits;
  }
  if (digits == 0 || value == 0) return std::nullopt;
  // The number is the port field's two bytes in network order, read as a
  // little-endian number.
  return static_cast<std::uint16_t>((value & 0xFF) << 8 | value >> 8);
}

std::string PDF_ConfigPath() {
  std::string dir;
  for (const char* name : {"TEMP", "TMP", "HOME"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      dir = value;
      break;
    }
  }
  if (dir.empty()) dir = "/tmp/";
  if (dir.back() != '/') dir += '/';
  return dir + "IPC_UDP_Config.txt";
}

int PDF_ReadPortOnce(std::uint16_t* port) {
  const std::string path = PDF_ConfigPath();
  // The file lies in a directory others may write: it is taken only as a
  // regular file of this user that nobody else may write, and never
  // through a symbolic link.
#ifdef _WIN32
  // The temporary directory of a Windows user is the user's own.
  const int fd = open(path.c_str(), O_RDONLY | O_BINARY);
  if (fd < 0) return -5;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -6;
  }
#else
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? -6 : -5;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -6;
  }
#endif
  char text[10] = {};
  ssize_t n;
  do {
    n = read(fd, text, sizeof text);
  } while (n < 0 && errno == EINTR);
  close(fd);
  const std::optional<std::uint16_t> value =
      PDF_ReadPort(std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
  if (!value) return -5;
  *port = *value;
  return 0;
}

int PDF_ReadConfiguredPort(std::uint16_t* port) {
  for (int attempt = 0; attempt <= kPdfConfigRetries; ++attempt) {
    if (attempt > 0) OS_SleepMs(1000);
    const int r = PDF_ReadPortOnce(port);
    // Only a missing file is waited for.
    if (r != -5 || access(PDF_ConfigPath().c_str(), F_OK) == 0) return r;
  }
  return -5;
}

namespace {

int Send(int command, const std::uint8_t* data, std::size_t length, bool wait) {
  if (length > kDataMax || (!data && length > 0)) return -1;
  std::uint16_t configured = 0;
  if (const int r = wait ? PDF_ReadConfiguredPort(&configured) : PDF_ReadPortOnce(&configured); r != 0) return r;
  const std::optional<std::uint16_t> port = configured;
  std::vector<std::uint8_t> message;
  try {
    message = PDF_BuildMessage(command, std::span<const std::uint8_t>(data, length));
  } catch (const std::bad_alloc&) {
    return -2;
  }
  const int s = OS_SocketOpen(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return -1;
  // The plug-in runs in the viewer on this host: nothing leaves it.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(*port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const long sent = OS_SocketSendTo(s, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  OS_SocketClose(s);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

}  // namespace

int PDF_SendCommand(int command, const std::uint8_t* data, std::size_t length) {
  return Send(command, data, length, true);
}

int PDF_SendCommandOnce(int command, const std::uint8_t* data, std::size_t length) {
  return Send(command, data, length, false);
}
