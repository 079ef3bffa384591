#!/bin/sh
# Makes an ELF file of 500,000 sized function symbols with the NIOS II cross
# tools (generated assembler, nios2-elf-as and -ld; PATH="$(.../nios2-env):$PATH")
# and measures its load: nios2-elf-gdb -readnow (time and peak RSS with
# /usr/bin/time -v) beside bench_elf on the same file.
# Usage: bench/elf_symbols.sh BUILD_DIR  (the build of bench_elf, Release)
set -eu
build=${1:?usage: elf_symbols.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN {
  print "        .text"
  for (i = 0; i < 500000; i++) {
    printf "        .global f%d\n        .type f%d, @function\nf%d:\n        nop\n        nop\n        nop\n        ret\n        .size f%d, 16\n", i, i, i, i
  }
}' > "$work/symbols.s"
nios2-elf-as -o "$work/symbols.o" "$work/symbols.s"
nios2-elf-ld -Ttext=0x10000000 -e f0 -o "$work/symbols.elf" "$work/symbols.o"
echo "== nios2-elf-gdb -nx -batch -readnow"
/usr/bin/time -v timeout 600 nios2-elf-gdb -nx -batch -readnow "$work/symbols.elf" 2>&1 |
  grep -E 'Elapsed|Maximum resident'
echo "== bench_elf"
KVN_BENCH_ELF="$work/symbols.elf" /usr/bin/time -v "$build/bench/bench_elf" --benchmark_filter=BM_LoadElfSymbols 2>&1 |
  grep -E 'BM_|Maximum resident'
