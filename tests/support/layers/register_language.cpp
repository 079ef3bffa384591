// The language layer's tests: the command processor and the window model
// need no owner registered; the layers above them are not linked.
#include "tests/support/kvn_test.h"

void KvnTest_RegisterLayers() {}
