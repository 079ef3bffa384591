// Diagnostic register description files: a file compiled in its two passes,
// then every item, group and choice table of the definition visited as the
// window draws them; the first line also as the editor checks it.
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/diagper.h"

namespace {

std::size_t Visit(const DiagPerDefinition& d) {
  std::size_t n = 0;
  for (const DiagPerBase& b : d.bases) n += b.text.size();
  for (const DiagPerItem& e : d.groupItems) {
    n += e.text.size();
    if (e.role != DiagPerRole::Group) continue;
    const DiagPerGroup& g = d.groups.at(static_cast<std::size_t>(e.group));
    n += DIAGPER_GroupAddress(d, g).offset;
    for (std::size_t k = 0; k < g.fieldCount; ++k) {
      const DiagPerItem& f = d.fields.at(g.firstField + k);
      n += f.text.size() + f.command.size();
      if (f.role == DiagPerRole::BitField) {
        n += d.choices.at(static_cast<std::size_t>(f.choices)).texts.size();
        n += DIAGPER_BitFieldCommand(d, g, f, 1).size();
      }
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  const std::string text(fuzz::Text(data, size));
  fuzz::Guarded([&] {
    const std::string line = text.substr(0, text.find('\n'));
    DIAGPER_CheckLine(line.c_str());
    CBF_SetParseText(text.c_str());
    if (DIAGPER_Compile()) {
      const auto d = DIAGPER_TakeLastCompiled();
      if (d) {
        volatile std::size_t sink = Visit(*d);
        (void)sink;
      }
    }
  });
  DIAGPER_TakeLastCompiled();
  return 0;
}
