// The source search path, its translations and rewriting options, cached
// directory trees and the temporary files of source texts.
#include "symbols/srcpath.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "symbols/load.h"
#include "symbols/srclines.h"
#include "symbols/symlookup.h"

namespace {

// The two parts of the entries vector have no marker between them: the user's list is its last
// userCount elements, so the first user entry sits at entries.size() - userCount. Whatever inserts
// or erases an entry must keep userCount in step, or load directories and user directories change
// sides.
struct PathState {
  std::vector<SourcePathEntry> entries;  // load directories, then the user's list
  std::size_t userCount = 0;
  std::vector<SourcePathTranslation> translations;
  BufferedFile* textFile = nullptr;
  BufferedFile* embeddedFile = nullptr;
};
PathState g_path;

// A file that the file layer's reset closed already is only forgotten.
void CloseFile(BufferedFile*& f) {
  if (f && FILE_IsOpen(f)) FILE_Close(f);
  f = nullptr;
}

// The files are closed before g_path is replaced, as the fresh state would otherwise overwrite the
// two handles while they are still open.
void PathReset() {
  CloseFile(g_path.textFile);
  CloseFile(g_path.embeddedFile);
  g_path = PathState{};
}
KvnResetRegistration g_pathReset(PathReset);

constexpr std::uint32_t kTempFileMode = 0x17020000u;
// Up to 20 "../" of a relative path can be resolved against it.
constexpr const char* kDummyDirectory = "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/";

// Both slashes count on every host, since a path taken from debug information may have been
// written on another system.
bool IsSeparator(char c) { return c == '/' || c == '\\' || c == FILE_Separator(); }
// A backslash as the host's separator is taken as the sign that it has drive letters.
bool HostHasDriveLetters() { return FILE_Separator() == '\\'; }

// Copies text into a kPathBuffer destination, cut at 511 characters.
void CopyPath(char* destination, std::string_view text) {
  // The destination needs room for kSpathTextMax characters and the terminator, and must not
  // overlap the text.
  const std::size_t n = std::min(text.size(), kSpathTextMax);
  std::memcpy(destination, text.data(), n);
  destination[n] = 0;
}

// Gives 0 for a path without a directory part and the full length for one that ends in a
// delimiter. A colon, '>' and ']' end a directory part as well as the slashes do.
std::size_t BaseNameStart(std::string_view p) {
  std::size_t i = p.size();
  while (i > 0) {
    const char c = p[i - 1];
    if (c == '/' || c == ':' || c == '>' || c == '\\' || c == ']') break;
    --i;
  }
  return i;
}

// A name wholly in angle brackets is kept as it is, since the '>' at its end would otherwise count
// as a delimiter and leave nothing. Elsewhere a semicolon ends the name: "[DIR]FILE.C;1" is first
// cut behind the ']' to "FILE.C;1" and then gives "FILE.C".
std::string BaseNameOf(std::string_view p) {
  if (p.size() >= 2 && p.front() == '<' && p.back() == '>') return std::string(p);
  std::string_view name = p.substr(BaseNameStart(p));
  const std::size_t semicolon = name.find(';');
  if (semicolon != std::string_view::npos) name = name.substr(0, semicolon);
  return std::string(name);
}

// The part after the n-th separator (a doubled separator counts once); the
// whole path when it has fewer.
std::string_view StripComponents(std::string_view p, std::uint32_t n) {
  // A leading separator counts too. With n = 2, "/a//b/c" gives "b/c": the first slash is one, the
  // doubled slash is two, and the rest starts behind it.
  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!IsSeparator(p[i])) continue;
    while (i + 1 < p.size() && IsSeparator(p[i + 1])) ++i;
    if (++seen == n) return p.substr(i + 1);
  }
  return p;
}

// The part after the first occurrence of the text and one separator that
// follows it; the whole path when the text does not occur.
std::string_view StripThrough(std::string_view p, std::string_view text) {
  // The text may match in the middle of a component. With "tree", "/build/tree/src/a.c" becomes
  // "src/a.c", and so does "/mytree/src/a.c".
  const std::size_t at = p.find(text);
  if (at == std::string_view::npos) return p;
  std::size_t rest = at + text.size();
  if (rest < p.size() && IsSeparator(p[rest])) ++rest;
  return p.substr(rest);
}

