// Context tracking: the values of the CTS list lines (see
// trace/cts/ctsvalues.h).
#include "trace/cts/ctsvalues.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "core/host/address.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "symbols/sympath.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/symsource.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsview.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varscope.h"
#include "window/winout.h"

namespace {

struct Watched {
  std::string name;
  std::string last;  // the text last shown
};

struct ValueState {
  CtsViewNode* pending = nullptr;  // the line whose changed values are still to come
  std::vector<Watched> watched;
};
ValueState g_values;
void ValuesReset() { g_values = ValueState{}; }
KvnResetRegistration g_valuesReset(ValuesReset);

constexpr std::array<std::string_view, 33> kKeywords = {
    "auto",   "break",  "case",    "char",   "const",    "continue", "default",  "do",     "double",
    "else",   "enum",   "extern",  "float",  "for",      "goto",     "if",       "int",    "long",
    "register", "return", "short", "signed", "sizeof",   "static",   "struct",   "switch", "typedef",
    "union",  "unsigned", "void",  "volatile", "while",  "inline"};

// The CTS state as the debugger's: registers, and memory through the CTS
// memory service while it owns the state.
void Publish() {
  if (!CTS_State().active) {
    CTS_PublishState();
    return;
  }
  std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  const CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  std::copy(m.registers.begin(), m.registers.end(), context);
  EMU_LoadRegisterContext(context, m.registers.data());
  EMU_InitCoreSpaces(context);
}

bool ShowsValues() {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  return a && a->simulate;
}

CtsLineValues& ValuesOf(CtsViewNode& node) {
  if (!node.values) node.values = std::make_shared<CtsLineValues>();
  return *node.values;
}

// The longest the variables of one line are looked for.
constexpr std::uint32_t kLineVariablesMs = 100;

// The variables the source line of the address names (those found within
// the time given to it).
std::vector<Watched> LineVariables(const AddressValue& address) {
  std::vector<Watched> out;
  const std::uint32_t started = OS_GetTimeMs();
  const LineRecord* line = SYM_FindLineRecord(address);
  if (!line || !line->source) return out;
  std::string text;
  for (std::uint32_t n = line->firstLine; n <= std::max(line->firstLine, line->lastLine) && n < line->firstLine + 8; ++n) {
    std::string one;
    if (SYM_SourceLineText(line->source, n, one)) text += one + "\n";
  }
  for (const std::string& name : CTS_LineIdentifiers(text)) {
    if (OS_GetTimeMs() - started > kLineVariablesMs) break;
    if (SYM_FindVariableInScope(name.c_str(), address)) out.push_back({name, {}});
  }
  return out;
}

// The parameters of the function entered at the node (the function's own
// scope holds its address); of equal names in a row the first.
std::vector<std::string> ParameterNames(const CtsViewNode& entry) {
  std::vector<std::string> out;
  const AddressValue address{entry.address, entry.access};
  const SymbolRecord* function = SYM_FindSymbolAtAddress(address);
  if (!function) return out;
  for (const SymbolRecord* p : HLL_FunctionParameters(function)) {
    std::string name(p->name, p->nameLength ? p->nameLength : std::strlen(p->name));
    if (!out.empty() && out.back() == name) continue;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

std::vector<std::string> CTS_LineIdentifiers(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  bool inString = false;
  char quote = 0;
  while (i < text.size() && out.size() < kCtsWatchedMax) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == quote) inString = false;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      inString = true;
      quote = c;
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      std::string word = text.substr(i, j - i);
      // A member after "." or "->" is no variable of its own.
      const bool member = (i > 0 && text[i - 1] == '.') || (i > 1 && text[i - 1] == '>' && text[i - 2] == '-');
      if (!member && std::find(kKeywords.begin(), kKeywords.end(), word) == kKeywords.end() &&
          std::find(out.begin(), out.end(), word) == out.end())
        out.push_back(std::move(word));
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      continue;
    }
    ++i;
  }
  return out;
}

std::string CTS_ValueText(const CtsValueCells& cells) {
  std::string s;
  for (const std::uint32_t c : cells) s += static_cast<char>(c & 0xFF);
  return s;
}

