#!/bin/sh
# Rebuilds rrtrace.kvn (the analyzer extension of the round-robin kernel for
# tests/rtos/tasktrace_test.cpp) from rrtrace.c with the PowerPC cross
# compiler, packed by ../fixtures/make_kvnm.py.
#   Needs gcc-powerpc-linux-gnu and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc-linux-gnu-gcc -ffreestanding -nostdlib -msoft-float -O2 -fno-pic -msdata=none -mno-relocatable \
  -fno-builtin -fno-tree-loop-distribute-patterns -fno-stack-protector -fno-asynchronous-unwind-tables \
  -T "$here/rrtrace.ld" -Wl,--build-id=none -static -o "$tmp/rrtrace.elf" "$here/rrtrace.c"
powerpc-linux-gnu-objcopy -O binary -j .text "$tmp/rrtrace.elf" "$tmp/text.bin"
powerpc-linux-gnu-objcopy -O binary -j .data "$tmp/rrtrace.elf" "$tmp/data.bin"
entry=$(powerpc-linux-gnu-nm "$tmp/rrtrace.elf" | awk '$3 == "init" { print "0x" $1 }')
python3 "$here/../fixtures/make_kvnm.py" "$here/rrtrace.kvn" --name rrtrace --text "$tmp/text.bin" \
  --data "$tmp/data.bin" --data-address 0x20000 --entry "$entry"
