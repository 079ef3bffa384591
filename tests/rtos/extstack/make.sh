#!/bin/sh
# Rebuilds stack.kvn (the extension of tests/rtos/extstack_test.cpp) from
# stack.c with the PowerPC cross compiler, packed by ../fixtures/make_kvnm.py.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc-linux-gnu-gcc -ffreestanding -nostdlib -msoft-float -O2 -fno-pic -msdata=none -mno-relocatable \
  -fno-builtin -fno-tree-loop-distribute-patterns -fno-stack-protector -fno-asynchronous-unwind-tables \
  -T "$here/stack.ld" -Wl,--build-id=none -static -o "$tmp/stack.elf" "$here/stack.c"
powerpc-linux-gnu-objcopy -O binary -j .text "$tmp/stack.elf" "$tmp/text.bin"
powerpc-linux-gnu-objcopy -O binary -j .data "$tmp/stack.elf" "$tmp/data.bin"
entry=$(powerpc-linux-gnu-nm "$tmp/stack.elf" | awk '$3 == "init" { print "0x" $1 }')
python3 "$here/../fixtures/make_kvnm.py" "$here/stack.kvn" --name rrstack --text "$tmp/text.bin" \
  --data "$tmp/data.bin" --data-address 0x20000 --entry "$entry"
