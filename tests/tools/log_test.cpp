// The command log that the history keys recall, HISTORY.SIZE, the recent
// files and the LOG file with its OFF counter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tools/hist.h"
#include "tools/log.h"

namespace {

// Fixture for the history and log tests: SetUp runs DEV_InitAll after the base setup, so commands
// can be executed from the first line of a test. The helpers read back the two visible results,
// the message line and a file on disk.
class HistoryLogTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_InitAll();
  }
  // Takes the message current at the moment of the call, so call it directly after the command
  // whose message is checked.
  static std::string Line() {
    char text[400];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // Returns the lines without their newlines. A file that cannot be opened gives an empty vector,
  // so check the size before indexing.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST_F(HistoryLogTest, RecallStepsOnlyThroughLinesContainingTheTypedText) {
  for (const char* line : {"Data.dump 0x100", "Register.view", "print \"DAT file\"", "Break.Set main", "data.LOAD x.elf"})
    HIST_LogCommand(line);
  // Older, in any letter case.
  EXPECT_EQ(HIST_Previous("dat"), "data.LOAD x.elf");
  // The column counts from 0: in print "DAT file" the match starts after the five letters, the
  // blank and the quote, hence 7 below.
  EXPECT_EQ(HIST_MatchColumn(), 0);
  EXPECT_EQ(HIST_Previous("dat"), "print \"DAT file\"");
  EXPECT_EQ(HIST_MatchColumn(), 7);
  EXPECT_EQ(HIST_Previous("dat"), "Data.dump 0x100");
  // Running past the oldest match returns an empty string but keeps the browsing alive: the next
  // step forward gives the oldest match again, not the one after it.
  EXPECT_EQ(HIST_Previous("dat"), "");  // past the oldest
  // Newer again, through the same lines only.
  EXPECT_EQ(HIST_Next(""), "Data.dump 0x100");
  EXPECT_EQ(HIST_Next(""), "print \"DAT file\"");
  EXPECT_EQ(HIST_Next(""), "data.LOAD x.elf");
  EXPECT_EQ(HIST_Next(""), "");  // past the newest the browsing ends
  // A first press that finds nothing leaves the typed text.
  EXPECT_EQ(HIST_Previous("xyz"), "xyz");
  // Ends the search for "xyz", so that the next call starts at the newest line with its own text.
  HIST_ResetPosition();
  // Blank text: every line.
  EXPECT_EQ(HIST_Previous("  "), "data.LOAD x.elf");
  EXPECT_EQ(HIST_Previous("  "), "Break.Set main");
}

TEST_F(HistoryLogTest, TypedLinesAreRecalledAndTheSizeStaysWithinItsRange) {
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"one\""), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"two\""), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"two\""), 1);  // equal to the newest: once
  EXPECT_EQ(HIST_CommandAt(0), "PRINT \"two\"");
  EXPECT_EQ(HIST_CommandAt(1), "PRINT \"one\"");
  for (const char* bad : {"HISTORY.SIZE 0.", "HISTORY.SIZE 100001.", "HISTORY.SIZE -5."}) {
    // Taken afresh for each bad value: a refused size must change neither the setting nor the
    // logged lines, although an accepted one empties the log.
    const int size = HIST_Size();
    const std::size_t count = HIST_CommandCount();
    EXPECT_EQ(CBF_Execute(bad), 0) << bad;
    EXPECT_EQ(HIST_Size(), size) << bad;
    EXPECT_EQ(HIST_CommandCount(), count) << bad;
  }
  // The largest accepted value, one below the refused 100001. Setting it discards the lines typed
  // above.
  ASSERT_EQ(CBF_Execute("HISTORY.SIZE 100000."), 1);
  EXPECT_EQ(HIST_Size(), 100000);
  EXPECT_EQ(HIST_CommandCount(), 0u);
}

TEST_F(HistoryLogTest, RecentFilesKeepShortCommandsAndMoveADuplicateToTheFront) {
  HIST_AddFileEntry(":edit", "EDIT a.cmm", "/tmp");
  HIST_AddFileEntry(":edit", "EDIT b.cmm", "/tmp");
  HIST_AddFileEntry(":edit", "EDIT a.cmm", "/tmp");
  // The third call repeats the first, so it adds no entry but moves a.cmm from index 1 to index 0.
  EXPECT_EQ(HIST_FileCount(), 2u);
  EXPECT_NE(HIST_FileMenuText(0).find("EDIT a.cmm"), std::string::npos) << HIST_FileMenuText(0);
  EXPECT_NE(HIST_FileMenuText(1).find("EDIT b.cmm"), std::string::npos) << HIST_FileMenuText(1);
  // 5 characters of "EDIT " and 252 of the name make 257. Such a command is dropped whole rather
  // than cut, so the count stays at 2.
  HIST_AddFileEntry(":edit", ("EDIT " + std::string(252, 'x')).c_str(), "/tmp");  // 257 characters
  EXPECT_EQ(HIST_FileCount(), 2u);
}

