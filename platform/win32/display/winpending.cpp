// The common-dialog request and the words of dialog results.
#include "platform/win32/display/winpending.h"

#include <algorithm>

#include "core/host/bytes.h"

namespace {

using Stream = std::span<const std::uint8_t>;

// Reads one zero-ended text and moves `at` just past its zero: with "ab" and a zero at 5, it
// returns "ab" and leaves `at` at 8. Without a zero before the end it returns nothing and `at`
// stays put. An empty text is a valid result, distinct from nothing.
std::optional<std::string> RequestText(Stream s, std::size_t& at) {
  for (std::size_t i = at; i < s.size(); ++i) {
    if (s[i] == 0) {
      std::string t(reinterpret_cast<const char*>(s.data() + at), i - at);
      at = i + 1;
      return t;
    }
  }
  return std::nullopt;
}

// A drive letter without a backslash counts too, so "C:a.txt" keeps "C:" as its directory and is
// not joined to the current one.
bool Absolute(std::string_view path) {
  return (!path.empty() && path[0] == '\\') || (path.size() >= 2 && path[1] == ':');
}

void AddPair(std::string& list, std::string_view description, std::string_view pattern) {
  if (pattern.empty()) return;
  list.append(description);
  list.push_back('\0');
  list.append(pattern);
  list.push_back('\0');
}

}  // namespace

bool WIN32_IsFileDialogKind(int kind) { return kind == 1 || kind == 2 || kind == 17 || kind == 18; }
bool WIN32_IsFolderDialogKind(int kind) { return kind == 8 || kind == 24; }
bool WIN32_IsBoxDialogKind(int kind) { return kind == 3 || kind == 6 || kind == 7 || kind == 9; }
int WIN32_FileDialogResultKind(int kind) { return kind == 2 || kind == 18 ? 2 : 1; }

Win32DialogPath WIN32_SplitDialogPath(std::string_view path, std::string_view cwd) {
  const std::size_t last = path.find_last_of("\\:");
  if (last == std::string_view::npos) return {std::string(cwd), std::string(path)};
  // The separator stays with the directory: "src\a.c" under "C:\w" has its last separator at 3, so
  // the head is "src\" and the result "C:\w\src\" with "a.c".
  const std::string_view head = path.substr(0, last + 1);
  Win32DialogPath p;
  p.fileName = std::string(path.substr(last + 1));
  if (Absolute(path)) {
    p.directory = std::string(head);
  } else {
    p.directory = std::string(cwd);
    // An empty current directory gets no backslash, which would turn the relative head into a path
    // from the root.
    if (!p.directory.empty() && p.directory.back() != '\\' && p.directory.back() != '/') p.directory += '\\';
    p.directory += head;
  }
  return p;
}

std::string WIN32_FileFilterList(std::string_view fileName, std::string_view extension,
                                 std::string_view defaultExtension) {
  std::string list;
  AddPair(list, "Current (" + std::string(fileName) + ")", fileName);
  if (!extension.empty()) AddPair(list, "Extension (*" + std::string(extension) + ")", "*" + std::string(extension));
  if (!defaultExtension.empty())
    AddPair(list, "Default (*" + std::string(defaultExtension) + ")", "*" + std::string(defaultExtension));
  AddPair(list, "All Files (*.*)", "*.*");
  // This zero directly follows the one ending the last pattern and so forms the empty text. The
  // list holds zeros inside, so its length must come from size().
  list.push_back('\0');
  return list;
}

std::string_view WIN32_DialogDefaultExtension(std::string_view extension) {
  // Drops one dot at most, and the result still points into the caller's text.
  if (!extension.empty() && extension[0] == '.') extension.remove_prefix(1);
  return extension;
}

std::optional<Win32PendingDialog> WIN32_ReadCommonDialogRequest(Stream s, std::size_t at, std::string_view cwd) {
  if (at >= s.size()) return std::nullopt;
  Win32PendingDialog d;
  const int kind = s[at++];
  if (WIN32_IsFileDialogKind(kind) || WIN32_IsFolderDialogKind(kind)) {
    auto title = RequestText(s, at);
    // Each text is read only if the one before it was found, so testing the last one covers all
    // four.
    auto path = title ? RequestText(s, at) : std::nullopt;
    auto defaultExtension = path ? RequestText(s, at) : std::nullopt;
    auto extension = defaultExtension ? RequestText(s, at) : std::nullopt;
    if (!extension) return std::nullopt;
    d.title = std::move(*title);
    Win32DialogPath p = WIN32_SplitDialogPath(*path, cwd);
    d.directory = std::move(p.directory);
    d.fileName = std::move(p.fileName);
    d.defaultExtension = std::move(*defaultExtension);
    // Needs the file name and default extension already stored above. The extension arrives last
    // in the stream but comes before the default one in the list.
    d.filter = WIN32_FileFilterList(d.fileName, *extension, d.defaultExtension);
  } else if (WIN32_IsBoxDialogKind(kind)) {
    auto message = RequestText(s, at);
    auto caption = message ? RequestText(s, at) : std::nullopt;
    if (!caption) return std::nullopt;
    d.message = std::move(*message);
    d.caption = std::move(*caption);
  } else if (kind == 4 || kind == 5) {
    if (at >= s.size()) return std::nullopt;
    d.value = s[at];
  } else {
    return std::nullopt;
  }
  d.kind = kind;
  return d;
}

std::uint8_t WIN32_BoxResultByte(Win32BoxAnswer answer) {
  switch (answer) {
    case Win32BoxAnswer::Yes: return 3;
    case Win32BoxAnswer::No: return 2;
    default: return 1;
  }
}

Win32DialogResult WIN32_DialogResultEvent(int kind, std::string_view data) {
  data = data.substr(0, std::min<std::size_t>(data.size(), 255));
  // The cut to 255 keeps the length inside the low byte, clear of the kind: kind 2 with 5 bytes
  // gives 0x0205.
  return {{0x620C, static_cast<std::uint16_t>(((kind & 0xFF) << 8) | data.size()), 0}, std::string(data)};
}

std::string WIN32_ColourResultData(std::uint8_t entry, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The result is 13 bytes, zeros included: entry 5 with red 255 starts 05 FF 00 00 00.
  std::string data(1, static_cast<char>(entry));
  for (std::uint8_t c : {red, green, blue}) {
    std::uint8_t word[4];
    StoreU32LE(word, c);
    data.append(reinterpret_cast<const char*>(word), 4);
  }
  return data;
}