// Each step works on the result of the one before, so the order matters: the drive prefix goes
// first, then case and slashes are unified, then leading parts are stripped, and the cut to the
// base name comes last.
std::string Rewrite(std::string_view path, bool baseNameOnly) {
  const LoadSettings& s = LOAD_Settings();
  std::string p(path);
  // The prefix takes ten characters, so the size test makes sure that a drive letter follows at
  // index 10. "/cygdrive/c/src/x.c" becomes "c:/src/x.c" on a host with drive letters and
  // "src/x.c" on others.
  if (s.cygdrive && p.size() > 10 && (p.compare(0, 10, "/cygdrive/") == 0 || p.compare(0, 10, "\\cygdrive\\") == 0)) {
    const char letter = p[10];
    std::string rest = p.size() > 11 ? p.substr(11) : std::string();
    if (HostHasDriveLetters())
      p = std::string(1, letter) + ":" + rest;
    else
      p = !rest.empty() && IsSeparator(rest[0]) ? rest.substr(1) : rest;
  }
  // As this runs before the stripping, stripPartText is compared with a path already in lower case
  // with forward slashes. Only the letters A to Z are changed, whatever the locale.
  if (s.lowerPath) {
    for (char& c : p) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '\\') c = '/';
    }
  }
  // The text has precedence: when both options are set, the count is ignored, even if the text
  // does not occur in the path.
  if (!s.stripPartText.empty())
    p = std::string(StripThrough(p, s.stripPartText));
  else if (s.stripPartCount)
    p = std::string(StripComponents(p, s.stripPartCount));
  if (baseNameOnly) p = BaseNameOf(p);
  return p;
}

// FILE_ExpandPath gives null on success, so one success out of the two is enough. The deep dummy
// directory lets a path with many "../" pass although the current directory is too shallow for it.
bool Expandable(const char* p) {
  char out[kPathBuffer];
  return !FILE_ExpandPath(out, p, FILE_CurrentDir().c_str()) || !FILE_ExpandPath(out, p, kDummyDirectory);
}

// The name expanded against a directory into out; false when it cannot be.
bool ExpandAgainst(char* out, const char* name, const char* directory) {
  return FILE_ExpandPath(out, name, directory) == nullptr;
}

bool HasDirectoryPart(const char* p) { return BaseNameStart(p) > 0; }

// Sources searched in vain are searched again along the changed path.
void MarkChanged() { SYM_ResetSourceSearch(); }

// The index of the entry of that (expanded) name within [from, to).
int FindEntry(const std::string& name, std::size_t from, std::size_t to) {
  // Names are compared exactly, so the caller passes a name that went through ExpandedName, as the
  // names in the entries did.
  for (std::size_t i = from; i < to && i < g_path.entries.size(); ++i)
    if (g_path.entries[i].name == name) return static_cast<int>(i);
  return -1;
}

// A relative name is fixed to the directory that is current at the time of the call, so a later
// change of directory does not alter what an entry stands for. On failure out is left as it was.
bool ExpandedName(const char* name, std::string& out) {
  char expanded[kPathBuffer];
  if (!name || !ExpandAgainst(expanded, name, FILE_CurrentDir().c_str())) return false;
  out = expanded;
  return true;
}

// Opens a candidate; with CUTPATH a failing open is retried with the
// shortened name.
BufferedFile* OpenCandidate(char* candidate, std::uint32_t mode) {
  // The candidate buffer is shortened in place for the second try, so the caller must not count on
  // its old content after a failure.
  if (BufferedFile* f = FILE_Open(candidate, mode)) return f;
  if (LOAD_Settings().cutPath && SPATH_ShortenName(candidate)) return FILE_Open(candidate, mode);
  return nullptr;
}

// A hit through entry i: its state, and a dynamic entry moves to the front
// of the user's list.
void TakeHit(std::size_t i) {
  g_path.entries[i].state |= kSpathHit;
  // Taken before the erase. The moved entry lies behind firstUser, so removing it does not shift
  // the insertion point: with one load directory L and the user entries A, B and C, a hit on C at
  // index 3 gives L, C, A, B.
  const std::size_t firstUser = g_path.entries.size() - g_path.userCount;
  if ((g_path.entries[i].kind & kSpathDynamic) && i >= firstUser && i != firstUser) {
    SourcePathEntry moved = std::move(g_path.entries[i]);
    g_path.entries.erase(g_path.entries.begin() + static_cast<std::ptrdiff_t>(i));
    g_path.entries.insert(g_path.entries.begin() + static_cast<std::ptrdiff_t>(firstUser), std::move(moved));
  }
}

