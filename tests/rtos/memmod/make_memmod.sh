#!/bin/sh
# Rebuilds memmod.kvn from memmod.c with the PowerPC cross compiler: text at
# 0, data at 0x20000 with a 64 KB data segment (heap start 0x2F000), laid
# out by the linker script of the routine tests.
#   Needs gcc-powerpc-linux-gnu and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc-linux-gnu-gcc -ffreestanding -nostdlib -msoft-float -O2 -mbig-endian -fno-pic -G 0 -msdata=none \
  -fno-builtin -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables \
  -Wl,-T,"$here/../extcall/calls.ld" -Wl,--no-dynamic-linker -Wl,--build-id=none -static -o "$tmp/memmod.elf" \
  "$here/memmod.c"
powerpc-linux-gnu-objcopy -O binary -j .text "$tmp/memmod.elf" "$tmp/text.bin"
powerpc-linux-gnu-objcopy -O binary -j .data "$tmp/memmod.elf" "$tmp/data.bin"
python3 "$here/../fixtures/make_kvnm.py" "$here/memmod.kvn" --name memmod --text "$tmp/text.bin" \
  --data "$tmp/data.bin" --data-address 0x20000 --entry 0 --heap-start 0x2F000
powerpc-linux-gnu-size -A "$tmp/memmod.elf" | awk '$1 == ".text" || $1 == ".data" || $1 == ".bss"'
