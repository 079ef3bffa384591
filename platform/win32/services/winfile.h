// The file-system driver of kvnview-win: slot 3, with the request and reply
// records of the POSIX driver.
#pragma once

#include <cstdint>

#include "core/host/drvslot.h"

void WIN32_FileSystemDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
