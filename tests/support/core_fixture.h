// Fixture for tests of the core: recording drivers around the host and
// file-system drivers that the program's layers register (the real ones from
// the target layer up), no display (the screen slot answers every request
// empty), system and temporary directories of their own, a captured console
// and an exit that throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/kvn_test.h"
#include "tests/support/slot_recorder.h"

// OS_Exit in a core test throws this instead of ending the program.
struct CoreExit {
  int code;
};

// A fresh directory under the system's temporary directory, removed at the end.
class CoreTempDir {
 public:
  CoreTempDir();
  ~CoreTempDir();
  CoreTempDir(const CoreTempDir&) = delete;
  CoreTempDir& operator=(const CoreTempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

namespace coretest {
// Hands a settings line ("TMP=<dir>") to the host driver (operation 2), as
// a configuration file does.
void HostSetting(const std::string& line);
// Reads the directories the host settings give, as the program's start
// does, when a file driver answers (the core's own tests have none); the
// tests see neither its requests nor a message.
void ReadDirectories(bool fileDriver);
}  // namespace coretest

class CoreTest : public KvnTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The lines printed on the console since the test began.
  static std::vector<std::string>& Console();
  // Feeds input words as a screen reply brings them (SCR_QueueEvents).
  static void Feed(const std::vector<std::uint16_t>& words);
  // The reply words sent to remote-control clients, in order.
  static std::vector<std::uint16_t> RemoteReplies(int channel = 0);
  // The data bytes of the remote replies (after the reply word).
  static std::vector<std::vector<std::uint8_t>> RemoteReplyData(int channel = 0);
  // A remote request: the request word (letter, byte count), then the words.
  static std::vector<std::uint16_t> Remote(char op, int bytes, std::vector<std::uint16_t> words);
  // A host capability record of the given level with a driver list text.
  static std::vector<std::uint8_t> HostCapabilities(int level, std::string_view drivers = "");
  static void WriteFile(const std::string& path, std::string_view text);
  // Hands a settings line ("TMP=<dir>") to the host driver (operation 2), as
  // a configuration file does.
  static void HostSetting(const std::string& line);
  // The window system on a 160 x 60 screen and the devices, with the
  // debugger as the current device.
  static void StartDebugger();

  CoreTempDir dir_;
  std::string systemDir_;
  std::string tempDir_;
};
