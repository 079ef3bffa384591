// The debugger on the built-in simulator with the load framework's commands
// entered, a temporary directory for the files and helpers to read and
// write target memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/sim_debugger.h"

// Enters the commands of the load framework and of the symbol database that
// the test program's layer has: the sYmbol command groups, and from the
// feature layer up also the rows of Data.LOAD, Data.SAVE and Register.RELOAD
// in the views' command groups, as the program's start-up enters them.
// Defined with KvnTest_RegisterLayers (tests/support/layers/).
void LoadTest_RegisterCommands();

class LoadTest : public SimDebuggerTest {
 protected:
  void SetUp() override;
  // The system up, memory at 0x10000000..0x1001FFFF zero-filled (written
  // straight to the target, so that it needs no command of the views).
  void Up();
  std::string Path(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  // Target memory through the message layer.
  std::vector<std::uint8_t> Memory(std::uint32_t address, std::uint32_t length) const;
  void Fill(std::uint32_t address, const std::vector<std::uint8_t>& bytes) const;
  // The message line as shown (text after its help look-up).
  static std::string Message();
  // Runs a command with the file names of the temporary directory.
  std::string Cmd(const std::string& line) const;

 public:
  // The fixture file of the object-format tests.
  static std::string Fixture(const std::string& name);
};
