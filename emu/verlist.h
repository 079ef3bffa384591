// The line list of the VERSION-type windows: each component adds its lines
// while a window is being built.
//
// Minimal for now: the list and its adders; the VERSION windows that show it
// come with the host commands.
#pragma once

#include <string>
#include <vector>

void COM_AddListLine(const char* text);
// The text indented by three blanks.
void COM_AddListLineIndented(const char* text);
const std::vector<std::string>& COM_ListLines();
void COM_ClearListLines();
