#!/bin/sh
# Rebuilds demo.elf, the example program that "make run" loads, and
# heapdemo.elf, the allocator kvnalloc.c with the blocks that Data.AllocList
# lists, with the NIOS II cross tools on the PATH (PATH="$(.../nios2-env):$PATH"):
# demo.c and start.s at -O0 with DWARF 3 (the debug format kvnview reads
# best: -gdwarf-3), linked at 0x10000000 with libgcc (the division), entry
# _start.  The compilation directory is written as /example.  libgcc's own
# debug information (DWARF 5) is stripped from a copy of it before the link:
# only the example's sources are for stepping.
set -eu
cd "$(dirname "$0")"
for tool in nios2-elf-gcc nios2-elf-strip; do
  command -v "$tool" >/dev/null || { echo "build.sh: $tool not found" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$(nios2-elf-gcc -print-libgcc-file-name)" "$tmp/libgcc.a"
nios2-elf-strip --strip-debug "$tmp/libgcc.a"
nios2-elf-gcc -g -gdwarf-3 -O0 -fdebug-prefix-map="$PWD"=/example -ffreestanding -nostdlib -Wl,-N \
  -Wl,-Ttext=0x10000000 -Wl,-e,_start -Wl,--no-warn-rwx-segments -o demo.elf start.s demo.c "$tmp/libgcc.a"
chmod 644 demo.elf
nios2-elf-gcc -g -gdwarf-3 -O0 -fdebug-prefix-map="$PWD"=/example -ffreestanding -nostdlib -Wl,-N \
  -Wl,-Ttext=0x10000000 -Wl,-e,_start -Wl,--no-warn-rwx-segments -o heapdemo.elf start.s heapdemo.c kvnalloc.c
chmod 644 heapdemo.elf
