// The binding of interface libraries for the kinds beyond the simulator
// and protocol plug-ins: which result keeps a library, and the loader's text
// for a missing one.
#include <gtest/gtest.h>

#include <string>

#include "core/message.h"
#include "simul/dllbind.h"
#include "tests/support/core_fixture.h"

namespace {

const std::string kLibrary = std::string(KVN_BINARY_DIR) + "/tests/plugins/entryplugin.so";

class DllBindTest : public CoreTest {};

TEST_F(DllBindTest, PipeDecodersAreKeptOnZero) {
  struct Case {
    int word;
    bool kept;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{-3, false}}) {
    int record = 10;
    void* library = DLL_LoadPipePlugin(&record, kLibrary.c_str(), c.word, nullptr);
    EXPECT_EQ(library != nullptr, c.kept) << c.word;
    EXPECT_EQ(record, 11);  // the entry ran either way
    EXPECT_EQ(DLL_PipeInterfaceResult(), c.word);
    if (library) {
      EXPECT_EQ(DLL_Close(library), 0);
    }
  }
}

TEST_F(DllBindTest, ApuBackEndsAreKeptOnOne) {
  for (const int answer : {1, 0, 2}) {
    int record = answer;
    void* library = DLL_LoadApuPlugin(nullptr, &record, kLibrary.c_str());
    EXPECT_EQ(library != nullptr, answer == 1) << answer;
    if (library) {
      EXPECT_EQ(DLL_Close(library), 0);
    }
  }
}

TEST_F(DllBindTest, MissingEntriesShowTheLoaderText) {
  struct Case {
    std::string file;
    void* (*load)(const char*);
  };
  const Case cases[] = {
      {kLibrary, [](const char* f) { return DLL_LoadSimulPlugin(nullptr, nullptr, f); }},
      {kLibrary + ".none", [](const char* f) { int r = 0; return DLL_LoadPipePlugin(&r, f, 0, nullptr); }},
  };
  for (const Case& c : cases) {
    WIN_ClearMessageLine();
    EXPECT_EQ(c.load(c.file.c_str()), nullptr);
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    EXPECT_NE(std::string(text).find("entryplugin.so"), std::string::npos) << text;
  }
}

}  // namespace
