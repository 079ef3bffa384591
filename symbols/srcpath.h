// The source search path: turning the path under which a source file was
// compiled into one that can be opened here, and finding the file.
//
// A path is rewritten by the load options of Data.LOAD (Cygwin drive
// prefixes, lower case, stripping of leading components, base name only),
// then by the user's prefix translations, and searched along the list of
// directories: first the load directories that Data.LOAD added, then the
// user's list in search order.  Each directory has a kind that says how it
// is searched; cached directories are searched through a tree of their
// files read once.
//
// The two shared temporary files of prepared and embedded source texts live
// here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/file.h"

struct BufferedFile;

// Kind bits of a directory.
inline constexpr std::uint32_t kSpathByName = 0x01;     // searched with the bare file name
inline constexpr std::uint32_t kSpathByPath = 0x02;     // searched with the whole relative path
inline constexpr std::uint32_t kSpathDynamic = 0x04;    // a hit moves it to the front of the user's list
inline constexpr std::uint32_t kSpathRecursive = 0x08;  // the tree holds subdirectories
inline constexpr std::uint32_t kSpathCached = 0x20;     // searched through its cached tree
// The cache is filled by SetCache instead of by reading the directory
// (given when an entry is made, never kept in it).
inline constexpr std::uint32_t kSpathCacheGiven = 0x40;
// Kind values.
inline constexpr std::uint32_t kSpathPlain = 1;
inline constexpr std::uint32_t kSpathBase = 2;
inline constexpr std::uint32_t kSpathLoad = 3;
inline constexpr std::uint32_t kSpathDynamicDir = 5;
inline constexpr std::uint32_t kSpathCachedDir = 33;
inline constexpr std::uint32_t kSpathRecursiveCachedDir = 41;
// State bit: a file was found through this entry.
inline constexpr std::uint32_t kSpathHit = 0x10;

inline constexpr std::size_t kSpathEntryMax = 1000;
inline constexpr std::size_t kSpathTranslationMax = 100;
// Paths and both sides of a translation hold at most 511 characters.
inline constexpr std::size_t kSpathTextMax = 511;

// A cached directory tree: the files of one directory and its
// subdirectories (the latter only for recursive entries).
struct SourcePathTree {
  std::string name;  // the directory's own name (empty for the root)
  std::vector<std::string> files;
  std::vector<std::unique_ptr<SourcePathTree>> directories;
};

struct SourcePathEntry {
  std::unique_ptr<SourcePathTree> tree;
  std::uint32_t kind = 0;
  std::uint32_t state = 0;
  std::string name;  // expanded against the default directory
};

// ---- Path texts ------------------------------------------------------------------------------
// The file-name part of a path into destination (kPathBuffer bytes); its
// length.  A name in angle brackets is kept whole; a ";" suffix is cut.
std::size_t SPATH_BaseName(char* destination, const char* path);
// Rewrites a path by the path options of the running load (CYGDRIVE,
// LOWERPATH, STRIPPART, STRIPPATH) into destination (kPathBuffer bytes).
void SPATH_TranslatePath(char* destination, const char* path);
// Applies the path translations in place; the buffer holds kPathBuffer
// bytes.  A translation that would make the path longer than 511
// characters is not applied.
void SPATH_ApplyTranslations(char* path);
// Cuts the file-name part (without extension) to 8 characters: 1 when it
// was longer, else 0.
int SPATH_ShortenName(char* path);
// Collapses doubled separators in place where the path's prefix shows them
// (or always with FIXPATH).
void SPATH_NormalizeSeparators(char* path);

// ---- Finding a file ------------------------------------------------------------------------------
// Opens the source file with the mode word along the search path: the
// opened file, or null when it opens nowhere.  The base directory may be
// null (the default directory).
BufferedFile* SPATH_FindSourceFile(const char* path, const char* baseDirectory, std::uint32_t mode);
// Looks a file name up in a tree and its subdirectories (depth first):
// true with the full path in out (kPathBuffer bytes).
bool SPATH_FindInTree(char* out, const char* directory, const SourcePathTree* tree, const char* fileName);
// Reads a directory (with its subdirectories when recursive) into a tree;
// null when it cannot be read or holds nothing.
std::unique_ptr<SourcePathTree> SPATH_ReadTree(const char* directory, bool recursive);

// ---- Editing the lists ---------------------------------------------------------------------------
// The index of the directory in the path, -1 when the name cannot be
// expanded (ignored).  "##sym_tmspath" at 1000 entries.
int SPATH_AddDirectory(const char* name, std::uint32_t kind);
// The same for a load directory; a full path ends the load with
// "#sym_tmspath".
int SPATH_AddLoadDirectory(const char* name);
void SPATH_RemoveDirectory(const char* name);
void SPATH_MoveDirectory(const char* name, bool toFront);
void SPATH_DropLoadDirectories();
// True when the name is in the user's list; its index in *index.
bool SPATH_IsUserDirectory(const char* name, int* index);
// Adds, replaces or (an empty "to") removes a translation; a 101st entry
// raises "##sym_tmspath".
void SPATH_SetTranslation(const char* from, const char* to);
// Frees every directory and translation.
void SPATH_ResetPath();
// Adds a relative directory path to a tree one component at a time; the
// node of the last component.
SourcePathTree* SPATH_AddTreePath(SourcePathTree& tree, std::string_view path);
// The tree node of a directory at or below a cached user entry (made as
// needed), for the file names of SetCache; null when no cached entry holds
// it.
SourcePathTree* SPATH_CacheNode(const char* directory);

// The path and its counts (for the SPATH commands and views).
const std::vector<SourcePathEntry>& SPATH_Entries();
std::size_t SPATH_UserCount();
struct SourcePathTranslation {
  std::string from, to;
};
const std::vector<SourcePathTranslation>& SPATH_Translations();

// ---- Temporary files -----------------------------------------------------------------------------
// The source-text file and the embedded-text file, created on first use;
// null when they cannot be made.
BufferedFile* SYM_GetTempFile();
BufferedFile* SPATH_GetEmbeddedTextFile();
void SYM_CloseTempFiles();
