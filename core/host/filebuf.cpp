// Buffered files.
//
// A BufferedFile keeps a cache of 16 KB windows.  Transfers are whole windows
// at window-aligned offsets, sent to the file-system driver (slot 3) with the
// window's data handed over by pointer; the host position is tracked so that
// sequential transfers carry no seek.  At most one window of a file, the one
// in use, is ever written and not yet sent.  Unbuffered files read, write and
// seek through the driver's direct entries.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/host/drvslot.h"
#include "core/host/file.h"
#include "core/host/filereq.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/host/trap.h"

namespace {

// Buffered reads and writes move a cursor through one loaded window; when it runs out,
// FILE_FillBuffer sends the written window, picks a cache slot for the position and loads it. A
// buffered seek only notes the new position and leaves loading to the next access. A failed
// transfer is parked in pendingError, the first one kept, until FILE_FillBuffer or a close passes
// it to FILE_ReportError, which raises it when it shares a bit with the file's mode word. The list
// in g_buf owns the open files, and closing or truncating first checks the pointer against it. The
// pipe functions at the end use none of this and work on bare handles.
constexpr std::uint32_t kWritten = 0x100;
// Bits 8 to 10 are left out because bit 8 of a slot's flags is kWritten; an error code kept there
// would read as unsent data.
constexpr std::uint32_t kSlotErrorBits = 0xF8FF;  // bits 0-7 and 11-15
// As an error mask this shares a bit with every code, so the report raises whatever the caller's
// mode says.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr std::uint8_t kOpTruncate = 23;
constexpr std::uint8_t kOpOpen = 24;
constexpr std::uint8_t kOpClose = 25;
constexpr std::uint8_t kOpRead = 26;
constexpr std::uint8_t kOpWrite = 27;
constexpr std::uint8_t kOpPipeOpen = 80;
constexpr std::uint8_t kOpPipeClose = 81;
constexpr long kNoFileDriver = -8;  // the negated status word "other error"

// Unbuffered access through the file-system driver: the count (or position),
// or the negated status word.
long DirectRead(int handle, void* buffer, std::size_t count) {
  // Without a driver entry the result is -8; callers negate it and report code 8, the physical
  // error.
  return DRV_Direct().fileRead ? DRV_Direct().fileRead(handle, buffer, count) : kNoFileDriver;
}
long DirectWrite(int handle, const void* data, std::size_t count) {
  return DRV_Direct().fileWrite ? DRV_Direct().fileWrite(handle, data, count) : kNoFileDriver;
}
long long DirectSeek(int handle, std::int64_t position) {
  return DRV_Direct().fileSeek ? DRV_Direct().fileSeek(handle, position) : kNoFileDriver;
}
constexpr std::uint8_t kOpPipeRead = 82;
constexpr std::uint8_t kOpPipeWrite = 83;
constexpr std::int64_t kWindow = static_cast<std::int64_t>(kFileWindowSize);

// The text and key point at string literals, but the name is a copy, since the file record it came
// from may be freed before the error is read.
struct FileErrorState {
  std::uint32_t code = 0;
  const char* text = "";
  const char* key = "";
  std::string name;
};

// The list holds pointers, so a BufferedFile keeps its address when others are opened or closed
// around it.
struct FileBufState {
  std::vector<std::unique_ptr<BufferedFile>> open;  // newest first
  std::uint32_t useCounter = 0;
  bool deferredPending = false;
  FileErrorState error;
};
FileBufState g_buf;

// Assigning a fresh state frees every file record and restarts the use counter and the last error,
// so a BufferedFile pointer kept across a reset no longer refers to an open file.
void FileBufReset() { g_buf = FileBufState{}; }
KvnResetRegistration g_fileBufReset(FileBufReset);

// Rows are matched by the whole code, not by single bits: 0x3000 finds the read-only row and not
// the row of 4096, whose bit it contains.
struct FileErrorRow {
  std::uint32_t code;
  const char* text;
  const char* key;
};
constexpr FileErrorRow kFileErrors[] = {
    {1, "eof reached", "#FILE_ERREOF"},
    {2, "file locked", "#FILE_ERRLOCKED"},
    {4, "no access", "#FILE_ERRACCESS"},
    {8, "physical error", "#FILE_ERRPHYSICAL"},
    {16, "filename wrong", "##FILE_ERRSYNTAX"},
    {32, "file not found", "#FILE_ERRNFD"},
    {64, "file exists", "#FILE_ERREXIST"},
    {128, "is directory", "#FILE_ERRISDIR"},
    {256, "is file", "#FILE_ERRISFILE"},
    {512, "tomany files open", "#FILE_ERRTOMANY"},
    {1024, "file too large", "#FILE_ERRTOLARGE"},
    {2048, "disk full", "#FILE_ERRNOSPACE"},
    {4096, "wrong accessmode", "#FILE_ERRMODE"},
    {kFileErrReadOnlyFs, "read-only file system", "#FILE_ERRREADONLY"},
    {16384, "timestamp changed", "#FILE_ERRTIM"},
};

// Passes the whole mode word as the mask; its upper bits do no harm because the code is cut to 16
// bits.
void Report(const BufferedFile* f, std::uint32_t code) {
  FILE_ReportError(code, f->mode, (f->shownName.empty() ? f->path : f->shownName).c_str());
}

// Compares addresses before reading anything through the pointer, so a pointer to a freed record
// is answered with false and not dereferenced.
bool IsOpen(const BufferedFile* f) {
  if (!f) return false;
  for (const auto& p : g_buf.open)
    if (p.get() == f) return f->stamp == kFileOpenStamp;
  return false;
}

// ---- Window transfers ----------------------------------------------------------------

// Read (26) or write (27) of count bytes of a window, the data handed over by
// pointer.  Returns the status.
std::uint32_t Transfer(BufferedFile* f, std::uint8_t op, std::int64_t offset, std::uint8_t* data, std::size_t count) {
  // The order of the fields is the request's layout: handle, 64-bit offset, 16-bit count. A whole
  // window, 16384, fits the count.
  FileRequest request(op);
  request.U32(static_cast<std::uint32_t>(f->handle));
  // All ones stands for "go on where the host file is". After window 0 was read the host stands at
  // 16384, so a transfer of the window at 16384 carries no seek, while one at 49152 carries its
  // offset.
  request.U64(f->hostPosition == offset ? ~std::uint64_t{0} : static_cast<std::uint64_t>(offset));
  request.U16(static_cast<std::uint16_t>(count));
  if (DRV_Direct().fileSetDirectData) DRV_Direct().fileSetDirectData(std::span<std::uint8_t>(data, count));
  const FileReplyView reply = request.Send();
  // The span is withdrawn right after the request, since it points into a cache slot or a caller's
  // buffer that later requests have nothing to do with.
  if (DRV_Direct().fileSetDirectData) DRV_Direct().fileSetDirectData({});
  if (reply.status != 0) {
    // After a failure the host position is unknown; -1 matches no offset, so the next transfer
    // states its own.
    f->hostPosition = -1;
    // The first error is kept, as later ones are often just its consequences.
    if (f->pendingError == 0) f->pendingError = reply.status;
    return reply.status;
  }
  f->hostPosition = offset + static_cast<std::int64_t>(count);
  return 0;
}

// Lets go of the loaded window without losing the position, which moves from the cursor into
// windowOffset and pendingOffset. A cursor at the end of window 0 becomes window 16384, offset 0.
// The slot and its written mark stay, so the window can still be flushed.
void ForgetWindow(BufferedFile* f) {
  if (f->base) {
    const std::int64_t position = FILE_Tell64(f);
    f->windowOffset = position & ~(kWindow - 1);
    f->pendingOffset = static_cast<std::uint32_t>(position - f->windowOffset);
  }
  f->base = f->cursor = f->end = nullptr;
}

// The mark is kept twice: FILE_FlushWindow goes by the slot's, while ReadWindowDirect and
// CloseQuietly look at the file's. Both have to be set together.
void MarkWritten(BufferedFile* f) {
  f->flags |= kWritten;
  if (f->slot) f->slot->flags |= kWritten;
}

// After a write into the window: the length follows the position.
void AfterWrite(BufferedFile* f) {
  MarkWritten(f);
  const std::int64_t position = FILE_Tell64(f);
  // Only a write past the end grows the file. With length 100, 10 bytes written at 95 give length
  // 105 and move the end to the cursor; 10 bytes written at 20 change neither.
  if (position > f->length) {
    f->length = position;
    f->end = f->cursor;
  }
}

std::uint8_t LineEndOf(const BufferedFile* f) { return static_cast<std::uint8_t>(FILE_GetLineEndChar(f)); }

// The next byte, or -1 at the end of the file (error false) or on an error.
int NextByte(BufferedFile* f, bool& error) {
  if (f->flags & kFileUnbuffered) {
    std::uint8_t byte;
    const long n = FILE_Read(f, &byte, 1);
    error = n < 0;
    return n == 1 ? byte : -1;
  }
  // Also true when no window is loaded, as both pointers are then null.
  if (f->cursor == f->end) {
    const int r = FILE_FillBuffer(f, kFileRead);
    error = r < 0;
    if (r <= 0 || f->cursor == f->end) return -1;
  }
  return *f->cursor++;
}

// The line end that FILE_WriteLine writes: the host's in text mode, else LF.
std::string_view LineEndText(const BufferedFile* f) {
  if (!(f->mode & kFileText)) return "\n";
  switch (FILE_LineEndKind()) {
    case 1:
    case 3:
      return "\r\n";
    case 2:
      return "\r";
    default:
      return "\n";
  }
}

// Each set has two slots, and the number of sets is a power of two that covers the file, up to 64.
// A read-only file of 100000 bytes has 7 windows and gets 8 sets, that is 16 slots or 256 KB.
// Files opened for writing get 64 sets whatever their length, as they can grow, and temporary ones
// 256. An empty file still gets one set, because FILE_FillBuffer divides by the count.
std::uint32_t SetCount(std::int64_t length, bool temporary, bool startEmpty, bool write, bool unbuffered) {
  if (unbuffered) return 0;
  if (startEmpty) return temporary ? 256 : 64;
  const std::int64_t windows = (length + kWindow - 1) / kWindow;
  std::uint32_t sets = 1;
  while (sets < windows && sets < 64) sets <<= 1;
  if (write) sets = 64;
  if (temporary && sets < 256) sets = 256;
  return std::min<std::uint32_t>(sets, 4096);
}

// The file's handle, for requests that need it (-1 reported by the caller).
std::uint32_t CloseHost(BufferedFile* f) {
  std::uint32_t error = 0;
  // The handle is given up even when the driver reports an error, so a second call sends nothing
  // and returns 0.
  if (f->handle != -1) {
    FileRequest request(kOpClose);
    request.U16(static_cast<std::uint16_t>((f->mode | kFileNoInfo) >> 16));
    request.U32(static_cast<std::uint32_t>(f->handle));
    const FileReplyView reply = request.Send();
    error = reply.status;
    f->handle = -1;
  }
  return error;
}

// Everything of closing but the report: the error code to report, 0 for none.
std::uint32_t CloseQuietly(BufferedFile* f) {
  // The order matters: the flush works from currentSlot and needs no loaded window, but it does
  // need the host handle, so it comes before CloseHost. A temporary file is deleted after its
  // handle is closed.
  ForgetWindow(f);
  FILE_FlushWindow(f);
  // A window that could not be sent is not dropped without a word: its own
  // error when it has one, else a physical error.
  if ((f->flags & kWritten) && f->pendingError == 0) {
    const std::uint32_t sticky = f->currentSlot ? f->currentSlot->flags & kSlotErrorBits : 0;
    f->pendingError = sticky ? sticky : kFileErrPhysical;
  }
  const std::uint32_t closeError = CloseHost(f);
  if (closeError && f->pendingError == 0) f->pendingError = closeError;
  f->hostPosition = -1;
  if (f->mode & kFileTemporary) FILE_HostDelete(f->path.c_str());
  const std::uint32_t error = f->pendingError;
  // The error is handed over to the caller and cleared, as FILE_CloseHandle leaves the record in
  // the list and FILE_Close runs this again on it.
  f->pendingError = 0;
  return error;
}

// Takes the record out of the list and passes its ownership to the caller, who decides when it is
// freed. Null when the file is not in the list.
std::unique_ptr<BufferedFile> Unlink(BufferedFile* f) {
  for (auto it = g_buf.open.begin(); it != g_buf.open.end(); ++it) {
    if (it->get() == f) {
      std::unique_ptr<BufferedFile> owned = std::move(*it);
      g_buf.open.erase(it);
      owned->stamp = 0;
      return owned;
    }
  }
  return nullptr;
}

}  // namespace

