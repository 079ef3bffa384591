// The assembler listing readers and the choice of the default language.
#include "symbols/ldlisting.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/srctext.h"
#include "symbols/srec.h"
#include "symbols/srclines.h"
#include "symbols/symbrowse.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symsettings.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Gives -1 for a character that is no hexadecimal digit, so HexAt uses the same call both to find
// the end of a number and to get its digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Thrown by the line parsers to give up the whole listing. The column counts within the current
// line; SYM_ReadListing catches it and turns it into a position in the listing.
struct Malformed {
  std::size_t column;
};

// A hexadecimal number of 1 to maxDigits digits at column at, ended by a
// blank, a tab or the line end.
std::uint32_t HexAt(std::string_view l, std::size_t at, std::size_t maxDigits) {
  std::uint32_t v = 0;
  std::size_t i = at;
  for (; i < l.size() && HexValue(l[i]) >= 0; ++i) {
    // Tested before the digit is taken, so the column names the first digit too many: with
    // maxDigits 4, "1A2F " gives 0x1A2F, but "1A2FB" throws column 4.
    if (i - at == maxDigits) throw Malformed{i};
    v = v * 16 + static_cast<std::uint32_t>(HexValue(l[i]));
  }
  if (i == at || (i < l.size() && !IsBlank(l[i]) && l[i] != '\n')) throw Malformed{i};
  return v;
}

// A decimal number at column at; end receives the column after it.
std::uint32_t DecimalAt(std::string_view l, std::size_t at, std::size_t* end) {
  // Without a digit at the column the result is 0 and end equals at; a caller that must tell this
  // from a real 0 compares the two.
  std::uint32_t v = 0;
  std::size_t i = at;
  for (; i < l.size() && IsDigit(l[i]); ++i) v = v * 10 + static_cast<std::uint32_t>(l[i] - '0');
  *end = i;
  return v;
}

// Parses one listing line by line. The text column, the on/off switch and the pending text
// position carry over from line to line, so one Reader serves one listing and its lines must come
// in order.
class Reader {
 public:
  Reader(ListingDialect dialect, std::uint32_t textBase) : dialect_(dialect), base_(textBase) {}

  void Line(std::string_view l) {
    switch (dialect_) {
      // The number column is where a digit of the line number must stand; the address is read at
      // column 0 with up to 8 digits here, and at column 7 with up to 4 for IAR.
      case ListingDialect::Ghills: return Columned(l, 29, '#', ';', 0, 8, true);
      case ListingDialect::Iar: return Columned(l, 4, 0, '*', 7, 4, false);
      case ListingDialect::Hp2: return Hp2(l);
      case ListingDialect::Hp: return Hp(l);
    }
  }
  // Moves the text lines into the result, so it is to be called once, after the last line; a
  // second call would replace them with the emptied vector.
  ListingResult& result() {
    result_.textLines = std::move(textLines_);
    return result_;
  }

 private:
  // "KVN-OFF" and "KVN-ON" right after a delimiter.
  void Switch(std::string_view l, std::size_t delimiter) {
    const std::string_view after = l.substr(delimiter + 1);
    if (after.starts_with("KVN-OFF")) on_ = false;
    if (after.starts_with("KVN-ON")) on_ = true;
  }
  void Append(std::uint32_t line, std::string_view text) {
    // The position is taken before the text is appended and so names its first byte; base_ makes
    // it a position in the shared source-text file.
    textLines_.push_back({line, base_ + static_cast<std::uint32_t>(result_.text.size())});
    if (!pending_) {
      pending_ = true;
      pendingPosition_ = base_ + static_cast<std::uint32_t>(result_.text.size());
    }
    result_.text.append(text);
  }
  void Record(std::uint32_t line, std::uint32_t address) {
    result_.lines.push_back(ListingLine{line, address, pending_ ? pendingPosition_ : 0xFFFFFFFFu});
    pending_ = false;
  }
  // The delimiter at or after the text column; the first one sets the column.
  void Delimiter(std::string_view l, char delimiter) {
    const std::size_t at = l.find(delimiter, textColumn_);
    if (at == std::string_view::npos) return;
    // 0 can mean "not found yet" because the callers pass only lines that begin with a blank or a
    // digit; a delimiter is never at column 0.
    if (textColumn_ == 0) textColumn_ = at;
    Switch(l, at);
  }

