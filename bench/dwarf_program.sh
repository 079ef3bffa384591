#!/bin/sh
# Makes a NIOS II program with DWARF 3 information and measures its load:
# nios2-elf-gdb -nx -batch -readnow -ex 'info line main' (time and peak RSS
# with /usr/bin/time -v) beside bench_dwarf on the same file, and beside
# kvnview started without a screen on a script that loads it (the whole
# process, as gdb's), when the build has kvnview.
# Usage: bench/dwarf_program.sh BUILD_DIR  (the build of bench_dwarf, Release)
#
# PROGRAM chooses the modules (each built with nios2-elf-gcc -gdwarf-3,
# PATH="$(.../nios2-env):$PATH"):
#   types  (the default) 400 modules with structures, a union, an
#          enumeration, a typedef chain and functions with nested blocks and
#          locals, at -O0; FUNCTIONS=n sets the functions per module (20;
#          250 gives about 20 MB of .debug_info).  OPT=-O1 builds it
#          optimised (location lists of stack values and entry values).
#   calls  100 modules of 40 functions at -O1, each with locals, a
#          structure, a loop and calls: into its own module, to the function
#          before it and to one of the next module (call sites, entry values
#          and location lists throughout); about 5 MB.  MODULES and FUNCTIONS
#          change the counts, OPT the optimisation.
# An optimised program is measured with BM_LoadOptimisedProgram, the others
# with BM_LoadDwarfProgram and its options PACK, FASTGLOBTYPES and
# SLOWGLOBTYPES.  KEEP=DIR keeps the program and its sources in DIR.
set -eu
build=${1:?usage: dwarf_program.sh BUILD_DIR}
if [ -n "${KEEP:-}" ]; then
  work=$KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
program=${PROGRAM:-types}
case $program in
  types)
    modules=${MODULES:-400}
    functions=${FUNCTIONS:-20}
    opt=${OPT:--O0}
    ;;
  calls)
    modules=${MODULES:-100}
    functions=${FUNCTIONS:-40}
    opt=${OPT:--O1}
    ;;
  *)
    echo "PROGRAM is types or calls" >&2
    exit 2
    ;;
esac
i=0
while [ $i -lt $modules ]; do
  if [ "$program" = types ]; then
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
  else
    awk -v m=$i -v n="$functions" -v count="$modules" 'BEGIN {
      o = (m + 1) % count
      printf "struct s%d_a { int x; short y; unsigned char z[%d]; struct s%d_a *next; };\n", m, m % 7 + 1, m
      printf "struct s%d_b { struct s%d_a a; long w : 12; long v : 20; double d; };\n", m, m
      printf "struct s%d_a;\n", o
      printf "int g%d;\nint sink%d(int a, struct s%d_a *q) { g%d += a; return q ? q->x : a; }\n", m, m, m, m
      for (f = 0; f < n; f++) printf "int f%d_%d(int, struct s%d_a *);\n", o, f, o
      for (f = 0; f < n; f++) {
        printf "int f%d_%d(int p, struct s%d_a *q) {\n  int l0 = p * 3, acc = 0;\n", m, f, m
        printf "  struct s%d_b b; b.a.x = p; b.w = p; b.v = l0;\n  int r = sink%d(l0, q);\n", m, m
        printf "  for (int i = 0; i < p; i++) acc += sink%d(i * l0 + r, &b.a);\n", m
        if (f > 0) printf "  if (p > 3) r += f%d_%d(p - 1, &b.a);\n", m, f - 1
        printf "  { int l1 = r * 2 + acc; q->x += l1 + sink%d(l1, &b.a); }\n", m
        printf "  r += f%d_%d(acc, (struct s%d_a *)q);\n", o, f, o
        printf "  return q->x + r + acc;\n}\n"
      }
    }' > "$work/m$i.c"
  fi
  i=$((i + 1))
done
printf 'int main(void) { return 0; }\n' > "$work/entry.c"
printf '        .text\n        .global _start\n_start:\n        call    main\n        break   1\n' > "$work/start.s"
nios2-elf-gcc -gdwarf-3 "$opt" -G 0 -ffreestanding -nostdlib -Wl,-Ttext=0x10000000 -Wl,-e,_start -o "$work/program.elf" \
  "$work/start.s" "$work"/m*.c "$work/entry.c"
ls -l "$work/program.elf"
nios2-elf-readelf -S -W "$work/program.elf" | grep -E 'debug_(info|abbrev|line|loc)'
echo "== nios2-elf-gdb -nx -batch -readnow -ex 'info line main'"
/usr/bin/time -v timeout 600 nios2-elf-gdb -nx -batch -readnow -ex 'info line main' "$work/program.elf" 2>&1 |
  grep -E 'Elapsed|Maximum resident'
if [ -x "$build/kvnview" ]; then
  # The configuration without a screen and a script that loads the program
  # and quits: the whole process, start-up included, as gdb's above.
  printf 'OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n' > "$work/config.kvn"
  printf 'ON ERROR GOTO failed\nData.LOAD.Elf %s /NOCODE\nQUIT 0\nfailed:\nQUIT 4\n' "$work/program.elf" \
    > "$work/load.cmm"
  echo "== kvnview: Data.LOAD.Elf /NOCODE, QUIT"
  KVNSYS="$build/sys" KVNTMP="$work/" /usr/bin/time -v "$build/kvnview" -c "$work/config.kvn,$work/load.cmm" 2>&1 |
    grep -E 'Elapsed|Maximum resident|Exit status'
fi
echo "== bench_dwarf"
if [ "$opt" = -O0 ]; then
  KVN_BENCH_DWARF="$work/program.elf" "$build/bench/bench_dwarf" 2>&1 | grep -E 'BM_|error'
else
  KVN_BENCH_DWARF_O1="$work/program.elf" "$build/bench/bench_dwarf" --benchmark_filter=BM_LoadOptimisedProgram 2>&1 |
    grep -E 'BM_|error'
fi
