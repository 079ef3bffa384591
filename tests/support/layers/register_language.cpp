// The language layer's tests: no owner of a layer above is linked; the host
// device gets the command rows that the command language itself has.
#include "tests/support/kvn_test.h"

#include "tests/support/host_rows.h"

void KvnTest_RegisterLayers() { KvnTest_RegisterHostRows(); }
