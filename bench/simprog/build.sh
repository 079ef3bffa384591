#!/bin/sh
# Builds the benchmark program of bench_simgo: embedded.c and crt0.S for
# NIOS II with gcc -O2 and DWARF 3 at 0x10000000, linked with libgcc (a
# copy without its debug information, which is DWARF 5); it runs in
# qemu-system-nios2 -M nios2-generic-nommu and on the built-in simulator,
# and ends in bench_done.
# Needs nios2-elf-gcc on the path (or in the directory that
# /work/shared/tools/nios2-env unpacks).
set -e
cd "$(dirname "$0")"
if ! command -v nios2-elf-gcc >/dev/null 2>&1 && [ -x /work/shared/tools/nios2-env ]; then
  PATH="$(/work/shared/tools/nios2-env):$PATH"
fi
map="-fdebug-prefix-map=$PWD=/fixture"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
nios2-elf-objcopy --strip-debug "$(nios2-elf-gcc -print-libgcc-file-name)" "$tmp/libgcc.a"
# The start code is assembled on its own, so that no temporary name goes
# into the symbol table.
mkdir "$tmp/obj"
nios2-elf-gcc -g -gdwarf-3 -gstrict-dwarf $map -c -o "$tmp/obj/crt0.o" crt0.S
nios2-elf-gcc -O2 -g -gdwarf-3 -gstrict-dwarf -Wall -Wextra -ffreestanding -nostdlib $map \
  -Wl,-Ttext=0x10000000 -Wl,--build-id=none -o embedded.elf "$tmp/obj/crt0.o" embedded.c -L"$tmp" -lgcc
