/*
 * Adds the load commands to the simulator fixture and gives tests direct access to temporary files
 * and target memory. SetUp lets the base fixture finish before it enters the commands; a test then
 * calls Up itself when it needs the system running and cleared memory.
 */
#include "tests/support/load_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/message.h"
#include "emu/emumem.h"
#include "symbols/load.h"

void LoadTest::SetUp() {
  SimDebuggerTest::SetUp();
  LoadTest_RegisterCommands();
}

void LoadTest::Up() {
  ASSERT_EQ(Run("SYStem.Up"), "");
  Fill(0x10000000, std::vector<std::uint8_t>(0x20000, 0));
}

void LoadTest::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Path(name), std::ios::binary);
  out << bytes;
}

std::string LoadTest::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> LoadTest::Memory(std::uint32_t address, std::uint32_t length) const {
  std::vector<std::uint8_t> bytes(length);
  const AddressValue a{address, 0};
  // EXPECT, because ASSERT needs a function returning void; after a failed read the test goes on
  // with the returned bytes.
  EXPECT_EQ(EMU_ReadMemory(&a, bytes.data(), length), 1);
  return bytes;
}

void LoadTest::Fill(std::uint32_t address, const std::vector<std::uint8_t>& bytes) const {
  const AddressValue a{address, 0};
  // A failed ASSERT leaves only Fill, not the calling test.
  ASSERT_EQ(EMU_WriteMemory(&a, static_cast<std::uint32_t>(bytes.size()), 0, bytes.data(), 0), 1);
}

std::string LoadTest::Message() {
  char text[kMessageCells + 1] = {};
  WIN_CopyMessageText(text, sizeof text);
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string LoadTest::Cmd(const std::string& line) const {
  std::string expanded;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Each '@' becomes the temporary directory and a slash, so a command cannot contain a literal
    // '@'.
    if (line[i] == '@') {
      expanded += dir_.path() + "/";
    } else {
      expanded += line[i];
    }
  }
  return Run(expanded);
}

std::string LoadTest::Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/" + name;
}
