// The entry points of the shared-resource client for the bring-up of the
// debug hardware, its status polls and its shutdown (the client itself:
// sr/srhost.h).
#pragma once

#include <cstdint>

#include "sr/pkgtree.h"

class CSRComponent;

// Starts the client: type registry, the shared tree's root ("Root:Host")
// with its TargetSystem, the client host of the kind for the core number and
// the handshake with the peers; 1 or a status.
int SR_Startup(std::uint32_t kind, std::uint32_t core);
// Fetches and applies the messages queued for this client; 1 without client.
int SR_Poll();
// Applies the entries of the reader's current list (the shared-resource
// entry of a status block); 255 without client.
int SR_ProcessPackages(CPackageTreeReader& reader);
// The root of the shared tree, or none.
CSRComponent* SR_GetRoot();
// Announces the leave, ends the client and frees the tree and the registry.
void SR_Shutdown();
