// The common-dialog request of kvnview-win (screen request 22) read into
// the dialog that the next event wait shows: file and folder dialogs with
// their initial directory, file name and file-type filter list, message
// boxes and questions with their texts, the colour and print dialogs with
// their byte; and the words of the dialog results.  Plain C++, so that it
// runs (and is fuzzed) off Windows too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Win32PendingDialog {
  int kind = 0;
  // File and folder dialogs (kinds 1, 2, 8, 17, 18, 24).
  std::string title;
  std::string directory;
  std::string fileName;
  std::string defaultExtension;
  std::string filter;  // description and pattern pairs, each zero-ended, then an empty text
  // Message boxes and questions (kinds 3, 6, 7, 9): the message, and the
  // caption (empty: the program's).
  std::string message;
  std::string caption;
  // Colour dialog (4): the palette entry; print dialog (5): its byte.
  std::uint8_t value = 0;
};

// Whether the kind is a file dialog, a folder dialog, a box, the colour or
// the print dialog.
bool WIN32_IsFileDialogKind(int kind);
bool WIN32_IsFolderDialogKind(int kind);
bool WIN32_IsBoxDialogKind(int kind);
// Save dialogs (kinds 2 and 18) answer with kind 2, open dialogs with 1.
int WIN32_FileDialogResultKind(int kind);

// Reads request 22 from its kind byte at `at` to the end of the stream;
// `cwd` is the current directory.  Nothing for a kind that shows no dialog
// or texts that run past the end.
std::optional<Win32PendingDialog> WIN32_ReadCommonDialogRequest(std::span<const std::uint8_t> stream, std::size_t at,
                                                               std::string_view cwd);

// A dialog path split into the initial directory and the file name: the
// part up to the last "\" or ":" is the directory (as it stands when the
// path is absolute, else joined to the current directory), the rest the
// file name; without either, the current directory and the whole path.
struct Win32DialogPath {
  std::string directory;
  std::string fileName;
  bool operator==(const Win32DialogPath&) const = default;
};
Win32DialogPath WIN32_SplitDialogPath(std::string_view path, std::string_view cwd);

// The filter list of a file dialog: the current file, the extension, the
// default extension and all files.  A pair whose pattern would be empty is
// left out (an empty text ends the list).
std::string WIN32_FileFilterList(std::string_view fileName, std::string_view extension,
                                 std::string_view defaultExtension);

// The default extension handed to the file dialog: without a leading ".".
std::string_view WIN32_DialogDefaultExtension(std::string_view extension);

// The answer of a box of the dialog request: 3 Yes, 2 No, 1 anything else
// (Cancel, Escape, OK).
enum class Win32BoxAnswer { Yes, No, Other };
std::uint8_t WIN32_BoxResultByte(Win32BoxAnswer answer);

// The words of the dialog-result event 0x620C (kind and length, 0) and its
// data cut to 255 bytes.
struct Win32DialogResult {
  std::vector<std::uint16_t> words;
  std::string data;
};
Win32DialogResult WIN32_DialogResultEvent(int kind, std::string_view data);
// The data of a chosen colour: the palette entry, then red, green and blue
// as 32-bit little-endian numbers.
std::string WIN32_ColourResultData(std::uint8_t entry, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
