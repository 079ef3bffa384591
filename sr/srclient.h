// The host-side client of the shared-resource peers that sit behind the
// debug hardware.
#pragma once

#include <cstdint>

// Creates the client and its connection for the box word of the module-bus
// driver; 1 or a status.
int SR_CreateClient(void* owner, std::uint32_t boxWord);
void SR_CloseClient();
// Whether a client exists.
bool SR_ClientExists();
