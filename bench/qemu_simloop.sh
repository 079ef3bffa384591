#!/bin/sh
# The loop of bench_simcore and bench_simgo ("addi; stw; ldw; bne", then a
# breakpoint at its end) in QEMU's NIOS II system emulator under its GDB
# stub, driven by nios2-elf-gdb as a user of that debugger would: break at
# the end, continue, wait for the stop.  Each round times a run of PASSES
# loop passes and one of a single pass (start-up, connection and the stop
# cost the same in both) and prints the difference as instructions per
# second; the median of the rounds comes last.
#
#   PATH="$(.../nios2-env):$PATH" sh bench/qemu_simloop.sh [ROUNDS [PASSES]]
set -eu
rounds=${1:-5}
passes=${2:-25000000}
for tool in nios2-elf-as nios2-elf-ld nios2-elf-objcopy nios2-elf-gdb qemu-system-nios2 python3; do
  command -v "$tool" >/dev/null || { echo "qemu_simloop.sh: $tool not found" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/loop.s" <<'EOF'
        .set noat
        .text
_start: movhi   r5, %hi(PASSES)
        ori     r5, r5, %lo(PASSES)
        movhi   r3, %hi(0x10002000)
        ori     r3, r3, %lo(0x10002000)
        mov     r2, zero
loop:   addi    r2, r2, 1
        stw     r2, 0(r3)
        ldw     r4, 0(r3)
        bne     r2, r5, loop
end:    br      end
EOF
build() {
  nios2-elf-as --defsym PASSES="$1" -o "$tmp/loop$1.o" "$tmp/loop.s"
  nios2-elf-ld -Ttext=0x10000000 -e 0x10000000 -o "$tmp/loop$1.elf" "$tmp/loop$1.o"
  nios2-elf-objcopy -O binary "$tmp/loop$1.elf" "$tmp/loop$1.bin"
}
build "$passes"
build 1

# Seconds of one run: QEMU held at reset, gdb breaks at "end" and continues.
run() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  timeout 300 qemu-system-nios2 -M nios2-generic-nommu -kernel "$tmp/loop$1.bin" -display none -serial none \
    -monitor none -S -gdb "tcp:127.0.0.1:$port" 2>/dev/null &
  qemu=$!
  start=$(date +%s%N)
  timeout 300 nios2-elf-gdb -nx -batch "$tmp/loop$1.elf" -ex "target remote 127.0.0.1:$port" \
    -ex 'break end' -ex 'continue' -ex 'printf "r2=%d\n", $r2' -ex 'kill' > "$tmp/gdb.out" 2>&1 || true
  end=$(date +%s%N)
  wait "$qemu" 2>/dev/null || true
  grep -q "^r2=$1\$" "$tmp/gdb.out" || { echo "qemu_simloop.sh: the run did not stop after the loop" >&2; cat "$tmp/gdb.out" >&2; exit 1; }
  echo $(( end - start ))
}

results=""
i=0
while [ "$i" -lt "$rounds" ]; do
  full=$(run "$passes")
  brief=$(run 1)
  rate=$(python3 -c "print('%.1f' % (4 * ($passes - 1) / (($full - $brief) / 1e9) / 1e6))")
  echo "round $((i + 1)): ${rate} M instructions/s"
  results="$results $rate"
  i=$((i + 1))
done
python3 -c "import statistics, sys; print('median: %.1f M instructions/s' % statistics.median(map(float, sys.argv[1:])))" $results
