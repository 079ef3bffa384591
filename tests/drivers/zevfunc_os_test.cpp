// Script functions of files, directories and the host, after a real start-up
// with the real host and file-system drivers, checked against the host's own
// tools (stat, date, readlink, dirname, basename, printenv).
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "core/host/file.h"
#include "core/sys.h"
#include "core/host/drvslot.h"
#include "tests/core/par_fixture.h"

namespace {

// The output of a shell command, without its final line end.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 512> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) out.append(chunk.data(), n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

class ZevFuncOsTest : public ParTest {
 protected:
  void SetUp() override {
    ParTest::SetUp();
    Start();
    data_ = dir_ / "data.bin";
    WriteFile(data_, std::string(1234, 'd'));
    std::filesystem::create_directories(dir_ / "sub");
    std::filesystem::create_symlink("data.bin", dir_ / "lnk");
    // A fixed modification time, so that the date forms have two-digit parts.
    Shell("touch -d '2009-03-04 05:06:07' " + Quote(data_));
  }
  static void Start() {
    DRV_SetScreenOff(true);
    SYS_Startup();
    SlotRecorder::Clear();
  }
  static std::string Text(const std::string& expression) {
    if (!Eval(expression)) return Key();
    if (R().type != kParString) return "(not a string)";
    return R().S();
  }
  std::string data_;
};

TEST_F(ZevFuncOsTest, ScriptFunctionsAgreeWithTheHostTools) {
  EXPECT_EQ(Value("OS.FILE.SIZE(" + data_ + ")"), "0x4D2");
  EXPECT_EQ(std::to_string(R().I()), Shell("stat -c %s " + Quote(data_)));
  EXPECT_EQ(Text("STRING.CUT(\"abcdef\",2)"), "cdef");
  EXPECT_EQ(Value("STRING.SCAN(\"abcabc\",\"c\",3)"), "0x5");
  EXPECT_EQ(Text("FORMAT.HEX(4,0x1F)"), "001F");
  EXPECT_EQ(Value("CONV.TIMEMSTOINT(1.5s)"), "0x5DC");
}

TEST_F(ZevFuncOsTest, FileInformation) {
  const std::string sub = dir_ / "sub";
  const std::string missing = dir_ / "nope.txt";
  struct Case {
    std::string expression;
    std::string value;
  } cases[] = {
      {"OS.FILE(" + data_ + ")", "0x1"},        {"OS.FILE(\"" + data_ + "\")", "0x1"},
      {"OS.FILE( " + data_ + " )", "0x1"},      {"OS.FILE(" + sub + ")", "0x0"},
      {"OS.FILE(" + missing + ")", "0x0"},      {"OS.DIR(" + sub + ")", "0x1"},
      {"OS.DIR(" + data_ + ")", "0x0"},         {"OS.DIR(" + missing + ")", "0x0"},
      {"OS.FILE.SIZE(" + sub + ")", "0x0"},     {"OS.FILE.SIZE(" + missing + ")", "0x0"},
      {"OS.FILE(\"\")", "0x0"},                 {"OS.DIR(\"\")", "0x0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.expression), c.value) << c.expression;
  // Missing files are no error.
  EXPECT_EQ(Key(), "");

  const std::string date = "date -r " + Quote(data_);
  EXPECT_EQ(Text("OS.FILE.DATE(" + data_ + ")"), Shell(date + " '+%a %b %e %H:%M:%S %Y'"));
  EXPECT_EQ(Text("OS.FILE.DATE2(" + data_ + ")"), Shell(date + " +%Y/%m/%d"));
  EXPECT_EQ(Text("OS.FILE.DATE2(" + data_ + ")"), "2009/03/04");
  EXPECT_EQ(Text("OS.FILE.TIME(" + data_ + ")"), Shell(date + " +%H:%M:%S"));
  EXPECT_EQ(Text("OS.FILE.TIME(" + data_ + ")"), "05:06:07");
  for (const std::string& name : {sub, missing}) {
    EXPECT_EQ(Text("OS.FILE.DATE(" + name + ")"), "") << name;
    EXPECT_EQ(Text("OS.FILE.DATE2(" + name + ")"), "") << name;
    EXPECT_EQ(Text("OS.FILE.TIME(" + name + ")"), "") << name;
  }
}

TEST_F(ZevFuncOsTest, NamesAndLinks) {
  const std::string nested = dir_ / "sub/archive.tar.gz";
  EXPECT_EQ(Text("OS.FILE.PATH(" + nested + ")"), Shell("dirname " + Quote(nested)));
  EXPECT_EQ(Text("OS.FILE.NAME(" + nested + ")"), Shell("basename " + Quote(nested)));
  EXPECT_EQ(Text("OS.FILE.EXTENSION(" + nested + ")"), ".gz");
  EXPECT_EQ(Text("OS.FILE.EXTENSION(" + dir_ / "sub/README" + ")"), "");
  EXPECT_EQ(Text("OS.FILE.NAME(\"\")"), "");

  // Relative names are taken against the current directory.
  FILE_SetCurrentDir(dir_.path());
  EXPECT_EQ(Value("OS.FILE(data.bin)"), "0x1");
  EXPECT_EQ(Text("OS.FILE.PATH(data.bin)"), dir_.path());
  EXPECT_EQ(Text("OS.FILE.NAME(sub/x.c)"), "x.c");

  const std::string link = dir_ / "lnk";
  EXPECT_EQ(Text("OS.FILE.LINK(" + link + ")"), Shell("readlink " + Quote(link)));
  EXPECT_EQ(Text("OS.FILE.LINK(" + data_ + ")"), data_);  // no link: the argument itself
  EXPECT_EQ(Text("OS.FILE.LINK(" + dir_ / "gone" + ")"), dir_ / "gone");
}

TEST_F(ZevFuncOsTest, DirectoryListing) {
  const std::string list = dir_ / "list";
  std::filesystem::create_directories(list);
  for (const char* name : {"a.cmm", "b.cmm", "c.txt"}) WriteFile(list + "/" + name, "x");
  std::set<std::string> seen;
  std::string name = Text("OS.FIRSTFILE(" + list + "/*.cmm)");
  for (int guard = 0; !name.empty() && guard < 10; ++guard) {
    seen.insert(name);
    name = Text("OS.NEXTFILE()");
  }
  EXPECT_EQ(seen, (std::set<std::string>{"a.cmm", "b.cmm"}));
  // The listing is closed at its end: no further requests.
  SlotRecorder::Clear();
  EXPECT_EQ(Text("OS.NEXTFILE()"), "");
  EXPECT_TRUE(SlotRecorder::CallsOf(kSlotFile).empty());

  // Nothing that matches, and a directory that does not exist: no error.
  EXPECT_EQ(Text("OS.FIRSTFILE(" + list + "/*.none)"), "");
  EXPECT_EQ(Text("OS.FIRSTFILE(" + dir_ / "nodir/*" + ")"), "");
  EXPECT_EQ(Key(), "");
  EXPECT_EQ(Text("OS.NEXTFILE()"), "");
}

TEST_F(ZevFuncOsTest, TemporaryNamesAreNewEachTime) {
  const std::string first = Text("OS.TMPFILE()");
  const std::string second = Text("OS.TMPFILE()");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(tempDir_, 0), 0u) << first;
  EXPECT_EQ(second.rfind(tempDir_, 0), 0u) << second;
}

TEST_F(ZevFuncOsTest, SettingsAndHostValues) {
  EXPECT_EQ(Text("OS.PSD()").rfind(systemDir_, 0), 0u);
  EXPECT_EQ(Text("OS.PTD()").rfind(tempDir_, 0), 0u);
  EXPECT_EQ(Text("OS.PWD()"), FILE_CurrentDir());
  EXPECT_NE(Text("OS.PHD()"), "");
  EXPECT_EQ(Text("OS.PHELPD()"), Text("OS.PHD()"));
  EXPECT_EQ(Text("OS.ID()"), FILE_InstanceId());
  EXPECT_EQ(Value("PID()"), Value(std::to_string(getpid()) + "."));

  setenv("KVN_FUNC_TEST", "hello world", 1);
  unsetenv("KVN_FUNC_UNSET");
  EXPECT_EQ(Text("OS.ENV(KVN_FUNC_TEST)"), Shell("printenv KVN_FUNC_TEST"));
  EXPECT_EQ(Text("OS.ENV(\"KVN_FUNC_TEST\")"), "hello world");
  EXPECT_EQ(Text("OS.ENV(KVN_FUNC_UNSET)"), "");
  unsetenv("KVN_FUNC_TEST");
}

}  // namespace
