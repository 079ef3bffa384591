// Source texts: loading, preparation, search and the line orders.
#include "symbols/srctext.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/host/file.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "symbols/srclines.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "window/charconv.h"
#include "window/windef.h"

namespace {

// The textPosition of a record that has no text in the temporary file. SRC_ReadLines refuses it,
// and both searches skip records that carry it.
constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr std::uint32_t kSourceOpenMode = kFileText | kFileRead;

// All state that outlives a call sits here, apart from the comparison counter, so SrcTextReset can
// restore the defaults by assigning one fresh object.
struct SrcTextModule {
  SrcTextSettings settings;
  SrcPrepareState state;
  // The positions of every prepared line of a loaded source (index: line
  // number; entry 0 unused), for reading lines by number.
  std::unordered_map<const SourceFileRecord*, std::vector<std::uint32_t>> offsets;
  std::vector<LineRecord*> lineList;
  // The counter, data pointer and size describe the line index from which lineList was last built.
  // SRC_LineList compares them with the current index and rebuilds on a difference, even when
  // nobody set lineListStale.
  std::uint32_t lineListCounter = 0xFFFFFFFFu;
  const void* lineListData = nullptr;
  std::size_t lineListSize = 0;
  bool lineListStale = true;
};
SrcTextModule g_src;
void SrcTextReset() { g_src = SrcTextModule{}; }
KvnResetRegistration g_srcTextReset(SrcTextReset);

// The columns of one indentation level. A setting of 0 or less falls back to the tab width, and
// the result is held to 1..16, so a setting of 40 gives 16.
int Step() {
  const int s = g_src.settings.indentStep > 0 ? g_src.settings.indentStep : WIN_TabWidth();
  return std::clamp(s, 1, 16);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a read of FILE_ReadLine with this count and maximum stopped
// inside a longer line (no line end read: no 0 byte stored).
bool CutLine(const char* buffer, long count, long maximum) {
  // The count alone does not decide it. With a maximum of 100, a complete line of 99 characters
  // also returns 100, but its 0 byte is at index 99; a longer line fills all 100 bytes without
  // one.
  return count == maximum && std::memchr(buffer, 0, static_cast<std::size_t>(count)) == nullptr;
}
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsIdent(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool StartsWord(std::string_view s, std::string_view word, std::string_view followers) {
  // The word must be followed by one of the followers, so a line that ends right after the word
  // does not match. OpensStatement therefore compares "else" and "do" with the whole line as well.
  if (s.size() <= word.size() || s.substr(0, word.size()) != word) return false;
  return followers.find(s[word.size()]) != std::string_view::npos;
}

// The indentation of a C line that begins with its first visible text.
int CLineIndent(std::string_view rest, const SrcPrepareState& st) {
  // The text must not be empty, since its first character is read unchecked. With a step of 4 and
  // a level of 8, "}" and "case 1:" get 4 columns, a plain statement gets 8, and the statement
  // after an "if" line gets 12.
  const int step = Step();
  int indent = std::clamp(st.level, 0, 64);
  // An opening brace after "if" or "for" stays at the level of that statement; only a body without
  // braces gets the extra step.
  if (st.pending && rest[0] != '{') indent += step;
  if (rest[0] == '}' && indent > 0) indent -= step;
  // "case" is tested by itself because its colon comes after a value. "default:", "public:" and
  // goto labels are found by the scan below, which wants the colon directly after the identifier.
  bool label = StartsWord(rest, "case", " \t");
  if (!label && IsIdentStart(rest[0])) {
    std::size_t i = 1;
    while (i < rest.size() && IsIdent(rest[i])) ++i;
    // "name:" but not "name::" (a qualified name).
    label = i < rest.size() && rest[i] == ':' && (i + 1 >= rest.size() || rest[i + 1] != ':');
  }
  if (label) indent -= step;
  // A label at level 0 would come out negative, and the caller converts the result to an unsigned
  // count of blanks.
  return std::max(indent, 0);
}

bool OpensStatement(std::string_view rest) {
  return StartsWord(rest, "for", "( \t") || StartsWord(rest, "if", "( \t") || StartsWord(rest, "while", "( \t") ||
         StartsWord(rest, "else", " \t{") || StartsWord(rest, "do", " \t{") || rest == "else" || rest == "do";
}

// The C-like marking; with indent the line is re-indented by its braces.
void PrepareC(std::string& out, std::string_view in, bool indent) {
  SrcPrepareState& st = g_src.state;
  // A line that starts inside a comment or a string keeps its own leading blanks, because they
  // belong to that text and not to the layout of the code.
  const bool beganInRegion = (st.regions & (kSrcInBlockComment | kSrcInLineComment | kSrcInBraceComment)) != 0;
  std::size_t i = 0;
  const bool reindent = indent && !beganInRegion && !(st.regions & kSrcInString);
  bool firstVisible = true;
  if (reindent) {
    while (i < in.size() && IsBlank(in[i])) ++i;
    // A line of blanks only ends here with nothing appended, so re-indenting turns it into an
    // empty line.
    if (i < in.size()) {
      const std::string_view rest = in.substr(i);
      out.append(static_cast<std::size_t>(CLineIndent(rest, st)), ' ');
      // Set after the indent is computed, so it acts on the next line and not on this one. The
      // scan below may clear it again: "if (a) b();" ends its statement on the same line, and its
      // semicolon resets the flag.
      if (OpensStatement(rest)) st.pending = true;
    }
  }
  const int step = Step();
  bool continued = false;
  while (i < in.size()) {
    const char c = in[i];
    const char n = i + 1 < in.size() ? in[i + 1] : 0;
    if (!IsBlank(c) && c != '\\') {
      // "#" counts as the first visible character only where it stands.
    }
    // Tested before the backslash, which has no meaning in a block comment: the end is found even
    // directly after one. This region is the one that lasts past the line end without a
    // continuation.
    if (st.regions & kSrcInBlockComment) {
      if (c == '*' && n == '/') {
        out += "*/";
        out += kSrcCommentEnd;
        st.regions &= ~kSrcInBlockComment;
        i += 2;
      } else {
        out += c;
        ++i;
      }
      firstVisible = false;
      continue;
    }
    if (c == '\\') {
      // A backslash as the last character continues the line, so an open string or line comment is
      // kept for the next call. Elsewhere it is copied together with its successor, which keeps an
      // escaped quote from ending a string.
      if (i + 1 >= in.size()) {
        out += c;
        continued = true;
        ++i;
        break;
      }
      out += c;
      out += n;
      i += 2;
      firstVisible = false;
      continue;
    }
    if (st.regions & kSrcInLineComment) {
      out += c;
      ++i;
      continue;
    }
    if (st.regions & kSrcInString) {
      out += c;
      ++i;
      if (c == '"') {
        out += kSrcStringEnd;
        st.regions &= ~kSrcInString;
      }
      continue;
    }
    if (c == '/' && n == '*') {
      out += kSrcCommentBegin;
      out += "/*";
      st.regions |= kSrcInBlockComment;
      i += 2;
    } else if (c == '/' && n == '/') {
      out += kSrcCommentBegin;
      out += "//";
      st.regions |= kSrcInLineComment;
      i += 2;
    } else if (c == '#' && firstVisible) {
      // A directive is marked like a line comment up to the end of the line. With a trailing
      // backslash the region is carried over, so the further lines of a macro are marked too.
      out += kSrcCommentBegin;
      out += c;
      st.regions |= kSrcInLineComment;
      ++i;
    } else if (c == '\'') {
      // A character literal: the quote, the character (or its escape) and
      // the closing quote, without interpretation.
      out += c;
      ++i;
      if (i < in.size()) {
        // Taking the literal whole keeps its content away from the other branches: '"' opens no
        // string, '{' does not change the level, and in '\'' the escaped quote is not mistaken for
        // the closing one.
        const bool escape = in[i] == '\\';
        out += in[i++];
        if (escape && i < in.size()) out += in[i++];
        if (i < in.size() && in[i] == '\'') out += in[i++];
      }
    } else if (c == '"') {
      out += kSrcStringBegin;
      out += c;
      st.regions |= kSrcInString;
      ++i;
    } else {
      // Only characters outside comments, strings and character literals get here, so braces in
      // those do not count. The level counts columns, not braces, and is held to 0..64, so a
      // surplus "}" cannot push it below zero.
      if (indent) {
        if (c == '{') {
          st.level = std::min(st.level + step, 64);
          st.pending = false;
        } else if (c == '}') {
          st.level = std::max(st.level - step, 0);
          st.pending = false;
        } else if (c == '(') {
          ++st.parentheses;
        } else if (c == ')') {
          // The parenthesis count lets the semicolons in "for (i = 0; i < n; ++i)" pass without
          // ending the pending statement. It never goes below 0, so a stray ")" does not upset
          // later lines.
          if (st.parentheses > 0) --st.parentheses;
        } else if (c == ';' && st.parentheses == 0) {
          st.pending = false;
        }
      }
      out += c;
      ++i;
    }
    if (!IsBlank(c)) firstVisible = false;
  }
  // Without a continuation, a line comment and an unclosed string end with the line. No end mark
  // is written for them here.
  if (!continued) st.regions &= ~(kSrcInLineComment | kSrcInString);
}

// The marking of the other language groups: line comments opened by one
// of the texts, block comments between open and close, strings between
// quote characters.
struct GroupSyntax {
  // A text left empty switches its construct off, because the matching in PrepareGroup never
  // accepts an empty text. Unused slots need no other flag.
  std::string_view lineComment[3];
  std::string_view blockOpen, blockClose;
  std::string_view braceOpen, braceClose;
  char quote = '"';
  bool characterLiterals = false;
  bool directives = false;
};

void PrepareGroup(std::string& out, std::string_view in, const GroupSyntax& g) {
  SrcPrepareState& st = g_src.state;
  bool firstVisible = true;
  std::size_t i = 0;
  const auto at = [&](std::string_view t) { return !t.empty() && in.substr(i, t.size()) == t; };
  while (i < in.size()) {
    const char c = in[i];
    if (st.regions & kSrcInLineComment) {
      out += c;
      ++i;
      continue;
    }
    // Inside a block or brace comment: copied up to its closing text.
    const bool block = (st.regions & kSrcInBlockComment) != 0;
    if (block || (st.regions & kSrcInBraceComment)) {
      // Both comment forms share this code, but each closes only with its own text. In Pascal "{ a
      // *) b }" is one comment, since "*)" does not end the brace form.
      const std::string_view close = block ? g.blockClose : g.braceClose;
      if (at(close)) {
        out += close;
        out += kSrcCommentEnd;
        st.regions &= ~(block ? kSrcInBlockComment : kSrcInBraceComment);
        i += close.size();
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (st.regions & kSrcInString) {
      out += c;
      ++i;
      // There are no escapes in these strings. A doubled quote closes the string and opens the
      // next one at once, so "a""b" is marked as two adjoining strings.
      if (c == g.quote) {
        out += kSrcStringEnd;
        st.regions &= ~kSrcInString;
      }
      continue;
    }
    bool opened = false;
    // Line comments are tried before block comments and quotes, and the first text that matches
    // wins. The rest of the line is then copied by the branch at the top of the loop.
    for (std::string_view t : g.lineComment)
      if (at(t)) {
        out += kSrcCommentBegin;
        out += t;
        st.regions |= kSrcInLineComment;
        i += t.size();
        opened = true;
        break;
      }
    if (opened) continue;
    if (at(g.blockOpen)) {
      out += kSrcCommentBegin;
      out += g.blockOpen;
      st.regions |= kSrcInBlockComment;
      i += g.blockOpen.size();
    } else if (at(g.braceOpen)) {
      out += kSrcCommentBegin;
      out += g.braceOpen;
      st.regions |= kSrcInBraceComment;
      i += g.braceOpen.size();
    } else if (g.directives && c == '#' && firstVisible) {
      out += kSrcCommentBegin;
      out += c;
      st.regions |= kSrcInLineComment;
      ++i;
    } else if (g.characterLiterals && c == '\'') {
      // Three characters are taken unseen, so '"' opens no string. Near the end of the line both
      // the copy and the advance shrink to what is left, which keeps the index within the line.
      out.append(in.substr(i, 3));
      i += std::min<std::size_t>(3, in.size() - i);
    } else if (c == g.quote) {
      out += kSrcStringBegin;
      out += c;
      st.regions |= kSrcInString;
      ++i;
    } else {
      out += c;
      ++i;
    }
    if (!IsBlank(c)) firstVisible = false;
  }
  // Block and brace comments remain open for the next line; strings and line comments do not.
  st.regions &= ~(kSrcInLineComment | kSrcInString);
}

}  // namespace

SrcTextSettings& SRC_Settings() { return g_src.settings; }
SrcPrepareState& SRC_PrepareState() { return g_src.state; }

// Marks one line and leaves the open regions in the module state for the next. Lines must
// therefore be passed in file order, starting from a cleared state. Without a language the line is
// only cut to the limit, and the state is left alone.
std::size_t SRC_PrepareLine(std::string& out, std::string_view line) {
  out.clear();
  const std::uint32_t lang = g_src.settings.languageContext;
  if (lang == 0) {
    out.assign(line.substr(0, kSrcLineMax));
    return out.size();
  }
  SrcPrepareState& st = g_src.state;
  // Each line carries its own marks, so one that begins inside a comment opened earlier needs a
  // begin mark of its own.
  if (st.regions & (kSrcInBlockComment | kSrcInLineComment | kSrcInBraceComment)) out += kSrcCommentBegin;
  // The first language bit that matches decides; further bits have no effect. Changing the order
  // of these tests changes the result for a context with several bits set.
  if (lang & kSrcLangC) {
    PrepareC(out, line, g_src.settings.beautifier);
  } else if (lang & kSrcLangDashComment) {
    PrepareGroup(out, line, GroupSyntax{{"--"}, {}, {}, {}, {}, '"', false, false});
  } else if (lang & kSrcLangPascal) {
    PrepareGroup(out, line, GroupSyntax{{}, "(*", "*)", "{", "}", '"', false, false});
  } else if (lang & kSrcLangAssembler) {
    PrepareGroup(out, line, GroupSyntax{{"!", "#"}, "/*", "*/", {}, {}, '\'', false, false});
  } else if (lang & kSrcLangCNoIndent) {
    PrepareC(out, line, false);
  } else if (lang & kSrcLangCommentChar) {
    const char cc = g_src.settings.commentCharacter;
    // The comment text handed to PrepareGroup is only a view, so the character needs storage that
    // lasts through that call. A "/" stands for the two-character "//".
    static char one[2];
    one[0] = cc;
    one[1] = 0;
    const std::string_view comment = cc == '/' ? std::string_view("//") : std::string_view(one, 1);
    PrepareGroup(out, line, GroupSyntax{{comment}, {}, {}, {}, {}, '"', true, false});
  } else if (lang & kSrcLangBracket) {
    PrepareGroup(out, line, GroupSyntax{{"//"}, {}, {}, "[", "]", '"', true, true});
  } else {
    out.append(line);
  }
  // Marks and added indentation count towards the limit, so a source line shorter than the limit
  // can still be cut here.
  if (out.size() > kSrcLineMax) out.resize(kSrcLineMax);
  return out.size();
}

// ---- Opening ---------------------------------------------------------------------------------

BufferedFile* SRC_OpenSourceFile(SourceFileRecord* source) {
  if (!source || !source->translatedPath[0]) return nullptr;
  const ProgramRecord* program = SYM_ProgramOf(source);
  // A null base makes the search use the default directory.
  const char* base = program && program->directoryText[0] ? program->directoryText : nullptr;
  BufferedFile* f = SPATH_FindSourceFile(source->translatedPath, base, kSourceOpenMode);
  const std::string& alternative = g_src.settings.alternativeExtension;
  if (!f && !alternative.empty()) {
    // The same file under the other extension.
    std::string path(source->translatedPath);
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("/\\");
    // The dot must lie in the file name: "src.d/main" has no extension to replace. With the
    // alternative "cpp", "src/main.c" becomes "src/main.cpp"; the setting holds no dot of its own.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      path.resize(dot + 1);
      path += alternative;
      if (path.size() <= kSpathTextMax) f = SPATH_FindSourceFile(path.c_str(), base, kSourceOpenMode);
    }
  }
  if (!f) return nullptr;
  const char* found = FILE_GetName(f);
  if (found && *found) {
    const std::size_t n = strnlen(found, sizeof source->translatedPath - 1);
    std::memcpy(source->translatedPath, found, n);
    source->translatedPath[n] = 0;
  }
  source->fileLength = FILE_GetLength(f);
  // Despite its name, this field receives the file's date.
  source->fileExtent = static_cast<std::uint32_t>(FILE_GetDate(f));
  return f;
}

// ---- Loading ---------------------------------------------------------------------------------

namespace {

// The reader of a source's text: its own file, or its piece of the
// embedded-text file.
struct TextReader {
  BufferedFile* file = nullptr;
  // True for a source file opened here, which the destructor closes on every way out. The
  // embedded-text file is shared and must stay open.
  bool own = false;
  // All bits set means no limit, as for a source read from its own file.
  std::uint32_t left = 0xFFFFFFFFu;  // bytes of an embedded text
  ~TextReader() {
    if (own && file) FILE_Close(file);
  }
  // Like FILE_ReadLine: the count (length + 1 for a complete line, the
  // maximum for a longer one), 0 at the end, -1 on an error.
  long Read(char* buffer, long maximum) {
    if (left == 0) return 0;
    long n = FILE_ReadLine(file, buffer, maximum);
    if (n <= 0 || left == 0xFFFFFFFFu) return n;
    // The count includes the line end, so it measures the bytes used up. With 5 bytes left, "abc"
    // uses 4; of a following "defg" only 1 byte is kept, and the reader returns "d" and then the
    // end.
    const auto used = static_cast<std::uint32_t>(n);
    if (used >= left) {
      // The embedded text ends inside this line.
      const long keep = static_cast<long>(left);
      buffer[std::min(keep, maximum - 1)] = 0;
      left = 0;
      return keep == 0 ? 0 : keep;
    }
    left -= used;
    return n;
  }
};

bool OpenReader(SourceFileRecord* source, TextReader& r) {
  // A position other than all ones marks an embedded text, which takes precedence over the path.
  if (source->embeddedPosition != 0xFFFFFFFFu) {
    r.file = SPATH_GetEmbeddedTextFile();
    if (!r.file) return false;
    // The file is shared by the embedded texts, so its position must be set for each source. A
    // result other than the wanted position counts as a failure.
    if (FILE_SetPosition(r.file, static_cast<std::int32_t>(source->embeddedPosition)) !=
        static_cast<long>(source->embeddedPosition))
      return false;
    r.left = source->embeddedLength;
    return true;
  }
  r.file = SRC_OpenSourceFile(source);
  r.own = true;
  return r.file != nullptr;
}

// Reads, prepares, converts and writes every line of the source; the
// position of each line's text in offsets (from line 1).  False on a
// read or write error.
bool ReadText(SourceFileRecord* source, TextReader& reader, BufferedFile* out, std::vector<std::uint32_t>& offsets) {
  SYM_SetSourceLanguage(source);
  // Without this, a comment left open at the end of the previous source would mark the start of
  // this one.
  g_src.state = SrcPrepareState{};
  // Each text is appended to the shared temporary file, so positions handed out for earlier
  // sources stay valid. The seek is needed because SRC_ReadLines moves the same file's position
  // between loads.
  const std::uint32_t end = FILE_GetLength(out);
  if (FILE_SetPosition(out, static_cast<std::int32_t>(end)) != static_cast<long>(end)) return false;
  std::uint32_t position = end;
  offsets.assign(1, 0);
  std::vector<char> line(kSrcReadMax + 1);
  std::string prepared, rest;
  std::vector<std::uint8_t> converted;
  for (std::uint32_t i = 1;; ++i) {
    if (i % 100 == 0) WIN_Service();
    const long n = reader.Read(line.data(), static_cast<long>(kSrcReadMax));
    if (n < 0) return false;
    if (n == 0) break;
    // A complete line ends at its 0 byte. A cut line has none, so the count is the bound.
    const std::size_t length = strnlen(line.data(), static_cast<std::size_t>(n));
    SRC_PrepareLine(prepared, std::string_view(line.data(), length));
    // The rest of a longer line is read in pieces, prepared (for the state
    // carried to the next line) and dropped.
    for (bool more = CutLine(line.data(), n, static_cast<long>(kSrcReadMax)); more;) {
      const long m = reader.Read(line.data(), static_cast<long>(kSrcReadMax));
      if (m < 0) return false;
      if (m == 0) break;
      SRC_PrepareLine(rest, std::string_view(line.data(), strnlen(line.data(), static_cast<std::size_t>(m))));
      more = CutLine(line.data(), m, static_cast<long>(kSrcReadMax));
    }
    const int conversion = g_src.settings.conversion;
    if (conversion == kSrcConvertEucJp) {
      STR_EucJpToShiftJis(reinterpret_cast<std::uint8_t*>(prepared.data()), prepared.size());
    } else if (conversion == kSrcConvertUtf8) {
      // UTF-8 is converted into a second buffer with two bytes for each input byte and one to
      // spare, then cut to the line limit again. The EUC conversion works in place and leaves the
      // size alone.
      converted.resize(prepared.size() * 2 + 1);
      const std::size_t k = STR_Utf8ToShiftJis(converted.data(), reinterpret_cast<const std::uint8_t*>(prepared.data()),
                                               prepared.size());
      prepared.assign(reinterpret_cast<const char*>(converted.data()), std::min(k, kSrcLineMax));
    }
    prepared += '\n';
    if (FILE_Write(out, prepared.data(), static_cast<long>(prepared.size())) < 0) return false;
    offsets.push_back(position);
    position += static_cast<std::uint32_t>(prepared.size());
  }
  return true;
}

std::uint32_t OffsetOf(const std::vector<std::uint32_t>& offsets, std::uint32_t line) {
  // A line number of 0 or beyond the text gives kNoPosition, which makes the searches pass over
  // records that point past the end of a shortened source.
  return line >= 1 && line < offsets.size() ? offsets[line] : kNoPosition;
}

// The dummy last entry of the line table follows the text read.
void PlaceDummy(SourceFileRecord* source, const std::vector<std::uint32_t>& offsets) {
  LineRecord** table = SYM_SourceLineTable(source);
  if (!table || source->lineTableCount == 0) return;
  LineRecord* last = table[source->lineTableCount - 1];
  // The dummy is recognized by a start of all ones with an end of 0; another last record is left
  // alone.
  if (!last || last->start != 0xFFFFFFFFu || last->end != 0) return;
  const auto linesRead = static_cast<std::uint32_t>(offsets.size() - 1);
  if (last->firstLine > linesRead) {
    table[source->lineTableCount - 1] = nullptr;
    --source->lineTableCount;
    return;
  }
  last->lastLine = linesRead;
  last->textPosition = OffsetOf(offsets, last->firstLine);
}

int LoadWith(SourceFileRecord* source, LineRecord** lines, std::uint32_t count, bool sorted) {
  // Set first, so every early return leaves the source marked as not found. A source with neither
  // path nor embedded text returns 1 as well, so the result alone does not tell that a text was
  // loaded; textWord does.
  source->textWord = kSourceNotFound;
  if (!source->translatedPath[0] && source->embeddedPosition == 0xFFFFFFFFu) return 1;
  BufferedFile* out = SYM_GetTempFile();
  if (!out) return -1;
  TextReader reader;
  if (!OpenReader(source, reader)) return -1;
  std::vector<std::uint32_t> offsets;
  if (!ReadText(source, reader, out, offsets)) return -1;
  const auto linesRead = static_cast<std::uint32_t>(offsets.size() - 1);
  if (sorted) {
    // The records in line order get the positions of their first lines.
    for (std::uint32_t k = 0; k < count; ++k)
      if (lines[k]) lines[k]->textPosition = OffsetOf(offsets, lines[k]->firstLine);
  } else {
    // Without a list from the caller, the records are found by scanning the whole line index, and
    // those in the source's own table are set as well.
    for (LineRecord* r : SYM_Indexes().line.entries)
      if (r->source == source) r->textPosition = OffsetOf(offsets, r->firstLine);
    if (LineRecord** table = SYM_SourceLineTable(source))
      for (std::uint32_t k = 0; k < source->lineTableCount; ++k)
        if (table[k]) table[k]->textPosition = OffsetOf(offsets, table[k]->firstLine);
  }
  PlaceDummy(source, offsets);
  // Counts the unused entry 0 too: 120 lines read give 121. SRC_AdoptText keeps the same rule by
  // taking the size of the offsets.
  source->lineCount = linesRead + 1;
  g_src.offsets[source] = std::move(offsets);
  g_src.lineListStale = true;
  source->textWord = kSourceTextLoaded;
  return 1;
}

}  // namespace

int SRC_LoadTextTable(SourceFileRecord* source) { return LoadWith(source, nullptr, 0, false); }

int SRC_LoadTextSorted(SourceFileRecord* source, LineRecord** lines, std::uint32_t count) {
  return LoadWith(source, lines, count, true);
}

// Without a list of records the positions go to the index and the line table. The null test has to
// be here, since LoadWith reads the source at once.
int SRC_LoadText(SourceFileRecord* source, LineRecord** lines, std::uint32_t count) {
  if (!source) return -1;
  return lines ? SRC_LoadTextSorted(source, lines, count) : SRC_LoadTextTable(source);
}

// Takes over a text whose line positions the caller already knows. The vector must have the unused
// entry 0; an empty one is given it. The line records are not touched, so their positions are not
// set here.
void SRC_AdoptText(SourceFileRecord* source, std::vector<std::uint32_t> offsets) {
  if (!source) return;
  if (offsets.empty()) offsets.assign(1, 0);
  source->lineCount = static_cast<std::uint32_t>(offsets.size());
  source->textWord = kSourceTextLoaded;
  g_src.offsets[source] = std::move(offsets);
  g_src.lineListStale = true;
}

// Works from the offsets kept at loading, without reading the text again. Nothing happens for a
// source that has none.
void SRC_PlaceTableDummy(SourceFileRecord* source) {
  const auto found = g_src.offsets.find(source);
  if (found != g_src.offsets.end()) PlaceDummy(source, found->second);
}

// The pointer leads into the module's map, so it must not be kept across SRC_ResetTexts, and
// loading the source again replaces what it points to.
const std::vector<std::uint32_t>* SRC_LineOffsets(const SourceFileRecord* source) {
  const auto found = g_src.offsets.find(source);
  return found == g_src.offsets.end() ? nullptr : &found->second;
}

// The position must be the start of a line, as kept in textPosition or the offsets. Reaching the
// end of the file early is no error: the result is true with fewer lines than asked for.
bool SRC_ReadLines(std::uint32_t position, std::uint32_t count, std::vector<std::string>& lines) {
  lines.clear();
  if (position == kNoPosition) return false;
  BufferedFile* f = SYM_GetTempFile();
  if (!f) return false;
  if (FILE_SetPosition(f, static_cast<std::int32_t>(position)) != static_cast<long>(position)) return false;
  std::vector<char> buffer(kSrcLineMax + 1);
  for (std::uint32_t k = 0; k < count; ++k) {
    const long n = FILE_ReadLine(f, buffer.data(), static_cast<long>(kSrcLineMax));
    if (n < 0) return false;
    if (n == 0) break;
    lines.emplace_back(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(n)));
    // A longer line is cut: its rest is skipped.
    for (long m = n; CutLine(buffer.data(), m, static_cast<long>(kSrcLineMax));) {
      m = FILE_ReadLine(f, buffer.data(), static_cast<long>(kSrcLineMax));
      if (m < 0) return false;
      if (m == 0) break;
    }
  }
  return true;
}

void SRC_ResetTexts() {
  // Closing the files makes every stored position meaningless, so all of them have to go in the
  // same call. The line tables are walked besides the index, because a record held only by a table
  // would otherwise keep its old position.
  SYM_CloseTempFiles();
  for (LineRecord* r : SYM_Indexes().line.entries) r->textPosition = kNoPosition;
  for (SourceFileRecord* s : SYM_Indexes().source) {
    s->textWord = kSourceNotSearched;
    if (LineRecord** table = SYM_SourceLineTable(s))
      for (std::uint32_t k = 0; k < s->lineTableCount; ++k)
        if (table[k]) table[k]->textPosition = kNoPosition;
  }
  g_src.offsets.clear();
  g_src.lineListStale = true;
  SYM_InvalidateCaches();
}

// ---- Line orders -------------------------------------------------------------------------------

namespace {
std::uint32_t g_comparisons = 0;
void Count() {
  if (++g_comparisons % 100 == 0) WIN_Service();
}
// Values with the top bit set count as negative, so 0xFFFFFFFF sorts before 1. Comparing instead
// of subtracting avoids overflow.
int Signed(std::uint32_t a, std::uint32_t b) {
  const auto x = static_cast<std::int32_t>(a);
  const auto y = static_cast<std::int32_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
int Unsigned(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Records of one source always end up next to each other, which SRC_Grep needs to take a source as
// one run. Columns count only when they are enabled.
int SourceOrder(const LineRecord* a, const LineRecord* b) {
  if (a->source == b->source) {
    if (int c = Signed(a->firstLine, b->firstLine)) return c;
    if (int c = Signed(a->lastLine, b->lastLine)) return c;
    if (SYMLOAD_ColumnsEnabled()) {
      if (int c = Unsigned(SYM_LineFirstColumn(a), SYM_LineFirstColumn(b))) return c;
      if (int c = Unsigned(SYM_LineLastColumn(a), SYM_LineLastColumn(b))) return c;
    }
    return 0;
  }
  const SymbolRecord* ma = a->source ? a->source->parent : nullptr;
  const SymbolRecord* mb = b->source ? b->source->parent : nullptr;
  const std::uint32_t sa = ma ? ma->start : 0;
  const std::uint32_t sb = mb ? mb->start : 0;
  if (sa != sb) return Unsigned(sa, sb);
  // std::less orders unrelated pointers consistently, which a sort needs. The order is by address,
  // so modules with equal starts need not come in the same order in every run.
  if (ma != mb) return std::less<const SymbolRecord*>()(ma, mb) ? -1 : 1;
  // Two sources of one module.
  return std::less<const SourceFileRecord*>()(a->source, b->source) ? -1 : 1;
}
}  // namespace

int SRC_CompareLines(const LineRecord* a, const LineRecord* b) {
  Count();
  if (int c = Signed(a->firstLine, b->firstLine)) return c;
  return Signed(a->lastLine, b->lastLine);
}

// Comparing changes both records: each leaves with the larger of the two ends. It must not be used
// where the ends have to survive.
int SRC_CompareLineRecords(LineRecord* a, LineRecord* b) {
  Count();
  const std::uint32_t end = std::max(a->end, b->end);
  a->end = end;
  b->end = end;
  return SourceOrder(a, b);
}

int SRC_CompareLineRecordsByEnd(const LineRecord* a, const LineRecord* b) {
  Count();
  if (int c = SourceOrder(a, b)) return c;
  // The arguments are swapped, so among otherwise equal records the one with the larger end comes
  // first.
  return Unsigned(b->end, a->end);
}

std::uint32_t SRC_CollectSourceLines(const SourceFileRecord* source, LineRecord* chain, std::vector<LineRecord*>& out) {
  out.clear();
  // The sort is skipped when the chain is already in line order. When it is needed, it is stable,
  // so records with the same first line keep their chain order.
  bool ascending = true;
  for (LineRecord* r = chain; r; r = SYM_NextLine(r)) {
    if (r->source != source) continue;
    if (!out.empty() && static_cast<std::int32_t>(r->firstLine) < static_cast<std::int32_t>(out.back()->firstLine))
      ascending = false;
    out.push_back(r);
  }
  if (!ascending)
    std::stable_sort(out.begin(), out.end(), [](const LineRecord* a, const LineRecord* b) {
      return static_cast<std::int32_t>(a->firstLine) < static_cast<std::int32_t>(b->firstLine);
    });
  const auto n = static_cast<std::uint32_t>(out.size());
  // The null entry closes the list but is not counted: three records give a vector of four and a
  // result of 3.
  out.push_back(nullptr);
  return n;
}

// ---- The line list and the text search ---------------------------------------------------------

const std::vector<LineRecord*>& SRC_LineList() {
  const auto& ix = SYM_Indexes();
  // The returned list is reused until the index changes. A rebuild overwrites the same vector, so
  // callers must not hold iterators into it across a later call.
  if (g_src.lineListStale || g_src.lineListCounter != ix.changeCounter ||
      g_src.lineListData != ix.line.entries.data() || g_src.lineListSize != ix.line.entries.size()) {
    g_src.lineList.assign(ix.line.entries.begin(), ix.line.entries.end());
    std::stable_sort(g_src.lineList.begin(), g_src.lineList.end(),
                     [](const LineRecord* a, const LineRecord* b) { return SRC_CompareLineRecordsByEnd(a, b) < 0; });
    g_src.lineListStale = false;
    g_src.lineListCounter = ix.changeCounter;
    g_src.lineListData = ix.line.entries.data();
    g_src.lineListSize = ix.line.entries.size();
  }
  return g_src.lineList;
}

void SRC_LineListChanged() { g_src.lineListStale = true; }

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool WordChar(char c, bool dots) { return SYM_IsIdentifierChar(static_cast<unsigned char>(c)) || (dots && c == '.'); }

// Whether the line holds the text (already upper-cased without case).
bool LineHolds(std::string_view line, std::string_view text, std::uint32_t flags, bool dots) {
  const std::size_t n = text.size();
  if (n == 0 || line.size() < n) return false;
  const bool exact = (flags & kSrcGrepCase) != 0;
  const char first = text[0];
  // Without case, the text must already be in upper case, as only the line's characters are
  // folded. Only the letters A to Z are folded.
  const char firstLower = exact ? first : Lower(first);
  for (std::size_t at = 0; at + n <= line.size(); ++at) {
    const char c = line[at];
    if (c != first && c != firstLower) continue;
    std::size_t k = 1;
    for (; k < n; ++k)
      if ((exact ? line[at + k] : Upper(line[at + k])) != text[k]) break;
    if (k < n) continue;
    if (flags & kSrcGrepWord) {
      // A hit inside a longer word does not end the search. For "cat" in "concat cat" the hit at 3
      // is refused because "n" precedes it, and the one at 7 is accepted.
      if (at > 0 && WordChar(line[at - 1], dots)) continue;
      if (at + n < line.size() && WordChar(line[at + n], dots)) continue;
    }
    return true;
  }
  return false;
}

bool NameMatches(const SourceFileRecord* s, const char* pattern) {
  // No pattern accepts every source. Otherwise either the whole path or the bare file name may
  // match; SYM_WildcardMatch returns 0 for a match.
  if (!pattern || !*pattern) return true;
  const std::string name = s->translatedPath[0] ? std::string(s->translatedPath) : std::string(s->name, s->nameLength);
  return SYM_WildcardMatch(pattern, name.c_str()) == 0 || SYM_WildcardMatch(pattern, STR_BaseName(name.c_str())) == 0;
}

}  // namespace

// Searches one source per call and returns the list index where the next one begins, to be passed
// back as position. With one source at 0..9 and another at 10..14, the calls return 10 and then
// -1. A full result array also returns -1. The two counts are added to, not cleared.
std::int32_t SRC_Grep(std::int32_t position, const char* filePattern, std::string_view text, std::uint32_t flags,
                      SrcGrepHit* results, std::uint32_t* resultCount, std::uint32_t capacity,
                      std::uint32_t* matches) {
  const std::vector<LineRecord*>& list = SRC_LineList();
  const auto size = static_cast<std::int32_t>(list.size());
  std::int32_t p = std::max(position, 0);
  while (p < size && list[static_cast<std::size_t>(p)]->textPosition == kNoPosition) ++p;
  if (p >= size) return -1;
  const SourceFileRecord* source = list[static_cast<std::size_t>(p)]->source;
  std::int32_t after = p;
  while (after < size && list[static_cast<std::size_t>(after)]->source == source) ++after;
  if (!source || !NameMatches(source, filePattern)) return after;
  std::string wanted(text);
  if (!(flags & kSrcGrepCase))
    for (char& c : wanted) c = Upper(c);
  // A search text with a dot makes the dot a word character: as a whole word, "a.b" is not found
  // in "x.a.b".
  const bool dots = wanted.find('.') != std::string::npos;
  bool first = true;
  std::vector<std::string> lines;
  const LineRecord* previous = nullptr;
  // The records of the source, then the dummy entry of its line table
  // (the lines after the last record).
  std::vector<LineRecord*> records(list.begin() + p, list.begin() + after);
  if (LineRecord* const* table = SYM_SourceLineTable(source); table && source->lineTableCount)
    if (LineRecord* last = table[source->lineTableCount - 1]; last->start == 0xFFFFFFFFu && last->end == 0)
      records.push_back(last);
  for (LineRecord* r : records) {
    if (r->textPosition == kNoPosition || r->lastLine < r->firstLine) continue;
    // Records of one group hold the same lines: searched once.
    if (previous && previous->firstLine == r->firstLine && previous->lastLine == r->lastLine) continue;
    previous = r;
    if (!SRC_ReadLines(r->textPosition, r->lastLine - r->firstLine + 1, lines)) {
      // The position is dropped so that later searches do not try this record again; the search
      // goes on with the next record.
      r->textPosition = kNoPosition;
      FILE_FatalErrorWithName();
      continue;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!LineHolds(lines[i], wanted, flags, dots)) continue;
      // The first hit of a source also needs a heading entry, whose line index is -1. Room for
      // both is checked before either is stored: with 9 of 10 entries used, a first hit stores
      // nothing and ends the search. Headings do not count as matches.
      const std::uint32_t need = first ? 2u : 1u;
      if (*resultCount + need > capacity) return -1;
      if (first) results[(*resultCount)++] = SrcGrepHit{r, -1};
      first = false;
      results[(*resultCount)++] = SrcGrepHit{r, static_cast<std::int32_t>(i)};
      ++*matches;
    }
  }
  return after < size ? after : -1;
}

namespace {
// The text column of a display column (tab stops of the tab size).
std::size_t TextColumn(std::string_view line, int column) {
  // At least 1, since the tab size is a divisor. With tabs of 8, column 8 of "\tab" is index 1,
  // and so is column 3, because a column inside a tab leads to the character after it.
  const int tab = std::max(WIN_TabWidth(), 1);
  int shown = 0;
  std::size_t i = 0;
  for (; i < line.size() && shown < column; ++i) shown = line[i] == '\t' ? (shown / tab + 1) * tab : shown + 1;
  return i;
}
int ShownColumn(std::string_view line, std::size_t at) {
  const int tab = std::max(WIN_TabWidth(), 1);
  int shown = 0;
  // The reverse of TextColumn: with tabs of 8, index 2 of "\tab" is display column 9.
  for (std::size_t i = 0; i < at && i < line.size(); ++i) shown = line[i] == '\t' ? (shown / tab + 1) * tab : shown + 1;
  return shown;
}
}  // namespace

// Column and line are the start on entry and the hit on return; without a hit they stay unchanged.
// The result is the list index of the record, or -1. The comparison is by exact case.
std::int32_t SRC_FindNext(const std::vector<const LineRecord*>& list, std::int32_t position, std::string_view text,
                          int* column, std::int32_t* line) {
  const auto size = static_cast<std::int32_t>(list.size());
  if (text.empty() || position < 0 || position >= size) return -1;
  std::vector<std::string> lines;
  // From the starting record to the end, then from the first record up to
  // and including the starting one (its lines before the start).
  for (std::int32_t step = 0; step <= size; ++step) {
    // The starting record is visited twice: from position 1 in a list of 3 the order is 1, 2, 0,
    // 1.
    const std::int32_t k = (position + step) % size;
    const LineRecord* r = list[static_cast<std::size_t>(k)];
    if (!r || r->textPosition == kNoPosition || r->lastLine < r->firstLine) continue;
    if (!SRC_ReadLines(r->textPosition, r->lastLine - r->firstLine + 1, lines)) continue;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::size_t from = 0;
      if (step == 0) {
        if (static_cast<std::int32_t>(i) < *line) continue;
        // Starting one column further on keeps the current hit from being found again at once. A
        // column of -1 searches the line from its beginning.
        if (static_cast<std::int32_t>(i) == *line) from = TextColumn(lines[i], *column + 1);
      } else if (step == size && static_cast<std::int32_t>(i) > *line) {
        // On the second visit the starting line is searched whole, so a text that occurs only once
        // is found again at its old place.
        break;
      }
      const std::size_t hit = lines[i].find(text, from);
      if (hit == std::string::npos) continue;
      *line = static_cast<std::int32_t>(i);
      *column = ShownColumn(lines[i], hit);
      return k;
    }
  }
  return -1;
}
