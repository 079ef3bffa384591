// Peripheral description files: a file compiled in its two passes into one
// definition block, then every element and record of the block visited, as
// PER.ReProgram reads a file; the first line also as the editor checks it.
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/per.h"

namespace {

// Reads every record the window would read.
std::size_t Visit(PerDefinition& d) {
  std::size_t n = 0;
  const PerDefinitionHeader& h = d.Header();
  for (std::uint32_t i = 0; i < h.expressionCount; ++i) n += std::string(h.expressions[i].text).size();
  for (const PerElement* e = h.groups; e->kind; ++e) {
    if (e->role == PerRole::Group) {
      const PerGroupData& g = *e->Group();
      for (std::uint32_t k = 0; k < g.size; ++k) n += g.contents[k] + g.ages[8 * k] + g.previous[8 * k];
      for (const PerElement* f = e->fields; f && f->kind; ++f) {
        if (f->role == PerRole::BitValue || f->role == PerRole::HexMask) {
          const PerFieldData& fd = *f->Field();
          n += std::string(fd.texts).size() + std::string(fd.name).size();
        } else if (f->role == PerRole::Label || f->role == PerRole::Text || f->role == PerRole::Button) {
          n += std::string(f->Text()).size();
        }
      }
    } else {
      n += std::string(e->Text()).size();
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
    PER_CheckLine(line.c_str());
    CBF_SetParseText(text.c_str());
    if (PER_Compile() && PER_LastCompiled()) {
      volatile std::size_t sink = Visit(*PER_LastCompiled());
      (void)sink;
    }
  });
  PER_TakeLastCompiled();
  return 0;
}