  // GHILLS (line number at column 29, address at the start) and IAR (line
  // number at column 4, address at column 7).
  void Columned(std::string_view l, std::size_t numberColumn, char textMark, char delimiter,
                std::size_t addressColumn, std::size_t addressDigits, bool zeroFirst) {
    if (l.empty() || !(l[0] == ' ' || (zeroFirst && l[0] == '0'))) return;
    if (l.size() <= numberColumn || !IsDigit(l[numberColumn]) || l.size() < textColumn_) return;
    // The digit at numberColumn may be anywhere in the number: for "1234" at columns 27 to 30 the
    // walk goes back from 29 to 27, and DecimalAt then reads all four digits.
    std::size_t from = numberColumn;
    while (from > 0 && IsDigit(l[from - 1])) --from;
    std::size_t end = 0;
    const std::uint32_t number = DecimalAt(l, from, &end);
    // A line numbered 0 adds neither text nor a record. It can only fix the text column at the
    // mark, and only while no earlier line has set it.
    if (textMark && number == 0) {
      if (textColumn_ == 0) {
        const std::size_t at = l.find(textMark);
        if (at != std::string_view::npos) textColumn_ = at;
      }
      return;
    }
    // Must come before Append, since the first delimiter sets the column at which the text of this
    // same line is cut. Until a column is known the whole line is copied.
    Delimiter(l, delimiter);
    Append(number, l.substr(std::min(textColumn_, l.size())));
    // Tested after Append: in these dialects the text between KVN-OFF and KVN-ON is still copied,
    // only its addresses are dropped. Hp and Hp2 test before Append and drop the text too.
    if (!on_) return;
    if (zeroFirst) {
      // A leading blank means the line has no address; otherwise the line begins with '0' and the
      // address starts there.
      if (l[0] != ' ') Record(number, HexAt(l, 0, addressDigits));
    } else if (l.size() > addressColumn && !IsBlank(l[addressColumn]) && l[addressColumn] != '\n') {
      Record(number, HexAt(l, addressColumn, addressDigits));
    }
  }

  void Hp2(std::string_view l) {
    if (l.empty() || !IsDigit(l[0])) return;
    std::size_t end = 0;
    const std::uint32_t number = DecimalAt(l, 0, &end);
    if (end >= l.size() || !IsBlank(l[end])) throw Malformed{end};
    // Runs before the test of on_, otherwise KVN-ON could never switch reading on again. The line
    // with KVN-ON is itself copied, the one with KVN-OFF is not.
    Delimiter(l, ';');
    if (!on_) return;
    Append(number, l.substr(std::min(textColumn_, l.size())));
    // Column 8 only tells whether the line has an address; the address is then read from the first
    // non-blank after the line number, wherever that is.
    if (l.size() > 8 && l[8] != ' ' && l[8] != '\n') {
      std::size_t at = end;
      while (at < l.size() && IsBlank(l[at])) ++at;
      Record(number, HexAt(l, at, 4));
    }
  }

  void Hp(std::string_view l) {
    if (l.empty() || !IsBlank(l[0])) return;
    std::size_t at = 0;
    std::size_t column = 0;
    // Counts the screen column beside the character index, with tab stops every 8: a tab at column
    // 3 leads to column 8. The limits 20 and 7 below are screen columns, while HexAt needs the
    // index kept in first.
    for (; at < l.size() && IsBlank(l[at]); ++at) column = l[at] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    const std::size_t first = at;
    const std::size_t fieldColumn = column;
    // Text that begins at column 20 or later has no address or code fields, so its first item is
    // already the line number.
    if (fieldColumn < 20) {
      // The address and code fields, separated by single blanks.
      for (;;) {
        while (at < l.size() && !IsBlank(l[at]) && l[at] != '\n') ++at;
        // A single space followed by text joins the next field to the group; two blanks or a tab
        // end it. In " 0010 3E 05   12 LD" the fields 0010, 3E and 05 are passed over and 12 is
        // the line number.
        if (at + 1 < l.size() && l[at] == ' ' && !IsBlank(l[at + 1]) && l[at + 1] != '\n') {
          ++at;
          continue;
        }
        break;
      }
      while (at < l.size() && IsBlank(l[at])) ++at;
    }
    if (at >= l.size() || l[at] == '+' || l[at] == '\n') return;
    std::size_t end = 0;
    const std::uint32_t number = DecimalAt(l, at, &end);
    // Once past the fields a line must have a decimal number followed by a blank; anything else
    // ends the reading with an error.
    if (end == at || end >= l.size() || !IsBlank(l[end])) throw Malformed{end};
    const std::string_view text = l.substr(end + 1);
    if (const std::size_t semi = text.find(';'); semi != std::string_view::npos) Switch(text, semi);
    if (!on_) return;
    Append(number, text);
    // Only a first field at column 7 or less is an address. A line whose first field starts
    // further right adds its text but no record.
    if (fieldColumn <= 7) Record(number, HexAt(l, first, 4));
  }

