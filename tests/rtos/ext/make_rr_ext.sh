#!/bin/sh
# Regenerates tests/rtos/fixtures/rr.kvn, the RTOS extension of the
# round-robin kernel (tests/rtos/programs/rr.c), from rr_ext.c and
# rr_start.S against the shipped sys/include/extapi.h alone: compiled for
# 32-bit big-endian PowerPC, linked by rr_ext.ld
# (text at 0, data at 0x20000), the text and data blocks taken out with
# objcopy and packed into a version 3 extension file by make_kvnm.py.
# Needs gcc-powerpc-linux-gnu and binutils-powerpc-linux-gnu.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../fixtures
out="${1:-$fixtures/rr.kvn}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc=powerpc-linux-gnu-gcc
flags="-O2 -ffreestanding -nostdlib -msoft-float -mbig-endian -m32 -mno-sdata -G 0 -fno-pic -fno-pie
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns -mno-string
  -mno-multiple -Wall -Wextra -Werror"
$cc $flags -I "$here/../../../sys/include" -c -o "$tmp/rr_ext.o" "$here/rr_ext.c"
$cc $flags -c -o "$tmp/rr_start.o" "$here/rr_start.S"
powerpc-linux-gnu-ld -static -nostdlib --no-dynamic-linker -T "$here/rr_ext.ld" -o "$tmp/rr_ext.elf" \
  "$tmp/rr_start.o" "$tmp/rr_ext.o"
powerpc-linux-gnu-objcopy -O binary -j .text "$tmp/rr_ext.elf" "$tmp/text.bin"
powerpc-linux-gnu-objcopy -O binary -j .data "$tmp/rr_ext.elf" "$tmp/data.bin"
symbol() { powerpc-linux-gnu-nm "$tmp/rr_ext.elf" | awk -v s="$1" '$3 == s { print "0x" $1 }'; }
python3 "$fixtures/make_kvnm.py" "$out" --version 3 --name rr --text "$tmp/text.bin" --data "$tmp/data.bin" \
  --data-address 0x20000 --entry "$(symbol _start)" --heap-start "$(symbol _end)"
