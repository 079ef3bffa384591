#include "views/maintitle.h"

#include "core/host/state.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "window/scr.h"

namespace {

std::string g_sent;

void Reset() { g_sent.clear(); }
KvnResetRegistration g_reset(&Reset);

void SymbolsChanged() {
  const ProgramRecord* program = SYM_DefaultProgram();
  const std::string name = program ? std::string(program->name, program->nameLength) : std::string();
  const std::string title = VIEWS_MainTitle(name);
  if (title == g_sent) return;
  g_sent = title;
  SCR_SetMainTitle(title);
}

}  // namespace

std::string VIEWS_MainTitle(const std::string& program) {
  return program.empty() ? std::string("kvnview") : "kvnview - " + program;
}

void VIEWS_RegisterMainTitle() { SYM_AddChangedHook(&SymbolsChanged); }
