// Protocol-analysis plug-ins bound through the library binding: small real
// libraries built with the tests (plugins/proto_plugin.cpp) are opened, their
// "PROTO_Interface" called with the state and closed again; a missing
// library or entry shows the loader's text as a fatal message.
#include <gtest/gtest.h>

#include <string>

#include "core/message.h"
#include "simul/dllbind.h"
#include "tests/support/core_fixture.h"
#include "tests/support/message_line.h"
#include "trace/items/proto.h"

namespace {

const std::string kPlugins = std::string(KVN_BINARY_DIR) + "/tests/plugins/";

class ProtoPluginTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PROTO_InitState(PROTO_State());
    PROTO_State().services.allocate = &Allocate;
    PROTO_State().services.print = &Print;
  }
  void TearDown() override {
    if (library_) DLL_Close(library_);
    CoreTest::TearDown();
  }
  static void* Allocate(ProtoAnalysisState*, std::uint32_t length) {
    block_.assign(length, 0);
    return block_.data();
  }
  static void Print(ProtoAnalysisState*, const char* text) { printed_ += text; }
  static std::string Message() { return msgline::Text(); }

  static inline std::string block_;
  static inline std::string printed_;
  void* library_ = nullptr;
};

TEST_F(ProtoPluginTest, PluginRegistersThroughTheTableAndIsKept) {
  ProtoAnalysisState& state = PROTO_State();
  library_ = DLL_LoadProtoPlugin(&state, 0x51, (kPlugins + "protoplugin.so").c_str());
  ASSERT_NE(library_, nullptr) << Message();
  EXPECT_EQ(DLL_ProtoInterfaceResult(), 1);
  // Level 1 with its formatter, level 0x13 as level 3; nothing else.
  EXPECT_NE(state.decoder[1], nullptr);
  EXPECT_EQ(state.recordSize[1], 24u);
  EXPECT_EQ(state.decoderContext[1], block_.data());
  EXPECT_NE(state.decoder[3], nullptr);
  EXPECT_EQ(state.recordSize[3], 8u);
  EXPECT_EQ(state.decoder[2], nullptr);
  EXPECT_NE(state.formatter[1], nullptr);
  EXPECT_EQ(state.value.count, 1);
  EXPECT_EQ(state.value.isSigned, 1);
  EXPECT_EQ(state.value.maximum, 1000u);
  EXPECT_EQ(state.match.level, 3);
  EXPECT_NE(state.exporter.fn, nullptr);
  EXPECT_EQ(state.displayedLevel, 1);  // its first call
  // The registered functions run in the library.
  ASSERT_NE(state.name.fn, nullptr);
  EXPECT_STREQ(state.name.fn(&state, nullptr, state.name.context), "plug");
  std::uint32_t values[3] = {};
  EXPECT_EQ(state.value.fn(&state, nullptr, state.value.context, values), 1u);
  EXPECT_EQ(values[0], 7u);
  printed_.clear();
  state.formatter[1](&state, nullptr, state.formatterContext[1]);
  EXPECT_EQ(printed_, "record");
  EXPECT_EQ(Message(), "");
}

// Closed and loaded again, the library starts anew (its call counter too).
TEST_F(ProtoPluginTest, ClosedLibraryIsLoadedAnew) {
  const std::string file = kPlugins + "protoplugin.so";
  for (int round = 0; round < 2; ++round) {
    PROTO_InitState(PROTO_State());
    void* library = DLL_LoadProtoPlugin(&PROTO_State(), 0x51, file.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(PROTO_State().displayedLevel, 1) << round;
    EXPECT_EQ(DLL_Close(library), 0);
  }
}

// An entry that refuses: the library is closed without a message, the
// result kept.
TEST_F(ProtoPluginTest, RefusingEntryClosesTheLibrarySilently) {
  const std::string file = kPlugins + "protoplugin.so";
  for (std::int32_t word : {0, 2, -1}) {
    PROTO_InitState(PROTO_State());
    EXPECT_EQ(DLL_LoadProtoPlugin(&PROTO_State(), word, file.c_str()), nullptr);
    EXPECT_EQ(DLL_ProtoInterfaceResult(), word);
    EXPECT_EQ(Message(), "");
    // Called anew each time: the library was closed.
    EXPECT_EQ(PROTO_State().displayedLevel, 1);
  }
}

TEST_F(ProtoPluginTest, MissingLibraryGivesTheLoaderTextAsFatalMessage) {
  const std::string file = dir_ / "noplugin.so";
  EXPECT_EQ(DLL_LoadProtoPlugin(&PROTO_State(), 0x51, file.c_str()), nullptr);
  EXPECT_NE(Message().find("noplugin.so"), std::string::npos) << Message();
  EXPECT_EQ(WIN_MessageHelpKey(), "_win_fatalerror");
  EXPECT_EQ(DLL_ProtoInterfaceResult(), 0);
  EXPECT_EQ(PROTO_State().decoder[1], nullptr);
}

TEST_F(ProtoPluginTest, MissingEntryGivesTheLoaderTextAsFatalMessage) {
  const std::string file = kPlugins + "protonoentry.so";
  EXPECT_EQ(DLL_LoadProtoPlugin(&PROTO_State(), 0x51, file.c_str()), nullptr);
  EXPECT_NE(Message().find("PROTO_Interface"), std::string::npos) << Message();
  EXPECT_EQ(WIN_MessageHelpKey(), "_win_fatalerror");
  EXPECT_EQ(PROTO_State().decoder[1], nullptr);
}

// A file that is no library at all.
TEST_F(ProtoPluginTest, FileThatIsNoLibraryIsRefused) {
  const std::string file = dir_ / "text.so";
  WriteFile(file, "no library\n");
  EXPECT_EQ(DLL_LoadProtoPlugin(&PROTO_State(), 0x51, file.c_str()), nullptr);
  EXPECT_NE(Message().find("text.so"), std::string::npos) << Message();
  EXPECT_EQ(DLL_LoadProtoPlugin(&PROTO_State(), 0x51, ""), nullptr);
  EXPECT_NE(Message(), "");
}

}  // namespace
