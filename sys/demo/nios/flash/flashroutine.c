/* The flash routine that runs on the NIOS II target for the chip type TARGET
 * (FLASH.TARGET): x8 flash chips of the AMD command set (unlock cycles at
 * 0x5555 and 0x2AAA, DQ7 data polling) or, built with -DINTEL_COMMAND_SET,
 * of the Intel command set (status register), one, two or four side by side
 * on a data bus of 1, 2 or 4 bytes, each chip on its own byte lane.
 *
 * The host writes the 32-byte parameter block (and for a program run the
 * data behind it) to the data area, points r4 at it, sets the stack and the
 * return address (a breakpoint behind the code) and starts the target here.
 * The words of the block, in target byte order:
 *   0 device base, 4 bus width, 8 width, 12 extra, 16 address, 20 length,
 *   24 clock in kHz, 28 command in and status out.
 * Commands: 1 program, 2 erase the range, 4 run without data, 5 erase the
 * whole device, 8 and 9 lock and unlock the block at the address, 10 report
 * erased state and checksum of the range; every other command answers 141
 * (not implemented), which lets the host use the plain form.
 *
 * The code runs wherever the host loads it: one function, no calls, no data
 * of its own (build.sh checks the image for calls and data sections). */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

enum {
  kProgram = 1, kErase = 2, kRun = 4, kEraseDevice = 5, kLock = 8, kUnlock = 9, kChecksum = 10
};
enum {
  kOk = 0, kTiming = 105, kAlignment = 106, kNotImplemented = 141, kHostLocks = 513,
  kErased = 180, kHoldsData = 181, kFailed = 200
};
/* Polls of a status before the routine gives up with a timing error. */
#define PROGRAM_POLLS 100000u
#define ERASE_POLLS 200000000u

struct block {
  u32 base, busWidth, width, extra, address, length, clock, command;
  u32 answer[5]; /* checksum: erased-byte word, then S, X, R, A */
};

#define INLINE static inline __attribute__((always_inline))

INLINE u32 Read(u32 at, u32 bw) {
  if (bw == 4) return *(volatile u32*)at;
  if (bw == 2) return *(volatile u16*)at;
  return *(volatile u8*)at;
}
INLINE void Write(u32 at, u32 bw, u32 value) {
  if (bw == 4) *(volatile u32*)at = value;
  else if (bw == 2) *(volatile u16*)at = (u16)value;
  else *(volatile u8*)at = (u8)value;
}
/* A byte value in every lane of the bus (given as a constant: the compiler
 * would make a multiplication of a variable). */
INLINE u32 Lanes(u32 value, u32 bw) {
  value |= value << 8;
  if (bw == 4) value |= value << 16;
  return bw == 1 ? (value & 0xFF) : bw == 2 ? (value & 0xFFFF) : value;
}
INLINE u32 Shift(u32 bw) { return bw == 4 ? 2 : bw == 2 ? 1 : 0; }

#ifndef INTEL_COMMAND_SET

INLINE void Unlock(u32 base, u32 bw) {
  Write(base + (0x5555u << Shift(bw)), bw, Lanes(0xAA, bw));
  Write(base + (0x2AAAu << Shift(bw)), bw, Lanes(0x55, bw));
}
/* DQ7 data polling until every lane shows bit 7 of `want`; a lane with DQ5
 * set before that has timed out.  Returns kOk, kFailed or kTiming. */
INLINE u32 Poll(u32 at, u32 bw, u32 want, u32 limit) {
  const u32 dq7 = Lanes(0x80, bw), dq5 = Lanes(0x20, bw);
  u32 n;
  for (n = 0; n < limit; ++n) {
    u32 s = Read(at, bw);
    u32 busy = (s ^ want) & dq7;
    if (!busy) return kOk;
    if ((busy >> 2) & s & dq5) {
      s = Read(at, bw);
      return ((s ^ want) & dq7) ? kFailed : kOk;
    }
  }
  return kTiming;
}
INLINE u32 ProgramWord(u32 base, u32 bw, u32 at, u32 value) {
  Unlock(base, bw);
  Write(base + (0x5555u << Shift(bw)), bw, Lanes(0xA0, bw));
  Write(at, bw, value);
  return Poll(at, bw, value, PROGRAM_POLLS);
}
INLINE u32 EraseSector(u32 base, u32 bw, u32 at) {
  Unlock(base, bw);
  Write(base + (0x5555u << Shift(bw)), bw, Lanes(0x80, bw));
  Unlock(base, bw);
  Write(at, bw, Lanes(0x30, bw));
  u32 status = Poll(at, bw, Lanes(0xFF, bw), ERASE_POLLS);
  Write(base, bw, Lanes(0xF0, bw));
  return status;
}
INLINE u32 EraseDevice(u32 base, u32 bw) {
  Unlock(base, bw);
  Write(base + (0x5555u << Shift(bw)), bw, Lanes(0x80, bw));
  Unlock(base, bw);
  Write(base + (0x5555u << Shift(bw)), bw, Lanes(0x10, bw));
  u32 status = Poll(base, bw, Lanes(0xFF, bw), ERASE_POLLS);
  Write(base, bw, Lanes(0xF0, bw));
  return status;
}
INLINE void ReadArray(u32 base, u32 bw) { Write(base, bw, Lanes(0xF0, bw)); }

#else /* INTEL_COMMAND_SET */

