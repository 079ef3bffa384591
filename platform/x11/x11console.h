// Console reports and program exit: the operations of the platform
// interface that the back end reports through.
#pragma once

#include "core/host/platform.h"
