// The trace sources of the remote API (drivers/rapi.h): the state of a
// source, its records and lists of record fields.
#pragma once

// Registers the message handlers with the server; called once at start-up.
void TRACE_RegisterRemoteApi();
