// Trace method selection: the default method by the hardware present, the
// METHOD command through "Trace", the slots of a selection, the dispatch
// into the selected method's group, the off call of a selection, the state
// window and the save dialog's ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/cbf.h"
#include "core/sys.h"
#include "core/zevfunc.h"
#include "drivers/fdx.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "trace/art.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/fdxtrace.h"
#include "trace/tracecore.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

class TraceMethodTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("Trace.METHOD ART"), "");
  }
};

// The built-in simulator records its bus cycles as an analyzer: the
// analyzer is the default method there, and ART can be chosen.
TEST_F(TraceMethodTest, TheSimulatorSelectsItsAnalyzer) {
  TRACE_ResetMethod();
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodAnalyzer);
  EXPECT_EQ(TRACE_BusObject, &ANA_Source());
  EXPECT_EQ(TRACE_Current(), &ANA_Source());
  ASSERT_EQ(Run("Trace.METHOD ART"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
  EXPECT_EQ(TRACE_Current(), &ART_Source());
  EXPECT_EQ(TRACE_GetMethodState(), 0);
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
  ASSERT_EQ(Run("T.METHOD.FDX"), "");  // short form, option after a dot
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodFdx);
  ASSERT_EQ(Run("T.METHOD ART"), "");
  // The script functions of the methods.
  const auto value = [](const std::string& expression) {
    std::uint64_t v = 99;
    EXPECT_EQ(Run("EVAL " + expression), "") << expression;
    ZEV_GetEvalValue(&v);
    return v;
  };
  EXPECT_EQ(value("T.METHOD.ART()"), 1u);
  EXPECT_EQ(value("T.METHOD.FDX()"), 0u);
  ASSERT_EQ(Run("Trace.METHOD FDX"), "");
  EXPECT_EQ(value("T.METHOD.FDX()"), 1u);
  EXPECT_EQ(value("T.METHOD.ART()"), 0u);
  EXPECT_EQ(value("T.METHOD.ANALYZER()"), 0u);
}

TEST_F(TraceMethodTest, MethodRowsAreRefusedByTheirFlags) {
  const struct {
    const char* line;
    const char* key;
  } cases[] = {
      {"Trace.METHOD MA", "##cbf_invcomm"},  // not in this system
      {"Trace.METHOD WX", "##cbf_lockcomm"},  // no such hardware
      {"Trace.METHOD Onchip", "##cbf_lockcomm"},
      {"Trace.METHOD ART extra", "##cbf_nomorearg"},
  };
  for (const auto& k : cases) EXPECT_EQ(Run(k.line), k.key) << k.line;
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
}

