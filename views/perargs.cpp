// The argument readers of the description languages of the register views.
#include "views/perargs.h"

#include <utility>

#include "core/cbf.h"
#include "window/langtext.h"

namespace perargs {

using langtext::At;
using langtext::LineEnd;
using langtext::LineEndOf;

// The numbers are what TREE works with: CLOSE 0, OPEN 1, END 2. A statement without a dotted word
// takes the value of the first row, so a plain TREE opens a closed node; the order of the rows
// matters for that reason. The row of zeros ends the table.
CommandEntry g_treeWords[] = {
    {kCmdCommand, "CLOSE", nullptr, "  CLOSE  ", 0, nullptr, nullptr},
    {kCmdCommand, "OPEN", nullptr, "  OPEN   ", 1, nullptr, nullptr},
    {kCmdCommand, "END", nullptr, "   END   ", 2, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_endianWords[] = {
    {kCmdCommand, "DEF", nullptr, "   DEF   ", 0, nullptr, nullptr},
    {kCmdCommand, "LE", nullptr, "   LE    ", 1, nullptr, nullptr},
    {kCmdCommand, "BE", nullptr, "   BE    ", 2, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SkipBlanks() {
  std::size_t c = CBF_ParseCursor();
  while (At(c) == ' ' || At(c) == '\t') ++c;
  CBF_SetParseCursor(c);
}

// Moves the cursor over blanks even when the answer is false, so a caller may go on reading at the
// next argument.
bool AtLineEnd() {
  SkipBlanks();
  return LineEnd(At(CBF_ParseCursor()));
}

void EndLine() {
  if (!AtLineEnd()) CBF_Error("##cbf_nomorearg");
}

[[noreturn]] void FailAt(std::size_t at, const char* key) {
  CBF_SetParseCursor(at);
  CBF_Error(key);
}

std::size_t ArgStart() {
  SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  if (LineEnd(At(at))) CBF_Error("##cbf_morearg");
  return at;
}

bool NextIsString() {
  SkipBlanks();
  return At(CBF_ParseCursor()) == '"';
}

std::uint32_t Parse(std::uint32_t types) {
  const std::uint32_t t = PAR_ParseStandardArgument(types, kEvaluate);
  SkipBlanks();
  return t;
}

// The value is cast to signed, so a number with bit 63 set comes out negative and is refused by
// callers that test for values below zero.
std::int64_t Number() {
  ArgStart();
  Parse(kParHex | kParInteger | kParBinary | kParAscii);
  return static_cast<std::int64_t>(PAR_Result().I());
}

std::int64_t NumberIn(std::int64_t lowest, std::int64_t highest) {
  // Kept from before the number is read, since Number leaves the cursor behind it and the error
  // belongs to the argument's first column.
  const std::size_t at = ArgStart();
  const std::int64_t v = Number();
  if (v < lowest) FailAt(at, "##cbf_valtoosmall");
  if (v > highest) FailAt(at, "##cbf_valtoolarge");
  return v;
}

std::string String() {
  const std::size_t at = ArgStart();
  if (At(at) != '"') FailAt(at, "##cbf_serror");
  Parse(kParString);
  return std::string(PAR_Result().S());
}

Bits BitRange(int width) {
  const std::size_t at = ArgStart();
  const std::uint32_t t = Parse(kParRange | kParHex | kParInteger);
  const ParserResult& r = PAR_Result();
  std::int64_t low, high;
  if (t == kParRange) {
    if (r.Count() != 2) FailAt(at, "##cbf_serror");
    low = static_cast<std::int64_t>(r.Elem(0));
    high = static_cast<std::int64_t>(r.Elem(1));
  } else {
    low = high = static_cast<std::int64_t>(r.I());
  }
  if (low < 0 || high < 0) FailAt(at, "##cbf_valtoosmall");
  // Bounds may come in either order: 15 and 8 give low 8 and high 15. With width 16 the highest
  // bit allowed is 15.
  if (low > high) std::swap(low, high);
  if (high >= width) FailAt(at, "##cbf_valtoolarge");
  return Bits{static_cast<int>(low), static_cast<int>(high)};
}

// Splits at the first comma alone: "CR,Control,main" shows "CR" with the help "Control,main".
// "CR," has an empty help text, yet hasHelp is set.
Name SplitName(const std::string& s) {
  Name n;
  const std::size_t comma = s.find(',');
  if (comma == std::string::npos) {
    n.shown = s;
  } else {
    n.shown = s.substr(0, comma);
    n.help = s.substr(comma + 1);
    n.hasHelp = true;
  }
  return n;
}

std::vector<std::string> SplitTexts(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    // Empty texts count, because a text's position in the list is its value: "a,,b" gives three
    // texts and "a," gives two.
    const std::size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::size_t SetLine(std::string_view text, std::string& lineText, std::size_t start, std::size_t cursor) {
  const std::size_t end = LineEndOf(text, start);
  lineText.assign(text.substr(start, end - start));
  lineText.push_back('\n');
  CBF_SetParseText(lineText.c_str());
  CBF_ResetParseStack();
  CBF_SetExecutionMode(kCbfExecute);
  // start and cursor are positions in the whole text, but the parse text holds one line: start 100
  // and cursor 104 make the parse cursor 4.
  CBF_SetParseCursor(cursor - start);
  return end + 1;
}

int CheckNested(void (*read)()) {
  // A copy, because the statement reader replaces the parse text.
  const std::string savedText = CBF_ParseText();
  const std::size_t savedCursor = CBF_ParseCursor();
  const int mode = CBF_ExecutionMode();
  CBF_BeginNestedParse();
  // The trap returns here after an error too, so the restoring steps below run in both cases. The
  // address of read is passed because a function pointer does not portably fit a void pointer.
  const int ok = CBF_TryCall([](void* f) { (*static_cast<void (**)()>(f))(); }, &read);
  CBF_EndNestedParse();
  CBF_SetExecutionMode(mode);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  return ok;
}

}  // namespace perargs
