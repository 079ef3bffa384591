// The variable selection of source lines.
#include "views/varsel.h"

#include <cctype>
#include <string_view>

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

bool Word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

int SYM_MatchBraces(const SourceFileRecord* source, std::uint32_t line, int column, int* start, int* end) {
  std::string text;
  if (!SYM_SourceLineText(source, line, text) || column < 0 || static_cast<std::size_t>(column) >= text.size()) return 0;
  const auto at = static_cast<std::size_t>(column);
  if (text[at] == '{' || text[at] == '}') {
    *start = *end = column;
    return 2;
  }
  if (!Word(text[at])) return 0;
  // The identifier under the pointer, then the members before it: "a.b" and
  // "a->b" select from the first name up to the pointed one.
  std::size_t first = at;
  while (first > 0 && Word(text[first - 1])) --first;
  std::size_t last = at;
  while (last + 1 < text.size() && Word(text[last + 1])) ++last;
  for (;;) {
    std::size_t p = first;
    if (p >= 1 && text[p - 1] == '.') p -= 1;
    else if (p >= 2 && text[p - 1] == '>' && text[p - 2] == '-') p -= 2;
    else break;
    if (p == 0 || !Word(text[p - 1])) break;
    first = p - 1;
    while (first > 0 && Word(text[first - 1])) --first;
  }
  // A number is no expression to show.
  if (std::isdigit(static_cast<unsigned char>(text[first]))) return 0;
  *start = static_cast<int>(first);
  *end = static_cast<int>(last);
  return 1;
}

void VAR_SetSelectionExpression(const SourceFileRecord* source, std::uint32_t line, int start, int end) {
  g_varSel = VarSelState{};
  std::string text;
  if (!SYM_SourceLineText(source, line, text) || start < 0 || end < start || static_cast<std::size_t>(end) >= text.size()) return;
  g_varSel.expression = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
  g_varSel.line = line;
}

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