// "Trace" runs the selected method's group; the method switch works from
// every method, while the FDX group reached directly keeps its own METHOD.
TEST_F(TraceMethodTest, TraceDispatchesIntoTheSelectedMethodsGroup) {
  ASSERT_EQ(Run("Trace.METHOD FDX"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodFdx);
  EXPECT_EQ(TRACE_BusObject, static_cast<TraceObject*>(&FDX_Source()));
  EXPECT_EQ(TRACE_CtsObject, &FDX_FileObject());
  EXPECT_EQ(TRACE_FlowObject, nullptr);
  EXPECT_EQ(TRACE_StateWindowGroups(), 0x443u);
  // "Trace.SIZE" is FDX.SIZE now.
  ASSERT_EQ(Run("Trace.SIZE 32."), "");
  // Through "Trace" the generic state window stands for FDX's own.
  ASSERT_EQ(Run("Trace.STATE"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_EQ(WIN_At(0)->geometry.elementMask, 0x443u);
  WIN_Close(*WIN_At(0));
  ASSERT_EQ(Run("Trace.METHOD ART"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
  EXPECT_EQ(TRACE_StateWindowGroups(), 0x483u);
  // Directly, FDX.METHOD is the channel protocol, not the method switch.
  EXPECT_NE(Run("FDX.METHOD ART"), "");
  EXPECT_EQ(Run("FDX.METHOD BufferE"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
}

// The default method by the hardware inventory.
TEST_F(TraceMethodTest, DefaultMethodByHardware) {
  const struct {
    TraceHardware hardware;
    int method;
  } cases[] = {
      {{}, kTraceMethodArt},
      {{.analyzer = true, .core = 1}, kTraceMethodAnalyzer},
      {{.analyzer = true, .core = 2}, kTraceMethodArt},
      {{.analyzer = true, .analyzerVariantFlag = true, .core = 0}, kTraceMethodArt},
      {{.integrator = true, .core = 0}, kTraceMethodIntegrator},
      {{.integrator = true, .core = 2}, kTraceMethodArt},
      {{.onchip = 1}, kTraceMethodOnchip},
      {{.onchip = 2}, kTraceMethodArt},
  };
  for (const auto& k : cases) {
    TRACE_Hardware() = k.hardware;
    TRACE_ResetMethod();
    EXPECT_EQ(TRACE_MethodIndex, k.method) << k.hardware.analyzer << k.hardware.integrator << k.hardware.onchip;
  }
  // With onchip value 2 "O" is usable; "OF" stays refused.
  EXPECT_EQ(Run("Trace.METHOD O"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodOnchip);
  EXPECT_EQ(Run("Trace.METHOD OF"), "##cbf_invcomm");
  // The processor has no on-chip trace: through "Trace" the Onchip group
  // still offers METHOD.
  EXPECT_EQ(Run("Trace.METHOD ART"), "");
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
  TRACE_Hardware() = TraceHardware{};
  TRACE_ResetMethod();
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodArt);
}

struct OffCounter {
  static inline int offs = 0;
  static inline int state = 4;
};

// Selecting a method that is off calls its off routine, except on the
// simulator.
TEST_F(TraceMethodTest, SelectingAnOffMethodSwitchesItOffOnHardwareOnly) {
  TraceMethodHooks h;
  h.name = "test-LA";
  h.index = kTraceMethodLa;
  h.state = [] { return OffCounter::state; };
  h.off = [] { ++OffCounter::offs; };
  TRACE_RegisterMethod(h);
  OffCounter::offs = 0;
  TRACE_SelectMethod(kTraceMethodLa);
  EXPECT_EQ(OffCounter::offs, 0);  // the simulator
  EXPECT_EQ(TRACE_GetMethodState(), 4);
  // The off method is replaced by the default at the next update.
  TRACE_UpdateMethodList();
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodAnalyzer);
  TRACE_SelectMethod(-1);
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodAnalyzer);
}

TEST_F(TraceMethodTest, SelectionOptionsChangeOnlyTheCurrentSlot) {
  TRACE_SelectMethod(kTraceMethodArt);
  EXPECT_EQ(TRACE_Current(), &ART_Source());
  // No flow object: FT locked, HT refused.
  ANA_UpdateCommandFlags(TRACE_SelectOptions, 1);
  EXPECT_NE(TRACE_SelectOptions[2].flags & 0x80u, 0u);
  EXPECT_NE(TRACE_SelectOptions[1].flags & 0x40u, 0u);
  TRACE_CurrentSlot = TRACE_CtsSlot;
  EXPECT_STREQ(TRACE_Current()->name, "ART");
  EXPECT_EQ(TRACE_Current()->role, kTraceRoleFile);
  TRACE_SelectDefaultObjects();
  EXPECT_EQ(TRACE_Current(), &ART_Source());
}

// The trace state window shows the method and its state.
TEST_F(TraceMethodTest, TheStateWindowShowsTheMethodAndItsState) {
  ASSERT_EQ(Run("Trace.STATE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry.elementMask, 0x483u);
  WIN_DrawAll(1);
  std::string text;
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    text += '\n';
  }
  for (const char* shown : {"method", "ART", "state", "DISable", "OFF", "records", "none", "used", "0."})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // The OFF radio element is the one set.
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
    if (e->entry && e->value && std::string(WIN_ElementLabel(*e)) == "OFF") {
      ElementValueArgs args;
      args.call = ElementCall::State;
      EXPECT_EQ(e->value(*e, args), 1);
    }
}

TEST_F(TraceMethodTest, TheSaveDialogOffersRangesClippedToTheRecords) {
  TraceSource& s = ART_Source();
  *s.firstCell = -50000;
  *s.lastCell = -1;
  *s.refCell = -20;
  TRACE_OpenSaveDialog(0);
  EXPECT_EQ(TRACE_SaveDialogRanges(),
            "(-10020.)--(-1.)\x01(-50000.)--(-40000.)\x01(-50000.)--(-1.)");
  ANA_ClearObject(&s);
  // The dialog's window: the file name and the range come from its fields;
  // ART data offers neither the mode nor ZIP.
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  const auto element = [&](const char* label) -> const ElementEntry* {
    for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
      if ((e->entry || e->text) && std::string(WIN_ElementLabel(*e)) == label) return e;
    return nullptr;
  };
  const auto answer = [](const ElementEntry* e, const char* text) {
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = text;
    std::string command;
    args.command = &command;
    return e->value(*e, args);
  };
  const ElementEntry* file = nullptr;
  const ElementEntry* range = nullptr;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
    if (e->kind == 5) (file ? range : file) = e;
  ASSERT_TRUE(file && range);
  answer(file, "/tmp/t.ad");
  answer(range, "-10.--1.");
  EXPECT_EQ(TRACE_SaveDialogCommand(), "ART.SAVE /tmp/t.ad -10.--1.");
  ASSERT_NE(element("   ZIP   "), nullptr);
  answer(element("   ZIP   "), "");
  EXPECT_EQ(TRACE_SaveDialogCommand(), "ART.SAVE /tmp/t.ad -10.--1.");
  ASSERT_NE(element("Cancel"), nullptr);
  answer(element("Cancel"), "");
  EXPECT_NE(WIN_At(0), w);
  // Analyzer data offers the mode and ZIP; an empty name saves to "*".
  TraceObject* analyzer = &ANA_Source();
  TRACE_CurrentSlot = &analyzer;
  TRACE_OpenSaveDialog(1);
  w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  answer(element("   ZIP   "), "");
  answer(element("FlowTrace"), "");
  EXPECT_EQ(TRACE_SaveDialogCommand(), "Analyzer.EXPORT *  /FlowTrace /ZIP");
  answer(element("BusTrace "), "");
  EXPECT_EQ(TRACE_SaveDialogCommand(), "Analyzer.EXPORT *  /BusTrace /ZIP");
  TRACE_SelectDefaultObjects();
}

// "browse..." opens the display's file selector for trace files; the picked
// name becomes the dialog's file name, a cancelled selector keeps it, and the
// dialog stays open.
TEST_F(TraceMethodTest, TheSaveDialogBrowsesForTheFileName) {
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
  TRACE_OpenSaveDialog(0);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  const ElementEntry* browse = nullptr;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
    if (e->entry && std::string(WIN_ElementLabel(*e)) == "browse...") browse = e;
  ASSERT_NE(browse, nullptr);
  // The display's answer to a file dialog: the name packed low byte first.
  const auto answer = [](const std::string& name) {
    std::vector<std::uint16_t> words{0x620C, static_cast<std::uint16_t>((1 << 8) | name.size()), 0};
    for (std::size_t i = 0; i < name.size(); i += 2) {
      std::uint16_t word = static_cast<unsigned char>(name[i]);
      if (i + 1 < name.size()) word |= static_cast<std::uint16_t>(static_cast<unsigned char>(name[i + 1]) << 8);
      words.push_back(word);
    }
    Feed(words);
    SYS_RunStep();
  };
  struct Case {
    std::string picked;
    std::string command;
  };
  const Case cases[] = {
      {"/tmp/picked.ad", "ART.SAVE /tmp/picked.ad "},
      {"", "ART.SAVE /tmp/picked.ad "},  // cancelled
      {"/tmp/other.ad", "ART.SAVE /tmp/other.ad "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    ScreenRecorder::Clear();
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = "";
    std::string command;
    args.command = &command;
    browse->value(*browse, args);
    std::string sent;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) sent.append(r.stream.begin(), r.stream.end());
    EXPECT_NE(sent.find("Browse Files"), std::string::npos);
    EXPECT_NE(sent.find("*.ad"), std::string::npos);
    answer(c.picked);
    EXPECT_EQ(TRACE_SaveDialogCommand(), c.command);
    EXPECT_EQ(WIN_At(0), w);
  }
}

}  // namespace
