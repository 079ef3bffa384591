// Window definition, opening, closing and pages; the screen geometry that
// limits window sizes.
//
// A command that shows data defines a window, fills in its handlers and
// private data, and opens it:
//
//   WindowRecord* w = WIN_Define(0x80000, 9, 2, 9, 1, sizeof(DumpView));
//   if (!w) return;            // an open window was reused (raised instead)
//   w->draw = &DumpDraw;
//   w->PrivateAs<DumpView>().address = address;
//   WIN_Open();
//
// Window prefix commands leave a pending definition (position, size, name ...)
// and prefix flags ("wf." freeze, "wb." back ...) that the next definition
// takes. Windows belong to pages (at most 22); the page menu lists them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WindowRecord;
struct SystemDevice;

int WIN_TabWidth();
// The tab width of the text windows (1 to 20).
void WIN_SetTabWidth(int width);

// ---- Screen geometry -------------------------------------------------------------------
struct WinScreenGeometry {
  int maxColumns = 80;     // the display's largest screen
  int maxLines = 24;
  int cellWidth = 1;
  int cellHeight = 1;
  int columns = 80;        // the screen size, at least 40 x 10
  int lines = 24;
  int pixelWidth = 80;
  int pixelHeight = 24;
  int areaColumn = 0;      // the main area
  int areaLine = 0;
  int areaColumns = 80;
  int areaLines = 24;
  int limitColumns = 79;   // open-size limit
  int limitLines = 24;
  int basisColumns = 80;   // buffer basis: display maximum, lines less 2
  int basisLines = 22;
  int defaultWidth = 80;
  int defaultHeight = 25;
  int tabWidth = 8;
};
const WinScreenGeometry& WIN_Screen();
int WIN_ScreenColumns();
int WIN_ScreenLines();
// The display's largest screen and cell size (from its capability record).
void WIN_SetDisplayMaximum(int columns, int lines, int cellWidth, int cellHeight);
void WIN_SetScreenSize(int columns, int lines);
void WIN_ResetMainArea();

// ---- Pending definition state ------------------------------------------------------------
struct WinPendingDefinition {
  int x = -1;          // pixels, -1 none
  int y = -1;
  int width = -1;      // cells, -1 none
  int height = -1;
  int shownLeft = -1;
  int shownTop = -1;
  int openMode = -1;   // 1 open iconified, 2 set the further display flag
  std::string name;    // empty: none
  bool hasTextBlock = false;
  std::string textBlock;
  std::vector<std::uint8_t> columnWidths;  // at most 255
  bool duplicate = false;  // WinDuplicate: the next definition makes a new window
  int fontKind = -1;       // WinSmall, WinMid, WinLarge: 1, 0, 2; -1 none
  std::string title;       // WinPOS: the title the display shows; empty none
};
WinPendingDefinition& WIN_PendingDefinition();
void WIN_ResetDefineState();

// Prefix flags of the command line being run (cleared before each line).
inline constexpr std::uint32_t kPrefixFreeze = 0x1;       // "wf."
inline constexpr std::uint32_t kPrefixResist = 0x2;       // "wr."
inline constexpr std::uint32_t kPrefixBack = 0x4;         // "wb."
inline constexpr std::uint32_t kPrefixTransparent = 0x8;  // "wt."
inline constexpr std::uint32_t kPrefixExtended = 0x10;    // "we."
std::uint32_t& WIN_PrefixFlags();

// Window placement state: set to 1 or 2 before each command line, 0 for a
// plain window, 3 (centre) for windows that fill the main area.
int& WIN_PlacementState();
// Print-window state: 0; 1 while a command runs under the print prefix; 2
// when that command opened its window.
int& WIN_PrintState();
// The command that runs now: its text (after the prompt) names and titles
// the windows it defines, its help key becomes theirs. Empty when none.
void WIN_SetDefiningCommand(std::string_view text, std::string_view helpKey);
// Replaces the help key of the defining command by that of a command below
// its group; the group's key stays the window's second key, which names its
// menus when its own key names none.
void WIN_SetDefiningHelpKey(std::string_view helpKey);
const std::string& WIN_DefiningCommand();

