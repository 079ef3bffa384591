/*
 * Builds NIOS II images, raw or ELF, and runs them in a QEMU process that the GDB back-end reaches
 * over a loopback port. A Target must exist before anything is sent, because its constructor
 * registers the back-end and puts the tests on the real clock. StartMachine then launches QEMU,
 * waits for its port and sends the connect message; connected_ records success and decides whether
 * the destructor sends a disconnect. RunGdb drives a separate nios2-elf-gdb against a stub port
 * instead.
 */
#include "tests/support/qemu_gdb.h"

#include <cstring>
#include <fstream>

#include "core/host/bytes.h"
#include "drivers/drvgdb.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/kvn_test.h"

namespace qemugdb {

bool Available() { return peers::OnPath("qemu-system-nios2"); }

std::string WriteImage(const std::string& path, const std::vector<std::uint32_t>& words) {
  std::ofstream out(path, std::ios::binary);
  for (std::uint32_t w : words) {
    // Shifting the bytes out keeps the file little-endian on any host: 0x12345678 is written as 78
    // 56 34 12.
    const char bytes[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                           static_cast<char>(w >> 24)};
    out.write(bytes, 4);
  }
  return path;
}

std::string WriteElfImage(const std::string& path, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  return WriteElfSegments(path, {ElfSegment{address, bytes}});
}

std::string WriteElfSegments(const std::string& path, const std::vector<ElfSegment>& segments) {
  constexpr std::uint32_t kHeader = 52, kProgramHeader = 32, kSectionHeader = 40;
  const auto count = static_cast<std::uint32_t>(segments.size());
  // The section names: "", ".data", ".data1" ... and ".shstrtab".
  std::string names(1, '\0');
  // Offsets into the name table, which section headers store in place of text. With two segments
  // ".data" is at 1, ".data1" at 7 and ".shstrtab" at 14; offset 0 is the empty name.
  std::vector<std::uint32_t> nameAt;
  for (std::uint32_t i = 0; i < count; ++i) {
    nameAt.push_back(static_cast<std::uint32_t>(names.size()));
    names += ".data" + (i == 0 ? std::string() : std::to_string(i)) + '\0';
  }
  const auto stringsName = static_cast<std::uint32_t>(names.size());
  names += std::string(".shstrtab") + '\0';
  // The data after the headers, each segment at a multiple of 4.
  std::uint32_t at = (kHeader + count * kProgramHeader + 0xFF) & ~0xFFu;
  // File offsets of the segments. One segment gives headers of 52 + 32 = 84 bytes, so its data
  // starts at 256; if it holds 5 bytes, whatever follows starts at 264.
  std::vector<std::uint32_t> dataAt;
  for (const ElfSegment& s : segments) {
    dataAt.push_back(at);
    at = (at + static_cast<std::uint32_t>(s.bytes.size()) + 3) & ~3u;
  }
  const std::uint32_t namesAt = at;
  const std::uint32_t sectionsAt = (namesAt + static_cast<std::uint32_t>(names.size()) + 3) & ~3u;
  // Two more than the segments: the null section that ELF requires at index 0, and the name table
  // at the end.
  const std::uint32_t sections = count + 2;
  // Zero-filled, so the null section, the padding and the header fields not stored below need no
  // code of their own.
  std::vector<std::uint8_t> elf(sectionsAt + sections * kSectionHeader, 0);
  std::uint8_t* e = elf.data();
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};  // 32-bit, little-endian
  std::memcpy(e, ident, sizeof ident);
  StoreU16LE(e + 16, 2);    // executable
  StoreU16LE(e + 18, 113);  // NIOS II
  StoreU32LE(e + 20, 1);
  StoreU32LE(e + 24, segments.empty() ? 0 : segments[0].address);
  StoreU32LE(e + 28, kHeader);
  StoreU32LE(e + 32, sectionsAt);
  StoreU16LE(e + 40, kHeader);
  StoreU16LE(e + 42, kProgramHeader);
  StoreU16LE(e + 44, static_cast<std::uint16_t>(count));
  StoreU16LE(e + 46, kSectionHeader);
  StoreU16LE(e + 48, static_cast<std::uint16_t>(sections));
  StoreU16LE(e + 50, static_cast<std::uint16_t>(sections - 1));  // the section names
  // Each segment is described twice, by a program header for loaders and a section header for
  // tools that read sections. Both point at the same data.
  for (std::uint32_t i = 0; i < count; ++i) {
    const ElfSegment& s = segments[i];
    const auto size = static_cast<std::uint32_t>(s.bytes.size());
    std::uint8_t* p = e + kHeader + i * kProgramHeader;
    StoreU32LE(p + 0, 1);  // PT_LOAD
    StoreU32LE(p + 4, dataAt[i]);
    StoreU32LE(p + 8, s.address);
    StoreU32LE(p + 12, s.address);
    StoreU32LE(p + 16, size);
    // The size in memory equals the size in the file, so the loader has no tail to zero.
    StoreU32LE(p + 20, size);
    StoreU32LE(p + 24, 7);  // read, write, execute
    StoreU32LE(p + 28, 4);
    std::copy(s.bytes.begin(), s.bytes.end(), elf.begin() + dataAt[i]);
    // Index i + 1, since section 0 is the null one.
    std::uint8_t* data = e + sectionsAt + (i + 1) * kSectionHeader;
    StoreU32LE(data + 0, nameAt[i]);
    StoreU32LE(data + 4, 1);  // SHT_PROGBITS
    StoreU32LE(data + 8, 7);  // write, alloc, execute
    StoreU32LE(data + 12, s.address);
    StoreU32LE(data + 16, dataAt[i]);
    StoreU32LE(data + 20, size);
    StoreU32LE(data + 32, 4);
  }
  std::memcpy(e + namesAt, names.data(), names.size());
  std::uint8_t* strings = e + sectionsAt + (sections - 1) * kSectionHeader;
  StoreU32LE(strings + 0, stringsName);
  StoreU32LE(strings + 4, 3);  // SHT_STRTAB
  StoreU32LE(strings + 16, namesAt);
  StoreU32LE(strings + 20, static_cast<std::uint32_t>(names.size()));
  StoreU32LE(strings + 32, 1);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(elf.data()),
                                              static_cast<std::streamsize>(elf.size()));
  return path;
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    // A linear congruential step that wraps modulo 2^32. The low bits of such a generator repeat
    // after short periods, so the byte is taken from bits 16 to 23.
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

