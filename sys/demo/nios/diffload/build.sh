#!/bin/sh
# Rebuilds the differential-download agent diffagent.bin from diffagent.c
# with the NIOS II cross tools on the PATH (PATH="$(.../nios2-env):$PATH").
# The .bin is the code alone, linked at 0 and run wherever Data.LOAD
# /DIFFLOAD puts it; the .elf beside it is the same code with its symbols,
# for a listing.  The build fails when the code calls out, jumps absolutely
# or has data of its own, so that it stays position-independent.
set -eu
cd "$(dirname "$0")"
for tool in nios2-elf-gcc nios2-elf-objcopy nios2-elf-objdump; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool not found" >&2; exit 1; }
done
flags="-O2 -ffreestanding -nostdlib -fno-jump-tables -fno-tree-loop-distribute-patterns -mgpopt=none
  -mno-hw-mul -mno-hw-div -fno-asynchronous-unwind-tables -Wall -Wextra -Werror"
# shellcheck disable=SC2086
nios2-elf-gcc $flags -Wl,-Ttext=0 -Wl,-e,diff_agent -Wl,--no-warn-rwx-segments -o diffagent.elf diffagent.c
if nios2-elf-objdump -d diffagent.elf | grep -E '[[:space:]](call|callr|jmpi|jmp)[[:space:]]' >/dev/null; then
  echo "build.sh: diffagent.elf calls out or jumps absolutely" >&2
  exit 1
fi
if nios2-elf-objdump -h diffagent.elf | grep -E '\.(data|rodata|bss|sdata|sbss)' >/dev/null; then
  echo "build.sh: diffagent.elf has data of its own" >&2
  exit 1
fi
nios2-elf-objcopy -O binary -j .text diffagent.elf diffagent.bin
chmod 644 diffagent.elf diffagent.bin
