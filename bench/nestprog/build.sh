#!/bin/sh
# Builds the program of bench_statnest: calls.c and crt0.S for NIOS II with
# gcc -O2 and DWARF 3 at 0x10000000 (libgcc without its debug information,
# which is DWARF 5), and lists its functions as nios2-elf-nm -S gives them:
#   calls.elf   runs ROUNDS rounds of calls in qemu-system-nios2
#               -M nios2-generic-nommu (about 10.06 million instructions
#               from _start up to the first arrival at "done")
#   calls.syms  "ADDRESS SIZE TYPE NAME" of every function with a size
# Needs nios2-elf-gcc on the path (or in the directory that
# /work/shared/tools/nios2-env unpacks).
set -eu
cd "$(dirname "$0")"
if ! command -v nios2-elf-gcc >/dev/null 2>&1 && [ -x /work/shared/tools/nios2-env ]; then
  PATH="$(/work/shared/tools/nios2-env):$PATH"
fi
rounds=${ROUNDS:-9500}
map="-fdebug-prefix-map=$PWD=/fixture"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
nios2-elf-objcopy --strip-debug "$(nios2-elf-gcc -print-libgcc-file-name)" "$tmp/libgcc.a"
nios2-elf-gcc -g -gdwarf-3 -gstrict-dwarf $map -c -o "$tmp/crt0.o" crt0.S
nios2-elf-gcc -O2 -DROUNDS="$rounds" -g -gdwarf-3 -gstrict-dwarf -Wall -Wextra -ffreestanding -nostdlib \
  -fno-reorder-functions $map -Wl,-Ttext=0x10000000 -Wl,-e,_start -Wl,--build-id=none -o calls.elf \
  "$tmp/crt0.o" calls.c -L"$tmp" -lgcc
chmod 644 calls.elf
nios2-elf-nm -S calls.elf | awk 'NF == 4 && ($3 == "T" || $3 == "t")' > calls.syms
