// Source files as the source reader prepares them: the first byte chooses
// the language group, the beautifier and the character conversion, the
// next four the source lines (1 to 256) of four line records and the line
// mode of the completion; the rest is the file.  The file is loaded, its
// records completed, every record's text read back and searched.
#include <cstring>
#include <string>
#include <vector>

#include "symbols/srclines.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

constexpr std::uint32_t kLanguages[] = {0,
                                        kSrcLangC,
                                        kSrcLangDashComment,
                                        kSrcLangPascal,
                                        kSrcLangAssembler,
                                        kSrcLangCNoIndent,
                                        kSrcLangCommentChar,
                                        kSrcLangBracket};

SourceFileRecord* LoadProgram(const std::string& path, const std::uint8_t* lines, std::uint32_t mode) {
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
  SourceFileRecord* s = SYMLOAD_AddSourceFile(t, "source.c", 8);
  for (std::uint32_t i = 0; i < 4; ++i) {
    LineRecordColumns r;
    r.start = 0x1000 + 8 * i;
    r.end = r.start + 7;
    r.access = SYMLOAD_DefaultProgramAccess();
    r.firstLine = r.lastLine = lines[i] + 1u;
    r.source = s;
    SYMLOAD_AddLine(r);
  }
  SYMLOAD_BuildLineIndex(mode);
  SYMLOAD_MergeNewProgram();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  fuzz::StartCore();
  SrcTextSettings& settings = SRC_Settings();
  settings.beautifier = (data[0] & 8) != 0;
  settings.conversion = (data[0] >> 4) % 3;
  settings.commentCharacter = (data[0] & 0x40) ? '/' : ';';
  const std::uint32_t language = kLanguages[data[0] & 7];
  const std::uint32_t mode = (data[1] & 1 ? kLineModeForward : 0) | (data[2] & 1 ? kLineModeKeepEqual : 0);
  const std::string path = fuzz::WriteTemp("source.c", data + 5, size - 5);
  fuzz::Guarded([&] {
    // The language of the loaded file decides the preparation.
    if (LoadedFileEntry* e = SYM_LoadedFileAt(0)) e->languageBits = language;
    SourceFileRecord* s = LoadProgram(path, data + 1, mode);
    s->textCheck = nullptr;
    s->textWord = kSourceNotSearched;
    if (SRC_LoadText(s, nullptr, 0) < 0) return;
    std::vector<std::string> lines;
    for (const LineRecord* r : SYM_Indexes().line.entries) {
      if (r->textPosition == 0xFFFFFFFFu) continue;
      if (!SRC_ReadLines(r->textPosition, 1, lines)) __builtin_trap();
      for (const std::string& l : lines)
        if (l.size() > kSrcLineMax) __builtin_trap();
    }
    // The completion of the records with the text.
    s->textCheck = &SYM_SourceTextCheck;
    s->textWord = kSourceNotSearched;
    SYM_LoadSourceText(s);
    for (const LineRecord* r : SYM_Indexes().line.entries)
      if (r->source && r->lastLine < r->firstLine) __builtin_trap();
    std::vector<SrcGrepHit> hits(8);
    std::uint32_t count = 0, matches = 0;
    for (std::int32_t p = 0; p >= 0;)
      p = SRC_Grep(p, nullptr, "a", 0, hits.data(), &count, 8, &matches);
    if (count > 8) __builtin_trap();
  });
  return 0;
}
