#!/bin/sh
# Rebuilds calls.kvn (and calls.map, the addresses of its control block)
# from calls.c with the PowerPC cross compiler: text at 0, data at 0x20000
# with a 64 KB data segment (heap start 0x2F000).
#   Needs gcc-powerpc-linux-gnu and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc-linux-gnu-gcc -ffreestanding -nostdlib -msoft-float -O2 -mbig-endian -fno-pic -G 0 -msdata=none \
  -fno-builtin -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables \
  -Wl,-T,"$here/calls.ld" -Wl,--no-dynamic-linker -Wl,--build-id=none -static -o "$tmp/calls.elf" "$here/calls.c"
powerpc-linux-gnu-objcopy -O binary -j .text "$tmp/calls.elf" "$tmp/text.bin"
powerpc-linux-gnu-objcopy -O binary -j .data "$tmp/calls.elf" "$tmp/data.bin"
python3 "$here/../fixtures/make_kvnm.py" "$here/calls.kvn" --name calls --text "$tmp/text.bin" \
  --data "$tmp/data.bin" --data-address 0x20000 --entry 0 --heap-start 0x2F000
powerpc-linux-gnu-size -A "$tmp/calls.elf" | awk '$1 == ".text" || $1 == ".data" || $1 == ".bss"'
