#!/bin/sh
# Builds the benchmark program of bench_simgo: embedded.c with gcc -O2 and
# DWARF 3 at 0x10000000, linked with libgcc (a copy without its debug
# information, which is DWARF 5), twice:
#   embedded.elf        with crt0.S: runs in qemu-system-nios2 -M
#                       nios2-generic-nommu (exits through semihosting) and on
#                       the built-in simulator, and ends in bench_done;
#   embedded_linux.elf  with crt0_linux.S: the same code as a static Linux
#                       program for qemu-nios2 (user mode), ending in exit;
# and loop_linux.elf, the benchmark's loop as such a Linux program.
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
for start in crt0 crt0_linux; do
  nios2-elf-gcc -g -gdwarf-3 -gstrict-dwarf $map -c -o "$tmp/obj/$start.o" $start.S
done
link() {
  nios2-elf-gcc -O2 -g -gdwarf-3 -gstrict-dwarf -Wall -Wextra -ffreestanding -nostdlib $map \
    -Wl,-Ttext=0x10000000 -Wl,--build-id=none -o "$1" "$tmp/obj/$2.o" embedded.c -L"$tmp" -lgcc
}
link embedded.elf crt0
link embedded_linux.elf crt0_linux
nios2-elf-gcc -c -o "$tmp/obj/loop_linux.o" loop_linux.S
nios2-elf-ld -Ttext=0x10000000 --build-id=none --no-warn-rwx-segments -o loop_linux.elf "$tmp/obj/loop_linux.o"
