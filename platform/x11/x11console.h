// Console reports and program exit: the operations of the platform
// interface that x11console.cpp implements.
#pragma once

#include "core/host/platform.h"
