// Recorded copies of what a test takes down: the record is compared with the
// copy `name`.txt in `folder` line by line, so that a difference names its
// place; with the environment variable `recordVariable` set, the record is
// written as the copy into the folder that it names instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

inline void CompareWithCopy(const std::string& folder, const char* recordVariable, const std::string& name,
                            const std::string& record) {
  if (const char* dir = std::getenv(recordVariable)) {
    std::ofstream(std::string(dir) + "/" + name + ".txt", std::ios::binary) << record;
    return;
  }
  std::ifstream in(folder + name + ".txt", std::ios::binary);
  ASSERT_TRUE(in) << name;
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream want(golden), got(record);
  std::string a, b;
  int line = 0;
  while (true) {
    const bool moreWant = static_cast<bool>(std::getline(want, a));
    const bool moreGot = static_cast<bool>(std::getline(got, b));
    ++line;
    if (!moreWant && !moreGot) break;
    ASSERT_EQ(moreGot ? b : "<end>", moreWant ? a : "<end>") << name << " line " << line;
  }
}
