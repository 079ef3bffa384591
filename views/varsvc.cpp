// Services of the variable views for other views.
#include "views/varsvc.h"

#include <cctype>
#include <chrono>
#include <string_view>

#include "emu/symsource.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symsrcline.h"
#include "views/varsel.h"

namespace {

constexpr std::size_t kLineBuffer = 4010;  // lines of at most 4000 characters
constexpr auto kCollectBudget = std::chrono::milliseconds(100);

bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool Word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

int VAR_CollectIdentifiers(const AddressValue& address, std::string* names, const SymbolRecord** symbols, int n,
                           bool keepReturn) {
  if (!names || n <= 0) return 0;
  // The statement that holds the address, also when the address lies
  // inside it rather than at its start.
  const LineRecord* holder = SYM_FindLineRecord(address);
  if (!holder) return 0;
  const AddressValue start{holder->start, address.access};
  if (SYM_OpenSourceLines(start, nullptr, nullptr, false, 0) == 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + kCollectBudget;
  int count = 0;
  char buffer[kLineBuffer];
  while (count < n && SYM_ReadSourceText(0, buffer, sizeof buffer) != 0) {
    const std::string_view line(buffer);
    std::size_t i = 0;
    while (i < line.size() && count < n) {
      if (!IdentifierStart(line[i])) {
        // A number or the tail of one ("0x1f", "10UL") is no name.
        if (IdentifierChar(line[i]))
          while (i < line.size() && IdentifierChar(line[i])) ++i;
        else
          ++i;
        continue;
      }
      const std::size_t first = i;
      while (i < line.size() && IdentifierChar(line[i])) ++i;
      const std::string_view word = line.substr(first, i - first);
      if (word.size() > kVarIdentifierMax) continue;
      if (!keepReturn && word == "return") continue;
      bool seen = false;
      for (int k = 0; k < count && !seen; ++k) seen = names[k] == word;
      if (seen) continue;
      const std::string name(word);
      const SymbolRecord* symbol = SYM_FindVariableInScope(name.c_str(), address);
      if (!symbol) continue;
      names[count] = name;
      if (symbols) symbols[count] = symbol;
      ++count;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  return count;
}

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
  VAR_SetSelectionText({});
  std::string text;
  if (!SYM_SourceLineText(source, line, text) || start < 0 || end < start || static_cast<std::size_t>(end) >= text.size()) return;
  VAR_SetSelectionText(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1)));
}