// Tries the name against the base directory, or the current one when none is given, and then
// against the entries in list order; the first file that opens wins. Pass 1 takes the name as
// given, pass 2 is run with the bare file name.
BufferedFile* SearchPass(const char* name, const char* baseDirectory, std::uint32_t mode, int pass,
                         bool hasDirectory) {
  char candidate[kPathBuffer];
  if (ExpandAgainst(candidate, name, baseDirectory ? baseDirectory : FILE_CurrentDir().c_str()))
    if (BufferedFile* f = OpenCandidate(candidate, mode)) return f;
  for (std::size_t i = 0; i < g_path.entries.size(); ++i) {
    const SourcePathEntry& e = g_path.entries[i];
    // A name without a directory part gets no second pass, so in the first one it is tried with
    // every entry, whatever the entry's kind.
    if (pass == 1 && hasDirectory && !(e.kind & kSpathByPath)) continue;
    if (pass == 2 && !(e.kind & kSpathByName)) continue;
    BufferedFile* f = nullptr;
    if (e.kind & kSpathCached) {
      // A cached directory is searched in its tree by base name, also when the name has
      // directories. An entry whose tree is null, for instance because nothing was found when it
      // was read, is passed over.
      char base[kPathBuffer];
      SPATH_BaseName(base, name);
      if (e.tree && SPATH_FindInTree(candidate, e.name.c_str(), e.tree.get(), base)) f = FILE_Open(candidate, mode);
    } else if (ExpandAgainst(candidate, name, e.name.c_str())) {
      f = OpenCandidate(candidate, mode);
    }
    if (f) {
      // The hit may move entries within the vector, after which the reference e no longer stands
      // for this entry, so the function returns at once.
      TakeHit(i);
      return f;
    }
  }
  return nullptr;
}

// An empty directory adds no separator, which would turn a relative name into one from the root.
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || IsSeparator(directory.back())) return directory + name;
  return directory + '/' + name;
}

bool SameHostName(const std::string& a, const char* b) { return FILE_CompareNames(a.c_str(), b) == 0; }

// The files of a directory are checked before its subdirectories, so of two files with the same
// name in one branch the one nearer the top wins. out is written only on a hit.
bool FindInNode(char* out, const std::string& directory, const SourcePathTree& node, const char* fileName) {
  for (const std::string& f : node.files) {
    if (!SameHostName(f, fileName)) continue;
    const std::string full = JoinPath(directory, f);
    // A path too long for the buffer is skipped instead of cut, as a cut path would name another
    // file; the search goes on.
    if (full.size() > kSpathTextMax) continue;
    CopyPath(out, full);
    return true;
  }
  for (const auto& sub : node.directories)
    if (sub && FindInNode(out, JoinPath(directory, sub->name), *sub, fileName)) return true;
  return false;
}

// Directory listings: the layer keeps one listing open at a time, so the
// names of a directory are read whole before its subdirectories.
constexpr int kListingEntries = 10000;
constexpr std::size_t kListingBuffer = 200000;
// Bounds the recursion of ReadNode. Each level holds its own listing buffer while its
// subdirectories are read, so the bound limits memory as well as stack.
constexpr int kTreeDepthMax = 32;

// The device and inode of a directory (links followed); false when it
// cannot be read.
struct DirectoryIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const DirectoryIdentity&) const = default;
};

bool IdentityOf(const std::string& directory, DirectoryIdentity& id) {
  struct stat st {};
  // Something that is not a directory is refused as well, so a name that the listing marks as a
  // directory is still checked before it is entered.
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  id = DirectoryIdentity{st.st_dev, st.st_ino};
  return true;
}

