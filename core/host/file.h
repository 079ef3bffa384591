// The file layer: buffered files, paths and host file-system settings, and
// file operations.  Every request goes to the file-system driver (slot 3);
// the layer itself never touches the operating system.
//
// Errors: each operation takes or inherits an open-mode word whose low 16
// bits are an error mask.  A file error whose code shares a bit with the mask
// raises its message key (the running command is left); otherwise the
// operation only returns -1 (or null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::size_t kPathMax = 512;       // characters of an expanded path
inline constexpr std::size_t kPathBuffer = kPathMax + 1;
inline constexpr std::size_t kNameComponentMax = 128;
inline constexpr std::size_t kPipePathMax = 255;

// ---- Open-mode word ----------------------------------------------------------------
inline constexpr std::uint32_t kFileErrorMask = 0xFFFF;        // errors that raise
inline constexpr std::uint32_t kFileUnbuffered = 0x10000;      // no window cache
inline constexpr std::uint32_t kFileTemporary = 0x20000;       // deleted when closed
inline constexpr std::uint32_t kFileNoInfo = 0x100000;         // requests: no file information
inline constexpr std::uint32_t kFileDeferredClose = 0x200000;  // closed at the next loop step
inline constexpr std::uint32_t kFileRead = 0x1000000;
inline constexpr std::uint32_t kFileWrite = 0x2000000;
inline constexpr std::uint32_t kFileCreate = 0x4000000;
inline constexpr std::uint32_t kFileStartEmpty = 0x10000000;  // truncate or create; length 0
inline constexpr std::uint32_t kFileExclusive = 0x20000000;   // with create: fail when it exists
// A private file: never opened through a symbolic link, created owner-only,
// and refused unless it is a regular file of this user that others cannot
// write (files in shared directories that the program runs or rewrites).
inline constexpr std::uint32_t kFilePrivate = 0x08000000;
inline constexpr std::uint32_t kFileText = 0x80000000;        // lines end with the host's line end

// File error codes (the status words of the file-system driver).
inline constexpr std::uint32_t kFileErrEof = 1;
inline constexpr std::uint32_t kFileErrLocked = 2;
inline constexpr std::uint32_t kFileErrAccess = 4;
inline constexpr std::uint32_t kFileErrPhysical = 8;
inline constexpr std::uint32_t kFileErrSyntax = 16;
inline constexpr std::uint32_t kFileErrNotFound = 32;
inline constexpr std::uint32_t kFileErrExists = 64;
inline constexpr std::uint32_t kFileErrNoSpace = 2048;  // the disk is full
inline constexpr std::uint32_t kFileErrMode = 4096;
// A write on a file system mounted read-only: the access mode's code with one
// bit more, so that masks that stop at the access mode stop at it as well.
inline constexpr std::uint32_t kFileErrReadOnlyFs = kFileErrMode | 0x2000;

inline constexpr std::size_t kFileWindowSize = 16384;
inline constexpr std::uint32_t kFileOpenStamp = 0x44628F43;

// One cache slot: a 16 KB window of the file.
struct FileCacheSlot {
  std::uint32_t flags = 0;    // bit 8 written; bits 0-7, 11-15 a sticky error; upper 16 the file's flags
  std::int64_t offset = -1;   // window offset, -1 for an empty slot
  std::uint32_t stamp = 0;    // use stamp
  std::uint8_t* data = nullptr;
};

