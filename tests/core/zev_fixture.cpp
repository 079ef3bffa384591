#include "tests/core/zev_fixture.h"

#include <fstream>
#include <sstream>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/drvslot.h"

void ZevTest::SetUp() {
  CoreTest::SetUp();
  SYS_Startup();
  SYS_EnterLoop();
  Exec("AREA.Create OUT 200. 2000.");
  Exec("AREA.Select OUT");
  WIN_ClearMessageLine();
}

std::string ZevTest::Script(const std::string& name, const std::string& text) {
  const std::string path = dir_ / name;
  WriteFile(path, text);
  return path;
}

int ZevTest::Exec(const std::string& line) { return CBF_Execute(line.c_str()); }

void ZevTest::RunLoop(int maxSteps) {
  for (int i = 0; i < maxSteps && ZEV_IsRunning(); ++i) SYS_RunStep();
}

void ZevTest::Run(const std::string& text, const std::string& arguments) {
  const std::string path = Script("t.cmm", text);
  Exec("DO " + path + (arguments.empty() ? "" : " " + arguments));
  RunLoop();
}

std::vector<std::string> ZevTest::Printed() {
  std::vector<std::string> lines;
  const int area = AREA_Find("OUT");
  for (std::size_t i = 0; i < AREA_LineCount(area); ++i) lines.push_back(AREA_LineText(area, i));
  return lines;
}

std::string ZevTest::Line() {
  char text[300];
  WIN_CopyMessageText(text, sizeof text);
  return text;
}

std::string ZevTest::Key() { return std::string(WIN_MessageHelpKey()); }

std::string ZevTest::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
