// The variable selection of source lines.
#include "views/varsel.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "core/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/symsource.h"
#include "symbols/symlist.h"

namespace {

struct VarSelState {
  std::string expression;
  std::uint32_t line = 0;
};
VarSelState g_varSel;
void VarSelReset() { g_varSel = VarSelState{}; }
KvnResetRegistration g_varSelReset(VarSelReset);

}  // namespace

void VAR_SetSelectionText(std::string text) { g_varSel.expression = std::move(text); }

const std::string& VAR_SelectionExpression() { return g_varSel.expression; }

int VAR_ParseSelection(std::string& valueText) {
  valueText.clear();
  if (g_varSel.expression.empty()) return -1;
  // The functions of the program, module by module.
  ListModel model;
  SYMLIST_InitListModel(model, kListModelFunctions);
  SYMLIST_FillModel(model);
  for (int i = 0; i < model.Count(); ++i) {
    AddressValue start;
    const ListItem* item = SYMLIST_GetItem(model, i, &start);
    const SymbolRecord* f = item->Symbol();
    if (item->kind != kListItemFunction || std::string_view(f->name, f->nameLength) != g_varSel.expression) continue;
    char text[64];
    const int n = EMU_FormatAddress(text, &start);
    valueText.assign(text, static_cast<std::size_t>(n > 0 ? n : 0));
    return 1;
  }
  return 0;
}

int VAR_ExecuteMenuCommand(int) { return 0; }

bool VAR_SelectBraceBlock(const SourceFileRecord* source, std::uint32_t line, AccessWord access, AddressValue& block) {
  const LineRecord* r = SYM_LineAtCursor(source, line);
  if (!r) return false;
  block = AddressValue{r->start, access};
  return true;
}
