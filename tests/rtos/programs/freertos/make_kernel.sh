#!/bin/sh
# Regenerates the FreeRTOS-layout kernel of the task awareness tests:
#   kernel.elf      kernel.c with start.S, NIOS II, DWARF 3, code at 0x10000000
#   kernel.gdb.txt  what nios2-elf-gdb prints of its task lists (walk.gdb) at
#                   six stops after checkpoint() on qemu-system-nios2
# Needs nios2-elf-gcc, nios2-elf-gdb (or the directory that
# /work/shared/tools/nios2-env unpacks) and qemu-system-nios2.  gdb starts
# QEMU itself through a pipe (-gdb stdio), so no port is waited for.
set -eu
cd "$(dirname "$0")"
if ! command -v nios2-elf-gcc >/dev/null 2>&1 && [ -x /work/shared/tools/nios2-env ]; then
  PATH="$(/work/shared/tools/nios2-env):$PATH"
fi
map="-fdebug-prefix-map=$PWD=/fixture"
nios2-elf-gcc -g -gdwarf-3 -gstrict-dwarf -O1 -ffreestanding -nostdlib $map -Wl,-Ttext=0x10000000 \
  -Wl,--build-id=none -o kernel.elf start.S kernel.c
timeout 120 nios2-elf-gdb -nx -batch \
  -ex 'target remote | exec qemu-system-nios2 -M nios2-generic-nommu -kernel kernel.elf -display none -serial none -monitor none -S -gdb stdio' \
  -x walk.gdb kernel.elf 2>&1 | grep -E '^(stop|task|current) ' > kernel.gdb.txt
