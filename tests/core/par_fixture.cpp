/*
 * Puts a test body inside the handler of the command X: Run and Preview store the body in g_body,
 * and the command processor reaches RunX through kRoot, which calls it. RunX sets g_text before
 * the body runs, because the bodies made by Eval and Check read it. g_finished turns true only
 * after the body has returned, so a body that is left early keeps it false and g_end at -1.
 */
#include "tests/core/par_fixture.h"

#include <cstdio>

#include "core/dev.h"

namespace {

std::function<void()> g_body;
bool g_finished = false;
const char* g_text = nullptr;
int g_end = -1;

int RunX(std::uintptr_t) {
  g_text = CBF_ParseText() + CBF_ParseCursor();
  g_end = -1;
  g_body();
  const char* end = PAR_Result().p_ib;
  // A result without an end pointer also gives -1, so EndColumn cannot tell it from a body that
  // did not finish.
  g_end = end ? static_cast<int>(end - g_text) : -1;
  g_finished = true;
  return 1;
}

CommandEntry kRoot[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &RunX, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void ParTest::SetUp() {
  CoreTest::SetUp();
  DEV_Debugger()->rootTable = kRoot;
  DEV_InitAll();  // the debugger device, with the address description of type 32
  WIN_ClearMessageLine();
}

void ParTest::TearDown() {
  g_body = nullptr;
  CoreTest::TearDown();
}

bool ParTest::Run(const std::string& args, std::function<void()> fn) {
  g_body = std::move(fn);
  g_finished = false;
  WIN_ClearMessageLine();
  return CBF_Execute(("X " + args).c_str()) == 1;
}

bool ParTest::Preview(const std::string& args, std::function<void()> fn, bool* finished) {
  g_body = std::move(fn);
  g_finished = false;
  WIN_ClearMessageLine();
  CBF_SetTypedText("X " + args, -1);
  const bool ok = CBF_PreviewTypedLine() == 1;
  if (finished) *finished = g_finished;
  return ok;
}

bool ParTest::Eval(const std::string& text, std::uint32_t switches) {
  return Run(text, [switches] { PAR_Evaluate(g_text, switches); });
}

bool ParTest::Check(const std::string& text, std::uint32_t switches) {
  return Run(text, [switches] { PAR_CheckSyntax(g_text, switches); });
}

int ParTest::EndColumn() { return g_end; }

std::string ParTest::Value(const std::string& text) {
  if (!Eval(text)) return Key();
  char b[40];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(R().I()));
  return b;
}