// Reads one directory; with recursion its subdirectories too, except one
// that is already on the way down from the entry (a link back to an
// ancestor) and below the depth bound.
std::unique_ptr<SourcePathTree> ReadNode(const std::string& directory, bool recursive, int depth,
                                         std::vector<DirectoryIdentity>& ancestors) {
  if (FILE_OpenDirectory(directory.c_str(), "*", 0) < 0) return nullptr;
  auto node = std::make_unique<SourcePathTree>();
  std::vector<std::string> subdirectories;
  std::vector<std::uint8_t> buffer(kListingBuffer);
  for (;;) {
    std::uint32_t bytes = 0;
    const int n = FILE_ReadDirectory(&bytes, buffer.data(), kListingEntries, buffer.size());
    if (n <= 0) break;
    // A record is a length byte, a byte that is nonzero for a directory, and the name from the
    // third byte on. A length below 3 ends the scan: it leaves no room for a name, and a zero
    // would keep the loop at the same place.
    for (std::size_t at = 0; at + 3 <= bytes && buffer[at] >= 3; at += buffer[at]) {
      const char* name = reinterpret_cast<const char*>(&buffer[at + 2]);
      // The name is bounded by the record's length, so one without a terminator does not run into
      // the next record.
      const std::string_view nv(name, strnlen(name, buffer[at] - 2u));
      if (buffer[at + 1]) {
        // "." and ".." would lead back to this directory or up out of it.
        if (nv != "." && nv != "..") subdirectories.emplace_back(nv);
      } else {
        node->files.emplace_back(nv);
      }
    }
  }
  FILE_CloseDirectory();
  if (recursive && depth < kTreeDepthMax) {
    for (const std::string& sub : subdirectories) {
      const std::string path = JoinPath(directory, sub);
      DirectoryIdentity id{};
      if (!IdentityOf(path, id)) continue;  // unreadable: skipped
      // Only directories on the current way down are compared. One that is reached by two separate
      // branches is therefore read twice and stands in the tree at both places.
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) continue;
      ancestors.push_back(id);
      auto child = ReadNode(path, true, depth + 1, ancestors);
      // Removed again before the next sibling is read, so that the list holds just the way down to
      // the current directory.
      ancestors.pop_back();
      if (!child) continue;
      child->name = sub;
      node->directories.push_back(std::move(child));
    }
  }
  // Empty branches are dropped here, so an empty root gives null just like one that could not be
  // opened.
  if (node->files.empty() && node->directories.empty()) return nullptr;
  return node;
}

std::unique_ptr<SourcePathTree> ReadRoot(const std::string& directory, bool recursive) {
  std::vector<DirectoryIdentity> ancestors;
  DirectoryIdentity id{};
  // The root counts as an ancestor too, otherwise a link back to it would be followed once more.
  // If its identity cannot be read, the listing is still tried.
  if (IdentityOf(directory, id)) ancestors.push_back(id);
  return ReadNode(directory, recursive, 0, ancestors);
}

// The tree of a cached directory, read when the entry is made.
std::unique_ptr<SourcePathTree> ReadTreeOf(const std::string& directory, std::uint32_t kind) {
  // Null for a directory that is not cached, and for one whose content is supplied by the caller:
  // there SPATH_CacheNode makes the tree on first use.
  if (!(kind & kSpathCached) || (kind & kSpathCacheGiven)) return nullptr;
  WIN_StatusText(0, "Reading directory structure...");
  return ReadRoot(directory, (kind & kSpathRecursive) != 0);
}

}  // namespace

// ---- Path texts ------------------------------------------------------------------------------------

std::size_t SPATH_BaseName(char* destination, const char* path) {
  // A null path gives an empty name. The destination must be a kPathBuffer.
  const std::string name = BaseNameOf(path ? std::string_view(path, strnlen(path, kSpathTextMax)) : std::string_view());
  CopyPath(destination, name);
  return std::strlen(destination);
}

void SPATH_TranslatePath(char* destination, const char* path) {
  const std::string_view p(path, strnlen(path, kSpathTextMax));
  const bool baseOnly = LOAD_Settings().stripPath;
  std::string result = Rewrite(p, baseOnly);
  // A path that cannot be expanded even against the deep dummy directory is of no use with its
  // directories, so the rewriting starts again from the original path and keeps the base name.
  if (!baseOnly && !Expandable(result.c_str())) result = Rewrite(p, true);
  CopyPath(destination, result);
}