// An open file with its window cache.  Owned by the list of open files;
// FILE_Close frees it.
struct BufferedFile {
  std::uint32_t mode = 0;
  std::int64_t windowOffset = 0;     // of the window in use, a multiple of 16384
  std::uint32_t pendingOffset = 0;   // within that window while none is loaded
  FileCacheSlot* slot = nullptr;     // slot of the window in use
  std::uint8_t* base = nullptr;      // window start, cursor and end of the valid
  std::uint8_t* cursor = nullptr;    // bytes; all null while no window is loaded
  std::uint8_t* end = nullptr;
  std::uint32_t stamp = 0;
  // File record.
  std::uint32_t flags = 0;           // mode bits 16-19 and 24-25; 0x100 a window not yet sent
  std::int64_t currentWindow = -1;
  std::int64_t hostPosition = -1;    // where the host file's own pointer stands, -1 unknown
  std::int64_t hostLength = 0;
  std::uint32_t pendingError = 0;
  int handle = -1;
  std::int64_t length = 0;
  std::uint32_t date[2] = {};
  std::uint32_t sets = 0;
  FileCacheSlot* currentSlot = nullptr;
  std::string path;
  // The name that its errors give, when it is not the path: a file written
  // under a temporary name beside the one the user gave (FILE_OpenAs).
  std::string shownName;
  std::vector<FileCacheSlot> cache;              // 2 x sets slots
  std::unique_ptr<std::uint8_t[]> cacheData;     // their 16 KB windows
};

// The information of the last open, close or stat request.
struct FileInfo {
  std::uint32_t handle = 0;  // or the directory flag after a stat
  std::uint64_t length = 0;
  std::uint32_t date[2] = {};
  // After a stat only.
  std::uint16_t second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0, weekday = 0;
  std::string dateText;
};

// ---- Paths and host settings ---------------------------------------------------
void FILE_Init();
void FILE_ReadHostInfo();
// Expands a name against a base directory into out (kPathBuffer bytes).
// Null when the full path is in out, else the character of the name at which
// the expansion failed.
const char* FILE_ExpandPath(char* out, const char* name, const char* base);
const char* FILE_ExpandPathDefault(char* out, const char* name);
const char* FILE_ExpandPathTemp(char* out, const char* name);
const char* FILE_ExpandSystemPath(char* out, const char* name);
const char* FILE_FindExtension(const char* name);
const char* STR_BaseName(const char* path);
// Directory part (kPathBuffer) and name part (kPathBuffer) of a path.
void FILE_SplitPath(const char* path, char* directory, char* name);
int FILE_CompareNames(const char* a, const char* b);
int FILE_FoldCase(int c);
void FILE_MakeTempName(std::string& out);

int FILE_LineEndKind();
char FILE_Separator();
const std::uint8_t* FILE_ListingLayout();  // four bytes for the directory windows
const std::string& FILE_CurrentDir();
const std::string& FILE_ProgramFile();
const std::string& FILE_HomeDir();
const std::string& FILE_SystemDir();
const std::string& FILE_FirmwareDir();
const std::string& FILE_CpuFirmwareDir();
const std::string& FILE_HelpDir();
const std::string& FILE_TempDir();
const std::string& FILE_ScriptDir();
void FILE_SetScriptDir(const std::string& directory);  // set by the script engine
void FILE_SetCurrentDir(const std::string& directory);  // a trailing separator is removed unless a root
const std::string& FILE_ConfigFile();     // expanded, up to its first ","
const std::string& FILE_ConfigScript();   // the text after the ",", or empty
const std::string& FILE_InstanceId();

// ---- Errors ------------------------------------------------------------------------
// Records the file error (code, text, key, name) and raises its key when the
// code shares a bit with the mask.
void FILE_ReportError(std::uint32_t code, std::uint32_t mask, const char* name);
std::uint32_t FILE_LastErrorCode();
const char* FILE_LastErrorText();
const char* FILE_LastErrorKey();
// The message argument that holds the file of the last file error: the
// texts of the file error keys quote it.
inline constexpr int kFileNameArgSlot = 9;
const char* FILE_LastErrorName();
void FILE_SeekError(BufferedFile* file);
void FILE_FatalErrorWithName();

