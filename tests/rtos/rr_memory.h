// Fixture of the ORTI and stack tests: the round-robin kernel of
// programs/rr.elf loaded into the memory image with its TCBs as main()
// leaves them and the producer running.
#pragma once

#include <cstdint>
#include <string>

#include "tests/views/views_fixture.h"

class RrMemoryTest : public ViewsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::string Source(const std::string& path) { return std::string(KVN_SOURCE_DIR) + "/" + path; }
  static std::uint32_t Symbol(const char* name);
  // TASK.ORTI of a file.
  void LoadOrtiFile(const std::string& path);
  // Writes an ORTI file into the test's directory and loads it.
  void LoadOrti(const std::string& text);

  static constexpr std::uint32_t kTcbSize = 80;
  std::uint32_t tcbs_ = 0;
  std::uint32_t stacks_ = 0;
};
