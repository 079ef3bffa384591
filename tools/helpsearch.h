// The data behind the pages of the help window: the help filter, the index
// list, the content tree, the command tree, the full-text search with its
// scoring, the bookmarks and the print list.
//
// Everything comes from the help container (tools/helpdb.*); lists are read
// whole and cut in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CommandEntry;

inline constexpr int kHelpFilterMax = 20;
inline constexpr std::size_t kHelpFilterNameMax = 254;
inline constexpr std::size_t kHelpFilterTextMax = 255;
inline constexpr std::size_t kHelpSearchTextMax = 255;
inline constexpr std::size_t kHelpHistoryMax = 4045;
inline constexpr int kHelpSearchTermsMax = 10;
inline constexpr int kHelpLevelMax = 19;

// Index kinds (HELP.Index options).
inline constexpr int kHelpIndexAll = 0;
inline constexpr int kHelpIndexCommands = 1;
inline constexpr int kHelpIndexFunctions = 2;
inline constexpr int kHelpIndexBasic = 3;

// Display attributes of list rows.
inline constexpr std::uint32_t kHelpAttrMarked = 0x0100;

struct HelpIndexRow {
  std::string word;
  std::string second;
  std::string kind;  // as shown ("command !" is shown as "command")
  std::uint32_t attribute = 0;
  std::string topic;  // a single blank: the document is searched for the word
  int document = 0;
  std::string bookmarkKey;
};

struct HelpContentNode {
  int level = 0;
  int parent = -1;
  int children = 0;
  bool shown = false;
  int document = 0;
  std::string topic;
  std::string title;
  std::string further;
  bool filterMatch = true;
  int number = 0;
  std::string bookmarkKey;
};

struct HelpTreeRow {
  int level = 0;
  int parent = -1;
  bool shown = false;
  std::string name;
  std::string bookmarkKey;
  int document = -1;
  std::string topic;
  std::string description;
};

struct HelpSearchHit {
  int entry = 0;      // row of the container directory
  std::string word;   // the search word that made the hit, lower case
  std::string excerpt;
  std::string place;
  std::string bookmarkKey;
  int score = 0;
  long position = 0;  // of the match in the document's search text
  std::uint32_t attribute = 0;
};

struct HelpBookmark {
  std::string file;
  std::string index;
  std::string find;
  std::string description;
  std::string title;
  int page = 0;
};

struct HelpPrintRow {
  int document = 0;
  bool selected = false;
  std::string bookmarkKey;
};

// ---- Settings -------------------------------------------------------------------------------
struct HelpSettings {
  bool useFilter = true;
  bool checkUpdates = false;
  int printDialog = 1;
  bool caseSensitive = false;
  bool shortIndex = false;
  int indexKind = kHelpIndexCommands;
};
HelpSettings& HLP_Settings();

// ---- Help filter ----------------------------------------------------------------------------
// Adds a filter name (a trailing "*" is a wildcard): a name that an existing
// one already covers is not added, a shorter one replaces the longer; more
// than kHelpFilterMax names are dropped.  Rebuilds the filter text and applies
// the filters again.
void HLP_AddFilterName(std::string_view name);
// Deletes filter n (0 first): the last name takes its place.  False when n is
// not the number of a filter.
bool HLP_DeleteFilterName(int n);
const std::vector<std::string>& HLP_FilterNames();
// The names joined, each followed by ";" (at most kHelpFilterTextMax).
const std::string& HLP_FilterText();
// Whether an entry's ";"-separated filter list passes the filter names.
bool HLP_FilterMatch(std::string_view list);
// A device's own filter list and its root command table (also a root of the
// command tree); rebuilds the names from every device's list in device order
// and drops the names added by command.
void HLP_SetDeviceFilter(int device, std::string_view list, const CommandEntry* table);
// Reloads what the filter changes: index, content tree, visible documents,
// print list.
void HLP_ApplyFilters();

// ---- Index --------------------------------------------------------------------------------
int HLP_LoadIndex();
bool HLP_IndexLoaded();
const std::vector<HelpIndexRow>& HLP_IndexRows();
void HLP_DropIndex();
// The first index row whose word begins with the text, ignoring case (-1).
int HLP_FindIndexRow(std::string_view text, int from);
// Opens the first index row that begins with the text in its document.
int HLP_FindIndexEntry(std::string_view text);

// ---- Content tree --------------------------------------------------------------------------
int HLP_LoadContentTree();
bool HLP_ContentLoaded();
std::vector<HelpContentNode>& HLP_ContentNodes();
void HLP_DropContentTree();
void HLP_SetContentLevel(int n);
// Opens or closes one node (a click on its mark).
void HLP_OpenContentNode(int node);
void HLP_CloseContentNode(int node);

// ---- Command tree ---------------------------------------------------------------------------
int HLP_BuildCommandTree();
std::vector<HelpTreeRow>& HLP_TreeRows();
void HLP_SetTreeLevel(int n);
void HLP_OpenTreeRow(int row);
void HLP_CloseTreeRow(int row);
// Opens the path to the first row whose name begins with the text; the row
// (-1 when none).
int HLP_FindTreeCommand(std::string_view text);

// ---- Search ------------------------------------------------------------------------------
// One parsed search text: excluded words, phrases and plain words.
struct HelpSearchTerms {
  std::vector<std::string> excluded;
  std::vector<std::string> phrases;
  std::vector<std::string> words;
  std::string plain;
};
HelpSearchTerms HLP_ParseSearchText(std::string_view text);

void HLP_SetSearchText(std::string_view text);
const std::string& HLP_SearchText();
// Runs the search over every document; 1 when it ran.
int HLP_Search();
const std::vector<HelpSearchHit>& HLP_SearchHits();
const std::string& HLP_SearchStatus();
// The search history, newest first.
std::vector<std::string> HLP_SearchHistory();
// Searches one document's text for a term with its weight and appends the
// hits (for the tests and the search itself).
void HLP_SearchTerm(int entry, std::string_view text, std::string_view term, int weight, bool caseSensitive,
                    std::vector<HelpSearchHit>& hits);
// Merges and scores the hits of one document.
void HLP_ScoreDocumentHits(std::vector<HelpSearchHit>& hits);

// What a Find row shows of a hit: the text and, per character, whether it is
// marked.
struct HelpHitText {
  std::string text;
  std::vector<bool> marked;
};
HelpHitText HLP_DrawSearchHit(const HelpSearchHit& hit);

// ---- Bookmarks -------------------------------------------------------------------------------
// The key of a bookmark: file in lower case, "_", index topic, "_", find text.
std::string HLP_BookmarkKey(std::string_view file, std::string_view index, std::string_view find);
// Adds a bookmark as the new head; an existing one with the same key is
// returned unchanged.
const HelpBookmark* HLP_AddBookmark(const HelpBookmark& bookmark);
const HelpBookmark* HLP_FindBookmark(std::string_view key);
// Deletes the n-th bookmark counted from the newest; false when there is none.
bool HLP_DeleteBookmark(int n);
bool HLP_DeleteBookmarkKey(std::string_view key);
// Newest first.
const std::vector<HelpBookmark>& HLP_Bookmarks();

// ---- Print list ---------------------------------------------------------------------------
std::vector<HelpPrintRow>& HLP_PrintRows();
void HLP_BuildPrintList();
void HLP_SelectPrintRow(int n, bool selected);  // n < 0: all rows
// Prints the selected documents and unselects them; the number printed.
int HLP_PrintSelected();

// The document's path expanded in the help directory.
std::string HLP_DocumentPath(int document);

// The STOre lines of the help settings.
std::vector<std::string> HLP_StoreLines();
