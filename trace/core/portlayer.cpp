// The port analyzer's recorder on the simulator (see portlayer.h).
#include "trace/core/portlayer.h"

namespace {

// A function of its owner, given once at start-up: it stays across resets.
PortRecorderLayer g_layer;

}  // namespace

void PORT_SetRecorderLayer(const PortRecorderLayer& layer) { g_layer = layer; }
const PortRecorderLayer& PORT_RecorderLayer() { return g_layer; }
