// The file and directory commands of the host device.
#include "core/filecmd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/crypt.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/lzw.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::size_t kPiece = 4096;
constexpr std::size_t kZipPiece = 65536;
constexpr std::uint32_t kReadMode = kFileRead | kFileErrorMask;
constexpr std::uint32_t kWriteMode = kFileWrite | kFileCreate | kFileStartEmpty | kFileErrorMask;
constexpr int kFileKindAny = 1;
constexpr std::size_t kKeyMin = 8;
constexpr std::size_t kKeyMax = 64;
constexpr std::size_t kListingBytes = 50000;

struct FileCmdState {
  bool backups = false;
  std::vector<std::string> path;
};
FileCmdState g_files;
void FileCmdReset() { g_files = FileCmdState{}; }
KvnResetRegistration g_fileCmdReset(FileCmdReset);

// The options of the running command: their rows' values or-ed together.
std::uint32_t g_optionWord = 0;
int SetOption(std::uintptr_t value) {
  g_optionWord |= static_cast<std::uint32_t>(value);
  return 1;
}
int g_zipLevel = 6;
int SetZipLevel(std::uintptr_t value) {
  g_zipLevel = static_cast<int>(value);
  return 1;
}

// Closes a file on every way out; an error of a close on the way out of an
// error is not raised again.
class OpenFile {
 public:
  explicit OpenFile(BufferedFile* file) : file_(file) {}
  ~OpenFile() {
    if (!file_) return;
    file_->mode &= ~kFileErrorMask;
    FILE_Close(file_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  BufferedFile* get() const { return file_; }
  // Closes now; the file layer's error is raised.
  void Close() {
    BufferedFile* f = file_;
    file_ = nullptr;
    FILE_Close(f);
  }

 private:
  BufferedFile* file_;
};

std::string FileArg(int flags = kFileKindAny) {
  char path[kPathBuffer] = {};
  if (!CBF_FileArg(path, flags)) return {};
  return path;
}

BufferedFile* OpenRead(const std::string& name) {
  BufferedFile* f = FILE_Open(name.c_str(), kReadMode);
  if (!f) WIN_Error(FILE_LastErrorKey());
  return f;
}

// The ".$$$" name beside a file.
std::string TempName(const std::string& target) {
  std::string temp = FILE_ReplaceExtension(target, ".$$$");
  if (FILE_CompareNames(temp.c_str(), target.c_str()) == 0) temp = target + ".$$$";
  return temp;
}

// A command that converts a file: into the destination, or into a ".$$$"
// file that replaces the source.  Either way the result takes its final name
// only after it was written and both files closed without error.
struct Conversion {
  std::string source;
  std::string destination;  // empty: in place
  int (*convert)(BufferedFile* in, BufferedFile* out, void* context);
  void* context;
};

bool ConvertWriter(void* context, BufferedFile* output) {
  auto& c = *static_cast<Conversion*>(context);
  OpenFile in(OpenRead(c.source));
  // A converter shows its own error (corrupt data, a break); the command is
  // abandoned with it and the partial output goes.
  if (c.convert(in.get(), output, c.context) < 0) WIN_Throw();
  in.Close();
  return true;
}

bool RunConversion(Conversion& c) {
  const std::string target = c.destination.empty() ? c.source : c.destination;
  return COM_WriteThroughTemp(target, &ConvertWriter, &c);
}

// ---- PATH -------------------------------------------------------------------------------
std::string PathText() {
  std::string text;
  for (const std::string& p : g_files.path) {
    if (!text.empty()) text += ' ';
    text += p;
  }
  return text;
}

int CmdPath(std::uintptr_t) {
  std::vector<std::string> given;
  bool keep = false;
  for (bool first = true;; first = false) {
    CBF_SkipBlanks();
    const char* at = CBF_ParseText() + CBF_ParseCursor();
    if (first && at[0] == '+' && (at[1] == 0 || at[1] == ' ' || at[1] == '\t' || at[1] == '\n')) {
      CBF_SetParseCursor(CBF_ParseCursor() + 1);
      keep = true;
      continue;
    }
    char path[kPathBuffer] = {};
    if (!CBF_DirArg(path)) break;
    given.emplace_back(path);
  }
  CBF_EndOfArgs();
  if (!given.empty() || keep) {
    std::vector<std::string> saved = g_files.path;
    if (!keep) g_files.path.clear();
    try {
      for (const std::string& p : given) COM_AddPath(p);
    } catch (...) {
      g_files.path = std::move(saved);
      throw;
    }
  }
  WIN_Info(PathText());
  return 1;
}

// ---- CD, PWD ----------------------------------------------------------------------------
int CmdCd(std::uintptr_t) {
  char path[kPathBuffer] = {};
  const bool named = CBF_DirArg(path) != 0;
  CBF_EndOfArgs();
  if (named) FILE_ChangeDirectory(path, kFileErrorMask);
  WIN_Info(FILE_CurrentDir());
  return 1;
}

// ---- DEL, REN, MKDIR, RMDIR -------------------------------------------------------------
int CmdDel(std::uintptr_t) {
  const std::string name = FileArg();
  CBF_EndOfArgs();
  FILE_Delete(name.c_str(), kFileErrorMask);
  return 1;
}

int CmdRen(std::uintptr_t) {
  const std::string from = FileArg();
  const std::string to = FileArg();
  CBF_EndOfArgs();
  FILE_Rename(from.c_str(), to.c_str(), kFileErrorMask);
  return 1;
}

int CmdMkdir(std::uintptr_t) {
  char path[kPathBuffer] = {};
  if (!CBF_DirArg(path)) CBF_NeedArg();
  CBF_EndOfArgs();
  FILE_MakeDirectory(path, kFileErrorMask);
  return 1;
}

int CmdRmdir(std::uintptr_t) {
  char path[kPathBuffer] = {};
  if (!CBF_DirArg(path)) CBF_NeedArg();
  CBF_EndOfArgs();
  FILE_RemoveDirectory(path, kFileErrorMask);
  return 1;
}

// ---- COPY -------------------------------------------------------------------------------
int CopyData(BufferedFile* in, BufferedFile* out, void*) {
  std::vector<std::uint8_t> piece(kPiece);
  for (;;) {
    const long n = FILE_Read(in, piece.data(), static_cast<long>(piece.size()));
    if (n <= 0) break;
    if (FILE_Write(out, piece.data(), n) != n) return -1;
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return -1;
    }
  }
  return 1;
}

int CmdCopy(std::uintptr_t) {
  Conversion c{FileArg(), {}, &CopyData, nullptr};
  c.destination = FileArg();
  CBF_EndOfArgs();
  RunConversion(c);
  return 1;
}

// ---- ComPare ----------------------------------------------------------------------------
CommandEntry g_compareOptions[] = {
    {kCmdKeyword, "Case", "CASE", "  Case   ", 1, &SetOption, ":cp"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

std::string HexByte(int b) {
  if (b < 0) return "EOF";
  static const char* const digits = "0123456789ABCDEF";
  return {digits[(b >> 4) & 15], digits[b & 15]};
}

int CmdCompare(std::uintptr_t) {
  const std::string a = FileArg();
  const std::string b = FileArg();
  g_optionWord = 0;
  CBF_Options(g_compareOptions);
  CBF_EndOfArgs();
  const bool exact = g_optionWord & 1;
  OpenFile fa(OpenRead(a));
  OpenFile fb(OpenRead(b));
  const std::uint64_t shorter = std::min(FILE_GetLength64(fa.get()), FILE_GetLength64(fb.get()));
  WIN_StatusText(0, "Comparing...");
  std::vector<std::uint8_t> pa(kPiece), pb(kPiece);
  std::uint64_t offset = 0, line = 1, column = 1;
  const int lineEnd = FILE_GetLineEndChar(fa.get());
  for (;;) {
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return 1;
    }
    const long na = std::max<long>(FILE_Read(fa.get(), pa.data(), static_cast<long>(kPiece)), 0);
    const long nb = std::max<long>(FILE_Read(fb.get(), pb.data(), static_cast<long>(kPiece)), 0);
    const long n = std::min(na, nb);
    long i = 0;
    for (; i < n; ++i) {
      int x = pa[static_cast<std::size_t>(i)], y = pb[static_cast<std::size_t>(i)];
      if (!exact) {
        x = std::toupper(x);
        y = std::toupper(y);
      }
      if (x != y) break;
      if (pa[static_cast<std::size_t>(i)] == lineEnd) {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    offset += static_cast<std::uint64_t>(i);
    if (i < n || na != nb) {
      const int x = i < na ? pa[static_cast<std::size_t>(i)] : -1;
      const int y = i < nb ? pb[static_cast<std::size_t>(i)] : -1;
      ZEV_FoundFlag() = 1;
      ZEV_SetTrackLine(static_cast<std::int32_t>(line), static_cast<std::int32_t>(column));
      WIN_Info("difference " + HexByte(x) + "/" + HexByte(y) + " found " + " at offset " + std::to_string(offset) +
               "." + " line " + std::to_string(line) + "." + " column " + std::to_string(column) + ".");
      return 1;
    }
    if (na == 0) break;
    if (shorter) WIN_SetProgress(static_cast<int>(std::min<std::uint64_t>(offset * 100 / shorter, 100)), "Comparing...");
  }
  ZEV_FoundFlag() = 0;
  WIN_Info(std::string("no ") + "difference " + "found ");
  return 1;
}

// ---- PACK, UNPACK, ZIP, UNZIP -----------------------------------------------------------
int Pack(BufferedFile* in, BufferedFile* out, void*) { return LZW_PackFile(in, out); }
int Unpack(BufferedFile* in, BufferedFile* out, void*) { return LZW_UnpackFile(in, out); }

int Zip(BufferedFile* in, BufferedFile* out, void* context) {
  const int level = *static_cast<int*>(context);
  std::vector<std::uint8_t> input(kZipPiece);
  // Output room for one piece: deflate never grows data by more than a few
  // bytes per stored block.
  std::vector<std::uint8_t> output(kZipPiece * 2 + 1024);
  struct Job {
    bool open = true;
    ~Job() {
      std::array<std::uint8_t, 1> none{};
      if (open) ZIP_DeflateEnd(none);  // frees the work memory
    }
  };
  long n = ZIP_DeflateBegin(output, level);
  if (n <= 0) {
    WIN_ErrMemory();
  }
  Job job;
  if (FILE_Write(out, output.data(), n) != n) return -1;
  const std::uint64_t total = FILE_GetLength64(in);
  std::uint64_t done = 0;
  WIN_StatusText(0, "Zipping...");
  for (;;) {
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return -1;
    }
    const long got = FILE_Read(in, input.data(), static_cast<long>(input.size()));
    if (got <= 0) break;
    n = ZIP_DeflateChunk(input.data(), output, static_cast<std::size_t>(got));
    if (n < 0) {
      job.open = false;
      WIN_ErrMemory();
    }
    if (FILE_Write(out, output.data(), n) != n) return -1;
    done += static_cast<std::uint64_t>(got);
    if (total) WIN_SetProgress(static_cast<int>(done * 100 / total), "Zipping...");
  }
  job.open = false;
  n = ZIP_DeflateEnd(output);
  if (n < 0) WIN_ErrMemory();
  return FILE_Write(out, output.data(), n) == n ? 1 : -1;
}

int Unzip(BufferedFile* in, BufferedFile* out, void*) {
  if (ZIP_GunzipFile(in, out) < 0) {
    // A file error was raised by the file layer; what is left is corrupt data.
    WIN_ShowError("#com_unpackf");
    return -1;
  }
  return 1;
}

int ConvertCommand(int (*convert)(BufferedFile*, BufferedFile*, void*), void* context, CommandEntry* options) {
  Conversion c{FileArg(), {}, convert, context};
  char path[kPathBuffer] = {};
  if (CBF_FileArg(path, kFileKindAny | kCbfFileOptional)) c.destination = path;
  if (options) CBF_Options(options);
  CBF_EndOfArgs();
  RunConversion(c);
  return 1;
}

int CmdPack(std::uintptr_t) { return ConvertCommand(&Pack, nullptr, nullptr); }
int CmdUnpack(std::uintptr_t) { return ConvertCommand(&Unpack, nullptr, nullptr); }
int CmdUnzip(std::uintptr_t) { return ConvertCommand(&Unzip, nullptr, nullptr); }

CommandEntry g_zipOptions[] = {
    {kCmdKeyword, "1", nullptr, "   1     ", 1, &SetZipLevel, ":zip"}, {kCmdKeyword, "2", nullptr, "   2     ", 2, &SetZipLevel, ":zip"},
    {kCmdKeyword, "3", nullptr, "   3     ", 3, &SetZipLevel, ":zip"}, {kCmdKeyword, "4", nullptr, "   4     ", 4, &SetZipLevel, ":zip"},
    {kCmdKeyword, "5", nullptr, "   5     ", 5, &SetZipLevel, ":zip"}, {kCmdKeyword, "6", nullptr, "   6     ", 6, &SetZipLevel, ":zip"},
    {kCmdKeyword, "7", nullptr, "   7     ", 7, &SetZipLevel, ":zip"}, {kCmdKeyword, "8", nullptr, "   8     ", 8, &SetZipLevel, ":zip"},
    {kCmdKeyword, "9", nullptr, "   9     ", 9, &SetZipLevel, ":zip"}, {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdZip(std::uintptr_t) {
  g_zipLevel = 6;
  int level = 6;
  Conversion c{FileArg(), {}, &Zip, &level};
  char path[kPathBuffer] = {};
  if (CBF_FileArg(path, kFileKindAny | kCbfFileOptional)) c.destination = path;
  CBF_Options(g_zipOptions);
  CBF_EndOfArgs();
  level = g_zipLevel;
  RunConversion(c);
  return 1;
}

// ---- ENCRYPT, DECRYPT -------------------------------------------------------------------
struct CryptJob {
  std::unique_ptr<DesContext> des;
  CryptKind kind = CryptKind::Any;
};

int Encrypt(BufferedFile* in, BufferedFile* out, void* context) {
  auto& job = *static_cast<CryptJob*>(context);
  const std::uint64_t length = FILE_GetLength64(in);
  if (length > 0xFFFFFFFFu) WIN_Error("#FILE_ERRTOLARGE");
  const auto header = CRYPT_MakeHeader(job.kind, static_cast<std::uint32_t>(length));
  if (FILE_Write(out, header.data(), static_cast<long>(header.size())) != static_cast<long>(header.size())) return -1;
  WIN_StatusText(0, "Crypting...");
  const std::uint64_t step = std::max<std::uint64_t>(length / 200, 1);
  std::uint64_t done = 0, next = step;
  std::array<std::uint8_t, kCryptBlockSize> block{};
  for (;;) {
    block.fill(0);
    const long n = FILE_Read(in, block.data(), static_cast<long>(block.size()));
    if (n <= 0) break;
    CRYPT_DesBlock(*job.des, block.data(), 0);
    if (FILE_Write(out, block.data(), static_cast<long>(block.size())) != static_cast<long>(block.size())) return -1;
    done += static_cast<std::uint64_t>(n);
    if (done >= next) {
      next += step;
      WIN_SetProgress(static_cast<int>(done * 100 / std::max<std::uint64_t>(length, 1)), "Crypting...");
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return -1;
      }
    }
  }
  CRYPT_Wipe(block.data(), block.size());
  return 1;
}

int Decrypt(BufferedFile* in, BufferedFile* out, void* context) {
  auto& job = *static_cast<CryptJob*>(context);
  std::array<std::uint8_t, kCryptHeaderSize> header{};
  const long got = FILE_Read(in, header.data(), static_cast<long>(header.size()));
  if (got != static_cast<long>(header.size()) || !CRYPT_MatchesMagic(header, CryptKind::Any)) WIN_Error("#crypt_invmagic");
  const std::uint64_t length = static_cast<std::uint64_t>(header[32]) | static_cast<std::uint64_t>(header[33]) << 8 |
                               static_cast<std::uint64_t>(header[34]) << 16 | static_cast<std::uint64_t>(header[35]) << 24;
  WIN_StatusText(0, "Crypting...");
  const std::uint64_t step = std::max<std::uint64_t>(length / 200, 1);
  std::uint64_t done = 0, next = step;
  std::array<std::uint8_t, kCryptBlockSize> block{};
  while (done < length) {
    const long n = FILE_Read(in, block.data(), static_cast<long>(block.size()));
    if (n != static_cast<long>(block.size())) {
      // The data ends before the length of the header.
      WIN_ShowError("#com_unpackf");
      return -1;
    }
    CRYPT_DesBlock(*job.des, block.data(), 1);
    const long keep = static_cast<long>(std::min<std::uint64_t>(block.size(), length - done));
    if (FILE_Write(out, block.data(), keep) != keep) return -1;
    done += static_cast<std::uint64_t>(keep);
    if (done >= next) {
      next += step;
      WIN_SetProgress(static_cast<int>(done * 100 / length), "Crypting...");
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return -1;
      }
    }
  }
  CRYPT_Wipe(block.data(), block.size());
  return 1;
}

// ENCRYPT (value: the file kind), DECRYPT (value: 3).
int CmdCrypt(std::uintptr_t value) {
  const bool decrypt = value == 3;
  std::array<char, kKeyMax + 1> key{};
  struct Wipe {
    std::array<char, kKeyMax + 1>& k;
    ~Wipe() { CRYPT_Wipe(k.data(), k.size()); }
  } wipe{key};
  if (!CBF_QuotedWordArg(" <key>   ", kCbfWordRequired | 0x7FFF, nullptr)) CBF_NeedArg();
  const char* given = CBF_KeywordBuffer();
  const std::size_t n = std::strlen(given);
  if (n < kKeyMin) CBF_Error("##cbf_valtoosmall");
  if (n > kKeyMax) CBF_Error("##cbf_valtoolarge");
  std::memcpy(key.data(), given, n);
  CryptJob job;
  job.kind = decrypt ? CryptKind::Any : static_cast<CryptKind>(value);
  Conversion c{FileArg(), {}, decrypt ? &Decrypt : &Encrypt, &job};
  char path[kPathBuffer] = {};
  if (CBF_FileArg(path, kFileKindAny | kCbfFileOptional)) c.destination = path;
  CBF_EndOfArgs();
  CRYPT_XorText(key.data(), decrypt ? 0 : static_cast<int>(value));
  job.des = CRYPT_DesCreate(key.data());
  if (!job.des) WIN_ErrMemory();
  RunConversion(c);
  return 1;
}

// ---- DIR --------------------------------------------------------------------------------
// The listing of a directory window: its entries in the text block, one per
// line, directories marked by a leading "/", and the directory in front.
CommandEntry g_dirOptions[] = {
    {kCmdKeyword, "PATH", nullptr, "  PATH   ", 1, &SetOption, ":dir"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

struct DirEntry {
  std::string name;
  bool directory;
};

void ReadListing(const std::string& directory, const std::string& pattern, std::vector<DirEntry>& out) {
  if (FILE_OpenDirectory(directory.c_str(), pattern.c_str(), 0) != 1) return;
  std::vector<std::uint8_t> buffer(kListingBytes);
  std::uint32_t used = 0;
  const int count = FILE_ReadDirectory(&used, buffer.data(), 10010, buffer.size());
  FILE_CloseDirectory();
  std::size_t at = 0;
  for (int i = 0; i < count && at + 3 <= used; ++i) {
    const std::size_t size = buffer[at];
    if (size < 3) break;
    const char* name = reinterpret_cast<const char*>(&buffer[at + 2]);
    out.push_back({std::string(name, strnlen(name, size - 2)), (buffer[at + 1] & 1) != 0});
    at += size;
  }
}

int DrawDir(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  const OutputCursor& c = WIN_Cursor();
  std::vector<std::string> names;
  std::size_t at = 0;
  std::size_t widest = 1;
  while (at < w.textBlock.size()) {
    std::size_t end = w.textBlock.find('\n', at);
    if (end == std::string::npos) end = w.textBlock.size();
    names.push_back(w.textBlock.substr(at, end - at));
    widest = std::max(widest, end - at + 1);
    at = end + 1;
  }
  const int width = std::max(WIN_Screen().columns - 5, 1);
  const int perLine = std::max(1, width / static_cast<int>(widest));
  const int lines = static_cast<int>((names.size() + static_cast<std::size_t>(perLine) - 1) / static_cast<std::size_t>(perLine));
  w.contentHeight = lines;
  w.contentWidth = perLine * static_cast<int>(widest);
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const int row = y - c.firstLine + w.geometry.scrollLine;
    WIN_GoTo(0, y);
    for (int k = 0; k < perLine && row < lines; ++k) {
      const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(perLine) + static_cast<std::size_t>(k);
      if (index >= names.size()) break;
      WIN_PrintPadded(names[index].c_str(), static_cast<int>(widest));
    }
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

int CmdDir(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_SkipBlanks();
  std::string given;
  if (CBF_WordArg(" <path>  ", 0x7FFF, nullptr, &CBF_CompleteFileName)) given = CBF_KeywordBuffer();
  g_optionWord = 0;
  CBF_Options(g_dirOptions);
  CBF_EndOfArgs();
  const bool withPath = g_optionWord & 1;
  if (FILE_ExpandPathDefault(path, given.c_str())) WIN_Error("##FILE_SYNTAX");
  std::string directory = path, pattern = "*";
  if (FILE_Stat(path, 0) != 1) {
    char dir[kPathBuffer], name[kPathBuffer];
    FILE_SplitPath(path, dir, name);
    directory = dir;
    pattern = name;
  }
  std::vector<DirEntry> entries;
  if (withPath)
    for (const std::string& p : g_files.path) ReadListing(p, pattern, entries);
  ReadListing(directory, pattern, entries);
  std::stable_sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    if (a.directory != b.directory) return a.directory;
    return a.name < b.name;
  });
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  for (const DirEntry& e : entries) {
    w->textBlock += e.directory ? e.name + std::string(1, FILE_Separator()) : e.name;
    w->textBlock += '\n';
  }
  w->draw = &DrawDir;
  w->name = ":dir";
  WIN_Open();
  return 1;
}

}  // namespace

CommandEntry COM_FileCommands[] = {
    {kCmdCommand, "DIR", nullptr, "   DIR   ", 0, &CmdDir, ":dir"},
    {kCmdCommand, "LS", nullptr, "   LS    ", 0, &CmdDir, ":dir"},
    {kCmdCommand, "CD", "CHDIR", "  ChDir  ", 0, &CmdCd, ":cd"},
    {kCmdCommand, "PWD", nullptr, "   PWD   ", 0, &CmdCd, ":cd"},
    {kCmdCommand, "PATH", nullptr, "  PATH   ", 0, &CmdPath, ":path"},
    {kCmdCommand, "DEL", nullptr, "   DEL   ", 0, &CmdDel, ":del"},
    {kCmdCommand, "RM", nullptr, "   RM    ", 0, &CmdDel, ":rm"},
    {kCmdCommand, "REN", nullptr, "   REN   ", 0, &CmdRen, ":ren"},
    {kCmdCommand, "MV", nullptr, "   MV    ", 0, &CmdRen, ":ren"},
    {kCmdCommand, "COPY", nullptr, "  COPY   ", 0, &CmdCopy, ":copy"},
    {kCmdCommand, "CP", "COMPARE", " ComPare ", 0, &CmdCompare, ":cp"},
    {kCmdCommand, "MKDIR", nullptr, "  MKDIR  ", 0, &CmdMkdir, ":mkdir"},
    {kCmdCommand, "RMDIR", nullptr, "  RMDIR  ", 0, &CmdRmdir, ":rmdir"},
    {kCmdCommand, "PACK", nullptr, "  PACK   ", 0, &CmdPack, ":pack"},
    {kCmdCommand, "UNPACK", nullptr, " UNPACK  ", 0, &CmdUnpack, ":unpack"},
    {kCmdCommand, "ZIP", nullptr, "   ZIP   ", 0, &CmdZip, ":zip"},
    {kCmdCommand, "UNZIP", nullptr, "  UNZIP  ", 0, &CmdUnzip, ":unzip"},
    {kCmdCommand, "ENCRYPT", nullptr, " ENCRYPT ", static_cast<std::uintptr_t>(CryptKind::Any), &CmdCrypt, ":encrypt"},
    {kCmdCommand, "DECRYPT", nullptr, " DECRYPT ", 3, &CmdCrypt, ":decrypt"},
    {kCmdCommand, "ENCRYPTDO", nullptr, "ENCRYPTDO", static_cast<std::uintptr_t>(CryptKind::Script), &CmdCrypt, ":encryptdo"},
    {kCmdCommand, "ENCRYPTPER", nullptr, "ENCRYPTPER", static_cast<std::uintptr_t>(CryptKind::Peripheral), &CmdCrypt,
     ":encryptper"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool COM_Backups() { return g_files.backups; }
void COM_SetBackups(bool on) { g_files.backups = on; }

void COM_KeepBackup(const char* name, std::string_view extension) {
  if (!name || !*name || extension.empty()) return;
  const std::string backup = FILE_ReplaceExtension(name, extension);
  if (FILE_CompareNames(backup.c_str(), name) == 0) return;
  if (FILE_Stat(name, 0) != 0) return;  // no file yet (or a directory)
  FILE_Delete(backup.c_str(), 0);
  FILE_Rename(name, backup.c_str(), 0);
}

int COM_BackupFile(const char* name) {
  if (g_files.backups) COM_KeepBackup(name, ".bak");
  return 1;
}

std::string FILE_ReplaceExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  if (!extension.empty() && extension.front() == '.') {
    std::size_t base = out.find_last_of("/\\");
    base = base == std::string::npos ? 0 : base + 1;
    const std::size_t dot = out.find_last_of('.');
    if (dot != std::string::npos && dot > base) out.resize(dot);
  }
  out += extension;
  return out;
}

namespace {
bool WriteThroughTemp(const std::string& target, FileWriterFn writer, void* context, const std::string_view* backup) {
  const std::string temp = TempName(target);
  BufferedFile* file = FILE_OpenAs(temp.c_str(), kWriteMode, target.c_str());
  if (!file) WIN_Error(FILE_LastErrorKey());
  bool written = false;
  try {
    written = writer(context, file);
    BufferedFile* f = std::exchange(file, nullptr);
    FILE_Close(f);  // raises the error of what was still buffered
  } catch (...) {
    if (file) {
      file->mode &= ~kFileErrorMask;
      FILE_Close(file);
    }
    FILE_Delete(temp.c_str(), 0);
    throw;
  }
  if (!written) {
    FILE_Delete(temp.c_str(), 0);
    return false;
  }
  if (backup)
    COM_KeepBackup(target.c_str(), *backup);
  else
    COM_BackupFile(target.c_str());
  if (FILE_Stat(target.c_str(), 0) != -1 && FILE_Delete(target.c_str(), 0) != 1) {
    const std::string key = FILE_LastErrorKey();
    FILE_Delete(temp.c_str(), 0);
    WIN_Error(key.c_str());
  }
  if (FILE_Rename(temp.c_str(), target.c_str(), 0) != 1) WIN_Error(FILE_LastErrorKey());
  return true;
}
}  // namespace

bool COM_WriteThroughTemp(const std::string& target, FileWriterFn writer, void* context) {
  return WriteThroughTemp(target, writer, context, nullptr);
}

bool COM_WriteThroughTempKeeping(const std::string& target, FileWriterFn writer, void* context,
                                 std::string_view backupExtension) {
  return WriteThroughTemp(target, writer, context, &backupExtension);
}

int COM_PathCount() { return static_cast<int>(g_files.path.size()); }
const std::string& COM_PathEntry(int index) { return g_files.path.at(static_cast<std::size_t>(index)); }
void COM_ClearPath() { g_files.path.clear(); }

void COM_AddPath(const std::string& directory) {
  auto& path = g_files.path;
  const auto same = std::find_if(path.begin(), path.end(), [&](const std::string& p) {
    return FILE_CompareNames(p.c_str(), directory.c_str()) == 0;
  });
  if (same != path.end()) path.erase(same);
  std::size_t total = directory.size() + 1;
  for (const std::string& p : path) total += p.size() + 1;
  if (path.size() >= static_cast<std::size_t>(kPathEntries) || total > kPathTextMax) WIN_Error("#com_tmspath");
  path.push_back(directory);
}
