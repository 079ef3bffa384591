// The help window and the settings of the help system.
#pragma once

#include <cstdint>
#include <string>

// Pages of the help window.
inline constexpr int kHelpPageContent = 0;
inline constexpr int kHelpPageIndex = 1;

// Opens the help window on its Content page.
void HLP_OpenWindow();
// Shows a page of the help window; on the Index page the text (may be null)
// becomes the index search text.
void HLP_SelectPage(int page, const char* text);
// The page last selected and its search text (-1 before the window opened).
int HLP_WindowPage();
const std::string& HLP_WindowFindText();
// The STOre writer of the help settings (component HELP).
int HLP_StoreSettings(std::uintptr_t value);
