// Script files and text blocks: loading them and compiling them into
// statement records.
//
// A script's text is read whole before its level is pushed, so a file that
// cannot be read (or a line that is too long, or a wrong encrypted header)
// fails before anything of it exists.  Compiling marks each physical line:
// its label, its comment, whether it holds macro references, and the block
// structure; a malformed text ends its new level again before the error is
// raised, so a script never runs half-compiled.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/host/crypt.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/zevint.h"
#include "tools/log.h"
#include "tools/openpath.h"

namespace {

constexpr std::uint32_t kPoolBlock = 4096;
constexpr std::uint32_t kPoolThreshold = 128;
constexpr long kReadLineMax = 4198;  // characters read per call
constexpr int kNestingMax = 299;

[[noreturn]] void RaiseWithLine(const char* key, int line) {
  WIN_SetSearchItem(std::to_string(line));
  WIN_Error(key);
}

bool StartsWithNoCase(const char* text, const char* upper) {
  for (; *upper; ++text, ++upper) {
    char c = *text;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *upper) return false;
  }
  return true;
}

const char* SkipBlanks(const char* p) {
  while (ZevIsBlank(*p)) ++p;
  return p;
}

bool IsCommentStart(const char* p) { return *p == ';' || (p[0] == '/' && p[1] == '/'); }

// The characters of a line that FILE_ReadLine answered with n: without the
// terminator it stored behind a line end.
std::size_t LineLength(const char* line, long n) {
  const std::size_t count = static_cast<std::size_t>(n);
  return count > 0 && line[count - 1] == '\0' ? count - 1 : count;
}

// Reads a plain script into text: each line zero-terminated, three zero bytes
// after the last.  Returns the number of lines read.
int ReadPlainLines(BufferedFile* file, std::vector<char>& text) {
  std::vector<char> line(static_cast<std::size_t>(kReadLineMax) + 2);
  int lines = 0;
  for (;;) {
    const long n = FILE_ReadLine(file, line.data(), kReadLineMax);
    if (n < 0) WIN_Error(FILE_LastErrorKey());
    if (n == 0) break;  // the end of the file
    // n counts the line end when there was one; a last line without a line
    // end may be one character longer.
    if (n > static_cast<long>(kZevFileLineMax) + 1) RaiseWithLine("#zev_errsyntax", lines + 1);
    std::size_t length = LineLength(line.data(), n);
    if (length > 0 && line[length - 1] == '\r') --length;
    // A zero byte inside a line would split it: it reads as a blank.
    for (std::size_t i = 0; i < length; ++i) text.push_back(line[i] == '\0' ? ' ' : line[i]);
    text.push_back('\0');
    ++lines;
  }
  text.insert(text.end(), 3, '\0');
  return lines;
}

// Whether the first line of a plain file is the magic of an encrypted one.
bool FirstLineIsEncrypted(BufferedFile* file) {
  std::vector<char> line(static_cast<std::size_t>(kReadLineMax) + 2);
  const long n = FILE_ReadLine(file, line.data(), kReadLineMax);
  FILE_Seek64(file, 0);
  if (n <= 0) return false;
  return CRYPT_IsEncryptedLine(line.data(), LineLength(line.data(), n));
}

// Reads an encrypted script; the lines and three zero bytes into text.
int ReadEncrypted(const char* path, const char* keyText, std::vector<char>& text) {
  LOG_CloseLog();
  BufferedFile* file = COM_OpenOnPath(path, kFileRead | kFileDeferredClose | kFileErrorMask);
  if (!file) WIN_Error(FILE_LastErrorKey());
  text.assign(CRYPT_ScriptTextRoom(FILE_GetLength64(file)), '\0');
  const int lines = CRYPT_ReadScript(file, keyText, std::span<char>(text.data(), text.size()));
  FILE_Close(file);
  return lines;
}

