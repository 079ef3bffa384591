// Source files of the loaded programs as the source search reads them: the
// input is one source file (the first byte the search flags, the next one
// the length of the search text, then the text and the file's bytes) that
// the loading step reads and the search step searches.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "symbols/symsource.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

void LoadProgram(const std::string& path) {
  ProgramRecord* p = SYMLOAD_NewProgram();
  std::strcpy(p->programName, "fuzz");
  p->nameLength = 4;
  ModuleRecord* module = SYMLOAD_AddGlobalModule();
  SourceFileRecord t;
  t.kind = kSymKindRange;
  t.flags = kSymFlagsDefault;
  t.start = 0xFFFFFFFFu;
  t.parent = module;
  std::strncpy(t.translatedPath, path.c_str(), sizeof t.translatedPath - 1);
  SourceFileRecord* s = SYMLOAD_AddSourceFile(t, path.c_str(), static_cast<std::uint32_t>(path.size()));
  for (std::uint32_t line = 1; line <= 4; ++line) {
    LineRecord r;
    r.start = 0x1000 + 4 * line;
    r.end = r.start + 3;
    r.firstLine = r.lastLine = line;
    r.source = s;
    SYMLOAD_AddLine(r);
  }
  SYMLOAD_MergeNewProgram();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t flags = data[0] & 3;
  const std::size_t textLength = std::min<std::size_t>(data[1], size - 2);
  const std::string text(reinterpret_cast<const char*>(data + 2), textLength);
  fuzz::StartCore();
  const std::string path = fuzz::WriteTemp("source.c", data + 2 + textLength, size - 2 - textLength);
  fuzz::Guarded([&] {
    LoadProgram(path);
    for (std::int32_t p = 0; (p = SYM_LoadNextSourceFile(p, "")) >= 0;) ++p;
    std::vector<SourceHit> table(16);
    std::uint32_t stored = 0, hits = 0;
    for (std::int32_t p = 0; p >= 0;)
      p = SYM_SearchSourceFile(p, "*.c", text, flags, table.data(), &stored, 16, &hits);
    if (stored > 16 || hits > stored) __builtin_trap();
    std::string line;
    for (std::uint32_t i = 0; i < stored; ++i) {
      if (table[i].line >= 0 && !SYM_SourceHitText(table[i].file, table[i].line, line)) __builtin_trap();
      if (line.size() > 4000) __builtin_trap();
      SYM_SourceHitRecord(table[i].file, table[i].line);
    }
  });
  return 0;
}
