#!/bin/sh
# Regenerates the round-robin kernel of the task-awareness tests:
#   rr.elf       rr.c with rr_start.S, three tasks (idle, producer, consumer),
#                NIOS II, DWARF 3, code at 0x10000000
#   rr1000.elf   the same kernel with 1000 tasks (the task-list benchmark)
#   rr.gdb.txt   what nios2-elf-gdb prints of the TCBs of rr.elf after it ran
#                to the 8th stop in work() on qemu-system-nios2: lines
#                "tcb INDEX ADDRESS ID NAME PC SP" and "current ADDRESS"
#   rr.sym.txt   "NAME ADDRESS" of the kernel's symbols that the tests use
#   rr1000.sym.txt the same of rr1000.elf
# Needs nios2-elf-gcc, nios2-elf-gdb (or the directory that
# /work/shared/tools/nios2-env unpacks) and qemu-system-nios2.
set -eu
cd "$(dirname "$0")"
if ! command -v nios2-elf-gcc >/dev/null 2>&1 && [ -x /work/shared/tools/nios2-env ]; then
  PATH="$(/work/shared/tools/nios2-env):$PATH"
fi
map="-fdebug-prefix-map=$PWD=/fixture"
flags="-g -gdwarf-3 -gstrict-dwarf -O1 -ffreestanding -nostdlib $map -Wl,-Ttext=0x10000000 -Wl,--build-id=none"
nios2-elf-gcc $flags -o rr.elf rr_start.S rr.c
nios2-elf-gcc $flags -DNTASKS=1000 -o rr1000.elf rr_start.S rr.c
for elf in rr rr1000; do
  nios2-elf-nm $elf.elf | awk '$3 ~ /^(current_task|task_list|task_count|tcbs|work|task_switch)$/ { print $3, $1 }' \
    | sort > $elf.sym.txt
done

port=$((20000 + $$ % 20000))
qemu-system-nios2 -M nios2-generic-nommu -kernel rr.elf -display none -serial none -monitor none \
  -S -gdb tcp:127.0.0.1:$port &
qemu=$!
trap 'kill $qemu 2>/dev/null || true' EXIT
sleep 1
dump=""
for i in 0 1 2; do
  dump="$dump -ex 'printf \"tcb $i %x %d %s %x %x\\n\", &tcbs[$i], tcbs[$i].id, tcbs[$i].name, tcbs[$i].pc, tcbs[$i].sp'"
done
eval timeout 60 nios2-elf-gdb -nx -batch -ex "'target remote 127.0.0.1:$port'" -ex "'break work'" \
  -ex continue -ex "'continue 7'" $dump -ex "'printf \"current %x\\n\", current_task'" -ex kill rr.elf 2>&1 \
  | grep -E '^(tcb|current) ' > rr.gdb.txt