// ---- Errors --------------------------------------------------------------------------------

void FILE_ReportError(std::uint32_t code, std::uint32_t mask, const char* name) {
  // A code whose low 16 bits are 0 leaves the last error as it was.
  code &= 0xFFFF;
  if (code == 0) return;
  FileErrorState& e = g_buf.error;
  e.code = code;
  // These defaults stand for a code without a row, such as two errors combined; the recorded code
  // itself is kept unchanged.
  e.text = "file general malfunction";
  e.key = "#FILE_ERRPHYSICAL";
  for (const FileErrorRow& row : kFileErrors) {
    if (row.code == code) {
      e.text = row.text;
      e.key = row.key;
      break;
    }
  }
  e.name = name ? name : "";
  // The argument is set before the raise because the message text quotes it.
  TRAP_SetMessageArg(kFileNameArgSlot, e.name);
  if (mask & code) TRAP_Error(e.key);
}

std::uint32_t FILE_LastErrorCode() { return g_buf.error.code; }
const char* FILE_LastErrorText() { return g_buf.error.text; }
const char* FILE_LastErrorKey() { return g_buf.error.key; }
const char* FILE_LastErrorName() { return g_buf.error.name.c_str(); }

void FILE_SeekError(BufferedFile* file) {
  TRAP_FatalError(std::string("seek error in file ") + (file ? file->path : std::string()));
}

