// The binding of interface libraries for the kinds beyond the simulator
// and protocol plug-ins: which result keeps a library, and the loader's text
// for a missing one.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/area.h"

#include "core/message.h"
#include "simul/dllbind.h"
#include "tests/support/core_fixture.h"

namespace {

// Loads plug-in libraries from the build tree through the DLL_ functions and checks which result
// of an entry keeps a library, what text a failed load leaves, and what a converter run writes and
// prints. The pipe and APU tests hand the entry the answer it is to give and close a library only
// if it was kept. The converter's host callbacks record into g_words and g_progress, which all
// cases share and which are therefore cleared before each run.
const std::string kLibrary = std::string(KVN_BINARY_DIR) + "/tests/plugins/entryplugin.so";

class DllBindTest : public CoreTest {};

TEST_F(DllBindTest, PipeDecodersAreKeptOnZero) {
  struct Case {
    int word;
    bool kept;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{-3, false}}) {
    // Starts at 10 so that one call of the entry shows as 11, also for the results 1 and -3, where
    // the load returns null.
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
  // The opposite of the pipe decoders: 0 refuses here, and 2 shows that exactly 1 is wanted, not
  // just a non-zero answer.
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
    // Cleared for each case, so that a text left by the one before cannot satisfy the search
    // below.
    WIN_ClearMessageLine();
    EXPECT_EQ(c.load(c.file.c_str()), nullptr);
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    EXPECT_NE(std::string(text).find("entryplugin.so"), std::string::npos) << text;
  }
}

// Target memory of the converter tests: 16-bit words by address.
std::map<std::uint32_t, std::uint32_t> g_words;
std::vector<std::pair<int, int>> g_progress;

struct ConverterCase {
  const char* library;
  int result;        // 0: not run
  bool blocks;       // the block writer was given
};

class ConverterTest : public CoreTest {
 protected:
  // Backs the converter's target memory with g_words. readWord gives -1 for an address never
  // written, which keeps it apart from a stored 0.
  static DllConverterHost Host() {
    DllConverterHost h;
    h.writeWord = [](std::uint32_t a, std::uint32_t v) { g_words[a] = v; };
    h.readWord = [](std::uint32_t a) { return g_words.count(a) ? static_cast<int>(g_words[a]) : -1; };
    h.writeWords = [](std::uint32_t a, const std::uint16_t* s, std::uint32_t n) {
      // Addresses count bytes, so 16-bit words lie 2 apart: three words at 0x200 fill 0x200, 0x202
      // and 0x204.
      for (std::uint32_t i = 0; i < n; ++i) g_words[a + 2 * i] = s[i];
    };
    h.progress = [](int total, int done) {
      g_progress.emplace_back(total, done);
      return 0;
    };
    return h;
  }
};

TEST_F(ConverterTest, RunsTheEntryThatTheLibraryHas) {
  const ConverterCase cases[] = {
      {"converter.so", 0x1234 + 1, false},
      {"convertermsys.so", 0x1234 + 2, true},
      {"converternoprogress.so", 0, false},
  };
  for (const ConverterCase& c : cases) {
    SCOPED_TRACE(c.library);
    g_words.clear();
    g_progress.clear();
    // Area 0 keeps its lines from case to case; the count before the run marks where this
    // converter's output begins.
    const std::size_t lines = AREA_LineCount(0);
    char status[16] = "-";
    const std::string file = std::string(KVN_BINARY_DIR) + "/tests/plugins/" + c.library;
    EXPECT_EQ(DLL_RunConverter(file.c_str(), "-x 1", status, sizeof status, Host()), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(g_words.empty());  // nothing of it ran
      char text[kMessageCells + 1] = {};
      WIN_CopyMessageText(text, sizeof text);
      EXPECT_NE(std::string(text).find("SetProgressFunction"), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(g_words[0x102], 0xABCDu);
    // count() looks without inserting, whereas g_words[0x200] would create the entry it asks
    // about.
    EXPECT_EQ(g_words.count(0x200), c.blocks ? 1u : 0u);
    EXPECT_EQ(std::string(status), "Working...");
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{10, 5}}));
    std::vector<std::string> printed;
    for (std::size_t i = lines; i < AREA_LineCount(0); ++i) printed.push_back(AREA_LineText(0, i));
    EXPECT_EQ(printed, (std::vector<std::string>{"Working...", "args -x 1", "second line"}));
  }
}

TEST_F(ConverterTest, LongTextsAreCut) {
  // Longer than the formatting buffer, and outside a conversion (no status
  // text to fill).
  const std::string big(9000, 'q');
  DLL_ConverterPrintf("%s...", big.c_str());
  const std::string line = AREA_LineText(0, AREA_LineCount(0) - 1);
  EXPECT_FALSE(line.empty());
  // Compared with a run of its own length: where the cut falls is left open, but the dots of the
  // format must be gone.
  EXPECT_EQ(line, std::string(line.size(), 'q'));
}

}  // namespace