// ---- Buffered files ----------------------------------------------------------------
// Null on failure (or the error is raised, see the mask).
BufferedFile* FILE_Open(const char* name, std::uint32_t mode);
// Opens name as FILE_Open does, but every error of the file, the failed open
// included, names the file shown instead: the file the user named, which a
// writer replaces by name only once it is written whole.
BufferedFile* FILE_OpenAs(const char* name, std::uint32_t mode, const char* shown);
BufferedFile* FILE_OpenIn(const char* name, std::uint32_t mode, const char* base);
BufferedFile* FILE_OpenTemp(const char* name, std::uint32_t mode);
BufferedFile* FILE_CreateTempFile(std::string* name, std::uint32_t mode);
// At the end of the program: closes and deletes the temporary files still open
// (their records stay, so a late close finds nothing left to do).
void FILE_DeleteTemporaries();
BufferedFile* FILE_OpenSystemFile(const char* name, std::uint32_t mode);
int FILE_Close(BufferedFile* file);
// Whether the object is a file still open (the reset closes them all).
bool FILE_IsOpen(const BufferedFile* file);
int FILE_CloseHandle(BufferedFile* file);
void FILE_CloseDeferred();

long FILE_Read(BufferedFile* file, void* buffer, long count);
int FILE_GetChar(BufferedFile* file);
long FILE_GetReadWindow(BufferedFile* file, const std::uint8_t** out, long count);
long FILE_ReadUntil(BufferedFile* file, char* buffer, long count, int delimiter);
long FILE_ReadLine(BufferedFile* file, char* buffer, long maximum);
long FILE_Write(BufferedFile* file, const void* data, long count);
int FILE_PutChar(BufferedFile* file, int byte);
long FILE_GetWriteWindow(BufferedFile* file, std::uint8_t** out, long count);
long FILE_WriteTextLine(BufferedFile* file, const char* text, long count);
long FILE_WriteLine(BufferedFile* file, const char* text);
std::uint32_t FILE_Tell(const BufferedFile* file);
std::int64_t FILE_Tell64(const BufferedFile* file);
long FILE_SetPosition(BufferedFile* file, std::int32_t position);
std::int64_t FILE_Seek64(BufferedFile* file, std::int64_t position);
std::int64_t FILE_SeekLines(BufferedFile* file, long count, long* moved);
std::uint32_t FILE_GetLength(const BufferedFile* file);
std::uint64_t FILE_GetLength64(const BufferedFile* file);
const char* FILE_GetName(const BufferedFile* file);
const char* FILE_GetBaseName(const BufferedFile* file);
std::uint64_t FILE_GetDate(const BufferedFile* file);
int FILE_MarkDirty(BufferedFile* file);
int FILE_GetLineEndChar(const BufferedFile* file);
int FILE_Truncate(BufferedFile* file);
int FILE_FillBuffer(BufferedFile* file, std::uint32_t access);
int FILE_FlushWindow(BufferedFile* file);

// Named pipes.
int FILE_HostOpen(const char* path, std::uint32_t mode);
int FILE_HostClose(int handle);
long FILE_HostRead(int handle, void* buffer, long count);
long FILE_HostWrite(int handle, const void* data, long count);

// ---- File operations -------------------------------------------------------------
const FileInfo& FILE_LastInfo();
FileInfo& FILE_InfoRecord();  // for the layer's own requests
// The directory flag (0 or 1) of the file, or -1 on error.
int FILE_Stat(const char* name, std::uint32_t mask);
int FILE_ReadLink(char* path);  // path: kPathBuffer bytes; 1 with the target copied over it
int FILE_Rename(const char* oldName, const char* newName, std::uint32_t mask);
int FILE_Delete(const char* name, std::uint32_t mask);
int FILE_HostDelete(const char* name);
int FILE_MakeDirectory(const char* name, std::uint32_t mask);
int FILE_RemoveDirectory(const char* name, std::uint32_t mask);
void FILE_ChangeDirectory(const char* name, std::uint32_t mask);
void FILE_UpdateCurrentDir();
int FILE_OpenDirectory(const char* directory, const char* pattern, std::uint32_t mask);
// Entries stored back to back (size byte = name length + 3, directory flag,
// name and its zero); the number of entries, the bytes used in *bytes.
int FILE_ReadDirectory(std::uint32_t* bytes, std::uint8_t* buffer, int maxEntries, std::size_t bufferSize);
int FILE_CloseDirectory();
