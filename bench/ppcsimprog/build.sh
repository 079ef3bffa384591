#!/bin/sh
# Builds the program of bench_ppcsim from work.c with the PowerPC cross
# compiler (-O2 -ffreestanding -nostdlib -msoft-float):
# - work_image.h: the routine linked at address 0 as the text of an
#   extension (its words and the entry of bench), the instructions of one
#   round, and the result of 100 rounds, both counted under qemu-ppc;
# - work.elf: the same code as a static program for qemu-ppc that runs
#   bench for 2000000 rounds and writes the result.
# Needs gcc-powerpc-linux-gnu, binutils-powerpc-linux-gnu and qemu-user.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cflags="-O2 -ffreestanding -nostdlib -msoft-float -mno-altivec -fno-tree-loop-distribute-patterns -fno-pic"
powerpc-linux-gnu-gcc $cflags -c -o "$tmp/work.o" work.c

# The extension text: the code at address 0, read as big-endian words.
powerpc-linux-gnu-ld -Ttext=0 -e bench -o "$tmp/text.elf" "$tmp/work.o"
powerpc-linux-gnu-objcopy -O binary -j .text "$tmp/text.elf" "$tmp/text.bin"
entry=$(powerpc-linux-gnu-nm "$tmp/text.elf" | awk '$3 == "bench" {print $1}')

program() {  # rounds output
  powerpc-linux-gnu-as -a32 -mbig --defsym ROUNDS="$1" -o "$tmp/crt0.o" crt0.S
  powerpc-linux-gnu-ld -static -Ttext=0x10000000 -o "$2" "$tmp/crt0.o" "$tmp/work.o"
}
# Executed instructions: one per translation block in single-step mode.
executed() {  # rounds
  program "$1" "$tmp/count.elf"
  qemu-ppc -singlestep -d exec,nochain -D "$tmp/exec.log" "$tmp/count.elf" > /dev/null
  grep -c '^Trace ' "$tmp/exec.log"
}
one=$(executed 1)
two=$(executed 2)
program 100 "$tmp/check.elf"
check=$(qemu-ppc "$tmp/check.elf" | od -An -tx1 | tr -d ' \n')
program 2000000 work.elf

{
  echo "// Written by build.sh from work.c; do not edit."
  echo "#pragma once"
  echo "#include <cstdint>"
  echo "namespace ppcsimprog {"
  printf 'inline constexpr std::uint32_t kText[] = {'
  od -An -v -tx1 "$tmp/text.bin" | tr -s ' \n' ' ' | sed 's/^ //' |
    awk '{for (i = 1; i + 3 <= NF; i += 4) printf "0x%s%s%s%su, ", $i, $(i+1), $(i+2), $(i+3)}'
  echo "};"
  echo "inline constexpr std::uint32_t kEntry = 0x$entry;"
  echo "inline constexpr std::uint64_t kInstructionsPerRound = $((two - one));"
  echo "inline constexpr std::uint32_t kResultOf100Rounds = 0x$check;"
  echo "inline constexpr std::uint32_t kQemuRounds = 2000000;"
  echo "}  // namespace ppcsimprog"
} > work_image.h