// Pushes the script level of a file with its path, directory and argument
// text, and copies the text into its pool.
char* PushScriptLevel(const std::string& path, const char* argumentText, const std::vector<char>& text) {
  ScriptFrame& frame = ZEV_PushFrame(FRAME_SCRIPT);
  frame.fileName = ZevFrameString(frame, path.c_str(), path.size());
  char directory[kPathBuffer] = "";
  char name[kPathBuffer] = "";
  FILE_SplitPath(path.c_str(), directory, name);
  frame.directory = ZevFrameString(frame, directory, std::strlen(directory));
  const std::size_t argLength = std::min(std::strlen(argumentText ? argumentText : ""), kZevArgumentMax);
  frame.argumentBuffer = static_cast<char*>(ZEV_FrameAlloc(frame, kZevArgumentMax + 1));
  std::memcpy(frame.argumentBuffer, argumentText ? argumentText : "", argLength);
  frame.argumentBuffer[argLength] = '\0';
  frame.argumentCopy = ZevFrameString(frame, frame.argumentBuffer, argLength);
  frame.statementCount = 0;
  frame.statements = nullptr;
  frame.current = nullptr;
  char* copy = static_cast<char*>(ZEV_FrameAlloc(frame, text.size()));
  std::memcpy(copy, text.data(), text.size());
  ZevNoteCurrentScript();
  return copy;
}

// Pushes a level for a text that is not a file ("()" blocks, editor texts).
char* PushTextLevel(const char* fileName, const char* text, std::size_t length, std::size_t* copied) {
  ScriptFrame& frame = ZEV_PushFrame(FRAME_SCRIPT);
  frame.fileName = ZevFrameString(frame, fileName, std::strlen(fileName));
  char directory[kPathBuffer] = "";
  char name[kPathBuffer] = "";
  if (std::strcmp(fileName, "()") != 0) FILE_SplitPath(fileName, directory, name);
  frame.directory = ZevFrameString(frame, directory, std::strlen(directory));
  frame.argumentBuffer = static_cast<char*>(ZEV_FrameAlloc(frame, kZevArgumentMax + 1));
  frame.argumentBuffer[0] = '\0';
  frame.argumentCopy = ZevFrameString(frame, "", 0);
  frame.statementCount = 0;
  frame.statements = nullptr;
  frame.current = nullptr;
  char* copy = static_cast<char*>(ZEV_FrameAlloc(frame, length + 3));
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    copy[n++] = c == '\n' ? '\0' : c;
  }
  copy[n] = copy[n + 1] = copy[n + 2] = '\0';
  *copied = n;
  ZevNoteCurrentScript();
  return copy;
}

// The number of lines of a text whose lines end with zero bytes: the line
// ends plus one.
int CountLines(const char* text, std::size_t length) {
  return static_cast<int>(std::count(text, text + length, '\0')) + 1;
}

// The ZH:: compatibility rewrite of step 1.
void RewriteCompatibility(const std::vector<char*>& lines) {
  const std::size_t probe = std::min<std::size_t>(lines.size(), 3);
  bool found = false;
  for (std::size_t i = 0; i < probe && !found; ++i) {
    char* p = const_cast<char*>(SkipBlanks(lines[i]));
    if (*p == '\0' || IsCommentStart(p)) continue;
    if (StartsWithNoCase(p, "ZH::")) {
      p[0] = '/';
      p[1] = '/';
      found = true;
    }
  }
  if (!found) return;
  for (char* line : lines) {
    char* p = const_cast<char*>(SkipBlanks(line));
    if ((p[0] == 'A' || p[0] == 'a') && p[1] == '.') p[0] = 'P';
  }
}

// The label of a line that does not continue another: its length with the
// colon, or 0.
int LabelLength(const char* line) {
  const char c = line[0];
  if (c == '\0' || c == ' ' || c == '\t' || c == ';' || c == '/') return 0;
  for (int i = 0; line[i] && line[i] != '\t' && line[i] != ' ' && line[i] != '"' && line[i] != '='; ++i) {
    if (line[i] == ':') return line[i + 1] == ':' ? 0 : i + 1;
  }
  return 0;
}

// Whether the first word behind the label is a Var command ("V." or
// "VAR." in it), whose ";" belongs to the command.
bool IsVarCommand(const char* command) {
  std::string word;
  for (const char* p = command; *p && !ZevIsBlank(*p); ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    word += c;
  }
  return word.find("V.") != std::string::npos || word.find("VAR.") != std::string::npos;
}

