// QEMU's NIOS II system emulator as the target of the GDB back-end: QEMU is
// started held at reset with its monitor on a Unix socket and its GDB stub
// on a loopback port, and the back-end is connected to it through the
// message layer, as "KEZ=GDB tcp:127.0.0.1:PORT" and SYStem.Up do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/peers.h"

namespace qemugdb {

// True when QEMU's NIOS II system emulator is installed.
bool Available();

// Writes the words as a little-endian raw image and returns its path.
std::string WriteImage(const std::string& path, const std::vector<std::uint32_t>& words);

// Writes a NIOS II executable whose one loaded section (".data", entry at
// its start) holds the bytes at the address, and returns its path.
std::string WriteElfImage(const std::string& path, std::uint32_t address, const std::vector<std::uint8_t>& bytes);

// A loaded segment of an executable: its address and bytes.
struct ElfSegment {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};
// Writes a NIOS II executable with one loaded section and program header
// for each segment (".data", ".data1", ...; entry at the first one's start)
// and returns its path.
std::string WriteElfSegments(const std::string& path, const std::vector<ElfSegment>& segments);

// Bytes of a fixed pseudo-random pattern (the same for the same seed), with
// every byte value, the packet framing characters among them.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed = 12345);

// True when nios2-elf-gdb is on the path.
bool GdbAvailable();
// Runs nios2-elf-gdb in batch mode on the file (none when empty): it
// attaches to the stub on the loopback port, runs the commands and detaches,
// which leaves the stub waiting for the next debugger.  Its exit status.
int RunGdb(int port, const std::vector<std::string>& commands, const std::string& file = {});

class Target {
 public:
  // Registers the GDB back-end as the executor of its mode flag.
  Target();
  // Disconnects the back-end, stops QEMU and unregisters the back-end.
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Starts QEMU with the raw image at the start of RAM (files go into dir)
  // and connects; the failure text is empty on success.
  std::string Start(const std::string& kernel, const std::string& dir);
  // The same with the machine and its loading given as QEMU arguments (in
  // place of "-M nios2-generic-nommu -kernel KERNEL").
  std::string StartMachine(const std::vector<std::string>& machine, const std::string& dir);

  const std::string& monitorPath() const { return monitorPath_; }
  std::string Output() const { return qemu_ ? qemu_->Output() : std::string(); }
  bool connected() const { return connected_; }
  // The loopback port of QEMU's GDB stub.
  int port() const { return port_; }

 private:
  std::unique_ptr<peers::Process> qemu_;
  std::string monitorPath_;
  bool connected_ = false;
  int port_ = 0;
};

}  // namespace qemugdb
