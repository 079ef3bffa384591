#include "tests/support/core_fixture.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/host/bytes.h"
#include "core/dev.h"
#include "core/host/drvslot.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/platform.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"

namespace {

std::vector<std::string> g_console;

void CaptureConsole(std::string_view line) { g_console.emplace_back(line); }
void ThrowingExit(int code) { throw CoreExit{code}; }

}  // namespace

CoreTempDir::CoreTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvncoreXXXXXX").string();
  // Without its directory a test would write its files into "/".
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory: " + pattern);
  path_ = pattern;
}

CoreTempDir::~CoreTempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void CoreTest::SetUp() {
  KvnTest::SetUp();
  g_console.clear();
  OS_SetConsoleHook(&CaptureConsole);
  OS_SetExitHook(&ThrowingExit);
  systemDir_ = dir_ / "sys";
  tempDir_ = dir_ / "tmp";
  std::filesystem::create_directories(systemDir_);
  std::filesystem::create_directories(tempDir_);
  // The system directory holds the built help database, as an installation
  // does (without it the start-up shows a fatal message).
  std::error_code ec;
  std::filesystem::copy_file(KVN_BINARY_DIR "/sys/help.kvn", systemDir_ + "/help.kvn", ec);
  // The directories are host settings, given to the host driver of the
  // program's layers as a configuration file gives them (before the
  // recorder, so that the tests do not see these calls).
  HostSetting("SYS=" + systemDir_ + "/");
  HostSetting("TMP=" + tempDir_ + "/");
  // The host and file-system drivers are those that the registration of the
  // program's layers put into the default assignment.
  SlotRecorder::Install(kSlotHost, DRV_SlotEntry(kSlotHost));
  const bool fileDriver = DRV_SlotEntry(kSlotFile) != nullptr;
  SlotRecorder::Install(kSlotFile, DRV_SlotEntry(kSlotFile));
  SlotRecorder::Install(kSlotScreen);
  SlotRecorder::Install(kSlotSound);
  // The file names the program expands (temporary files, "~~/" names) take
  // these directories.
  coretest::ReadDirectories(fileDriver);
}

void coretest::ReadDirectories(bool fileDriver) {
  if (!fileDriver) return;
  FILE_Init();
  SlotRecorder::Clear();
  WIN_ClearMessageLine();
}

void CoreTest::TearDown() { KvnTest::TearDown(); }

void CoreTest::HostSetting(const std::string& line) { coretest::HostSetting(line); }

void coretest::HostSetting(const std::string& line) {
  std::vector<std::uint8_t> request(line.size() + 4);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(line.size() + 2));
  request[2] = kDrvOpConfig;
  std::memcpy(request.data() + 3, line.c_str(), line.size() + 1);
  std::array<std::uint8_t, 256> reply{};
  DRV_CallSlot(kSlotHost, request, reply);
}

std::vector<std::string>& CoreTest::Console() { return g_console; }

void CoreTest::Feed(const std::vector<std::uint16_t>& words) {
  std::vector<std::uint8_t> record(2 + 2 * words.size());
  StoreU16LE(record.data(), static_cast<std::uint16_t>(2 * words.size()));
  for (std::size_t i = 0; i < words.size(); ++i) StoreU16LE(record.data() + 2 + 2 * i, words[i]);
  SCR_QueueEvents(record);
}

std::vector<std::uint16_t> CoreTest::RemoteReplies(int channel) {
  std::vector<std::uint16_t> out;
  for (const auto& c : SlotRecorder::CallsOf(kSlotHost)) {
    if (channel == 0 && c.op == 0x22 && c.args.size() >= 2) out.push_back(LoadU16LE(c.args.data()));
    if (channel != 0 && c.op == 0x25 && c.args.size() >= 3 && c.args[0] == channel)
      out.push_back(LoadU16LE(c.args.data() + 1));
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> CoreTest::RemoteReplyData(int channel) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& c : SlotRecorder::CallsOf(kSlotHost)) {
    if (channel == 0 && c.op == 0x22 && c.args.size() >= 2) out.emplace_back(c.args.begin() + 2, c.args.end());
    if (channel != 0 && c.op == 0x25 && c.args.size() >= 3 && c.args[0] == channel)
      out.emplace_back(c.args.begin() + 3, c.args.end());
  }
  return out;
}

std::vector<std::uint16_t> CoreTest::Remote(char op, int bytes, std::vector<std::uint16_t> words) {
  std::vector<std::uint16_t> out{static_cast<std::uint16_t>((static_cast<std::uint8_t>(op) << 8) | bytes)};
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

std::vector<std::uint8_t> CoreTest::HostCapabilities(int level, std::string_view drivers) {
  std::vector<std::uint8_t> caps(88, 0);
  caps[0] = 1;
  caps[1] = static_cast<std::uint8_t>(level);
  caps[2] = 0x26;
  for (std::size_t i = 0; i < drivers.size() && 66 + i < caps.size() - 1; ++i) {
    caps[66 + i] = static_cast<std::uint8_t>(drivers[i]);
  }
  return caps;
}

void CoreTest::WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void CoreTest::StartDebugger() {
  WIN_Init();
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
  DEV_SelectServices();
}