// What may follow "(" or ")": for "(" the macro mark "&", "&+" or "&-";
// then only blanks, tabs and a comment.
bool BlockLineRestIsValid(const char* rest, bool open) {
  if (open && *rest == '&') {
    ++rest;
    if (*rest == '+' || *rest == '-') ++rest;
  }
  rest = SkipBlanks(rest);
  return *rest == '\0' || IsCommentStart(rest);
}

// Step 5: the comment and the macro mark of a line.
void MarkCommentAndMacros(ScriptStatement& s, const char* line, bool continuation) {
  const bool varCommand = !continuation && IsVarCommand(SkipBlanks(line + s.labelLength));
  bool quoted = false;
  for (int j = 0; line[j]; ++j) {
    const char c = line[j];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '&') {
      s.hasMacro = 1;
    } else if (!quoted) {
      if (c == '\'') {
        if (line[j + 1] && line[j + 2] == '\'') j += 2;
      } else if (c == '/' && line[j + 1] == '/') {
        s.commentOffset = static_cast<std::int16_t>(j);
        return;
      } else if (c == ';' && !continuation && !varCommand) {
        s.commentOffset = static_cast<std::int16_t>(j);
        return;
      }
    }
  }
}

// Ends the level that failed to compile and raises the error.
[[noreturn]] void FailCompile(const char* key, int line) {
  ZEV_PopFrame();
  RaiseWithLine(key, line);
}

}  // namespace

// ---- Frames and their pools -----------------------------------------------------------

void* ZEV_FrameAlloc(ScriptFrame& frame, std::size_t size) {
  if (!frame.pool) frame.pool = MEM_PoolCreateOrDie(kPoolBlock, kPoolThreshold, false);
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + 7) & ~static_cast<std::size_t>(7);
  void* block = MEM_PoolAlloc(frame.pool, rounded);
  if (!block) MEM_FatalOutOfMemory();
  return block;
}