bool GdbAvailable() { return peers::OnPath("nios2-elf-gdb"); }

int RunGdb(int port, const std::vector<std::string>& commands, const std::string& file) {
  // The timeout ends a hung gdb after 600 seconds, and -nx keeps the user's init files from
  // changing the session.
  std::vector<std::string> args = {"timeout", "600", "nios2-elf-gdb", "-nx", "-batch"};
  if (!file.empty()) args.push_back(file);
  args.insert(args.end(), {"-ex", "target remote 127.0.0.1:" + std::to_string(port)});
  for (const std::string& c : commands) args.insert(args.end(), {"-ex", c});
  args.insert(args.end(), {"-ex", "detach"});
  return peers::RunToEnd(args);
}

// QEMU runs in real time: the back-end's waits for it are measured on the
// host's clock, not on the tests' fake one (a poll that only looks at the
// line would let a fake time-out pass before QEMU has answered).
Target::Target() {
  FakeClock::Uninstall();
  GDBRSP_RegisterBackEnd();
}

Target::~Target() {
  // Sent while QEMU still runs, so the back-end can close its connection before the process goes
  // away. A start that failed has nothing to disconnect.
  if (connected_) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(1);
    m->SetSub(0);
    EMU_ExecuteMessage(m, EMU_LengthWord(16, 144), 16);
  }
  qemu_.reset();
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
  FakeClock::Install();
}

std::string Target::Start(const std::string& kernel, const std::string& dir) {
  return StartMachine({"-M", "nios2-generic-nommu", "-kernel", kernel}, dir);
}

std::string Target::StartMachine(const std::vector<std::string>& machine, const std::string& dir) {
  const int port = peers::FreePort();
  port_ = port;
  monitorPath_ = dir + "/monitor.sock";
  std::vector<std::string> args{"qemu-system-nios2"};
  args.insert(args.end(), machine.begin(), machine.end());
  // -S keeps the CPU stopped at reset until a debugger resumes it, so no instruction of the image
  // runs before the connection.
  for (const char* a : {"-S", "-display", "none", "-serial", "none", "-monitor"}) args.emplace_back(a);
  args.push_back("unix:" + monitorPath_ + ",server,nowait");
  args.push_back("-gdb");
  args.push_back("tcp:127.0.0.1:" + std::to_string(port));
  qemu_ = std::make_unique<peers::Process>(args, dir + "/qemu.out");
  // The process exists before its stub listens, so connecting at once could be refused. On failure
  // QEMU's own output goes into the returned text.
  if (!peers::WaitForTcp(port)) return "QEMU does not listen: " + qemu_->Output();
  EMU_SelectMessageEntry(kEmuModeGdb);
  EMU_System().systemState = kSysUp;
  EmuMessage* connect = EMU_NewMessage();
  connect->SetCode(1);
  connect->SetSub(4);
  const std::string text = "tcp:127.0.0.1:" + std::to_string(port);
  // The copy includes the terminating NUL, and the length below counts it: port 1234 gives 18
  // characters, so 144 + 18 + 1 = 163.
  std::memcpy(connect->Payload(), text.c_str(), text.size() + 1);
  if (EMU_ExecuteMessage(connect, EMU_LengthWord(144 + static_cast<std::uint32_t>(text.size()) + 1, 200), 16) != 1)
    return "the GDB back-end does not connect";
  connected_ = true;
  return {};
}

}  // namespace qemugdb
