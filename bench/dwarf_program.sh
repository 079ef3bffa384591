#!/bin/sh
# Makes a NIOS II program of 400 modules with DWARF 3 information (each
# module: structures, a union, an enumeration, a typedef chain, functions
# with nested blocks and locals), built with nios2-elf-gcc -gdwarf-3 -O0
# (PATH="$(.../nios2-env):$PATH"), and measures its load:
# nios2-elf-gdb -nx -batch -readnow -ex 'info line main' (time and peak RSS
# with /usr/bin/time -v) beside bench_dwarf on the same file, also with
# PACK, FASTGLOBTYPES and SLOWGLOBTYPES.
# Usage: bench/dwarf_program.sh BUILD_DIR  (the build of bench_dwarf, Release)
# FUNCTIONS=n sets the functions per module (20; 250 gives about 20 MB of
# .debug_info).  OPT=-O1 builds it optimised (location lists of stack
# values and entry values); with FUNCTIONS=10 it is the 4,000-function
# program of BM_LoadOptimisedProgram, which the script then runs instead.
set -eu
build=${1:?usage: dwarf_program.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
modules=400
functions=${FUNCTIONS:-20}
opt=${OPT:--O0}
i=0
while [ $i -lt $modules ]; do
  awk -v m=$i -v n="$functions" 'BEGIN {
    printf "struct s%d_a { int x; short y; unsigned char z[%d]; struct s%d_a *next; };\n", m, m % 7 + 1, m
    printf "struct s%d_b { struct s%d_a a; long w : 12; long v : 20; double d; };\n", m, m
    printf "union u%d { int i; float f; struct s%d_b b; };\n", m, m
    printf "enum e%d { E%d_A, E%d_B = %d, E%d_C = -1 };\n", m, m, m, m, m
    printf "typedef struct s%d_b t%d_1; typedef t%d_1 t%d_2; typedef t%d_2 t%d_3;\n", m, m, m, m, m, m
    printf "static t%d_3 g%d_table[%d];\nunion u%d g%d_u;\nenum e%d g%d_e = E%d_B;\n", m, m, m % 5 + 2, m, m, m, m, m
    for (f = 0; f < n; f++) {
      printf "int f%d_%d(int p, struct s%d_a *q) {\n  int l0 = p;\n", m, f, m
      printf "  { int l1 = l0 * 2; { static int s%d = %d; short l2 = l1 + s%d; q->x += l2; } }\n", f, f, f
      printf "  { t%d_3 local; local.a.x = p; g%d_table[0] = local; }\n", m, m
      printf "  return q->x + g%d_e;\n}\n", m
    }
  }' > "$work/m$i.c"
  i=$((i + 1))
done
printf 'int main(void) { return 0; }\n' > "$work/entry.c"
printf '        .text\n        .global _start\n_start:\n        call    main\n        break   1\n' > "$work/start.s"
nios2-elf-gcc -gdwarf-3 "$opt" -G 0 -ffreestanding -nostdlib -Wl,-Ttext=0x10000000 -Wl,-e,_start -o "$work/program.elf" \
  "$work/start.s" "$work"/m*.c "$work/entry.c"
nios2-elf-readelf -S -W "$work/program.elf" | grep -E 'debug_(info|abbrev|line)'
echo "== nios2-elf-gdb -nx -batch -readnow -ex 'info line main'"
/usr/bin/time -v timeout 600 nios2-elf-gdb -nx -batch -readnow -ex 'info line main' "$work/program.elf" 2>&1 |
  grep -E 'Elapsed|Maximum resident'
echo "== bench_dwarf"
if [ "$opt" = -O0 ]; then
  KVN_BENCH_DWARF="$work/program.elf" "$build/bench/bench_dwarf" 2>&1 | grep -E 'BM_|error'
else
  KVN_BENCH_DWARF_O1="$work/program.elf" "$build/bench/bench_dwarf" --benchmark_filter=BM_LoadOptimisedProgram 2>&1 |
    grep -E 'BM_|error'
fi
