/* Text (code and constants) from address 0, data and zeroed data in one
   block at the data address. */
ENTRY(_start)
SECTIONS
{
  . = 0;
  .text : { *(.text.start) *(.text .text.*) *(.rodata .rodata.*) *(.sdata2 .sdata2.*) }
  . = 0x20000;
  .data : { *(.data .data.*) *(.sdata .sdata.*) *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) . = ALIGN(16); }
  _end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.got*) *(.plt) *(.fixup) *(.gnu.attributes) }
}