char* ZevFrameString(ScriptFrame& frame, const char* text, std::size_t length) {
  char* copy = static_cast<char*>(ZEV_FrameAlloc(frame, length + 1));
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

ScriptFrame& ZEV_PushFrame(std::uint32_t kind) {
  if (g_zev.top >= kZevFrames - 1) WIN_Error("#zev_stackov");
  const ScriptFrame& from = ZevTop();
  ScriptFrame& to = ZevFrame(g_zev.top + 1);
  to.kind = kind;
  to.fileName = from.fileName;
  to.directory = from.directory;
  to.argumentBuffer = from.argumentBuffer;
  to.argumentCopy = from.argumentCopy;
  to.statements = from.statements;
  to.current = from.current;
  if (to.pool) to.pool = MemoryPool();
  to.macros = nullptr;
  to.events = nullptr;
  to.eventLetters = from.eventLetters;
  to.statementCount = from.statementCount;
  to.repeatCount = from.repeatCount;
  to.macroLock = 0;
  to.running = g_zev.running ? 1 : 0;
  to.fromOutside = 0;
  to.encrypted = from.encrypted;
  to.onEnd = nullptr;
  to.onEndArgument = nullptr;
  to.blockDevice = nullptr;
  to.origin = nullptr;
  to.callLine = g_zev.inStatement && g_zev.executingFrame == g_zev.top ? ZevLineNumber(from, g_zev.executing) : 0;
  to.serial = ++g_zev.serial;
  ++g_zev.top;
  // A script or subroutine level hides the PRIVATE macros below it.
  if (kind == FRAME_SCRIPT || kind == FRAME_GOSUB) ZevNoteMacroChange();
  return to;
}

// ---- Loading ----------------------------------------------------------------------------

void ZEV_LoadScript(const char* path, const char* argumentText, int fromOutside, const char* keyText) {
  const std::string name = path ? path : "";
  std::vector<char> text;
  int lines = 0;
  int encrypted = 0;
  if (keyText) {
    g_zev.singleStepMode = false;
    lines = ReadEncrypted(name.c_str(), keyText, text);
    encrypted = 1;
  } else {
    BufferedFile* file = COM_OpenOnPath(name.c_str(), kFileRead | kFileText | kFileDeferredClose | kFileErrorMask);
    if (!file) WIN_Error(FILE_LastErrorKey());
    if (FirstLineIsEncrypted(file)) {
      FILE_Close(file);
      g_zev.singleStepMode = false;
      lines = ReadEncrypted(name.c_str(), nullptr, text);
      encrypted = 1;
    } else {
      text.reserve(static_cast<std::size_t>(FILE_GetLength64(file)) + 5);
      lines = ReadPlainLines(file, text) + 1;
      FILE_Close(file);
    }
  }
  char* copy = PushScriptLevel(name, argumentText, text);
  ZevCompileBounded(copy, copy + text.size(), lines, fromOutside, encrypted);
}

void ZEV_PushTextBlock(const char* text, std::size_t length, int lineCount, ZevEndFn onEnd, void* onEndArgument) {
  std::size_t copied = 0;
  char* copy = PushTextLevel("()", text ? text : "", text ? length : 0, &copied);
  ScriptFrame& frame = ZevTop();
  frame.fromOutside = 1;
  if (lineCount <= 0) lineCount = CountLines(copy, copied);
  ZevCompileBounded(copy, copy + copied + 3, lineCount, 1, 0);
  // Set after compiling: a text that fails to compile has no level to end.
  ZevTop().onEnd = onEnd;
  ZevTop().onEndArgument = onEndArgument;
}

void ZEV_RunTextNow() {
  ScriptFrame* frame = &ZevTop();
  if (!frame->statements) {
    ZEV_EndLevel("");
    return;
  }
  const int level = g_zev.top;
  while (g_zev.running && g_zev.top >= level) {
    frame = &ZevTop();
    ScriptStatement* s = frame->current;
    if (!s || s->kind == STMT_END) {
      ZEV_EndLevel("");
      break;
    }
    if (s->kind == STMT_EMPTY) {
      ++frame->current;
      continue;
    }
    g_zev.executing = s;
    g_zev.executingFrame = g_zev.top;
    ZEV_ExecuteStatement(frame->current, ZevCommandText(*s), frame->encrypted);
  }
  if (!g_zev.running) ZEV_Halt();
}

bool ZEV_ReadInlineBlock(std::string& name, std::string& text, bool expandByDefault) {
  name.clear();
  text.clear();
  if (g_zev.top == 0 || !g_zev.inStatement || g_zev.executingFrame != g_zev.top) return false;
  ScriptFrame& f = ZevTop();
  ScriptStatement* open = f.current;
  if (!open || open->kind != STMT_OPEN || !open->target) return false;
  const char* mark = SkipBlanks(open->text + open->labelLength) + 1;
  bool expand = expandByDefault;
  if (mark[0] == '&') expand = mark[1] != '-';
  for (ScriptStatement* s = open + 1; s < open->target; ++s) {
    std::string line = s->text ? s->text : "";
    if (expand && line.find('&') != std::string::npos) ZEV_ExpandMacros(line);
    text += line;
    text += '\n';
  }
  name = std::string("(") + (f.fileName ? f.fileName : "") + ")";
  f.current = open->target + 1;
  return true;
}

void ZEV_CompileText(const char* text, std::size_t length, const char* fileName) {
  std::size_t copied = 0;
  char* copy = PushTextLevel(fileName ? fileName : "", text ? text : "", text ? length : 0, &copied);
  ZevTop().fromOutside = 1;
  ZevCompileBounded(copy, copy + copied + 3, CountLines(copy, copied), 1, 0);
}

// ---- Compiling ----------------------------------------------------------------------------

void ZEV_Compile(char* text, int lineCount, int fromOutside, int encrypted) {
  // The caller guarantees lineCount lines and three zero bytes behind them.
  const char* end = text;
  for (int i = 0; i < lineCount; ++i) end += std::strlen(end) + 1;
  ZevCompileBounded(text, end + 2, lineCount, fromOutside, encrypted);
}

void ZevCompileBounded(char* text, const char* textEnd, int lineCount, int fromOutside, int encrypted) {
  ScriptFrame& frame = ZevTop();
  if (lineCount < 0) lineCount = 0;
  auto* records = static_cast<ScriptStatement*>(
      ZEV_FrameAlloc(frame, sizeof(ScriptStatement) * (static_cast<std::size_t>(lineCount) + 1)));
  for (int i = 0; i <= lineCount; ++i) new (&records[i]) ScriptStatement();
  frame.fromOutside = static_cast<std::uint8_t>(fromOutside ? 1 : 0);
  frame.encrypted = static_cast<std::uint8_t>(encrypted ? 1 : 0);

  // The lines; those that the buffer does not hold are empty (the last zero
  // byte of the buffer).
  char* lastZero = const_cast<char*>(textEnd) - 1;
  std::vector<char*> lines(static_cast<std::size_t>(lineCount));
  char* p = text;
  for (int i = 0; i < lineCount; ++i) {
    if (p >= textEnd) {
      lines[static_cast<std::size_t>(i)] = lastZero;
      continue;
    }
    lines[static_cast<std::size_t>(i)] = p;
    p += strnlen(p, static_cast<std::size_t>(textEnd - p)) + 1;
  }
  if (lineCount >= 3) RewriteCompatibility(lines);

  std::vector<ScriptStatement*> blocks;
  std::size_t continuedLength = 0;
  std::int16_t carried = -1;
  bool continuation = false;
  bool continuedEmpty = false;
  for (int i = 0; i < lineCount; ++i) {
    char* line = lines[static_cast<std::size_t>(i)];
    ScriptStatement& s = records[i];
    const std::size_t length = std::strlen(line);
    s.kind = STMT_COMMAND;
    s.text = line;
    s.length = static_cast<std::int16_t>(std::min<std::size_t>(length, 0x7FFF));
    s.level = static_cast<std::uint16_t>(blocks.size() + 1);
    s.commentOffset = carried;
    s.hasMacro = 0;
    s.continued = 0;
    if (continuedLength + length > kZevContinuedMax) FailCompile("#zev_errsyntax", i + 1);
    if (!continuation) {
      s.labelLength = static_cast<std::int16_t>(LabelLength(line));
      const char* q = SkipBlanks(line + s.labelLength);
      if (*q == '\0' || IsCommentStart(q)) {
        s.kind = STMT_EMPTY;
        s.commentOffset = 0;
      } else if (*q == '(') {
        if (!BlockLineRestIsValid(q + 1, true)) FailCompile("#zev_errsyntax", i + 1);
        s.kind = STMT_OPEN;
        blocks.push_back(&s);
        if (static_cast<int>(blocks.size()) > kNestingMax) FailCompile("#zev_nesting", i + 1);
      } else if (*q == ')') {
        if (!BlockLineRestIsValid(q + 1, false)) FailCompile("#zev_errsyntax", i + 1);
        s.kind = STMT_CLOSE;
        if (blocks.empty()) FailCompile("#zev_nesting", i + 1);
        ScriptStatement* open = blocks.back();
        blocks.pop_back();
        s.openStatement = open;
        open->target = &s;
      }
      continuedEmpty = s.kind == STMT_EMPTY;
    } else if (continuedEmpty) {
      // The lines that continue a comment line are comment too.
      s.kind = STMT_EMPTY;
      s.commentOffset = 0;
    }
    if (s.commentOffset == -1) MarkCommentAndMacros(s, line, continuation);
    if (length > 0 && line[length - 1] == '\\') {
      s.continued = 1;
      continuedLength += length;
      carried = s.commentOffset >= 0 ? 0 : -1;
      continuation = true;
    } else {
      continuedLength = 0;
      carried = -1;
      continuation = false;
    }
  }
  if (!blocks.empty()) FailCompile("#zev_nesting", static_cast<int>(blocks.back() - records) + 1);

  ScriptStatement& end = records[lineCount];
  end = ScriptStatement();
  end.kind = STMT_END;
  end.level = 1;
  frame.statements = records;
  frame.current = records;
  frame.statementCount = lineCount;
  ZEV_SetBreakStatement();
  if (!g_zev.singleStepMode) {
    ZEV_Run();
  } else {
    ZEV_Halt();
    g_zev.singleStepMode = false;
  }
}
