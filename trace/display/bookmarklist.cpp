// BookMark.List and the bookmark dialog.
#include "trace/bookmark.h"

int BOOKMARK_ListCmd(std::uintptr_t) { return 1; }
void BOOKMARK_OpenDialog(const BookmarkEntry*, const char*) {}
