/*
 * Walks an element table, checks the column bounds of the enabled entries and compares a control
 * with those before it, so that an overlapping pair is reported once.
 */
#include "tests/support/element_layout.h"

#include <gtest/gtest.h>

#include <vector>

void ExpectControlsApart(const ElementEntry* list, std::uint32_t mask, int width, const std::string& what) {
  std::vector<const ElementEntry*> controls;
  // An entry whose enable is 0 ends the list, so the table must have one.
  for (const ElementEntry* e = list; e->enable; ++e) {
    if (!(e->enable & mask)) continue;
    const char* label = WIN_ElementLabel(*e);
    const std::string name = what + ": \"" + (label ? label : "") + "\" at row " + std::to_string(e->row) +
                             " column " + std::to_string(e->column);
    EXPECT_GT(e->endColumn, e->column) << name;
    EXPECT_LE(e->endColumn, width) << name;
    if (e->kind == 0 || e->kind == 4) continue;
    for (const ElementEntry* other : controls) {
      // An endRow not beyond row means a control of one row.
      const int lastRow = e->endRow > e->row ? e->endRow : e->row;
      const int otherLastRow = other->endRow > other->row ? other->endRow : other->row;
      const bool rows = e->row <= otherLastRow && other->row <= lastRow;
      // End columns are exclusive: columns 2 to 10 and 10 to 14 touch without overlapping.
      const bool columns = e->column < other->endColumn && other->column < e->endColumn;
      EXPECT_FALSE(rows && columns) << name << " overlaps \"" << (WIN_ElementLabel(*other) ? WIN_ElementLabel(*other) : "")
                                    << "\" at row " << other->row << " column " << other->column;
    }
    controls.push_back(e);
  }
}
