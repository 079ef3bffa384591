/* Text (with the read-only data) from 0, data at the data address. */
ENTRY(init)
SECTIONS {
  . = 0;
  .text : { *(.text.init) *(.text*) *(.rodata*) *(.got2) }
  . = 0x20000;
  .data : { *(.data*) *(.sdata*) *(.sbss*) *(.bss*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