CtsValueCells CTS_FormatVariable(const std::string& name) {
  constexpr int kCells = static_cast<int>(kCtsValueTextMax) + 1;
  CtsValueCells cells(static_cast<std::size_t>(kCells), 0u);
  const WinSavedOutput saved = WIN_SaveOutput();
  const VarFormatRestore format;
  // One line of text: no tree marks, type or location in front.
  VAR_CurrentFormat.tree = 0;
  VAR_CurrentFormat.type = 0;
  VAR_CurrentFormat.location = 0;
  WIN_OutputToCells(cells.data(), kCells - 1);
  VarFormatterState& f = VAR_Formatter();
  f.attributes = &VAR_LogAttributes;
  f.attributeIndex = 0;
  f.nestingOffset = 0;
  f.indentColumn = 0;
  f.exprFirstLine = WIN_Cursor().line;
  auto context = std::make_unique<HllContext>();
  const std::size_t n = std::min(name.size(), sizeof context->text - 1);
  std::memcpy(context->text, name.data(), n);
  HllContext* savedContext = HLL_CurrentContext;
  HLL_CurrentContext = context.get();
  bool shown = false;
  if (HLL_ExprContextInit()) {
    try {
      HllValue* value = nullptr;
      if (HLL_Try([&] {
            HLL_ExprEval();
            value = HLL_CurrentContext->result;
          }) &&
          value)
        shown = HLL_Try([&] { VAR_FormatExprLine(name.c_str(), value, 0); });
    } catch (const TrapJump&) {
      // A value the target state cannot give shows as unknown.
      shown = false;
    }
    HLL_ExprContextFree();
  }
  HLL_CurrentContext = savedContext;
  if (!shown) {
    WIN_OutputToCells(cells.data(), kCells - 1);
    WIN_PutString((name + " = ?").c_str());
  }
  const int used = std::clamp(WIN_Cursor().column, 0, kCells - 1);
  WIN_RestoreOutput(saved);
  cells.resize(static_cast<std::size_t>(used));
  return cells;
}

void CTS_ResetLineValues() { g_values = ValueState{}; }

void CTS_RecordLineValues(CtsViewNode& node, bool inInterval) {
  ValueState& v = g_values;
  // Beyond the interval only the line left open is finished.
  if (!inInterval && !v.pending) return;
  const bool lineStart = (node.eventBits & kCtsNodeLineStart) != 0;
  const bool values = ShowsValues();
  const AddressValue address{node.address, node.access};
  const bool owned = CTS_State().active;
  if (values && (lineStart || (node.eventBits & kCtsNodeExit))) Publish();
  // The line before: its fold mark only when a call follows it, and the
  // values that changed over it.
  if (v.pending) {
    if (!(node.eventBits & kCtsNodeEntry)) v.pending->displayFlags &= static_cast<std::uint16_t>(~0x30);
    if (lineStart && values)
      for (Watched& w : v.watched) {
        CtsValueCells cells = CTS_FormatVariable(w.name);
        std::string text = CTS_ValueText(cells);
        if (text != w.last) {
          ValuesOf(*v.pending).after.push_back(std::move(cells));
          w.last = std::move(text);
        }
      }
  }
  // A function entry shows its parameters as they are once its first line
  // has stored them.
  if (v.pending && lineStart && values && (v.pending->eventBits & kCtsNodeEntry) &&
      (v.pending->displayFlags & kCtsViewValues))
    for (const std::string& name : ParameterNames(*v.pending))
      ValuesOf(*v.pending).call.push_back(CTS_FormatVariable(name));
  v.pending = nullptr;
  if ((node.eventBits & kCtsNodeEntry) && !lineStart && inInterval) {
    // An entry that starts no line waits for its first line, which shows
    // the parameters.
    v.pending = &node;
    v.watched.clear();
  }
  if (lineStart && inInterval) {
    v.pending = &node;
    v.watched = LineVariables(address);
    if (values)
      for (Watched& w : v.watched) {
        CtsValueCells cells = CTS_FormatVariable(w.name);
        w.last = CTS_ValueText(cells);
        ValuesOf(node).atStart.push_back(std::move(cells));
      }
  }
  if ((node.eventBits & kCtsNodeExit) && values && inInterval) {
    // The return value, where the function has one.
    if (SYM_FindVariableInScope("return", address)) ValuesOf(node).call.push_back(CTS_FormatVariable("return"));
  }
  if (!owned && CTS_State().active) CTS_DropResults();
}