/* Waits for ready in every lane; the error bits are reported as kFailed.
 * The chip is back in read-array mode afterwards. */
INLINE u32 Status(u32 at, u32 bw, u32 errors, u32 limit) {
  const u32 ready = Lanes(0x80, bw);
  u32 n;
  for (n = 0; n < limit; ++n) {
    u32 s = Read(at, bw);
    if ((s & ready) == ready) {
      if (s & Lanes(errors, bw)) {
        Write(at, bw, Lanes(0x50, bw));
        Write(at, bw, Lanes(0xFF, bw));
        return kFailed;
      }
      Write(at, bw, Lanes(0xFF, bw));
      return kOk;
    }
  }
  Write(at, bw, Lanes(0xFF, bw));
  return kTiming;
}
INLINE u32 ProgramWord(u32 base, u32 bw, u32 at, u32 value) {
  (void)base;
  Write(at, bw, Lanes(0x40, bw));
  Write(at, bw, value);
  return Status(at, bw, 0x1A, PROGRAM_POLLS);
}
INLINE u32 EraseSector(u32 base, u32 bw, u32 at) {
  (void)base;
  Write(at, bw, Lanes(0x20, bw));
  Write(at, bw, Lanes(0xD0, bw));
  return Status(at, bw, 0x3A, ERASE_POLLS);
}
INLINE u32 LockBlock(u32 bw, u32 at, int lock) {
  Write(at, bw, Lanes(0x60, bw));
  if (lock)
    Write(at, bw, Lanes(0x01, bw));
  else
    Write(at, bw, Lanes(0xD0, bw));
  return Status(at, bw, 0x3A, PROGRAM_POLLS);
}
INLINE void ReadArray(u32 base, u32 bw) { Write(base, bw, Lanes(0xFF, bw)); }

#endif

/* The first address in at..end that does not read erased; end when none. */
INLINE u32 FirstUnerased(u32 at, u32 end) {
  while (at < end && !(at & 3) && end - at >= 4) {
    if (*(volatile u32*)at != 0xFFFFFFFFu) break;
    at += 4;
  }
  while (at < end && *(volatile u8*)at == 0xFF) ++at;
  return at;
}

void flash_routine(struct block* b) {
  const u32 command = b->command;
  const u32 base = b->base, bw = b->busWidth;
  const u32 start = b->address, length = b->length, end = start + length;
  u32 status = kOk;

  if (bw != 1 && bw != 2 && bw != 4) {
    b->command = kAlignment;
    return;
  }
  if (command == kProgram) {
    const u8* data = (const u8*)(b + 1) - sizeof b->answer;
    u32 i;
    if ((start | length) & (bw - 1)) {
      b->command = kAlignment;
      return;
    }
    for (i = 0; i < length && status == kOk; i += bw) {
      u32 value = bw == 4 ? *(const u32*)(data + i) : bw == 2 ? *(const u16*)(data + i) : data[i];
      /* Erased bytes need no programming. */
      if (value != Lanes(0xFF, bw)) status = ProgramWord(base, bw, start + i, value);
      if (status != kOk) b->address = start + i;
    }
    ReadArray(base, bw);
    /* What the flash reads now must be the data. */
    for (i = 0; i < length && status == kOk; i += bw) {
      u32 value = bw == 4 ? *(const u32*)(data + i) : bw == 2 ? *(const u16*)(data + i) : data[i];
      if (Read(start + i, bw) != value) {
        status = kFailed;
        b->address = start + i;
      }
    }
  } else if (command == kErase) {
    /* The sector of every address that does not read erased is erased, so a
     * range of several sectors needs no sector table. */
    u32 at = start & ~(bw - 1);
    while (status == kOk && (at = FirstUnerased(at, end)) < end) {
      at &= ~(bw - 1);
      status = EraseSector(base, bw, at);
      ReadArray(base, bw);
      if (status == kOk && FirstUnerased(at, at + bw) != at + bw) status = kFailed;
      if (status != kOk) b->address = at;
    }
  } else if (command == kRun) {
    status = kOk;
  } else if (command == kEraseDevice) {
#ifndef INTEL_COMMAND_SET
    status = EraseDevice(base, bw);
    ReadArray(base, bw);
#else
    status = kNotImplemented; /* block by block */
#endif
  } else if (command == kLock || command == kUnlock) {
#ifndef INTEL_COMMAND_SET
    /* The host protects the sector with the AMD command set of an x8 chip
     * with the long unlock addresses. */
    b->extra = 0x40011;
    status = kHostLocks;
#else
    status = LockBlock(bw, start, command == kLock);
    if (status != kOk) b->address = start;
#endif
  } else if (command == kChecksum) {
    u32 s = 0, x = 0, r = 0, a = 0, erased = 1, at;
    for (at = start; at + 4 <= end; at += 4) {
      const u32 w = *(volatile u32*)at;
      const u32 top = r >> 31;
      s += w;
      x ^= w;
      r = ((r << 1) | (r >> 31)) ^ w;
      if (top) a = (a << 1) | (a >> 31);
      a += w;
      if (w != 0xFFFFFFFFu) erased = 0;
    }
    b->answer[0] = 0xFFFFFFFFu; /* erased flash reads 0xFF */
    b->answer[1] = s;
    b->answer[2] = x;
    b->answer[3] = r;
    b->answer[4] = a;
    status = erased ? kErased : kHoldsData;
  } else {
    status = kNotImplemented;
  }
  b->command = status;
}
