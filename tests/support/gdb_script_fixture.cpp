/*
 * Runs debugger commands and scripts over the GDB back-end and reads back what they printed.
 * StartOn has to come first: it brings the core up and opens the OUT area that Printed reads,
 * while Logged searches area 0. RunScript and Idle drive the main loop step by step against a time
 * limit.
 */
#include "tests/support/gdb_script_fixture.h"

#include <gtest/gtest.h>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/sys.h"
#include "core/zev.h"
#include "drivers/drvgdb.h"
#include "core/host/os.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"

void GdbScriptTest::TearDown() {
  // The core goes down while the back-end is still registered; a test that never started it skips
  // the shutdown.
  if (EMU_System().systemState != kSysDown) EMU_SystemDown();
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
  CoreTest::TearDown();
}

void GdbScriptTest::StartOn(const std::string& connection) {
  // The server runs in real time: the back-end's waits for it are measured
  // on the host's clock.
  FakeClock::Uninstall();
  ASSERT_EQ(EMU_ParseKezMode(("GDB " + connection).c_str()), 1);
  GDBRSP_RegisterBackEnd();
  SYS_Startup();
  SYS_EnterLoop();
  ASSERT_EQ(Run("AREA.Create OUT 100. 100."), 1);
  ASSERT_EQ(Run("AREA.Select OUT"), 1);
}

int GdbScriptTest::Run(const std::string& line) {
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute(line.c_str());
}

void GdbScriptTest::RunScript(const std::string& text) {
  const std::string path = dir_ / "t.cmm";
  WriteFile(path, text);
  Run("DO " + path);
  // The signed difference keeps the limit right when the millisecond counter wraps: now 0xFFFFFFF0
  // against an end of 0x10 gives -32, still before the end.
  const std::uint32_t end = OS_GetTimeMs() + 20000;
  while (ZEV_IsRunning() && static_cast<std::int32_t>(OS_GetTimeMs() - end) < 0) SYS_RunStep();
  EXPECT_FALSE(ZEV_IsRunning());
}

void GdbScriptTest::Idle(int ms) {
  const std::uint32_t end = OS_GetTimeMs() + static_cast<std::uint32_t>(ms);
  while (static_cast<std::int32_t>(OS_GetTimeMs() - end) < 0) {
    SYS_RunStep();
    OS_SleepMs(5);
  }
}

std::vector<std::string> GdbScriptTest::Printed() {
  std::vector<std::string> lines;
  const int area = AREA_Find("OUT");
  for (std::size_t i = 0; i < AREA_LineCount(area); ++i) lines.push_back(AREA_LineText(area, i));
  return lines;
}

std::vector<std::string> GdbScriptTest::Logged(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < AREA_LineCount(0); ++i) {
    std::string line = AREA_LineText(0, i);
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The body must end with a newline, since the next PRINT is appended directly. The first ENDDO
// keeps a clean run from falling through into the handler.
std::string GdbScriptTest::Catching(const std::string& body) {
  return "ON ERROR GOTO failed\n" + body +
         "PRINT \"went on\"\n"
         "ENDDO\n"
         "failed:\n"
         "PRINT \"caught\"\n"
         "ENDDO\n";
}
