// The file-argument service: default names tried in order, the text handed
// to the loader with a final line feed, and enciphered description files.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/crypt.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "tests/support/core_fixture.h"
#include "tools/filearg.h"

namespace {

std::vector<std::string> g_loaded;
std::vector<std::string> g_names;

int Record(const char* name) {
  g_loaded.emplace_back(CBF_ParseText());
  g_names.emplace_back(name);
  return 1;
}

const FileKind g_kind = {"TEXT", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class FileArgTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    DEV_InitAll();
    g_loaded.clear();
    g_names.clear();
  }
  // The result, or -100 when the service raised an error (its key kept).
  int Get(int mode, const char* defaults, const char* key = nullptr) {
    try {
      return FILE_GetFileArgument(mode, defaults, g_kind, &Record, false, key);
    } catch (const TrapJump& trap) {
      error_ = trap.key.empty() ? WIN_MessageHelpKey() : trap.key;
      return -100;
    }
  }
  std::string error_;
};

TEST_F(FileArgTest, DefaultNamesAreTriedInOrderAndTheTextEndsWithALineFeed) {
  WriteFile(systemDir_ + "/second.txt", "line one\r\nlast line without end");
  EXPECT_EQ(Get(2, "first.txt\nsecond.txt"), kFileArgDefault);
  ASSERT_EQ(g_loaded.size(), 1u);
  EXPECT_EQ(g_loaded[0], "line one\nlast line without end\n");
  EXPECT_NE(g_names[0].find("second.txt"), std::string::npos);
  // An empty file: an empty text, and the loader still runs.
  WriteFile(systemDir_ + "/empty.txt", "");
  EXPECT_EQ(Get(2, "empty.txt"), kFileArgDefault);
  ASSERT_EQ(g_loaded.size(), 2u);
  EXPECT_EQ(g_loaded[1], "");
  // Mode 3: quietly -1 when no default opens.
  EXPECT_EQ(Get(3, "none.txt"), kFileArgMissing);
  EXPECT_EQ(Get(2, "none.txt"), -100);
  EXPECT_EQ(g_loaded.size(), 2u);
}

TEST_F(FileArgTest, EncipheredDescriptionFilesNeedTheirMagicAndTheKey) {
  const std::string text = "line one\nline two\nthe last, twenty-seven bytes";
  WriteFile(tempDir_ + "/plain.per", text);
  ASSERT_EQ(CBF_Execute(("ENCRYPTPER \"per-file-key\" " + tempDir_ + "/plain.per " + systemDir_ + "/c.per").c_str()),
            1)
      << WIN_MessageHelpKey();
  // The caller hands the key prepared for the kind.
  std::array<char, 32> key{};
  std::strcpy(key.data(), "per-file-key");
  CRYPT_XorText(key.data(), 2);
  EXPECT_EQ(Get(2, "c.per", key.data()), kFileArgDefault) << error_;
  ASSERT_EQ(g_loaded.size(), 1u);
  EXPECT_EQ(g_loaded[0], text + "\n");
  // A plain file with a key: refused before the key is tried.
  WriteFile(systemDir_ + "/p.per", text);
  EXPECT_EQ(Get(2, "p.per", key.data()), -100);
  EXPECT_EQ(error_, "#crypt_invmagic");
  // A file of the plain ENCRYPT is no description file either.
  ASSERT_EQ(CBF_Execute(("ENCRYPT \"per-file-key\" " + tempDir_ + "/plain.per " + systemDir_ + "/e.per").c_str()), 1);
  EXPECT_EQ(Get(2, "e.per", key.data()), -100);
  EXPECT_EQ(error_, "#crypt_invmagic");
  EXPECT_EQ(g_loaded.size(), 1u);
}

}  // namespace
