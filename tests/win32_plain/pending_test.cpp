// The dialog request read into the dialog of the next event wait: paths
// split into directory and file name, the filter list, the texts of boxes,
// and the words of the results.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/display/winpending.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A literal with its zero bytes.
template <std::size_t N>
std::string Z(const char (&text)[N]) {
  return std::string(text, N - 1);
}

Bytes Request(std::uint8_t kind, const std::vector<std::string>& texts) {
  Bytes b = {kind};
  for (const std::string& t : texts) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  return b;
}

TEST(Win32DialogPath, TheDirectoryPartIsAbsoluteOrJoinedToTheCurrentOne) {
  struct Case {
    const char* path;
    const char* cwd;
    Win32DialogPath split;
  };
  const Case cases[] = {
      {"C:\\work\\prog\\main.cmm", "D:\\x", {"C:\\work\\prog\\", "main.cmm"}},
      {"\\work\\a.txt", "D:\\x", {"\\work\\", "a.txt"}},
      {"C:a.txt", "D:\\x", {"C:", "a.txt"}},
      // A relative directory goes under the current one, with a separator.
      {"sub\\a.txt", "D:\\x", {"D:\\x\\sub\\", "a.txt"}},
      {"sub\\a.txt", "D:\\", {"D:\\sub\\", "a.txt"}},
      {"a.txt", "D:\\x", {"D:\\x", "a.txt"}},
      {"", "D:\\x", {"D:\\x", ""}},
      {"C:\\dir\\", "D:\\x", {"C:\\dir\\", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(WIN32_SplitDialogPath(c.path, c.cwd), c.split) << c.path;
}

TEST(Win32DialogFilter, ListsTheCurrentFileTheExtensionsAndAllFiles) {
  EXPECT_EQ(WIN32_FileFilterList("main.cmm", ".c", ".cmm"),
            Z("Current (main.cmm)\0main.cmm\0Extension (*.c)\0*.c\0Default (*.cmm)\0*.cmm\0"
              "All Files (*.*)\0*.*\0\0"));
  // Without a file name or extensions, their pairs are left out: an empty
  // pattern would end the list early.
  EXPECT_EQ(WIN32_FileFilterList("", "", ""), Z("All Files (*.*)\0*.*\0\0"));
  EXPECT_EQ(WIN32_DialogDefaultExtension(".cmm"), "cmm");
  EXPECT_EQ(WIN32_DialogDefaultExtension("txt"), "txt");
}

TEST(Win32DialogRequest22, FileFolderBoxColourAndPrintKinds) {
  const auto file = WIN32_ReadCommonDialogRequest(Request(2, {"Save", "out\\log.txt", ".txt", ".log"}), 0, "C:\\w");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, 2);
  EXPECT_EQ(WIN32_FileDialogResultKind(file->kind), 2);
  EXPECT_EQ(file->title, "Save");
  EXPECT_EQ(file->directory, "C:\\w\\out\\");
  EXPECT_EQ(file->fileName, "log.txt");
  EXPECT_EQ(file->defaultExtension, ".txt");
  EXPECT_EQ(file->filter.rfind(Z("Current (log.txt)\0log.txt\0Extension (*.log)\0"), 0), 0u);

  const auto folder = WIN32_ReadCommonDialogRequest(Request(24, {"Pick", "C:\\a\\b", "", ""}), 0, "C:\\w");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(WIN32_IsFolderDialogKind(folder->kind));
  EXPECT_EQ(folder->directory, "C:\\a\\");

  const auto box = WIN32_ReadCommonDialogRequest(Request(3, {"Save changes?", ""}), 0, "");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->message, "Save changes?");
  EXPECT_EQ(box->caption, "");

  const auto colour = WIN32_ReadCommonDialogRequest(Bytes{4, 120}, 0, "");
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->value, 120);

  // Kinds that show nothing, and requests cut short.
  for (const Bytes& b : {Bytes{10, 'a', 0}, Bytes{4}, Request(1, {"t", "p", "e"}), Request(6, {"m"}), Bytes{}})
    EXPECT_FALSE(WIN32_ReadCommonDialogRequest(b, 0, "C:\\")) << (b.empty() ? -1 : b[0]);
}

TEST(Win32DialogResults, TheResultEventCarriesKindLengthAndData) {
  EXPECT_EQ(WIN32_BoxResultByte(Win32BoxAnswer::Yes), 3);
  EXPECT_EQ(WIN32_BoxResultByte(Win32BoxAnswer::No), 2);
  EXPECT_EQ(WIN32_BoxResultByte(Win32BoxAnswer::Other), 1);
  const Win32DialogResult cancelled = WIN32_DialogResultEvent(1, "");
  EXPECT_EQ(cancelled.words, (std::vector<std::uint16_t>{0x620C, 0x0100, 0}));
  EXPECT_TRUE(cancelled.data.empty());
  const Win32DialogResult longPath = WIN32_DialogResultEvent(2, std::string(300, 'p'));
  EXPECT_EQ(longPath.words[1], 0x02FF);
  EXPECT_EQ(longPath.data.size(), 255u);
  EXPECT_EQ(WIN32_ColourResultData(120, 1, 2, 255),
            Z("\x78\x01\0\0\0\x02\0\0\0\xFF\0\0\0"));
}

}  // namespace
