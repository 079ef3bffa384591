// The main window's title: the program's own name and the name of the
// program loaded for debugging.
#pragma once

#include <string>

// The title for the loaded program of that name ("" none): "kvnview", and
// " - " and the name behind it.
std::string VIEWS_MainTitle(const std::string& program);

// Keeps the main window's title on the program loaded: the title goes to
// the display whenever the symbols changed (a load, a deletion, a reset)
// and it differs from the one sent last.  A title that a script set with
// TITLE stays until then.
void VIEWS_RegisterMainTitle();
