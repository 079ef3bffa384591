// The analog channel lists of the Jaxtel probe and of the integrator.
#include "trace/analyzer/analogchannels.h"

int ANAPROBE_AnalogChannels(const ListItem** destination) {
  destination[0] = nullptr;
  return 0;
}

int HSLA_AnalogChannels(const ListItem** destination) {
  destination[0] = nullptr;
  return 0;
}
