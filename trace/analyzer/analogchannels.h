// The analog channels of the integrator, as the energy analysis asks for
// them: the operation fills the destination with the list-item descriptors
// of its power channels (item type 254), ends the list with null and
// returns the number of channels.  (The Jaxtel probe registers its own list
// with its trace object, trace/jaxtel.)
#pragma once

#include "trace/items/listitem.h"

int HSLA_AnalogChannels(const ListItem** destination);
