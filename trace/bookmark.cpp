#include "trace/bookmark.h"

// Minimal for now: there are no bookmarks yet.
int BM_FindAddressBookmark(const char*, AddressValue*) { return 0; }
