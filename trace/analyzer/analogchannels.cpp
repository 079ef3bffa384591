// The analog channel list of the integrator.
#include "trace/analyzer/analogchannels.h"

int HSLA_AnalogChannels(const ListItem** destination) {
  destination[0] = nullptr;
  return 0;
}
