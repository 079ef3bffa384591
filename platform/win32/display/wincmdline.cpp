// The Windows command line: "-c" and its file name, then the words.
#include "platform/win32/display/wincmdline.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

std::size_t NextBlank(std::string_view text, std::size_t at) {
  const std::size_t blank = text.find(' ', at);
  return blank == kNone ? text.size() : blank;
}

// Where the word that starts at `at` ends.  A quoted word runs to its closing
// quote when a blank (or the end) follows it, else on to the next blank, so
// that no character after the quote is lost.
std::size_t WordEnd(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '"') return NextBlank(text, at);
  const std::size_t close = text.find('"', at + 1);
  if (close == kNone) return text.size();
  if (close + 1 == text.size() || text[close + 1] == ' ') return close + 1;
  return NextBlank(text, close + 1);
}

}  // namespace

Win32CommandLine WIN32_SplitCommandLine(std::string_view text) {
  Win32CommandLine out;
  std::string_view rest = text;
  std::size_t at = SkipBlanks(text, 0);
  if (text.size() >= at + 2 && text[at] == '-' && (text[at + 1] == 'c' || text[at + 1] == 'C')) {
    at = SkipBlanks(text, at + 2);
    std::size_t end;
    std::size_t next;
    if (at < text.size() && text[at] == '"') {
      const std::size_t close = text.find('"', at + 1);
      end = close == kNone ? text.size() : close;
      next = close == kNone ? text.size() : close + 1;
      ++at;
    } else {
      end = NextBlank(text, at);
      next = end;
    }
    if (end - at >= kWin32CommandLineField) {
      out.refused = "the configuration file name is longer than " + std::to_string(kWin32CommandLineField - 1) +
                    " characters";
      return out;
    }
    out.configName = std::string(text.substr(at, end - at));
    rest = text.substr(next);
  }
  if (rest.size() >= kWin32CommandLineField) {
    out.refused = "the command line is longer than " + std::to_string(kWin32CommandLineField - 1) + " characters";
    out.configName.clear();
    return out;
  }
  out.args.emplace_back();
  std::size_t pos = 0;
  while (out.args.size() < kWin32ArgumentEntries) {
    pos = SkipBlanks(rest, pos);
    const std::size_t end = WordEnd(rest, pos);
    out.args.emplace_back(rest.substr(pos, end - pos));
    if (end >= rest.size()) break;
    pos = end + 1;
  }
  return out;
}