  ListingDialect dialect_;
  // Where the first byte of result_.text will stand in the shared source-text file.
  std::uint32_t base_;
  ListingResult result_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> textLines_;
  // Set once from the first mark or delimiter found and then kept for the rest of the listing; 0
  // until then.
  std::size_t textColumn_ = 0;
  bool on_ = true;
  bool pending_ = false;
  std::uint32_t pendingPosition_ = 0;
};

}  // namespace

// Ends in one of three ways: all lines read, interrupted set, or errorPosition set. In the last
// two the result still holds what was read so far, and the caller has to test for them before
// using it.
ListingResult SYM_ReadListing(ListingDialect dialect, std::string_view listing, std::uint32_t textBase,
                              bool (*stop)()) {
  Reader reader(dialect, textBase);
  std::string line;
  std::size_t at = 0;
  for (std::uint32_t count = 0; at < listing.size(); ++count) {
    // Asks before the first line and then every 1024 lines, which keeps the cost of the call low;
    // a null stop means the reading can't be interrupted.
    if (stop && (count & 0x3FF) == 0 && stop()) {
      ListingResult& r = reader.result();
      r.interrupted = true;
      return std::move(r);
    }
    const std::size_t start = at;
    std::size_t end = listing.find('\n', at);
    at = end == std::string_view::npos ? listing.size() : end + 1;
    // A last line without a line feed is read like the others.
    if (end == std::string_view::npos) end = listing.size();
    std::string_view raw = listing.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // The line with its terminator, cut to the longest line.
    line.assign(raw.substr(0, kListingLineMax - 1));
    // Added after the cut, so every line handed to the Reader ends in a line feed and is never
    // empty, even when the listing's line was too long.
    line += '\n';
    try {
      reader.Line(line);
    } catch (const Malformed& m) {
      ListingResult& r = reader.result();
      // With a line starting at byte 200 and a wrong character at column 5 the position is 205.
      // The limit keeps it from passing the end of the line.
      r.errorPosition = static_cast<long>(start + std::min(m.column, raw.size()));
      return std::move(r);
    }
  }
  return std::move(reader.result());
}

void SYM_SelectDefaultLanguage() {
  // Language bits by priority, not by value. Each bit is looked for in all files before the next
  // one is tried: with file 1 having bit 1 and file 2 bit 0x80, file 2 is chosen.
  static constexpr std::uint32_t kOrder[] = {2, 0x80, 0x20, 4, 8, 0x100, 1, 0x40};
  const int count = SYM_LoadedFileCount();
  // Index 0 stands for "none found", so the searches start at 1.
  int chosen = 0;
  for (std::uint32_t bit : kOrder) {
    for (int i = 1; i < count && !chosen; ++i)
      if (SYM_LoadedFileAt(i)->languageBits & bit) chosen = i;
    if (chosen) break;
  }
  // Reached when no file has a listed bit; a file with only a bit missing from the order, such as
  // 0x10, can still be chosen here.
  for (int i = 1; i < count && !chosen; ++i)
    if (SYM_LoadedFileAt(i)->languageBits) chosen = i;
  SYM_SetCurrentLanguageIndex(chosen);
}

// ---- sYmbol.LSTLOAD ------------------------------------------------------------------------------

