// The "%" option words in front of a variable as a Var command reads them:
// the text is parsed as typed (preview, bit 0 of the first byte) or as
// executed.  The words that carry the resulting record into another
// command must parse again.
#include <cstdlib>
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/varformat.h"

namespace {

void ParseOptions(const std::string& text, int mode) {
  VAR_UseDefaultFormat();
  CBF_SetParseText(text.c_str());
  CBF_SetParseCursor(0);
  CBF_SetExecutionMode(mode);
  VAR_ParseFormatOptions(kVarParseOptions);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const std::string text(fuzz::Text(data + 1, size - 1));
  const int mode = (data[0] & 1) ? kCbfPreview : kCbfExecute;
  bool parsed = false;
  fuzz::Guarded([&] {
    ParseOptions(text, mode);
    parsed = true;
  });
  if (parsed) {
    const VarFormat record = VAR_CurrentFormat;
    std::string words;
    VAR_FormatSpecString(words, &record, text.c_str());
    bool again = false;
    fuzz::Guarded([&] {
      ParseOptions(words, kCbfExecute);
      again = true;
    });
    if (!again) std::abort();
  }
  CBF_SetExecutionMode(kCbfExecute);
  return 0;
}
