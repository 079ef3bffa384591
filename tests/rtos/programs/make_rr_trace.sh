#!/bin/sh
# Regenerates ../fixtures/rr_switch.txt, the task switches of rr.elf as the
# trace tests replay them: every instruction that qemu-system-nios2 executed
# from the reset on ("F PC", from its "-d exec,nochain" log, one instruction
# a block) up to the tenth write of current_task, and after each store to
# current_task the write itself ("W ADDRESS VALUE").
#
# The stores are the instructions that write current_task (a gp-relative
# store, or one through the register that the two instructions before it
# set to its address); the values they write are read by nios2-elf-gdb in a
# second run that stops at each of them.  The trace tests write the trace
# file of these records themselves (tests/rtos/tasktrace_test.cpp).
# Needs qemu-system-nios2 and the NIOS II tools (see make_rr.sh).
set -eu
cd "$(dirname "$0")"
if ! command -v nios2-elf-gdb >/dev/null 2>&1 && [ -x /work/shared/tools/nios2-env ]; then
  PATH="$(/work/shared/tools/nios2-env):$PATH"
fi
switches=10
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The stores to current_task: "PC REGISTER" lines.
nios2-elf-nm rr.elf > "$tmp/nm.txt"
nios2-elf-objdump -d rr.elf > "$tmp/dis.txt"
python3 - "$tmp/nm.txt" "$tmp/dis.txt" > "$tmp/stores.txt" <<'EOF'
import re, sys
symbols = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 3:
        symbols[parts[2]] = int(parts[0], 16)
target, gp = symbols["current_task"], symbols["_gp"]
insns = []
for line in open(sys.argv[2]):
    m = re.match(r"\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+(\w+)\s*(.*)", line)
    if m:
        insns.append((int(m.group(1), 16), m.group(2), m.group(3).replace(" ", "").split(",")))
def signed16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v
for i, (pc, op, ops) in enumerate(insns):
    if op != "stw":
        continue
    m = re.match(r"(-?\d+)\((\w+)\)", ops[1])
    offset, base = int(m.group(1)), m.group(2)
    address = None
    if base == "gp":
        address = (gp + offset) & 0xFFFFFFFF
    elif i >= 2 and insns[i - 2][1] == "movhi" and insns[i - 1][1] == "addi":
        hi, lo = insns[i - 2][2], insns[i - 1][2]
        if hi[0] == base and lo[0] == base and lo[1] == base:
            address = ((int(hi[1]) << 16) + signed16(int(lo[2])) + offset) & 0xFFFFFFFF
    if address == target:
        print("%x %s" % (pc, ops[0]))
EOF

port=$((20000 + $$ % 20000))
# Run 1: the executed instructions (one instruction a translation block).
timeout 2 qemu-system-nios2 -M nios2-generic-nommu -kernel rr.elf -display none -serial none -monitor none \
  -singlestep -d exec,nochain -D "$tmp/exec.log" || true

# Run 2: the values of the stores.
qemu-system-nios2 -M nios2-generic-nommu -kernel rr.elf -display none -serial none -monitor none \
  -S -gdb tcp:127.0.0.1:$port &
qemu=$!
trap 'kill $qemu 2>/dev/null || true; rm -rf "$tmp"' EXIT
sleep 1
{
  echo "target remote 127.0.0.1:$port"
  while read -r pc reg; do
    echo "break *0x$pc"
    echo "commands"
    echo "silent"
    printf '%s\n' "printf \"W %x %x\\n\", \$pc, \$$reg"
    echo "end"
  done < "$tmp/stores.txt"
  i=0
  while [ $i -lt $switches ]; do
    echo "continue"
    i=$((i + 1))
  done
  echo "kill"
} > "$tmp/gdb.txt"
timeout 60 nios2-elf-gdb -nx -batch -x "$tmp/gdb.txt" rr.elf 2>&1 | grep '^W ' > "$tmp/values.txt"

python3 - "$tmp/exec.log" "$tmp/stores.txt" "$tmp/values.txt" "$switches" > ../fixtures/rr_switch.txt <<'EOF'
import re, sys
target = None
stores = {int(l.split()[0], 16) for l in open(sys.argv[2])}
values = [(int(l.split()[1], 16), int(l.split()[2], 16)) for l in open(sys.argv[3])]
switches = int(sys.argv[4])
for line in open("%s/nm.txt" % sys.argv[1].rsplit("/", 1)[0]):
    parts = line.split()
    if len(parts) == 3 and parts[2] == "current_task":
        target = int(parts[0], 16)
print("# The instructions of rr.elf under qemu-system-nios2 up to write %d of" % switches)
print("# current_task (make_rr_trace.sh): F PC, and W ADDRESS VALUE after each store.")
written = 0
for line in open(sys.argv[1]):
    m = re.match(r"Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/", line)
    if not m:
        continue
    pc = int(m.group(1), 16)
    print("F %08x" % pc)
    if pc in stores:
        store, value = values[written]
        if store != pc:
            sys.exit("the stores of the log and of the debugger differ at %x" % pc)
        print("W %08x %08x" % (target, value))
        written += 1
        if written == switches:
            break
if written < switches:
    sys.exit("the log ends after %d writes" % written)
EOF
