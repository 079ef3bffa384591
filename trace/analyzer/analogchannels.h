// The analog channels of the Jaxtel probe and of the integrator, as the
// energy analysis asks for them: each operation fills the destination with
// the list-item descriptors of its analog channels (item type 254), ends
// the list with null and returns the number of channels.
//
// Neither back-end delivers analog channels in this system yet: both
// answer that there are none.
#pragma once

#include "trace/items/listitem.h"

int ANAPROBE_AnalogChannels(const ListItem** destination);
int HSLA_AnalogChannels(const ListItem** destination);
