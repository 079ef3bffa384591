#include "tools/filearg.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/file.h"
#include "core/message.h"
#include "core/state.h"
#include "core/zev.h"
#include "tools/openpath.h"

namespace {

struct FileArgState {
  std::string lastName;
};
FileArgState g_fileArg;
void FileArgReset() { g_fileArg = FileArgState{}; }
KvnResetRegistration g_fileArgReset(FileArgReset);

// Reads the whole file: carriage returns dropped, a zero byte becomes a line
// end, a final line end added.
std::string ReadText(BufferedFile* file) {
  std::string text;
  std::vector<char> buffer(16384);
  for (;;) {
    long n = FILE_Read(file, buffer.data(), static_cast<long>(buffer.size()));
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      char c = buffer[static_cast<std::size_t>(i)];
      if (c == '\r') continue;
      text.push_back(c == '\0' ? '\n' : c);
    }
  }
  FILE_Close(file);
  text.push_back('\n');
  return text;
}

// Keeps the command processor's parse text, cursor and mode across a load:
// the text being loaded is parsed in execution mode, on the nested stack.
class NestedLoad {
 public:
  NestedLoad() : text_(CBF_ParseText()), cursor_(CBF_ParseCursor()), mode_(CBF_ExecutionMode()) {
    CBF_BeginNestedParse();
    CBF_SetExecutionMode(kCbfExecute);
  }
  ~NestedLoad() {
    CBF_EndNestedParse();
    CBF_SetExecutionMode(mode_);
    CBF_SetParseText(text_.c_str());
    CBF_SetParseCursor(cursor_);
  }
  NestedLoad(const NestedLoad&) = delete;
  NestedLoad& operator=(const NestedLoad&) = delete;

 private:
  std::string text_;
  std::size_t cursor_;
  int mode_;
};

int Load(const std::string& name, const std::string& text, FileLoadFn load) {
  g_fileArg.lastName = name;
  NestedLoad nested;
  CBF_SetParseText(text.c_str());
  return load(name.c_str());
}

}  // namespace

int FILE_GetFileArgument(int mode, const char* defaultName, const FileKind& kind, FileLoadFn load,
                         bool inlineAllowed) {
  char path[kPathBuffer] = {};
  bool named = false;
  if (!(mode & 2)) {
    named = CBF_FileArg(path, static_cast<int>(kind.kindWord & 0xFF) | kCbfFileOptional) != 0;
    CBF_EndOfArgs();
  }
  std::string text;
  std::string name;
  int result = kFileArgNamed;
  if (named) {
    BufferedFile* file = COM_OpenOnPath(path, kFileRead | kFileErrorMask);
    if (!file) WIN_Error(FILE_LastErrorKey());
    name = path;
    text = ReadText(file);
  } else {
    if (mode == 1 || mode == 6) return kFileArgNone;
    if (inlineAllowed && ZEV_ReadInlineBlock(name, text, false)) {
      result = kFileArgInline;
    } else {
      // The default names, separated by control characters, in the system directory.
      result = kFileArgDefault;
      BufferedFile* file = nullptr;
      std::string list = defaultName ? defaultName : "";
      std::size_t start = 0;
      std::string lastTried;
      while (!file && start <= list.size()) {
        std::size_t end = start;
        while (end < list.size() && static_cast<unsigned char>(list[end]) >= ' ') ++end;
        std::string one = list.substr(start, end - start);
        start = end + 1;
        if (one.empty()) continue;
        lastTried = one;
        file = FILE_OpenSystemFile(one.c_str(), kFileRead);
        if (file) {
          char expanded[kPathBuffer];
          name = FILE_ExpandSystemPath(expanded, one.c_str()) ? one : std::string(expanded);
        }
      }
      if (!file) {
        if (mode == 3) return kFileArgMissing;
        // Once more with the error mask, so that the file layer's text is raised.
        file = FILE_OpenSystemFile(lastTried.c_str(), kFileRead | kFileErrorMask);
        if (!file) WIN_Error(FILE_LastErrorKey());
      }
      text = ReadText(file);
    }
  }
  return Load(name, text, load) ? result : kFileArgFailed;
}

const char* FILE_LastArgumentName() { return g_fileArg.lastName.c_str(); }

int FILE_LoadText(const char* name, const std::string& text, FileLoadFn load) {
  return load ? Load(name ? name : "", text, load) : 0;
}