void SPATH_ApplyTranslations(char* path) {
  std::size_t length = strnlen(path, kSpathTextMax);
  path[length] = 0;
  for (std::size_t at = 0; at < length;) {
    // A translation applies at the start of a component only: "/build" does not match inside
    // "/x/rebuild".
    if (at == 0 || IsSeparator(path[at - 1])) {
      bool applied = false;
      for (const SourcePathTranslation& t : g_path.translations) {
        const std::size_t n = t.from.size();
        if (n == 0 || t.to.empty() || at + n > length || std::memcmp(path + at, t.from.data(), n) != 0) continue;
        // The match must also end at a component. With "/build" to "/home/src", "/build/x.c"
        // becomes "/home/src/x.c" while "/builds/x.c" stays. A source text that ends in a
        // separator itself needs no such check.
        const char after = path[at + n];
        if (!(after == 0 || IsSeparator(after) || IsSeparator(t.from.back()))) continue;
        // A translation that does not fit the buffer is refused: the path
        // stays as it is at this place.
        const std::size_t newLength = length - n + t.to.size();
        if (newLength > kSpathTextMax) break;
        // The tail moves before the new text is written, since a longer replacement would
        // overwrite it; the extra byte is the terminator.
        std::memmove(path + at + t.to.size(), path + at + n, length - at - n + 1);
        std::memcpy(path + at, t.to.data(), t.to.size());
        length = newLength;
        // Skipping the inserted text keeps a translation whose result contains its own source text
        // from being applied without end.
        at += t.to.size();  // the scan goes on behind the replacement
        applied = true;
        break;
      }
      if (applied) continue;
    }
    ++at;
  }
}

// Cuts the part before the last dot to eight characters and keeps the extension:
// "longfilename.cpp" becomes "longfile.cpp". 0 means that nothing was cut, which saves
// OpenCandidate a second try with the same name.
int SPATH_ShortenName(char* path) {
  const std::size_t length = strnlen(path, kSpathTextMax);
  const std::size_t nameStart = BaseNameStart(std::string_view(path, length));
  const char* dot = nullptr;
  for (std::size_t i = nameStart; i < length; ++i)
    if (path[i] == '.') dot = path + i;
  const std::size_t stemEnd = dot ? static_cast<std::size_t>(dot - path) : length;
  if (stemEnd - nameStart <= 8) return 0;
  const std::size_t extension = length - stemEnd;
  std::memmove(path + nameStart + 8, path + stemEnd, extension + 1);
  return 1;
}

void SPATH_NormalizeSeparators(char* path) {
  const std::size_t length = strnlen(path, kSpathTextMax);
  path[length] = 0;
  const std::string_view p(path, length);
  auto doubled = [&](std::size_t i) { return i + 1 < length && IsSeparator(p[i]) && IsSeparator(p[i + 1]); };
  // Without the option, doubled separators are removed only where the start of the path shows that
  // they are doubled throughout: behind a drive, behind "..", or behind the first component of a
  // path that itself begins with two. "\\host\share" has just the leading pair and stays as it is.
  bool collapse = LOAD_Settings().fixPath;
  if (length >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && doubled(2)) collapse = true;
  if (p.substr(0, 2) == ".." && length >= 4 && p[2] == '\\' && p[3] == '\\') collapse = true;
  if (doubled(0)) {
    std::size_t i = 2;
    while (i < length && !IsSeparator(p[i])) ++i;
    if (doubled(i)) collapse = true;
  }
  if (!collapse) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Only equal neighbours are merged, so "/\" stays. Writing in place is possible because out
    // does not run ahead of i.
    if (i > 0 && (path[i] == '/' || path[i] == '\\') && path[i] == path[i - 1]) continue;
    path[out++] = path[i];
  }
  path[out] = 0;
}

// ---- Finding a file --------------------------------------------------------------------------------

BufferedFile* SPATH_FindSourceFile(const char* path, const char* baseDirectory, std::uint32_t mode) {
  if (!path || !*path) return nullptr;
  char translated[kPathBuffer];
  CopyPath(translated, std::string_view(path, strnlen(path, kSpathTextMax)));
  SPATH_ApplyTranslations(translated);
  // Judged after the translations, as these may add or remove directories.
  const bool hasDirectory = HasDirectoryPart(translated);
  if (BufferedFile* f = SearchPass(translated, baseDirectory, mode, 1, hasDirectory)) return f;
  if (!hasDirectory) return nullptr;
  char name[kPathBuffer];
  SPATH_BaseName(name, translated);
  if (!*name) return nullptr;
  // The second pass looks for the bare file name, and the base directory is tried again with it.
  return SearchPass(name, baseDirectory, mode, 2, true);
}

bool SPATH_FindInTree(char* out, const char* directory, const SourcePathTree* tree, const char* fileName) {
  if (!tree || !fileName || !*fileName) return false;
  return FindInNode(out, directory ? directory : "", *tree, fileName);
}

std::unique_ptr<SourcePathTree> SPATH_ReadTree(const char* directory, bool recursive) {
  return ReadRoot(directory, recursive);
}

