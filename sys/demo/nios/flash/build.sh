#!/bin/sh
# Rebuilds the flash routines of the chip type TARGET from flashroutine.c
# with the NIOS II cross tools on the PATH (PATH="$(.../nios2-env):$PATH"):
#   byte/am29f010.bin  x8 chips of the AMD command set
#   byte/i28f001b.bin  x8 chips of the Intel command set
# (the names are those of the chip types whose command set each routine
# speaks, in the directory of the bus-width keyword; one to four chips side
# by side on a bus of 1, 2 or 4 bytes are served by both).  Each .bin is
# the code alone, linked at 0 and run wherever FLASH.TARGET puts it; the
# .elf beside it is the same code with its symbols, for a listing.  The
# build fails when the code calls out, jumps absolutely or has data of its
# own, so that it stays position-independent.
set -eu
cd "$(dirname "$0")"
for tool in nios2-elf-gcc nios2-elf-objcopy nios2-elf-objdump; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool not found" >&2; exit 1; }
done
flags="-O2 -ffreestanding -nostdlib -fno-jump-tables -fno-tree-loop-distribute-patterns -mgpopt=none
  -mno-hw-mul -mno-hw-div -fno-asynchronous-unwind-tables -Wall -Wextra -Werror"
build() {
  out=$1
  shift
  # shellcheck disable=SC2086
  nios2-elf-gcc $flags "$@" -Wl,-Ttext=0 -Wl,-e,flash_routine -Wl,--no-warn-rwx-segments -o "$out.elf" flashroutine.c
  if nios2-elf-objdump -d "$out.elf" | grep -E '[[:space:]](call|callr|jmpi|jmp)[[:space:]]' >/dev/null; then
    echo "build.sh: $out.elf calls out or jumps absolutely" >&2
    exit 1
  fi
  if nios2-elf-objdump -h "$out.elf" | grep -E '\.(data|rodata|bss|sdata|sbss)' >/dev/null; then
    echo "build.sh: $out.elf has data of its own" >&2
    exit 1
  fi
  nios2-elf-objcopy -O binary -j .text "$out.elf" "$out.bin"
  chmod 644 "$out.elf" "$out.bin"
}
build byte/am29f010
build byte/i28f001b -DINTEL_COMMAND_SET
