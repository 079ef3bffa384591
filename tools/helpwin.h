// The help window, the HELP command group and the settings of the help
// system.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;
struct WindowRecord;

// Pages of the help window.
inline constexpr int kHelpPageContent = 0;
inline constexpr int kHelpPageIndex = 1;
inline constexpr int kHelpPageFind = 2;
inline constexpr int kHelpPageTree = 3;
inline constexpr int kHelpPageBookmarks = 4;
inline constexpr int kHelpPagePrint = 5;

// The body line above the list of a page: the column headers.  The page
// tabs, the page's own items and the filter controls form the window's
// element band above the body.
inline constexpr int kHelpHeaderLines = 1;

// The items of the element band.  Each is shown on the pages whose
// visibility mask meets its bits: 0x1 and 0x2 the page tabs, 0x4 the filter
// controls, one bit for each page.
enum HelpDialogItem : int {
  kHelpTabContent = 1,
  kHelpTabIndex,
  kHelpTabFind,
  kHelpTabTree,
  kHelpTabBookmarks,
  kHelpTabPrint,
  kHelpUseFilter,
  kHelpFilterText,
  kHelpContentCaption,
  kHelpContentClose,
  kHelpContentOpen,
  kHelpIndexCaption,
  kHelpIndexLabel,
  kHelpIndexField,
  kHelpIndexAllChoice,
  kHelpIndexBasicChoice,
  kHelpIndexCommandsChoice,
  kHelpIndexFunctionsChoice,
  kHelpIndexShort,
  kHelpFindCaption,
  kHelpFindButton,
  kHelpSearchField,
  kHelpCaseSensitive,
  kHelpSearchState,
  kHelpTreeCaption,
  kHelpTreeText,
  kHelpTreeLabel,
  kHelpTreeField,
  kHelpTreeClose,
  kHelpTreeOpen,
  kHelpBookmarksCaption,
  kHelpBookmarkLabel,
  kHelpBookmarkShow,
  kHelpBookmarkDelete,
  kHelpStoreLabel,
  kHelpStoreField,
  kHelpPrintCaption,
  kHelpPrintSelected,
  kHelpNoPrintDialog,
  kHelpShowPrintDialog,
  kHelpSelectAll,
  kHelpUnselectAll,
};

// The visibility mask of the items of a page.
std::uint32_t HLP_PageMask(int page);
// The index by which the display reports the item on the current page
// (-1 when the page does not show it).
int HLP_DialogItemIndex(int item);
// The selected list row of the current page (-1 none).
int HLP_SelectedRow();

// Opens the help window on its Content page.
void HLP_OpenWindow();
// Shows a page of the help window (opening it when needed); on the Index
// page the text (may be null) becomes the "Find Index:" text.
void HLP_SelectPage(int page, const char* text);
// The page last selected and its search text (-1 before the window opened).
int HLP_WindowPage();
const std::string& HLP_WindowFindText();
const std::string& HLP_WindowCommandText();
// The open help window (null when closed).
WindowRecord* HLP_Window();
// The rows of the current page as drawn: one text per list row.
std::string HLP_PageRowText(int row);
int HLP_PageRowCount();
// Opens the document of a list row of the current page ("Show").
void HLP_ShowRow(int row);
// Sets or removes the bookmark of a list row ("Toggle Bookmark").
void HLP_ToggleBookmark(int row);
// Opens a document at the topic: HELP.PDF and the help references of the
// peripheral views ("file" or "file,arguments").
void HLP_OpenReference(const std::string& text);
// Opens the help window and the first index entry that begins with the topic.
void HLP_ShowTopic(const std::string& topic);

// The HELP command group of the host device.
extern CommandEntry HLP_CommandTable[];
int HLP_CmdGroup(std::uintptr_t table);
// The STOre writer of the help settings (component HELP).
int HLP_StoreSettings(std::uintptr_t value);
