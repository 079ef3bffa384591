// Symbol patterns typed by the user and names from untrusted files: the
// pattern is matched against the name, split into path components and
// counted against the empty database; the name is put into a command
// template and quoted for a command line.  The input is the pattern, a
// zero byte, then the name (up to its own zero byte).  A quoted name must
// unquote to itself, and a completed template must hold no control
// character.
#include <cstring>
#include <string>

#include "symbols/symbrowse.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

constexpr std::size_t kTextMax = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* zero = static_cast<const char*>(std::memchr(bytes, 0, size));
  const std::size_t patternLength = zero ? static_cast<std::size_t>(zero - bytes) : size;
  std::string pattern(bytes, std::min(patternLength, kTextMax));
  std::string name;
  if (zero) {
    name.assign(zero + 1, std::min(size - patternLength - 1, kTextMax));
    name.resize(std::strlen(name.c_str()));
  }

  SYM_WildcardMatch(pattern.c_str(), name.c_str());
  // A pattern matches a text made of its own characters when it has no
  // wildcard or quote at all.
  if (pattern.find_first_of("*?\"`") == std::string::npos && SYM_WildcardMatch(pattern.c_str(), pattern.c_str()) != 0)
    __builtin_trap();
  std::string parts[kSymPathComponents];
  SYM_SplitSymbolPath(pattern.c_str(), parts);
  const char* key = nullptr;
  SYM_CountMatches(pattern.c_str(), &key);

  const std::string quoted = SYM_QuoteNameForCommand(name);
  if (!quoted.empty() && SYM_UnquoteName(quoted) != name) __builtin_trap();

  SymbolRecord program;
  program.kind = kSymKindProgram;
  program.name = "p";
  program.nameLength = 1;
  SymbolRecord label;
  label.kind = kSymKindLabel;
  label.parent = &program;
  label.name = name.c_str();
  label.nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
  std::string line;
  if (SYM_SubstituteClickTemplate(line, pattern.substr(0, kBrowseTemplateMax), &label) >= 0) {
    for (const char c : line)
      if (static_cast<unsigned char>(c) < 0x20 && pattern.find(c) == std::string::npos) __builtin_trap();
  }
  return 0;
}
