// The Windows command line: the configuration file name of "-c" and the
// program arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/display/wincmdline.h"

namespace {

struct Case {
  const char* line;
  const char* config;
  std::vector<std::string> args;  // entry 0 (empty) included
};

TEST(Win32CommandLine, SplitsAsTheStartUpDoes) {
  const Case cases[] = {
      {"-c \"my cfg.kvn\" a b", "my cfg.kvn", {"", "a", "b"}},
      {"-Cfile.kvn", "file.kvn", {"", ""}},
      {"x \"y z\" w", "", {"", "x", "\"y z\"", "w"}},
      // The character after a closing quote is kept: the word runs on to the
      // next blank.
      {"\"a b\"c d", "", {"", "\"a b\"c", "d"}},
      {"a -c f", "", {"", "a", "-c", "f"}},
      {"", "", {"", ""}},
      {"a ", "", {"", "a", ""}},
      {"  -c f.kvn  q", "f.kvn", {"", "q"}},
      {"-c \"unclosed name", "unclosed name", {"", ""}},
      {"\"open quote", "", {"", "\"open quote"}},
  };
  for (const Case& c : cases) {
    const Win32CommandLine line = WIN32_SplitCommandLine(c.line);
    EXPECT_TRUE(line.refused.empty()) << c.line;
    EXPECT_EQ(line.configName, c.config) << c.line;
    EXPECT_EQ(line.args, c.args) << c.line;
  }
}

TEST(Win32CommandLine, KeepsNineteenWords) {
  std::string text;
  for (int i = 1; i <= 25; ++i) text += "w" + std::to_string(i) + " ";
  const Win32CommandLine line = WIN32_SplitCommandLine(text);
  ASSERT_EQ(line.args.size(), 20u);
  EXPECT_EQ(line.args[1], "w1");
  EXPECT_EQ(line.args[19], "w19");
}

TEST(Win32CommandLine, RefusesWhatOverrunsItsField) {
  const std::string longName(256, 'n');
  const Win32CommandLine name = WIN32_SplitCommandLine("-c " + longName + " a");
  EXPECT_NE(name.refused.find("255"), std::string::npos);
  EXPECT_TRUE(name.args.empty());
  const std::string longLine(256, 'w');
  EXPECT_NE(WIN32_SplitCommandLine(longLine).refused.find("255"), std::string::npos);
  // At the limit both still fit.
  EXPECT_TRUE(WIN32_SplitCommandLine("-c " + std::string(255, 'n')).refused.empty());
  EXPECT_EQ(WIN32_SplitCommandLine(std::string(255, 'w')).args.at(1).size(), 255u);
}

}  // namespace
