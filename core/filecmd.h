// The file and directory commands of the host device: DIR, CD, PATH, DEL,
// REN, COPY, ComPare, MKDIR, RMDIR, PACK, UNPACK, ZIP, UNZIP, ENCRYPT and
// DECRYPT, and the backup copy that every writer of a file keeps first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CommandEntry;

// The rows of the file commands in the host's root table.
extern CommandEntry COM_FileCommands[];

// Keeps an existing file as its backup (the name with the extension ".bak")
// before a command writes the file, when backups are on; failures are
// silent.  Always 1.
int COM_BackupFile(const char* name);
// The backup with a given extension, whatever the backup switch says (the
// editor keeps its own backups): an old backup is deleted, the file takes
// the backup name; both quietly.  Nothing for an empty extension.
void COM_KeepBackup(const char* name, std::string_view extension);
// The backup switch (off at start).
bool COM_Backups();
void COM_SetBackups(bool on);

// The name with its extension replaced: an extension beginning with "."
// first removes the old one of the name part (from its last ".", a leading
// one not counted); then the extension is appended.
std::string FILE_ReplaceExtension(std::string_view name, std::string_view extension);

// Writes a file beside its final name and puts it in place only when it was
// written and closed without error.  The writer gets the open temporary
// file; it raises (or returns false) to abandon, and the temporary file is
// then removed.  inPlaceSource: the converted file replaces its source.
// Raises the file layer's errors.
using FileWriterFn = bool (*)(void* context, struct BufferedFile* output);
bool COM_WriteThroughTemp(const std::string& target, FileWriterFn writer, void* context);
// The same keeping the previous file under a backup extension of the
// writer's own, whatever the backup switch says (empty: no backup).
bool COM_WriteThroughTempKeeping(const std::string& target, FileWriterFn writer, void* context,
                                 std::string_view backupExtension);

// The search path (PATH): at most 30 full directory names.
inline constexpr int kPathEntries = 30;
inline constexpr std::size_t kPathTextMax = 4199;
int COM_PathCount();
const std::string& COM_PathEntry(int index);
void COM_ClearPath();
// Adds a directory (full path); an entry already there moves to the end.
// Raises "#com_tmspath" when the list is full.
void COM_AddPath(const std::string& directory);
