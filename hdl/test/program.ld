/* The kit's own test programs at the reset vector: their code alone, in one segment, so that
   `bootprobe run` loads the ELF as it loads an image. */
SECTIONS
{
  . = 0xbfc00000;
  .text : { *(.text) }
  /DISCARD/ : { *(*) }
}
