// Named FIFOs in the user's private runtime directory: a writer that never
// blocks the program and never follows a link planted in the FIFO's place.
#pragma once

#include <cstddef>
#include <string>

// The user's private runtime directory: $XDG_RUNTIME_DIR when set, else
// /tmp/kvnview-<uid>, made with mode 0700 when missing.  A fallback
// directory that is a link, no directory or owned by another user is
// refused: the result is then empty.
std::string FIFO_RuntimeDir();
// Makes dir with mode 0700 when missing; true when it is then a directory
// (not a link) of the user.
bool FIFO_PrivateDir(const std::string& dir);

// Opens the FIFO at path for writing without blocking, made (mode 0600)
// when missing.  A link at path is not followed and anything but a FIFO is
// refused.  The descriptor, or -1: *error (when given) holds the reason,
// ENXIO when no reader has the FIFO open.
int FIFO_OpenWriter(const std::string& path, int* error = nullptr);

// Writes what the FIFO takes now: a full FIFO takes less (the rest is
// dropped by the caller).  The bytes taken, or -1 when the write failed
// (EPIPE: the reader went away; no signal is raised for it).
long FIFO_Write(int fd, const void* data, std::size_t length);

void FIFO_Close(int fd);
