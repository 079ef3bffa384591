#!/bin/sh
# Regenerates debuglink.kvn, the extension of the debugger link test: the
# routine of debuglink.s as its text (entry 0) and the word 0xCAFEF00D at its
# data address 0x20000.  Needs binutils-powerpc-linux-gnu and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc-linux-gnu-as -a32 -mbig -mppc -o "$tmp/d.o" "$here/debuglink.s"
powerpc-linux-gnu-objcopy -O binary -j .text "$tmp/d.o" "$tmp/text.bin"
printf '\312\376\360\015' > "$tmp/data.bin"
python3 "$here/../../fixtures/make_kvnm.py" "$here/debuglink.kvn" --name debuglink --text "$tmp/text.bin" \
  --data "$tmp/data.bin" --data-address 0x20000 --entry 0