// ---- Editing the lists -----------------------------------------------------------------------------

int SPATH_AddDirectory(const char* name, std::uint32_t kind) {
  // The result is an index into the whole list, load directories included, or -1 when the name
  // cannot be expanded. Later insertions, removals and hits on dynamic entries can shift it.
  std::string expanded;
  if (!ExpandedName(name, expanded)) return -1;
  // Whether the cache is given by SetCache is not kept in the entry.
  const std::uint32_t stored = kind & ~kSpathCacheGiven;
  const std::size_t firstUser = g_path.entries.size() - g_path.userCount;
  const int found = FindEntry(expanded, firstUser, g_path.entries.size());
  if (found >= 0) {
    SourcePathEntry& e = g_path.entries[static_cast<std::size_t>(found)];
    // The same kind again changes nothing, so a cached tree is not read anew. With another kind
    // the entry keeps its place but loses its hit state, and its tree is read again if the new
    // kind asks for it.
    if (e.kind == stored) return found;
    e = SourcePathEntry{ReadTreeOf(expanded, kind), stored, 0, expanded};
    MarkChanged();
    return found;
  }
  if (g_path.entries.size() >= kSpathEntryMax) CBF_Error("##sym_tmspath");
  g_path.entries.push_back(SourcePathEntry{ReadTreeOf(expanded, kind), stored, 0, expanded});
  ++g_path.userCount;
  MarkChanged();
  return static_cast<int>(g_path.entries.size() - 1);
}

int SPATH_AddLoadDirectory(const char* name) {
  std::string expanded;
  if (!ExpandedName(name, expanded)) return -1;
  const int found = FindEntry(expanded, 0, g_path.entries.size());
  if (found >= 0) {
    SourcePathEntry& e = g_path.entries[static_cast<std::size_t>(found)];
    if (e.kind != kSpathLoad) {
      e = SourcePathEntry{nullptr, kSpathLoad, 0, expanded};
      MarkChanged();
    }
    return found;
  }
  if (g_path.entries.size() >= kSpathEntryMax) LOAD_Error("#sym_tmspath");
  // Inserted at the end of the load directories with userCount unchanged, which is what makes it
  // one of them. The user's entries move up by one.
  const std::size_t at = g_path.entries.size() - g_path.userCount;
  g_path.entries.insert(g_path.entries.begin() + static_cast<std::ptrdiff_t>(at),
                        SourcePathEntry{nullptr, kSpathLoad, 0, expanded});
  MarkChanged();
  return static_cast<int>(at);
}

void SPATH_RemoveDirectory(const char* name) {
  std::string expanded;
  if (!ExpandedName(name, expanded)) return;
  const int found = FindEntry(expanded, 0, g_path.entries.size());
  if (found < 0) return;
  const std::size_t firstUser = g_path.entries.size() - g_path.userCount;
  // The side is decided before the erase, while firstUser still fits the list.
  if (static_cast<std::size_t>(found) >= firstUser) --g_path.userCount;
  g_path.entries.erase(g_path.entries.begin() + found);
  MarkChanged();
}

void SPATH_MoveDirectory(const char* name, bool toFront) {
  std::string expanded;
  if (!ExpandedName(name, expanded)) return;
  const std::size_t firstUser = g_path.entries.size() - g_path.userCount;
  const int found = FindEntry(expanded, firstUser, g_path.entries.size());
  if (found < 0) return;
  SourcePathEntry moved = std::move(g_path.entries[static_cast<std::size_t>(found)]);
  g_path.entries.erase(g_path.entries.begin() + found);
  if (toFront)
    g_path.entries.insert(g_path.entries.begin() + static_cast<std::ptrdiff_t>(firstUser), std::move(moved));
  else
    g_path.entries.push_back(std::move(moved));
  MarkChanged();
}

void SPATH_DropLoadDirectories() {
  const std::size_t loads = g_path.entries.size() - g_path.userCount;
  if (loads == 0) return;
  g_path.entries.erase(g_path.entries.begin(), g_path.entries.begin() + static_cast<std::ptrdiff_t>(loads));
  MarkChanged();
}

bool SPATH_IsUserDirectory(const char* name, int* index) {
  std::string expanded;
  if (!ExpandedName(name, expanded)) return false;
  const std::size_t firstUser = g_path.entries.size() - g_path.userCount;
  const int found = FindEntry(expanded, firstUser, g_path.entries.size());
  // The index is -1 when the directory is not in the user's list, and is not written at all when
  // the name cannot be expanded.
  if (index) *index = found;
  return found >= 0;
}

