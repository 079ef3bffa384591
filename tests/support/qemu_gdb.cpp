#include "tests/support/qemu_gdb.h"

#include <cstring>
#include <fstream>

#include "drivers/drvgdb.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"

namespace qemugdb {

bool Available() { return peers::OnPath("qemu-system-nios2"); }

std::string WriteImage(const std::string& path, const std::vector<std::uint32_t>& words) {
  std::ofstream out(path, std::ios::binary);
  for (std::uint32_t w : words) {
    const char bytes[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                           static_cast<char>(w >> 24)};
    out.write(bytes, 4);
  }
  return path;
}

Target::Target() { GDBRSP_RegisterBackEnd(); }

Target::~Target() {
  if (connected_) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(1);
    m->SetSub(0);
    EMU_ExecuteMessage(m, EMU_LengthWord(16, 144), 16);
  }
  qemu_.reset();
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
}

std::string Target::Start(const std::string& kernel, const std::string& dir) {
  const int port = peers::FreePort();
  port_ = port;
  monitorPath_ = dir + "/monitor.sock";
  qemu_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kernel, "-S", "-display",
                               "none", "-serial", "none", "-monitor", "unix:" + monitorPath_ + ",server,nowait", "-gdb",
                               "tcp:127.0.0.1:" + std::to_string(port)},
      dir + "/qemu.out");
  if (!peers::WaitForTcp(port)) return "QEMU does not listen: " + qemu_->Output();
  EMU_SelectMessageEntry(kEmuModeGdb);
  EMU_System().systemState = kSysUp;
  EmuMessage* connect = EMU_NewMessage();
  connect->SetCode(1);
  connect->SetSub(4);
  const std::string text = "tcp:127.0.0.1:" + std::to_string(port);
  std::memcpy(connect->Payload(), text.c_str(), text.size() + 1);
  if (EMU_ExecuteMessage(connect, EMU_LengthWord(144 + static_cast<std::uint32_t>(text.size()) + 1, 200), 16) != 1)
    return "the GDB back-end does not connect";
  connected_ = true;
  return {};
}

}  // namespace qemugdb
