#include "core/filearg.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/crypt.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/toolsvc.h"
#include "core/zev.h"
#include "core/openpath.h"

namespace {

struct FileArgState {
  std::string lastName;
};
FileArgState g_fileArg;
void FileArgReset() { g_fileArg = FileArgState{}; }
KvnResetRegistration g_fileArgReset(FileArgReset);

// Reads the whole file: carriage returns dropped, a zero byte becomes a line
// end, a final line end added to a last line that lacks one (an empty file
// stays empty).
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
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

// Reads an enciphered description file: the header must carry the magic of
// enciphered description files; every block is deciphered with the key, line
// ends become line feeds, carriage returns and the zero bytes that pad the
// last block go.  The caller wipes the text after use.
std::string ReadEncipheredText(BufferedFile* file, const char* keyText) {
  struct Closer {
    BufferedFile* f;
    ~Closer() {
      if (!f) return;
      f->mode &= ~kFileErrorMask;
      FILE_Close(f);
    }
  } closer{file};
  std::array<std::uint8_t, kCryptHeaderSize> header{};
  const long got = FILE_Read(file, header.data(), static_cast<long>(header.size()));
  if (got < 0) WIN_Error(FILE_LastErrorKey());
  if (got != static_cast<long>(header.size()) || !CRYPT_MatchesMagic(header, CryptKind::Peripheral))
    WIN_Error("#crypt_invmagic");
  const std::unique_ptr<DesContext> des = CRYPT_DesCreate(keyText);
  if (!des) WIN_ErrMemory();
  const char lineEnd = static_cast<char>(FILE_GetLineEndChar(file));
  std::string text;
  text.reserve(static_cast<std::size_t>(FILE_GetLength64(file)));
  std::array<std::uint8_t, kCryptBlockSize> block{};
  for (;;) {
    const long n = FILE_Read(file, block.data(), static_cast<long>(block.size()));
    if (n < 0) WIN_Error(FILE_LastErrorKey());
    if (n < static_cast<long>(block.size())) break;
    CRYPT_DesBlock(*des, block.data(), 1);
    for (const std::uint8_t b : block) {
      const char c = static_cast<char>(b);
      if (c == '\r') continue;
      text.push_back(c == lineEnd ? '\n' : c);
    }
  }
  CRYPT_Wipe(block.data(), block.size());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

// Overwrites the plain text of an enciphered file before it goes.
struct TextWipe {
  std::string& text;
  bool on;
  ~TextWipe() {
    if (on) CRYPT_Wipe(text.data(), text.size());
  }
};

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

// A file larger than its kind allows is refused before it is read; the
// message names the limit.
void CheckSize(const FileKind& kind, const std::string& name, std::uint64_t bytes, BufferedFile* file) {
  if (kind.textLimit == 0 || bytes <= kind.textLimit) return;
  if (file) {
    file->mode &= ~kFileErrorMask;
    FILE_Close(file);
  }
  const std::uint64_t mb = kind.textLimit >> 20;
  const std::string limit = mb << 20 == kind.textLimit ? std::to_string(mb) + " MB" : std::to_string(kind.textLimit) + " bytes";
  WIN_Error(("!!" + name + " is larger than " + limit + ", the limit of " + kind.name + " files").c_str());
}

int Load(const std::string& name, const std::string& text, FileLoadFn load) {
  g_fileArg.lastName = name;
  NestedLoad nested;
  CBF_SetParseText(text.c_str());
  return load(name.c_str());
}

}  // namespace

int FILE_GetFileArgument(int mode, const char* defaultName, const FileKind& kind, FileLoadFn load,
                         bool inlineAllowed, const char* keyText, void (*moreArguments)(), bool editorAllowed) {
  char path[kPathBuffer] = {};
  bool named = false;
  if (!(mode & 2)) {
    named = CBF_FileArg(path, static_cast<int>(kind.kindWord & 0xFF) | kCbfFileOptional) != 0;
    if (moreArguments) moreArguments();
    CBF_EndOfArgs();
  }
  std::string text;
  const TextWipe wipe{text, keyText != nullptr};
  std::string name;
  int result = kFileArgNamed;
  const auto read = [keyText](BufferedFile* file) { return keyText ? ReadEncipheredText(file, keyText) : ReadText(file); };
  const int slot = named && editorAllowed && !keyText ? TOOL_Services().editFindSlot(path) : -1;
  if (slot >= 0) {
    // The text of the open editor, edits included.
    name = path;
    text = TOOL_Services().editSlotText(slot);
    CheckSize(kind, name, text.size(), nullptr);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    result = kFileArgInline;
  } else if (named) {
    BufferedFile* file = COM_OpenOnPath(path, kFileRead | kFileErrorMask);
    if (!file) WIN_Error(FILE_LastErrorKey());
    name = path;
    CheckSize(kind, name, static_cast<std::uint64_t>(FILE_GetLength64(file)), file);
    text = read(file);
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
      CheckSize(kind, name.empty() ? lastTried : name, static_cast<std::uint64_t>(FILE_GetLength64(file)), file);
      text = read(file);
    }
  }
  return Load(name, text, load) ? result : kFileArgFailed;
}

const char* FILE_LastArgumentName() { return g_fileArg.lastName.c_str(); }

int FILE_LoadText(const char* name, const std::string& text, FileLoadFn load) {
  return load ? Load(name ? name : "", text, load) : 0;
}
