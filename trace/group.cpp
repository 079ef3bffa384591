// Address groups of the trace display.
#include "trace/group.h"

// No GROUP command defines groups in this build: with no group defined no
// address has a group colour, and nothing is written.
void GROUP_SetColorOfAddress(const AddressValue&) {}
