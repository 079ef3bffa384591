# Shell functions of the fixture scripts that record a program's run in
# QEMU; sourced by them.  The caller sets $tmp (a scratch directory) and
# has nios2-elf-nm and qemu-system-nios2 on its PATH.

# trace_pcs NAME: NAME.pcs, the program counters qemu-system-nios2 executes
# one at a time (-singlestep -d exec,nochain) from _start of NAME.elf up to
# the first arrival at "done", one hexadecimal address a line.
trace_pcs() {
  done_at=$(nios2-elf-nm "$1.elf" | awk '$3 == "done" { print $1 }')
  timeout 5 qemu-system-nios2 -M nios2-generic-nommu -kernel "$1.elf" -display none -serial none -monitor none \
    -singlestep -d exec,nochain -D "$tmp/log" || true
  # "Trace 0: 0x... [00000000/10000000/...] ": the program counter is the
  # second field in the brackets.
  awk -v stop="$done_at" '
    /^Trace / {
      split($0, a, "[][/]"); pc = a[3]
      if (pc !~ /^1/) next
      print pc
      if (substr(pc, length(pc) - 7) == stop) exit
    }' "$tmp/log" > "$1.pcs"
  test -s "$1.pcs"
  rm -f "$tmp/log"
}

# trace_blocks NAME: NAME.blocks, the start addresses of the translation
# blocks qemu-system-nios2 executes (-d exec,nochain) from _start of NAME.elf
# up to the first arrival at "done", one hexadecimal address a line.
trace_blocks() {
  done_at=$(nios2-elf-nm "$1.elf" | awk '$3 == "done" { print $1 }')
  timeout 2 qemu-system-nios2 -M nios2-generic-nommu -kernel "$1.elf" -display none -serial none -monitor none \
    -d exec,nochain -D "$tmp/log" || true
  awk -v stop="$done_at" '
    /^Trace / {
      split($0, a, "[][/]"); pc = a[3]
      if (pc !~ /^1/) next
      print pc
      if (substr(pc, length(pc) - 7) == stop) exit
    }' "$tmp/log" > "$1.blocks"
  test -s "$1.blocks"
  rm -f "$tmp/log"
}
