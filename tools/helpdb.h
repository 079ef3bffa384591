// The reader of the help database files, shared by the help modules.
//
// The container "help.kvn" is a text file: a first line with its own length
// and the number of directory lines, the directory (name, offset, length,
// count per line), and the data of the entries.  The error list, the links
// list and the file list are entries of it.  The old single-file format
// "man.kvn" holds packed keys in 16-byte index records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BufferedFile;

inline constexpr std::size_t kHelpFieldMax = 254;       // key, topic, text of a list line
inline constexpr std::size_t kHelpDirLineMax = 1000;    // first line and directory lines
inline constexpr std::size_t kHelpErrorLineMax = 1020;  // an error line read for its text
inline constexpr std::size_t kHelpListLineMax = 1023;   // a list line read while loading
inline constexpr std::size_t kHelpOldLineMax = 4096;    // a text line of "man.kvn"
inline constexpr std::size_t kHelpOldKeyMax = 25;
inline constexpr int kHelpSlotNumbers = 10;

// One line of the container's directory.
struct HelpDirectoryEntry {
  std::string name;           // at most 254 characters
  std::uint32_t offset = 0;   // from the start of the container
  std::uint32_t length = 0;
  std::uint32_t count = 0;
  int document = 0;           // row of the file list, set when it is loaded
};

// One document of the file list.
struct HelpFileEntry {
  std::string file;
  std::string title;
  std::string third;
  std::string filter;
  bool visible = true;
  int searchPage = 0;
  std::uint32_t length = 0;
  std::uint32_t date = 0;
  int pages = 0;
  bool present = false;  // the file exists in the help directory
};

// The fields of one error-list line.
struct HelpErrorLine {
  std::string key;
  int document = 0;
  std::string topic;
  std::string text;
  std::vector<int> slots;  // one per placeholder of the text, in order
};

// The fields of one links-list line.
struct HelpLinkLine {
  std::string key;
  int document = 0;
  std::string topic;
  std::string value;
};

// Reads one line (ended by LF or CR LF) of at most `limit` characters into
// out; the rest of a longer line is skipped.  False at the end of the file
// (nothing read) or on a read error.
bool HelpReadLine(BufferedFile* file, std::string& out, std::size_t limit);

// Splits a line of double-quoted fields separated by commas ("a","b","c");
// fields are cut at kHelpFieldMax.  False when the line does not begin with a
// double quote or a field lacks its closing quote; a line that goes on with
// something other than a comma after a field ends the list there.
bool HelpSplitQuoted(std::string_view line, std::vector<std::string>& fields, std::size_t maxFields);
// Parses an error-list line; false when it is damaged.
bool HelpParseErrorLine(std::string_view line, HelpErrorLine& out);

// The open container (null when none) and its directory.
BufferedFile* HLP_Container();
const std::vector<HelpDirectoryEntry>& HLP_Directory();
const HelpFileEntry* HLP_FileEntry(int index);

// Which system entry is the index ("_index." or, short, "_indexs."; -1 when
// the container has none) and the content tree ("_dir.").
int HLP_IndexEntry(bool shortIndex);
int HLP_ContentEntry();
// The first directory row after the one that ends the system part: the
// search texts of the documents follow from there.
int HLP_FirstSearchEntry();
// Reads a directory entry's data whole (its length in bytes); false on a
// read error or an entry outside the container.
bool HLP_ReadEntryText(int entry, std::string& out);
// The help filter's verdict on a document of the file list.
void HLP_SetFileVisible(int index, bool visible);

// The error list: the byte position of the key's line, or -1 when absent.
long long HLP_FindErrorLine(std::string_view lookupKey);
// Reads and parses the error line at the position; false on a read error or
// a damaged line.
bool HLP_ReadErrorLine(long long position, HelpErrorLine& out);
// The links list: the same for context-help keys.
long long HLP_FindLinkLine(std::string_view key);
bool HLP_ReadLinkLine(long long position, HelpLinkLine& out);

// The old format: packs a key into the 13 bytes of an index record; false
// when the key has no record (too long, or a character outside 0x21-0x5F).
bool HLP_PackOldKey(std::string_view key, std::uint8_t packed[13]);
// Finds the key's text line in "man.kvn": 1 with the line, 0 not found, -1 a
// read error (the file layer's error text tells why).
int HLP_ReadOldText(std::string_view key, std::string& line);
// The hypertext manual of the old format (empty when none was found).
const std::string& HLP_HypertextManual();
bool HLP_WindowsHelpConvention();