// Builds its message from the last recorded error, so FILE_ReportError must have run for the
// failure in question.
void FILE_FatalErrorWithName() {
  TRAP_FatalError(std::string(g_buf.error.text) + ", file " + g_buf.error.name);
}

// ---- Opening and closing ------------------------------------------------------------------

BufferedFile* FILE_OpenIn(const char* name, std::uint32_t mode, const char* base) {
  char path[kPathBuffer];
  // A result that is not null means the expansion failed, so path is not used.
  if (FILE_ExpandPath(path, name ? name : "", base ? base : "")) {
    FILE_ReportError(kFileErrSyntax, mode, base ? base : "");
    return nullptr;
  }
  const bool startEmpty = (mode & kFileStartEmpty) != 0;
  FileRequest request(kOpOpen);
  // Read access is requested even for a file opened only for writing, because FILE_FillBuffer
  // loads the old contents of a window before part of it is overwritten. A file that starts empty
  // has no length or date worth asking for.
  request.U16(static_cast<std::uint16_t>((mode | kFileRead | (startEmpty ? kFileNoInfo : 0)) >> 16));
  request.Text(path);
  const FileReplyView reply = request.Send();
  if (reply.status != 0) {
    FILE_ReportError(reply.status, mode, path);
    return nullptr;
  }
  if (reply.size < 4) {
    FILE_ReportError(kFileErrPhysical, mode, path);
    return nullptr;
  }
  FileInfo& info = FILE_InfoRecord();
  const int handle = static_cast<int>(LoadU32LE(reply.data));
  info.handle = static_cast<std::uint32_t>(handle);
  std::int64_t length = 0;
  std::uint32_t date[2] = {0, 0};
  // The full reply is 20 bytes: handle 4, length 8, date 8. A shorter one still opens the file,
  // with length and date 0.
  if (!startEmpty && reply.size >= 20) {
    // Clearing the top bit keeps the signed length from being negative.
    length = static_cast<std::int64_t>(LoadU64LE(reply.data + 4) & 0x7FFFFFFFFFFFFFFFull);
    date[0] = LoadU32LE(reply.data + 12);
    date[1] = LoadU32LE(reply.data + 16);
  }
  info.length = static_cast<std::uint64_t>(length);
  info.date[0] = date[0];
  info.date[1] = date[1];

  const bool unbuffered = (mode & kFileUnbuffered) != 0;
  const std::uint32_t sets =
      SetCount(length, (mode & kFileTemporary) != 0, startEmpty, (mode & kFileWrite) != 0, unbuffered);
  std::unique_ptr<BufferedFile> f;
  try {
    f = std::make_unique<BufferedFile>();
    f->cache.resize(2 * static_cast<std::size_t>(sets));
    // The windows are left uninitialized; a slot's bytes count only up to the file's length, and
    // they are read from the host or written first.
    if (sets) f->cacheData = std::make_unique_for_overwrite<std::uint8_t[]>(2 * sets * kFileWindowSize);
    f->path = path;
  } catch (const std::bad_alloc&) {
    // No record owns the host handle yet, so it is closed here before the error is raised.
    FileRequest close(kOpClose);
    close.U16(static_cast<std::uint16_t>((mode | kFileNoInfo) >> 16));
    close.U32(static_cast<std::uint32_t>(handle));
    close.Send();
    FILE_ReportError(kFileErrNoSpace, kAllOnes, name ? name : "");
    return nullptr;
  }
  f->mode = mode;
  // Keeps bits 16 to 19, 24 and 25 and drops the error mask. A mask that contains 0x100 would
  // otherwise start the file with kWritten set.
  f->flags = mode & 0x030F0000u;
  f->hostPosition = 0;
  f->hostLength = length;
  f->length = length;
  f->handle = handle;
  f->date[0] = date[0];
  f->date[1] = date[1];
  f->sets = sets;
  // The slots get their windows here once. The cache vector must not be resized later, since slot
  // and currentSlot point into it.
  for (std::size_t i = 0; i < f->cache.size(); ++i) f->cache[i].data = f->cacheData.get() + i * kFileWindowSize;
  f->stamp = kFileOpenStamp;
  if (mode & kFileDeferredClose) g_buf.deferredPending = true;
  BufferedFile* raw = f.get();
  // Inserting moves the owning pointer, not the record, so raw stays valid.
  g_buf.open.insert(g_buf.open.begin(), std::move(f));
  return raw;
}