void SPATH_SetTranslation(const char* from, const char* to) {
  const std::string_view f(from ? from : "");
  const std::string_view t(to ? to : "");
  if (f.empty()) return;
  // Both sides live in 512-character buffers.
  if (f.size() > kSpathTextMax || t.size() > kSpathTextMax) CBF_Error("##cbf_toolongspec");
  auto& list = g_path.translations;
  const auto it = std::find_if(list.begin(), list.end(), [&](const SourcePathTranslation& x) { return x.from == f; });
  if (it != list.end()) {
    // An empty replacement deletes the translation. A new one is put in the old one's place, which
    // matters because SPATH_ApplyTranslations takes the first match in list order.
    if (t.empty())
      list.erase(it);
    else
      it->to = std::string(t);
    MarkChanged();
    return;
  }
  if (t.empty()) return;
  if (list.size() >= kSpathTranslationMax) CBF_Error("##sym_tmspath");
  list.push_back(SourcePathTranslation{std::string(f), std::string(t)});
  MarkChanged();
}

void SPATH_ResetPath() {
  g_path.entries.clear();
  g_path.userCount = 0;
  g_path.translations.clear();
  MarkChanged();
}

// Walks down the components and makes the nodes that are missing. Empty parts and "." are skipped,
// so "/a/./b" leads to the same node as "a/b", and an empty path gives the tree itself. Each node
// is allocated on its own, so a returned pointer stays valid when siblings are added.
SourcePathTree* SPATH_AddTreePath(SourcePathTree& tree, std::string_view path) {
  SourcePathTree* node = &tree;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    auto it = std::find_if(node->directories.begin(), node->directories.end(),
                           [&](const auto& d) { return d && d->name == part; });
    if (it == node->directories.end()) {
      auto child = std::make_unique<SourcePathTree>();
      child->name = std::string(part);
      node->directories.push_back(std::move(child));
      it = node->directories.end() - 1;
    }
    node = it->get();
  }
  return node;
}

SourcePathTree* SPATH_CacheNode(const char* directory) {
  std::string expanded;
  if (!ExpandedName(directory, expanded)) return nullptr;
  const std::size_t firstUser = g_path.entries.size() - g_path.userCount;
  for (std::size_t i = firstUser; i < g_path.entries.size(); ++i) {
    SourcePathEntry& e = g_path.entries[i];
    // The first cached user entry whose name is a whole leading part of the directory is taken:
    // "/src" covers "/src/lib" but not "/srcold".
    if (!(e.kind & kSpathCached) || expanded.compare(0, e.name.size(), e.name) != 0) continue;
    if (expanded.size() > e.name.size() && !IsSeparator(expanded[e.name.size()]) && !IsSeparator(e.name.back()))
      continue;
    if (!e.tree) e.tree = std::make_unique<SourcePathTree>();
    MarkChanged();
    // The node belongs to the entry's tree, so the pointer ends with it, for instance when the
    // entry is removed or SPATH_AddDirectory replaces it with another kind.
    return SPATH_AddTreePath(*e.tree, std::string_view(expanded).substr(e.name.size()));
  }
  return nullptr;
}

const std::vector<SourcePathEntry>& SPATH_Entries() { return g_path.entries; }
std::size_t SPATH_UserCount() { return g_path.userCount; }
const std::vector<SourcePathTranslation>& SPATH_Translations() { return g_path.translations; }

// ---- Temporary files -------------------------------------------------------------------------------

BufferedFile* SYM_GetTempFile() {
  // Made on first use and then shared by all callers. When the creation gives null, the next call
  // tries again.
  if (!g_path.textFile) {
    std::string name;
    g_path.textFile = FILE_CreateTempFile(&name, kTempFileMode);
  }
  return g_path.textFile;
}

BufferedFile* SPATH_GetEmbeddedTextFile() {
  if (!g_path.embeddedFile) {
    std::string name;
    g_path.embeddedFile = FILE_CreateTempFile(&name, kTempFileMode);
  }
  return g_path.embeddedFile;
}

// The handles are also cleared, so the next request for either file makes a new one.
void SYM_CloseTempFiles() {
  CloseFile(g_path.textFile);
  CloseFile(g_path.embeddedFile);
}
