/* A small Cortex-M0 part: 64 KiB of flash, 8 KiB of RAM. */
MEMORY
{
    flash (rx) : ORIGIN = 0x00000000, LENGTH = 64K
    ram (rwx)  : ORIGIN = 0x20000000, LENGTH = 8K
}
ENTRY(reset_handler)
SECTIONS
{
    /* .data's image follows .text in flash and is copied word by word. */
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > flash
    .data : { __data_start__ = .; *(.data*) . = ALIGN(4); __data_end__ = .; } > ram AT > flash
    __data_load__ = LOADADDR(.data);
    .bss : { __bss_start__ = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end__ = .; } > ram
    __stack_top__ = ORIGIN(ram) + LENGTH(ram);
}