BufferedFile* FILE_Open(const char* name, std::uint32_t mode) {
  return FILE_OpenIn(name, mode, FILE_CurrentDir().c_str());
}

BufferedFile* FILE_OpenAs(const char* name, std::uint32_t mode, const char* shown) {
  char path[kPathBuffer];
  const std::string base = FILE_CurrentDir();
  // When the shown name cannot be expanded it is used as given, since it serves only for messages.
  const char* expanded = FILE_ExpandPath(path, shown ? shown : "", base.c_str()) ? (shown ? shown : "") : path;
  const std::string shownPath = expanded;
  // The mask is removed so that a failed open is only recorded; it is then reported again under
  // the shown name and with the caller's mask.
  BufferedFile* f = FILE_OpenIn(name, mode & ~kFileErrorMask, base.c_str());
  if (!f) {
    FILE_ReportError(FILE_LastErrorCode(), mode, shownPath.c_str());
    return nullptr;
  }
  f->mode = mode;  // its later errors raise as the caller asked
  f->shownName = shownPath;
  return f;
}

BufferedFile* FILE_OpenTemp(const char* name, std::uint32_t mode) {
  return FILE_OpenIn(name, mode, FILE_TempDir().c_str());
}

// The caller gets the bare generated name, not its full path, and gets it even when the open then
// fails.
BufferedFile* FILE_CreateTempFile(std::string* name, std::uint32_t mode) {
  std::string temp;
  FILE_MakeTempName(temp);
  if (name) *name = temp;
  return FILE_OpenTemp(temp.c_str(), mode);
}

void FILE_DeleteTemporaries() {
  for (const auto& f : g_buf.open) {
    if (!(f->mode & kFileTemporary)) continue;
    // No window is flushed first, as the contents go away with the file, and the close status is
    // not used.
    CloseHost(f.get());
    f->hostPosition = -1;
    FILE_HostDelete(f->path.c_str());
    // A later close of the record finds neither a handle nor a file to delete.
    f->mode &= ~kFileTemporary;
  }
}

BufferedFile* FILE_OpenSystemFile(const char* name, std::uint32_t mode) {
  char path[kPathBuffer];
  if (FILE_ExpandSystemPath(path, name ? name : "")) {
    FILE_ReportError(kFileErrSyntax, mode, name ? name : "");
    return nullptr;
  }
  // The path is already complete, so the base directory is empty.
  return FILE_OpenIn(path, mode, "");
}

// Closes the host file but keeps the record, which still needs FILE_Close to free it. Windows in
// the cache can still be read afterwards; one that has to come from the host ends in the
// file-not-found error.
int FILE_CloseHandle(BufferedFile* file) {
  if (!IsOpen(file)) {
    FILE_ReportError(kFileErrPhysical, kAllOnes, "undefined");
    return -1;
  }
  const std::uint32_t error = CloseQuietly(file);
  if (error) {
    Report(file, error);
    return -1;
  }
  return 0;
}

bool FILE_IsOpen(const BufferedFile* file) { return IsOpen(file); }

// After this the pointer is invalid, whether the result is 0 or -1.
int FILE_Close(BufferedFile* file) {
  if (!IsOpen(file)) {
    FILE_ReportError(kFileErrPhysical, kAllOnes, "undefined");
    return -1;
  }
  const std::uint32_t error = CloseQuietly(file);
  // The head is freed before the report, which may leave the command.
  const std::unique_ptr<BufferedFile> owned = Unlink(file);
  if (error) {
    Report(owned.get(), error);
    return -1;
  }
  return 0;
}

void FILE_CloseDeferred() {
  if (!g_buf.deferredPending) return;
  // The search starts over after each close because FILE_Close erases from the list being walked.
  for (;;) {
    BufferedFile* found = nullptr;
    for (const auto& p : g_buf.open)
      if (p->mode & kFileDeferredClose) {
        found = p.get();
        break;
      }
    if (!found) break;
    found->mode &= ~kFileErrorMask;  // its errors must not raise here
    if (FILE_Close(found) != 0) TRAP_FatalError(FILE_LastErrorText());
  }
  g_buf.deferredPending = false;
}

// ---- The window cache --------------------------------------------------------------------

int FILE_FlushWindow(BufferedFile* file) {
  FileCacheSlot* slot = file->currentSlot;
  if (!slot || !(slot->flags & kWritten)) return 1;
  // A window that begins beyond the host file's end is not sent, as that would leave a gap. This
  // happens when an earlier write failed: with window 0 lost and the host length still 0, the
  // window at 16384 stays marked as written.
  if (slot->offset > file->hostLength) return 0;
  // The last window is sent only up to the file's length: with length 20000 the window at 16384
  // sends 3616 bytes.
  const std::int64_t count = std::min(file->length - slot->offset, kWindow);
  if (count > 0) {
    if (file->handle != -1) {
      if (Transfer(file, kOpWrite, slot->offset, slot->data, static_cast<std::size_t>(count)) == 0)
        file->hostLength = std::max(file->hostLength, file->hostPosition);
    } else if (file->pendingError == 0) {
      file->pendingError = kFileErrNotFound;
    }
  }
  // Reached after a failed transfer too, so the window is not sent again and the error alone tells
  // of the loss.
  slot->flags &= ~kWritten;
  file->flags &= ~kWritten;
  return 1;
}