// A pending replacement: the window whose command text is being re-run
// (CBF_TakeCommandLine, core/wincmd.h) and that a window opened by it
// replaces; null when none is pending.
WindowRecord* WIN_Replacement();

// ---- Definition, opening, closing ------------------------------------------------------------
// Define flags.
inline constexpr std::uint32_t kDefLineInput = 0x1;
inline constexpr std::uint32_t kDefElements = 0x4;
inline constexpr std::uint32_t kDefTextPane = 0x8;  // a pane of character cells
inline constexpr std::uint32_t kDefEditor = 0x10;
inline constexpr std::uint32_t kDefGraphic = 0x20;
inline constexpr std::uint32_t kDefGraphic12 = 0x40;
inline constexpr std::uint32_t kDefMainArea = 0x80;
// The window takes typed keys itself: the display reports them as pointer
// events with the key + 256 as the state, for the window's event handler.
inline constexpr std::uint32_t kDefOwnKeys = 0x100;
// An editor whose typed line the display reports with every change (its
// kind checks it and offers the softkeys of what may follow).
inline constexpr std::uint32_t kDefLineCheck = 0x200;
inline constexpr std::uint32_t kDefWideAttributes = 0x400;  // cells with 16-bit attributes (group colour cells)
inline constexpr std::uint32_t kDefExtended = 0x1000;
inline constexpr std::uint32_t kDefHalfCoordinates = 0x10000;
inline constexpr std::uint32_t kDefReusable = 0x80000;
// Graphic cells with three or four bit planes (with kDefGraphic).
inline constexpr std::uint32_t kDefThreePlanes = 0x20000;
inline constexpr std::uint32_t kDefFourPlanes = 0x400000;
inline constexpr std::uint32_t kDefIconified = 0x1000000;

// Creates a window record and makes it current; null when an open window was
// reused (it is raised, and no window is current). Raises "#win_toomany"
// when 127 windows exist.
WindowRecord* WIN_Define(std::uint32_t flags, int leftColumns, int topLines, int headerColumns, int headerLines,
                         std::size_t extraBytes);
WindowRecord* WIN_Recreate(std::uint32_t flags, int leftColumns, int topLines, int headerColumns, int headerLines,
                           std::size_t extraBytes, std::uint32_t identifier);
int WIN_Open();
void WIN_Close(WindowRecord& window);
void WIN_RebuildAll();

// ---- Pages -----------------------------------------------------------------------------------
inline constexpr int kMaxPages = 22;

struct WindowPage {
  SystemDevice* device = nullptr;
  std::string prompt;       // at most 256 characters
  std::string commandLine;  // at most 256 characters
  std::string name;         // "P000" and five blanks
};

// The rows of the page menu: one per page, "New Page", and an end row.
struct WinPageMenuRow {
  std::uint32_t flags = 0;  // 12 page row (0x20 checked), 1 command row, 0 end
  std::string label;
  std::string shortName;
  std::string helpKey;
  int value = 0;            // the page index
};
inline constexpr std::uint32_t kPageRow = 12;
inline constexpr std::uint32_t kPageChecked = 0x20;

int WIN_PageCount();
int WIN_CurrentPage();
const WindowPage* WIN_Page(int index);
const std::string& WIN_PageMenuTitle();
const std::vector<WinPageMenuRow>& WIN_PageMenu();

int WIN_CreatePage();
void WIN_SelectPage(int page, bool save);
int WIN_FindPage(int direction);  // 8 next, 2 previous
void WIN_NextPage(bool save);
void WIN_PrevPage(bool save);
void WIN_RemovePageEntry(int index);
// Gives the page its name (padded by the caller); the page menu follows.
void WIN_RenamePage(int index, const std::string& name);

// Starts the pages and sizes of the window system (part of WIN_Init).
void WIN_InitDefinitions();
