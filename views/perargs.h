// The argument readers of the description languages of the register views
// (the peripheral files and the box's diagnostic register files): each
// statement is read from the command processor's parse text, one line at a
// time, and an argument error raises its key at the argument's column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/par.h"

struct CommandEntry;

namespace perargs {

// The dotted words of TREE (CLOSE 0, OPEN 1, END 2) and ENDIAN (DEF 0, LE 1,
// BE 2).
extern CommandEntry g_treeWords[];
extern CommandEntry g_endianWords[];

// Evaluating arguments: no checking pass, the scan ends at the argument.
inline constexpr std::uint32_t kEvaluate = kStdSwNoCheck | kParSwScanEnd;

void SkipBlanks();
bool AtLineEnd();
// "##cbf_nomorearg" unless the line ends here.
void EndLine();
[[noreturn]] void FailAt(std::size_t at, const char* key);
// The start of the next argument; "##cbf_morearg" at the line end.
std::size_t ArgStart();
bool NextIsString();
// One argument of the types; the blanks after it are skipped.
std::uint32_t Parse(std::uint32_t types);
std::int64_t Number();
std::int64_t NumberIn(std::int64_t lowest, std::int64_t highest);
// A quoted string ("##cbf_serror" for anything else).
std::string String();

struct Bits {
  int low = 0;
  int high = 0;
};
// A bit range (either order) or one bit, below width.
Bits BitRange(int width);

// The name and its help text (after the first comma).
struct Name {
  std::string shown;
  std::string help;
  bool hasHelp = false;
};
Name SplitName(const std::string& s);
// The texts separated by commas (none for an empty text).
std::vector<std::string> SplitTexts(const std::string& s);

// The compiler of a running compilation: its statements reach it through a
// pointer that this scope sets and restores.
template <class T>
class CurrentScope {
 public:
  CurrentScope(T*& slot, T& value) : slot_(slot), saved_(slot) { slot_ = &value; }
  ~CurrentScope() { slot_ = saved_; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  T*& slot_;
  T* saved_;
};

// Makes the line of text that begins at start the parse text (with its line
// feed in lineText), in execution mode with the cursor at cursor; answers
// where the next line begins.
std::size_t SetLine(std::string_view text, std::string& lineText, std::size_t start, std::size_t cursor);

// Runs one statement reader inside a nested parse under a trap, as the
// editor checks a line, and restores the parse text, cursor and execution
// mode afterwards; 1 when it ended without an error.
int CheckNested(void (*read)());

}  // namespace perargs