// Loads the window that holds the current position and points base, cursor and end into it. The
// result is 1 when bytes follow, 0 when the position is the end of the file, and -1 after a
// reported error. At 0 the window is loaded all the same, which is what lets a writer append.
int FILE_FillBuffer(BufferedFile* file, std::uint32_t access) {
  if (file->flags & kFileUnbuffered) {
    Report(file, kFileErrPhysical);
    return -1;
  }
  const bool unsent = FILE_FlushWindow(file) == 0;
  // Has to be read before the pointers are cleared, as FILE_Tell64 works from the cursor. Position
  // 40000 gives window 32768 and offset 7232 in it.
  const std::int64_t position = FILE_Tell64(file);
  const std::int64_t windowOffset = position & ~(kWindow - 1);
  const std::int64_t inWindow = position - windowOffset;
  file->base = file->cursor = file->end = nullptr;
  file->windowOffset = windowOffset;
  file->pendingOffset = static_cast<std::uint32_t>(inWindow);

  FileCacheSlot* slot = file->currentSlot;
  if (!slot || slot->offset != windowOffset) {
    // A window can lie in only two slots, those of its set. Window 32768 is number 2, so with 64
    // sets it uses slots 4 and 5, and with one set slots 0 and 1.
    const std::size_t set = static_cast<std::size_t>((windowOffset / kWindow) % file->sets);
    FileCacheSlot* a = &file->cache[2 * set];
    FileCacheSlot* b = &file->cache[2 * set + 1];
    if (a->offset == windowOffset) {
      slot = a;
    } else if (b->offset == windowOffset) {
      slot = b;
    } else {
      // The slot used longer ago is replaced; empty slots have stamp 0 and so go first. Its old
      // window needs no sending unless it is the current one, because only that one can be unsent.
      slot = b->stamp < a->stamp ? b : a;
      if (unsent && slot == file->currentSlot && file->pendingError == 0)
        file->pendingError = kFileErrPhysical;  // its unsent bytes are lost: say so
      if (slot == file->currentSlot) file->flags &= ~kWritten;
      slot->offset = windowOffset;
      // The new window starts with no written mark and no error from the slot's last use.
      slot->flags = file->flags & 0xFFFF0000u;
      // A window that begins at the end of the file has nothing to load, as when a write appends
      // at an exact multiple of 16384.
      if (windowOffset < file->length) {
        const std::int64_t count = std::min(file->length - windowOffset, kWindow);
        if (file->handle != -1)
          Transfer(file, kOpRead, windowOffset, slot->data, static_cast<std::size_t>(count));
        else if (file->pendingError == 0)
          file->pendingError = kFileErrNotFound;
      }
    }
  }
  slot->stamp = ++g_buf.useCounter;
  file->currentSlot = slot;
  file->slot = slot;
  file->currentWindow = windowOffset;
  // The mark is set before the caller has stored its bytes; FILE_Write and FILE_GetWriteWindow do
  // so right afterwards.
  if (access == kFileWrite) MarkWritten(file);
  if (position > file->length) {
    Report(file, kFileErrEof);
    return -1;
  }
  if (file->pendingError) {
    // The error sticks to the slot, so a later fill that finds this window in the cache reports it
    // again and does not hand out bad bytes. Bits 8 to 10 are masked out to keep the written mark
    // intact.
    slot->flags |= file->pendingError & ~0x700u;
    file->pendingError = 0;
  }
  if (slot->flags & kSlotErrorBits) {
    file->base = file->cursor = file->end = nullptr;
    Report(file, slot->flags & kSlotErrorBits);
    return -1;
  }
  file->base = slot->data;
  file->cursor = file->base + inWindow;
  // The end stops at the file's length: with length 20000 the window at 16384 ends 3616 bytes
  // after its start.
  file->end = windowOffset + kWindow <= file->length ? file->base + kWindow
                                                     : file->base + (file->length - windowOffset);
  return position == file->length ? 0 : 1;
}

// ---- Reading and writing ------------------------------------------------------------------

namespace {

// A read of a whole window that the cache does not hold, from a file opened
// for reading only, goes straight into the caller's buffer: a large read
// (a whole section of a program) then costs no cache windows beside its own
// copy.  False, with nothing changed, where the window must come through the
// cache: not at a window's start, a window the cache holds, the end of the
// file, or a transfer that fails (the cache's path reports it).
bool ReadWindowDirect(BufferedFile* file, std::uint8_t* out) {
  if ((file->mode & kFileWrite) || (file->flags & kWritten) || file->handle == -1 || file->pendingError) return false;
  const std::int64_t position = FILE_Tell64(file);
  // A last window that ends exactly at the file's length still qualifies; a shorter one does not.
  if ((position & (kWindow - 1)) != 0 || position + kWindow > file->length) return false;
  if (file->sets) {
    const std::size_t set = static_cast<std::size_t>((position / kWindow) % file->sets);
    if (file->cache[2 * set].offset == position || file->cache[2 * set + 1].offset == position) return false;
  }
  if (Transfer(file, kOpRead, position, out, static_cast<std::size_t>(kWindow)) != 0) {
    // The error is dropped because the caller falls back to FILE_FillBuffer, which reads the
    // window again and reports a failure itself.
    file->pendingError = 0;
    return false;
  }
  // No window is loaded now; the position stands at the next window's start, which lets the
  // caller's loop come straight back here.
  file->base = file->cursor = file->end = nullptr;
  file->windowOffset = position + kWindow;
  file->pendingOffset = 0;
  return true;
}

}  // namespace

