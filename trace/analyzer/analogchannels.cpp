// The analog channel list of the integrator: its energy items.
#include "trace/analyzer/analogchannels.h"

#include "trace/integrator/hslaanalog.h"

int HSLA_AnalogChannels(const ListItem** destination) { return HSLA_EnergyItems(destination); }
