// Drawing of the expression windows: every pass evaluates the window's
// expressions again and writes them as expression lines of the value
// formatter, each entry as many lines as its value takes.  Entries below the
// visible area are not drawn: their line counts of the last pass stand in
// for them, so that the content height and the scroll bars stay right.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hllvalue.h"
#include "symbols/symrec.h"
#include "views/varfmt.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

class ContextScope {
 public:
  explicit ContextScope(HllContext* context) : saved_(HLL_CurrentContext) { HLL_CurrentContext = context; }
  ~ContextScope() { HLL_CurrentContext = saved_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  HllContext* saved_;
};

std::uint32_t BaseAttribute() { return VAR_WindowAttributes.word[0]; }

bool IsEmulatorError(const char* key) { return key && key[0] == '#' && key[1] == 'e'; }

// The line of an entry whose expression failed: blanks over its recorded
// lines, then the text and " = ?".
void ShowFailedEntry(const VarExpr& e, int line, int nameWidth) {
  const OutputCursor& c = WIN_Cursor();
  const int lines = std::max(e.shownLines, 1);
  WIN_FillRect(c.lastColumn, line + lines - 1, c.firstColumn, line, 0x2000000u | ' ');
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(e.format.tree ? 2 : 0, line);
  const int start = WIN_Cursor().column;
  WIN_PutString(e.text());
  if (e.format.fixed && nameWidth > 0 && WIN_Cursor().column < start + nameWidth)
    WIN_PrintRepeated(' ', start + nameWidth - WIN_Cursor().column);
  WIN_PutString(" = ?");
  WIN_ClearToEol(BaseAttribute() | ' ');
}

}  // namespace

int VAR_MeasureEntryWidth(const VarExpr& e) {
  const VarFormat& f = e.format;
  int width = 0;
  if (f.tree && f.open >= 0) width += 2;
  const HllValue* v = e.result();
  if (f.type && v && v->type) width += static_cast<int>(v->type->nameLength) + 1;
  if (f.location) width += 15;
  width += static_cast<int>(std::strlen(e.text())) + 3;
  if (v) {
    VarDisplayFlags flags = v->displayFlags;
    if (f.inherited) flags |= kVarShowBases;
    width += VAR_MeasureValue(v->type, f.open, f.recursive, flags);
  }
  return width;
}

int VAR_DrawViewWindow(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  if (!v) {
    WIN_ClearArea();
    return 1;
  }
  const OutputCursor& c = WIN_Cursor();
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.attributeIndex = 0;
  fs.maxColumnReached = 1;
  int estimate = 0;

  // The name column: the longest text of the entries with fixed widths.
  int nameWidth = 0;
  for (int k = 0; k < v->exprCount; ++k) {
    const VarExpr& e = *v->exprs[static_cast<std::size_t>(k)];
    if (e.format.fixed) nameWidth = std::max(nameWidth, static_cast<int>(std::strlen(e.text())));
  }

  // The expressions are evaluated as a command would: script functions in
  // them read the target.
  CbfExecutingScope executing;
  int line = 0;
  int k = 0;
  bool countsChanged = false;
  bool emulatorError6 = false;
  for (; k < v->exprCount && line <= c.lastLine + 1; ++k) {
    VarExpr& e = *v->exprs[static_cast<std::size_t>(k)];
    ContextScope scope(&e.context);
    VAR_UseWindowFormat(&e.format);
    WIN_SetAttribute(BaseAttribute());
    WIN_GoTo(0, line);
    bool ok = true;
    if (e.text()[0] && e.context.pool) {
      ok = HLL_Try([&] {
        HLL_ExprEval();
        estimate = std::max(estimate, VAR_MeasureEntryWidth(e));
        fs.attributeIndex = 0;
        VAR_FormatExprLine(e.text(), e.context.result, nameWidth);
      });
    }
    if (ok) {
      WIN_ClearToEol(BaseAttribute() | ' ');
      const int taken = WIN_Cursor().line - line + 1;
      if (taken != e.shownLines) {
        e.shownLines = taken;
        countsChanged = true;
      }
      line += taken;
      continue;
    }
    e.context.result = nullptr;
    const char* key = HLL_PendingErrorKey;
    if (!IsEmulatorError(key)) {
      ShowFailedEntry(e, line, nameWidth);
      line += std::max(e.shownLines, 1);
      continue;
    }
    if (EMU_PendingCode() != 6) {
      EMU_ShowLastMessage();
      VAR_UseWindowFormat(nullptr);
      return 1;
    }
    // The target cannot be read now: the values keep their old lines
    // unless the layout moved in this pass.
    emulatorError6 = true;
    if (countsChanged) ShowFailedEntry(e, line, nameWidth);
    line += std::max(e.shownLines, 1);
  }
  VAR_UseWindowFormat(nullptr);
  const bool below = k < v->exprCount;
  std::int32_t total = line;
  for (; k < v->exprCount; ++k) total += v->exprs[static_cast<std::size_t>(k)]->shownLines;
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(0, line);
  WIN_ClearToEnd();
  v->widestColumn = fs.maxColumnReached;
  v->estimate = estimate;
  w.contentHeight = total;
  w.contentWidth = std::max(fs.maxColumnReached, estimate);
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
  if (emulatorError6) {
    EMU_ReportError(6);
    EMU_ShowLastMessage();
    return 1;
  }
  w.uiFlags &= static_cast<std::uint8_t>(~0x2u);
  return below ? 2 : 1;
}
