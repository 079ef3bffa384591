// The host's environment variables, read through the host driver.
#pragma once

#include <string>

// The value of a host environment variable; empty when it is unset (or
// longer than a host reply can carry).
std::string OS_GetEnv(const char* name);
