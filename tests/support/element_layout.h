// Checks of a dialog's element table: where its controls lie.
#pragma once

#include <cstdint>
#include <string>

#include "window/winelem.h"

// Non-fatal expectations over the entries of a list enabled by the mask:
// every entry ends right of where it starts (the end column is exclusive
// and counts from the same origin as the column), ends within width
// columns, and no two controls on one row share a column.  Frames and
// titled lines may lie under controls.
void ExpectControlsApart(const ElementEntry* list, std::uint32_t mask, int width, const std::string& what);