namespace {

void NoOptions() {}
void CloseListing() {}

// Bound only so that the common load functions can open and close the file; the listing itself is
// parsed by SYM_ReadListing, not through these steps.
const LoadFormatDescriptor kListingFormat{&NoOptions,           &NoOptions,         &LOAD_DefaultPrepare,
                                          &LOAD_NotImplementedStep, &CloseListing, &LOAD_NotImplemented,
                                          &LOAD_NotImplemented, &LOAD_NotImplementedStep, &LOAD_NotImplementedStep,
                                          &LOAD_NotImplemented, "ASM"};

// Puts the saved records in front of the added ones and leaves the joined list in added: 5 saved
// and 2 added give a count of 7. With either list empty the other is the result.
template <typename T>
void Join(SymList<T>& saved, SymList<T>& added) {
  if (!saved.head) return;
  if (added.head) {
    // (Lines follow each other in the line index.)
    if constexpr (!std::is_same_v<T, LineRecord> && !std::is_same_v<T, FrameRow>) saved.tail->next = added.head;
    saved.tail = added.tail;
    saved.count += added.count;
  }
  added = saved;
}

// Pairs the same lists of two programs. LoadListing uses it both to set the lists aside and to
// join them again, so a list missing here would keep its old records in the program during the
// merge.
template <typename F>
void ForEachList(ProgramRecord& p, ProgramRecord& q, F&& f) {
  f(p.types, q.types);
  f(p.globals, q.globals);
  f(p.further, q.further);
  f(p.locals, q.locals);
  f(p.modules, q.modules);
  f(p.sources, q.sources);
  f(p.lines, q.lines);
  f(p.stack, q.stack);
  f(p.frames, q.frames);
  f(p.attributes, q.attributes);
  f(p.markers, q.markers);
  f(p.typeAliases, q.typeAliases);
  f(p.loadedRanges, q.loadedRanges);
  f(p.macros, q.macros);
  f(p.sections, q.sections);
}

// Climbs to the topmost parent, starting from a record that must not be null; gives null when that
// topmost record is not a program.
ProgramRecord* ProgramOf(SymbolRecord* r) {
  while (r->parent) r = r->parent;
  return r->kind == kSymKindProgram ? static_cast<ProgramRecord*>(r) : nullptr;
}

std::string ReadWhole(BufferedFile* file) {
  LoadTextReader in(file);
  std::string text;
  for (int c; (c = in.Next()) >= 0;) text += static_cast<char>(c);
  return text;
}

// Writes the copied lines to the shared source-text file; the positions
// of the lines by line number.
std::vector<std::uint32_t> WriteText(const ListingResult& r, std::uint32_t base) {
  BufferedFile* out = SYM_GetTempFile();
  if (!out) LOAD_IOError();
  // The positions in r were computed for this base, so the text must be written exactly there.
  if (FILE_SetPosition(out, static_cast<std::int32_t>(base)) != static_cast<long>(base)) LOAD_IOError();
  if (!r.text.empty() && FILE_Write(out, r.text.data(), static_cast<long>(r.text.size())) < 0) LOAD_IOError();
  // Slot 0 is filled from the start, so text with line number 0 never changes it.
  std::vector<std::uint32_t> offsets(1, 0);
  for (const auto& [line, position] : r.textLines) {
    // Bounds the table, which has a slot for each number up to the highest: a garbled line number
    // can't make it grow beyond about a million entries.
    if (line >= 0x100000u) continue;
    if (offsets.size() <= line) offsets.resize(line + 1, 0xFFFFFFFFu);
    if (offsets[line] == 0xFFFFFFFFu) offsets[line] = position;
  }
  return offsets;
}

// Works in stages: arguments, then reading and parsing the listing, then the merge into the
// program. Errors and breaks found up to the parsing leave the program's records as they were.
int LoadListing(std::uintptr_t value) {
  const auto dialect = static_cast<ListingDialect>(value);
  CBF_SkipBlanks();
  if (CBF_AtEnd()) CBF_Error("##sym_notmodul");
  // Kept so that a path that names no module or program is reported at its own argument, although
  // it is resolved only after the whole line has been parsed.
  const std::size_t at = CBF_ParseCursor();
  const std::string path = SYM_ReadPathArgument();
  char file[kPathBuffer] = {};
  CBF_FileArg(file, 0);
  CBF_SkipBlanks();
  bool withAddress = false;
  AddressValue base{};
  if (!CBF_AtEnd()) {
    if (CBF_GetAddressArgument(0x100) != static_cast<int>(kParAddress)) CBF_Error("##cbf_morearg");
    base = EMU_ResultAddress(0);
    withAddress = true;
  }
  CBF_EndOfArgs();
  // When the command is only being checked, it stops here, before any symbol is looked up or file
  // opened.
  if (!CBF_Executing()) return 1;
  auto* target = const_cast<SymbolRecord*>(SYM_ResolveSymbolPath(path.c_str()));
  if (!target || (target->kind != kSymKindModule && target->kind != kSymKindProgram)) {
    CBF_SetParseCursor(at);
    CBF_ErrorAtArg("##sym_notmodul");
  }
  // Without an address argument the listing's addresses count from the start of the module or
  // program.
  if (!withAddress) base = AddressValue{target->start, target->access};
  if (base.offset == 0xFFFFFFFFu) CBF_Error("!!module has no address");
  ProgramRecord* program = target->kind == kSymKindProgram ? static_cast<ProgramRecord*>(target) : ProgramOf(target);
  if (!program) CBF_Error("##sym_notmodul");

  LoadJob& job = LOAD_DataJob();
  LOAD_SetCurrentJob(job);
  LOAD_InitJob(false);
  job.fileName = file;
  LOAD_State().textFile = false;
  LOAD_BindFormat(kListingFormat);
  std::string listing;
  try {
    LOAD_OpenForLoad();
    listing = ReadWhole(job.file);
  } catch (...) {
    LOAD_CloseDispatchedFile();
    throw;
  }
  LOAD_CloseLoad();
  BufferedFile* temp = SYM_GetTempFile();
  if (!temp) LOAD_IOError();
  // The text will go to the present end of the shared file. Nothing else may be written to that
  // file before WriteText, or the positions in the result would be wrong.
  const std::uint32_t textBase = FILE_GetLength(temp);
  ListingResult r = SYM_ReadListing(dialect, listing, textBase, [] { return WIN_CheckBreak() != 0; });
  if (r.interrupted) {
    // Abandoned before anything was changed.
    WIN_ErrInterrupted();
    return 1;
  }
  if (r.errorPosition >= 0) {
    // Nothing has been changed yet: the program stays as it was.
    WIN_SetMessageArg(0, job.fileName);
    WIN_SetMessageArg(1, std::to_string(r.errorPosition));
    LOAD_Error("#load_wrongitem");
  }
  std::vector<std::uint32_t> offsets = WriteText(r, textBase);

  // Only the new records are merged: the program's lists are set aside.
  ProgramRecord saved;
  ForEachList(saved, *program, [](auto& keep, auto& list) {
    keep = list;
    list = {};
  });
  ProgramRecord* const previous = SYM_CurrentProgram();
  SYMLOAD_ReopenProgram(program);
  // Used after success and after failure alike: it puts the old records back in front of the new
  // ones and makes the program that was current before current again.
  const auto restore = [&] {
    ForEachList(saved, *program, [](auto& keep, auto& list) { Join(keep, list); });
    SYMLOAD_CloseProgram();
    if (previous && previous != program) SYMLOAD_ReopenProgram(previous);
  };
  try {
    ModuleRecord* module = nullptr;
    if (target->kind == kSymKindProgram) {
      std::string name = STR_BaseName(job.fileName.c_str());
      // The module is named by the file name up to its first dot: "main.v2.lst" gives "main".
      name = name.substr(0, name.find('.'));
      ModuleRecord m;
      m.start = base.offset;
      // An end one below the start marks an empty range; the test after the line loop recognizes
      // it and sets the real one.
      m.end = base.offset - 1;
      m.access = base.access;
      m.kind = kSymKindModule;
      m.flags = kSymFlagsDefault;
      m.parent = program;
      module = SYMLOAD_AddModule(m, name.data(), static_cast<std::uint32_t>(name.size()));
    } else {
      module = static_cast<ModuleRecord*>(target);
    }
    SourceFileRecord* source = module->primarySource;
    if (!source) {
      std::string sourcePath = FILE_ReplaceExtension(job.fileName, ".src");
      if (dialect == ListingDialect::Hp || dialect == ListingDialect::Hp2)
        sourcePath = FILE_ReplaceExtension(sourcePath, ".s");
      SourceFileRecord tmpl;
      tmpl.kind = kSymKindRange;
      tmpl.flags = kSymFlagsDefault;
      // A start above the end: the record covers no address yet.
      tmpl.start = 0xFFFFFFFFu;
      tmpl.end = 0;
      tmpl.access = module->access;
      tmpl.parent = module;
      source = SYMLOAD_AddSourceFile(tmpl, sourcePath.data(), static_cast<std::uint32_t>(sourcePath.size()));
      module->primarySource = source;
    }
    std::uint32_t low = 0xFFFFFFFFu;
    std::uint32_t high = 0;
    for (const ListingLine& l : r.lines) {
      LineRecordColumns line;
      // Listing addresses are relative to the base: with base 0x8000 a listed 01A2 becomes 0x81A2.
      line.start = base.offset + l.address;
      line.end = line.start - 1;
      line.firstLine = line.lastLine = l.line;
      line.textPosition = l.textPosition;
      line.source = source;
      line.access = base.access;
      SYMLOAD_AddLine(line);
      low = std::min(low, line.start);
      high = std::max(high, line.start);
    }
    // Only a module with an empty range gets one from the lines; an existing range is kept. The
    // sum wraps, so this also holds for a start of 0. With base 0x8000 and lines at 0, 10 and 24
    // hexadecimal the range is 0x8000 to 0x8024.
    if (module->end + 1 == module->start && !r.lines.empty()) {
      module->start = base.offset;
      module->end = std::max(high, base.offset);
    }
    SYM_SetSourceLanguage(source);
    // Takes over the offsets, which must not be used after this call.
    SRC_AdoptText(source, std::move(offsets));
    // The index and the merge run before restore, while the program's lists hold just the records
    // of this load.
    SYMLOAD_BuildLineIndex(0);
    SYMLOAD_MergeNewProgram();
  } catch (...) {
    restore();
    SYMLOAD_ResetDatabase();
    throw;
  }
  restore();
  SYM_SelectDefaultLanguage();
  SYM_NotifyChanged();
  LOAD_ShowDoneMessage(false);
  return 1;
}

// Searches depth first and gives the first row with that long name. A row with flags 0 ends a
// table, only kCmdNested rows are descended into, and a null table gives null.
const CommandEntry* FindRow(const CommandEntry* table, const char* longName) {
  for (const CommandEntry* row = table; row && row->flags != 0; ++row) {
    if (row->longName && std::strcmp(row->longName, longName) == 0) return row;
    if (row->flags == kCmdNested && row->value)
      if (const CommandEntry* r = FindRow(reinterpret_cast<const CommandEntry*>(row->value), longName)) return r;
  }
  return nullptr;
}

int SourceLoad(std::uintptr_t) {
  // The source loader of the sYmbol group, when it is there.
  const CommandEntry* row = FindRow(SYM_CommandTable, "SOURCELOAD");
  if (!row || !row->handler) CBF_ErrInvalidCommand();
  // Passes the value of the row that was found, not the one of the SOURCE row, since the handler
  // expects its own.
  return row->handler(row->value);
}

// The number in each LoadListing row is cast to ListingDialect, so it has to agree with the order
// of that enumeration.
CommandEntry g_listingRows[] = {
    {kCmdSubCommand, "HPASM", nullptr, "  HPASM  ", 0, &LoadListing, "emu:y.lstload.hpasm"},
    {kCmdSubCommand, "HPASM2", nullptr, " HPASM2  ", 1, &LoadListing, "emu:y.lstload.hpasm2"},
    {kCmdSubCommand, "IAR", nullptr, "   IAR   ", 2, &LoadListing, "emu:y.lstload.iar"},
    {kCmdSubCommand, "GHILLS", nullptr, " GHILLS  ", 3, &LoadListing, "emu:y.lstload.ghills"},
    {kCmdSubCommand, "SOURCE", nullptr, nullptr, 0, &SourceLoad, "emu:y.sload"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// Both groups use the same table, so LOAD and LSTLOAD accept the same subcommands.
CommandEntry SYM_ListingCommandRows[] = {
    {kCmdGroup, "LSTLOAD", nullptr, " LSTLOAD ", CBF_TableValue(g_listingRows), &CBF_SubCommand, "emu:y.lstload"},
    {kCmdGroup, "LOAD", nullptr, nullptr, CBF_TableValue(g_listingRows), &CBF_SubCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