TEST_F(HistoryLogTest, LogRecordsExecutedLinesInOrderAndOffNests) {
  const std::string path = tempDir_ + "/run.log";
  ASSERT_EQ(CBF_ExecuteAsTyped(("LOG.OPEN " + path).c_str()), 1) << WIN_MessageHelpKey();
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"first\""), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"second\""), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("LOG.OFF"), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("LOG.OFF"), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("LOG.ON"), 1);
  // Two OFF and one ON leave 1, so logging is still suspended and the next PRINT must not reach
  // the file. Only the second ON brings the counter to 0.
  EXPECT_EQ(LOG_OffCount(), 1);
  EXPECT_EQ(Line(), "log to " + path + " OFF");
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"not logged\""), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("LOG.ON"), 1);
  EXPECT_EQ(LOG_OffCount(), 0);
  EXPECT_EQ(Line(), "log to " + path);
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"third\""), 1);
  ASSERT_EQ(CBF_ExecuteAsTyped("LOG.CLOSE"), 1);
  EXPECT_EQ(Line(), "log closed.");
  ASSERT_EQ(CBF_ExecuteAsTyped("PRINT \"after\""), 1);

  const std::vector<std::string> lines = Lines(path);
  // Must stop the test here, since lines[0] and begin() + 2 below are valid only with at least two
  // lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("// ", 0), 0u);  // the date header
  // The first two lines are left out of the exact comparison. Of the two LOG.ON commands only the
  // one that brought the counter to 0 appears in the rest.
  const std::vector<std::string> body(lines.begin() + 2, lines.end());
  // LOG.OPEN is logged by the log it opened, LOG.ON as a comment; the line
  // that switched logging off and the one that closed it are not.
  EXPECT_EQ(body, (std::vector<std::string>{" B::LOG.OPEN " + path, " B::PRINT \"first\"", " B::PRINT \"second\"",
                                            "// B::LOG.ON", " B::PRINT \"third\""}));
}

TEST_F(HistoryLogTest, LinesCarryingAKeyAreNeitherLoggedNorRecalled) {
  const std::string path = tempDir_ + "/key.log";
  // ENCRYPT needs an existing input file. It has to succeed, so that the missing key is not merely
  // the result of a failed command.
  WriteFile(tempDir_ + "/plain.txt", "some text to cipher");
  ASSERT_EQ(CBF_ExecuteAsTyped(("LOG.OPEN " + path).c_str()), 1);
  const std::string line = "ENCRYPT \"secret-key\" " + tempDir_ + "/plain.txt " + tempDir_ + "/c.bin";
  ASSERT_EQ(CBF_ExecuteAsTyped(line.c_str()), 1) << WIN_MessageHelpKey();
  ASSERT_EQ(CBF_ExecuteAsTyped("LOG.CLOSE"), 1);
  for (const std::string& l : Lines(path)) EXPECT_EQ(l.find("secret-key"), std::string::npos) << l;
  // Age 0 is the newest line, so this walks the whole command log.
  for (std::size_t age = 0; age < HIST_CommandCount(); ++age)
    EXPECT_EQ(HIST_CommandAt(age).find("secret-key"), std::string::npos) << HIST_CommandAt(age);
}

TEST_F(HistoryLogTest, StoredHistoryRestoresTheLogTheRecentFilesAndTheLists) {
  ASSERT_EQ(CBF_Execute("HISTORY.SIZE 50."), 1);
  HIST_LogCommand("Data.dump 0x100");
  // The command holds doubled quotes inside a quoted string. They must survive being written to a
  // script and parsed again when that script runs.
  HIST_LogCommand("PRINT \"say \"\"hi\"\"\"");
  HIST_AddFileEntry(":edit", "EDIT \"my file.cmm\"", "/tmp/some dir");
  HIST_Add(kHistListRange, "0x100--0x1FF", -1);
  HIST_Add(kHistListHll, "counter", -1);
  const std::string path = tempDir_ + "/hist.cmm";
  ASSERT_EQ(CBF_Execute(("B::STOre " + path + " ND HISTory").c_str()), 1) << WIN_MessageHelpKey();
  // Empties the command log and sets a size other than 50, so the values checked below can come
  // only from the stored script.
  HIST_Init(10);
  ASSERT_EQ(HIST_CommandCount(), 0u);
  for (const std::string& line : Lines(path)) {
    // Blank lines and comments are skipped, as just the commands are expected to return 1.
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    ASSERT_EQ(CBF_Execute(line.c_str()), 1) << line << " " << WIN_MessageHelpKey();
  }
  EXPECT_EQ(HIST_Size(), 50);
  // The replay must keep the order: the line logged last is again at age 0.
  EXPECT_EQ(HIST_CommandAt(0), "PRINT \"say \"\"hi\"\"\"");
  EXPECT_EQ(HIST_CommandAt(1), "Data.dump 0x100");
  ASSERT_EQ(HIST_FileCount(), 1u);
  // The menu text joins the group, the command and the directory in parentheses. The blanks in
  // both names check that they are stored as one piece.
  EXPECT_EQ(HIST_FileMenuText(0), "[:edit]EDIT \"my file.cmm\" (/tmp/some dir)");
  EXPECT_EQ(HIST_GetEntry(kHistListRange, 0), "0x100--0x1FF");
  EXPECT_EQ(HIST_GetEntry(kHistListHll, 0), "counter");
}

TEST_F(HistoryLogTest, ARecentFileRunsItsCommandInItsDirectory) {
  WriteFile(tempDir_ + "/t.cmm", "PRINT 1\n");
  HIST_AddFileEntry(":edit", "EDIT t.cmm", tempDir_.c_str());
  // There is a single entry, at index 0, so index 1 is out of range and returns 0 without running
  // anything.
  EXPECT_EQ(HIST_RunEntry(1), 0);
  ASSERT_EQ(HIST_RunEntry(0), 1) << WIN_MessageHelpKey();
  // A prefix test, so a trailing separator on the current directory does no harm. The entry's
  // command names t.cmm without a path, which is why the directory has to change with it.
  EXPECT_EQ(FILE_CurrentDir().rfind(tempDir_, 0), 0u) << FILE_CurrentDir();
}

}  // namespace