// Returns fewer bytes than asked only at the end of the file, and -1 on an error even when part of
// the buffer is already filled. Reading 40000 bytes from the start of a longer read-only file with
// an empty cache takes two windows directly and the last 7232 bytes through the cache.
long FILE_Read(BufferedFile* file, void* buffer, long count) {
  if (count <= 0) return 0;
  if (file->flags & kFileUnbuffered) {
    const long n = DirectRead(file->handle, buffer, static_cast<std::size_t>(count));
    if (n < 0) {
      Report(file, static_cast<std::uint32_t>(-n));
      return -1;
    }
    return n;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  long done = 0;
  while (done < count) {
    if (file->cursor == file->end && count - done >= kWindow && ReadWindowDirect(file, out + done)) {
      done += kWindow;
      continue;
    }
    if (file->cursor == file->end) {
      const int r = FILE_FillBuffer(file, kFileRead);
      if (r < 0) return -1;
      if (r == 0 || file->cursor == file->end) break;
    }
    const long n = std::min<long>(count - done, file->end - file->cursor);
    std::memcpy(out + done, file->cursor, static_cast<std::size_t>(n));
    file->cursor += n;
    done += n;
  }
  return done;
}

// The end of the file and an error both give -1 here.
int FILE_GetChar(BufferedFile* file) {
  bool error = false;
  return NextByte(file, error);
}

// Hands out a pointer into the cache and moves the position past the bytes. It may give fewer than
// count, since it stops at the window's end, and the pointer holds only until another fill reuses
// the slot. 0 means the end of the file.
long FILE_GetReadWindow(BufferedFile* file, const std::uint8_t** out, long count) {
  if (file->cursor == file->end) {
    const int r = FILE_FillBuffer(file, kFileRead);
    if (r < 0) return -1;
    if (r == 0 || file->cursor == file->end) return 0;
  }
  const long n = std::min<long>(count, file->end - file->cursor);
  *out = file->cursor;
  file->cursor += n;
  return n;
}

// The delimiter is consumed but not counted. A zero is stored only in its place: when the buffer
// fills or the file ends first, the text is not terminated.
long FILE_ReadUntil(BufferedFile* file, char* buffer, long count, int delimiter) {
  long stored = 0;
  bool error = false;
  while (stored < count) {
    const int c = NextByte(file, error);
    if (c < 0) return error ? -1 : stored;
    if (c == (delimiter & 0xFF)) {
      buffer[stored] = '\0';
      return stored;
    }
    buffer[stored++] = static_cast<char>(c);
  }
  return stored;
}

// A line that had its end returns its length plus 1, so an empty line gives 1 and the end of the
// file 0; a last line without a line end returns just its length. When maximum bytes come without
// a line end, the result is maximum and no zero is stored.
long FILE_ReadLine(BufferedFile* file, char* buffer, long maximum) {
  // Kind 4 stands for a file that is not in text mode: lines end with LF and a CR before it is
  // kept.
  const int kind = (file->mode & kFileText) ? FILE_LineEndKind() : 4;
  const int lineEnd = FILE_GetLineEndChar(file);
  long stored = 0;
  bool error = false;
  for (;;) {
    if (stored >= maximum) return maximum;
    const int c = NextByte(file, error);
    if (c < 0) {
      if (error) return -1;
      buffer[stored] = '\0';
      return stored;
    }
    if (c == lineEnd) {
      // For CR LF the CR was stored before the LF showed that it belongs to the line end: "ab",
      // CR, LF stores 3 bytes, goes back to 2 and returns 3.
      if (kind == 1 && stored > 0 && buffer[stored - 1] == '\r') --stored;
      if (kind == 3) {
        // An LF right after the CR belongs to the line end.
        const std::int64_t after = FILE_Tell64(file);
        if (NextByte(file, error) != '\n') FILE_Seek64(file, after);
      }
      buffer[stored] = '\0';
      return stored + 1;
    }
    buffer[stored++] = static_cast<char>(c);
  }
}

long FILE_Write(BufferedFile* file, const void* data, long count) {
  if (count <= 0) return 0;
  if (file->flags & kFileUnbuffered) {
    const long n = DirectWrite(file->handle, data, static_cast<std::size_t>(count));
    if (n < 0) {
      Report(file, static_cast<std::uint32_t>(-n));
      return -1;
    }
    return n;
  }
  const auto* in = static_cast<const std::uint8_t*>(data);
  long done = 0;
  while (done < count) {
    // Compares with the window's full size and not with end, because a write may go on past the
    // file's end inside the window. From position 0, 20000 bytes go as 16384 and then 3616.
    if (!file->base || file->cursor == file->base + kWindow) {
      if (FILE_FillBuffer(file, kFileWrite) < 0) return -1;
      if (!file->base) return -1;
    }
    const long n = std::min<long>(count - done, file->base + kWindow - file->cursor);
    std::memcpy(file->cursor, in + done, static_cast<std::size_t>(n));
    file->cursor += n;
    done += n;
    AfterWrite(file);
  }
  return count;
}

// The result is the byte as 0 to 255, so a stored 0xFF is not mistaken for the error -1.
int FILE_PutChar(BufferedFile* file, int byte) {
  const std::uint8_t b = static_cast<std::uint8_t>(byte);
  return FILE_Write(file, &b, 1) == 1 ? b : -1;
}

// The position, length and written mark move on before the caller has stored anything. The caller
// must fill all the bytes granted, which may be fewer than count, before its next call on this
// file, as that may send the window.
long FILE_GetWriteWindow(BufferedFile* file, std::uint8_t** out, long count) {
  if (file->flags & kFileUnbuffered) {
    Report(file, kFileErrPhysical);
    return -1;
  }
  if (file->cursor == file->end && (FILE_FillBuffer(file, kFileWrite) < 0 || !file->base)) return -1;
  const long n = std::min<long>(count, file->base + kWindow - file->cursor);
  *out = file->cursor;
  file->cursor += n;
  AfterWrite(file);
  return n;
}

// The result is that of the text alone; the line end is not counted.
long FILE_WriteTextLine(BufferedFile* file, const char* text, long count) {
  const long result = FILE_Write(file, text, count);
  const std::string_view end = LineEndText(file);
  FILE_Write(file, end.data(), static_cast<long>(end.size()));
  return result;
}

long FILE_WriteLine(BufferedFile* file, const char* text) {
  return FILE_WriteTextLine(file, text, static_cast<long>(std::strlen(text)));
}

// ---- Positions ---------------------------------------------------------------------------------

std::int64_t FILE_Tell64(const BufferedFile* file) {
  if (file->base) return (file->cursor - file->base) + file->windowOffset;
  return file->windowOffset + file->pendingOffset;
}

// Gives the low 32 bits, so files of 4 GB and more need FILE_Tell64.
std::uint32_t FILE_Tell(const BufferedFile* file) { return static_cast<std::uint32_t>(FILE_Tell64(file)); }

std::int64_t FILE_Seek64(BufferedFile* file, std::int64_t position) {
  if (file->flags & kFileUnbuffered) {
    // Here the host is asked at once, and a position past the end is not cut to the length as it
    // is below.
    const long long r = DirectSeek(file->handle, std::max<std::int64_t>(position, 0));
    if (r < 0) {
      Report(file, static_cast<std::uint32_t>(-r));
      return -1;
    }
    return r;
  }
  // A buffered position stays between 0 and the length, so a seek cannot open a gap.
  position = std::clamp<std::int64_t>(position, 0, file->length);
  const std::int64_t windowOffset = position & ~(kWindow - 1);
  // Within the loaded window only the cursor moves. For another window the pointers are cleared so
  // that the next access fills: position 20000 becomes window 16384 with offset 3616. An unsent
  // window stays in currentSlot, where that fill flushes it.
  if (file->base && file->slot && file->slot->offset == windowOffset && file->windowOffset == windowOffset) {
    file->cursor = file->base + (position - windowOffset);
  } else {
    file->base = file->cursor = file->end = nullptr;
  }
  file->windowOffset = windowOffset;
  file->pendingOffset = static_cast<std::uint32_t>(position - windowOffset);
  return position;
}

long FILE_SetPosition(BufferedFile* file, std::int32_t position) {
  return static_cast<long>(FILE_Seek64(file, position < 0 ? 0 : position));
}

// Moves the position over count line ends and returns it, with the lines passed in *moved,
// negative when going back. When the file has too few, the position ends at its end or start; a
// caller that gave no moved then gets -1 and a recorded error that does not raise.
std::int64_t FILE_SeekLines(BufferedFile* file, long count, long* moved) {
  const int kind = (file->mode & kFileText) ? FILE_LineEndKind() : 4;
  const std::uint8_t lineEnd = LineEndOf(file);
  std::int64_t position = FILE_Tell64(file);
  if (moved) *moved = 0;
  if (count == 0 || (count < 0 && position == 0)) return position;
  long found = 0;
  if (count > 0) {
    for (;;) {
      const std::uint8_t* p = nullptr;
      const long n = FILE_GetReadWindow(file, &p, kWindow);
      if (n < 0) return -1;
      if (n == 0) break;
      const std::uint8_t* stop = p + n;
      for (const std::uint8_t* q = p; q < stop; ++q) {
        if (*q == lineEnd && ++found == count) {
          // The window call left the position at stop, so it is brought back to the byte after the
          // line end. With 100 bytes read from 0 and the line end at index 9 this is 100 - 91 + 1
          // = 10.
          FILE_Seek64(file, FILE_Tell64(file) - (stop - q) + 1);
          if (moved) *moved = found;
          position = FILE_Tell64(file);
          // An LF after the CR belongs to the same line end; any other byte is put back.
          if (kind == 3 && FILE_GetChar(file) != '\n') FILE_Seek64(file, position);
          return FILE_Tell64(file);
        }
      }
    }
    FILE_Seek64(file, file->length);
    if (!moved) {
      FILE_ReportError(kFileErrEof, 0, file->path.c_str());
      return -1;
    }
    *moved = found;
    return file->length;
  }
  // Backwards: skip the line end just before the position, then look for
  // -count line ends, window by window.
  std::int64_t p = position;
  // Moves the file's position, which is harmless because each path below seeks again.
  auto byteAt = [&](std::int64_t at) -> int {
    FILE_Seek64(file, at);
    return FILE_GetChar(file);
  };
  // The pair is skipped from its back, LF first and then CR. In the LF text "ab", "cd" with the
  // position at 6 and count -1, p becomes 5, the LF at index 2 is found and the result is 3, the
  // start of "cd". From the middle of "cd" the result is also 3.
  if (kind == 3 && p > 0 && byteAt(p - 1) == '\n') --p;
  if (p > 0 && byteAt(p - 1) == lineEnd) --p;
  const long wanted = -count;
  while (p > 0) {
    // Uses p - 1 so that a position on a window boundary takes the window before it: p 16384 gives
    // start 0, p 16385 gives 16384. The piece lies within one window, so one call gets all of it.
    const std::int64_t start = std::max<std::int64_t>((p - 1) & ~(kWindow - 1), 0);
    FILE_Seek64(file, start);
    const std::uint8_t* w = nullptr;
    const long n = FILE_GetReadWindow(file, &w, p - start);
    if (n <= 0) return -1;
    for (long i = n - 1; i >= 0; --i) {
      if (w[i] == lineEnd && ++found == wanted) {
        std::int64_t at = start + i + 1;
        FILE_Seek64(file, at);
        if (kind == 3 && FILE_GetChar(file) == '\n') ++at;
        if (moved) *moved = -found;
        return FILE_Seek64(file, at);
      }
    }
    p = start;
  }
  // The start of the file begins a line like the byte after a line end.
  ++found;
  FILE_Seek64(file, 0);
  if (moved) *moved = -found;
  if (found == wanted) return 0;
  if (!moved) {
    FILE_ReportError(kFileErrEof, 0, file->path.c_str());
    return -1;
  }
  return 0;
}

// ---- Other services ---------------------------------------------------------------------------

std::uint32_t FILE_GetLength(const BufferedFile* file) { return static_cast<std::uint32_t>(file->length); }
std::uint64_t FILE_GetLength64(const BufferedFile* file) { return static_cast<std::uint64_t>(file->length); }
const char* FILE_GetName(const BufferedFile* file) { return file->path.c_str(); }
const char* FILE_GetBaseName(const BufferedFile* file) { return STR_BaseName(file->path.c_str()); }

// Packs the two date words from the open reply, the first one in the low half.
std::uint64_t FILE_GetDate(const BufferedFile* file) {
  return static_cast<std::uint64_t>(file->date[0]) | (static_cast<std::uint64_t>(file->date[1]) << 32);
}

// For a caller that changed bytes in the current window through a pointer. The length is not
// touched, so bytes beyond it are not sent.
int FILE_MarkDirty(BufferedFile* file) {
  file->flags |= kWritten;
  if (file->currentSlot) file->currentSlot->flags |= kWritten;
  return 1;
}

// The one byte that the readers search for. For kind 3 it is the CR, and they take a following LF
// themselves; for kind 1 it is the LF, and FILE_ReadLine removes the CR before it.
int FILE_GetLineEndChar(const BufferedFile* file) {
  if (!(file->mode & kFileText)) return '\n';
  switch (FILE_LineEndKind()) {
    case 2:
    case 3:
      return '\r';
    default:
      return '\n';
  }
}

int FILE_Truncate(BufferedFile* file) {
  if (!IsOpen(file)) {
    FILE_ReportError(kFileErrPhysical, kAllOnes, "undefined");
    return -1;
  }
  FILE_FlushWindow(file);
  file->base = file->cursor = file->end = nullptr;
  file->windowOffset = 0;
  file->pendingOffset = 0;
  file->length = 0;
  file->hostLength = 0;
  file->hostPosition = 0;
  file->currentWindow = 0;
  file->flags &= ~kWritten;
  // Each slot keeps only its data pointer. Offset -1 matches no window, so nothing from before the
  // truncation can be found in the cache.
  for (FileCacheSlot& s : file->cache) s = FileCacheSlot{0, -1, 0, s.data};
  file->currentSlot = nullptr;
  file->slot = nullptr;
  FileRequest request(kOpTruncate);
  request.U16(static_cast<std::uint16_t>((file->mode | kFileNoInfo) >> 16));
  request.U32(static_cast<std::uint32_t>(file->handle));
  const FileReplyView reply = request.Send();
  if (reply.status) {
    Report(file, reply.status);
    return -1;
  }
  return 0;
}

// ---- Named pipes ---------------------------------------------------------------------------------

int FILE_HostOpen(const char* path, std::uint32_t mode) {
  if (!path || std::strlen(path) > kPipePathMax) {
    FILE_ReportError(kFileErrSyntax, 0, path ? path : "");
    return -1;
  }
  FileRequest request(kOpPipeOpen);
  request.U16(static_cast<std::uint16_t>(mode >> 16));
  request.Text(path);
  const FileReplyView reply = request.Send();
  if (reply.status == 0 && reply.size < 4) {
    FILE_ReportError(kFileErrPhysical, 0, path);
    return -1;
  }
  if (reply.status) {
    FILE_ReportError(reply.status, 0, path);
    return -1;
  }
  return static_cast<int>(LoadU32LE(reply.data));
}

int FILE_HostClose(int handle) {
  FileRequest request(kOpPipeClose);
  request.U16(0);
  request.U32(static_cast<std::uint32_t>(handle));
  const FileReplyView reply = request.Send();
  if (reply.status) {
    FILE_ReportError(reply.status, 0, "pipe");
    return -1;
  }
  return 0;
}

long FILE_HostRead(int handle, void* buffer, long count) {
  if (count <= 0) return 0;
  // One call transfers at most 16384 bytes, so a caller that wants more has to call again.
  count = std::min<long>(count, static_cast<long>(kFileWindowSize));
  FileRequest request(kOpPipeRead);
  request.U32(static_cast<std::uint32_t>(handle));
  request.U32(kAllOnes);
  request.U16(static_cast<std::uint16_t>(count));
  const FileReplyView reply = request.Send();
  if (reply.status) {
    FILE_ReportError(reply.status, 0, "pipe");
    return -1;
  }
  // Limited by both the reply and the caller's count, so the copy stays within the buffer.
  const long n = std::min<long>(count, static_cast<long>(reply.size));
  if (n > 0) std::memcpy(buffer, reply.data, static_cast<std::size_t>(n));
  return n;
}

// Sends the data in pieces of at most 16384 bytes: 40000 go as 16384, 16384 and 7232. When a piece
// fails the result is -1, although the pieces before it have been sent.
long FILE_HostWrite(int handle, const void* data, long count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  long done = 0;
  while (done < count) {
    const long piece = std::min<long>(count - done, static_cast<long>(kFileWindowSize));
    FileRequest request(kOpPipeWrite);
    request.U32(static_cast<std::uint32_t>(handle));
    request.U32(kAllOnes);
    request.U16(static_cast<std::uint16_t>(piece));
    request.Bytes(p + done, static_cast<std::size_t>(piece));
    const FileReplyView reply = request.Send();
    if (reply.status) {
      FILE_ReportError(reply.status, 0, "pipe");
      return -1;
    }
    done += piece;
  }
  return count;
}
