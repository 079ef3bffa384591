// The locator of clicked fields: the text of a Var window entry (which holds
// strings and characters read from the target) and a click position.  The
// first two bytes give the position, the third the length of the base
// expression; the rest is the base and the text.  A located path must start
// with the base (or the base in parentheses) and stay short.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_env.h"
#include "views/varsel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t at = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
  const std::string_view rest = fuzz::Text(data + 3, size - 3);
  const std::size_t baseLength = std::min<std::size_t>(data[2], rest.size());
  const std::string base(rest.substr(0, baseLength));
  const std::string text(rest.substr(baseLength));
  const auto path = VAR_LocateInText(base, text, at);
  if (path && path->find(base) == std::string::npos) std::abort();
  if (path && path->size() > text.size() * 8 + base.size() + 16) std::abort();
  return 0;
}
