// Bytes a target program sends to a terminal that runs a host-file protocol:
// the first byte chooses it (even: GATE frames, odd: hostlink records); then
// come the received pieces, each behind a 16-bit length.
//
// The requests open, create, rename and remove host files by the names they
// carry, so they work in a directory of their own, emptied for every input:
// the bytes that could lead a name out of it or run a host command ("/",
// "\", "~", "%", and "$", which is also the GATE shell command 36) are
// replaced before the pieces are taken.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/ring.h"
#include "drivers/term.h"
#include "drivers/termint.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::StartCore();
  // The fuzzer's own files (crash reports) stay where it was started.
  static const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path dir = fuzz::TempDir() + "semihosting";
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir, ignored);
  if (chdir(dir.c_str()) != 0) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  for (std::uint8_t& b : bytes)
    if (b == '/' || b == '\\' || b == '~' || b == '%' || b == '$') b = '_';
  TerminalRecord t;
  const bool hostlink = (data[0] & 1) != 0;
  t.protocol = hostlink ? 3 : 1;
  t.semihosting = hostlink ? 2 : 0;
  if (hostlink) t.hostlinkInput = RING_Create(1024, 1 << 20);
  t.cells.assign(static_cast<std::size_t>(t.columns) * t.lines, 0x20);
  t.transfer.assign(t.bufferSize, 0);
  for (std::size_t at = 0; at + 2 <= bytes.size();) {
    const std::size_t n = std::min<std::size_t>(LoadU16LE(bytes.data() + at), bytes.size() - at - 2);
    fuzz::Guarded([&] { TERM_HandleReceived(t, bytes.data() + at + 2, static_cast<int>(n)); });
    at += 2 + n;
  }
  TERM_CloseSemihostFiles(t);
  std::filesystem::current_path(home, ignored);
  return 0;
}
