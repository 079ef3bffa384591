#!/bin/sh
# Regenerates svctypes.elf (svctypes.c for NIOS II with DWARF 3, code at
# 0x10000000) and svctypes.gdb.txt: what nios2-elf-gdb answers for the
# sizes, offsets and addresses that the extension service tests ask, one
# "EXPRESSION = VALUE" line each.
set -eu
cd "$(dirname "$0")"
if ! command -v nios2-elf-gcc >/dev/null 2>&1 && [ -x /work/shared/tools/nios2-env ]; then
  PATH="$(/work/shared/tools/nios2-env):$PATH"
fi
map="-fdebug-prefix-map=$PWD=/fixture"
nios2-elf-gcc -g -gdwarf-3 -gstrict-dwarf -O1 -ffreestanding -nostdlib $map -Wl,-Ttext=0x10000000 \
  -Wl,--build-id=none -o svctypes.elf svctypes.c
: > svctypes.gdb.txt
while read -r expr; do
  value=$(nios2-elf-gdb -nx -batch -ex "printf \"%u\\n\", (unsigned)($expr)" svctypes.elf 2>/dev/null)
  echo "$expr = $value" >> svctypes.gdb.txt
done <<'LIST'
sizeof(struct node)
sizeof(struct inner)
sizeof(node_t)
sizeof(union word)
sizeof(((struct node*)0)->in)
sizeof(((struct node*)0)->in.high)
sizeof(((struct node*)0)->values)
sizeof(*((struct node*)0)->link)
sizeof(*((struct node*)0)->next)
sizeof(((union word*)0)->b)
(unsigned)&((struct node*)0)->tag
(unsigned)&((struct node*)0)->in
(unsigned)&((struct node*)0)->in.high
(unsigned)&((struct node*)0)->link
(unsigned)&((struct node*)0)->values
(unsigned)&((struct inner*)0)->high
(unsigned)&nodes
(unsigned)&head
(unsigned)&where
(unsigned)&colour
(unsigned)&last_word
(unsigned)&sum
(unsigned)&_start
sizeof(nodes)
sizeof(head)
sizeof(*head)
sizeof(**where)
sizeof(*where)
LIST
nios2-elf-nm -S svctypes.elf | awk '$4 == "sum" { print $2 }' | { read -r size; echo "function size sum = $((0x$size))"; } >> svctypes.gdb.txt
