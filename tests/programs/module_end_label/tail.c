/* Nothing but a label at the end of the zeroed data. */
__asm__(".bss\n.p2align 2\n.globl image_end\nimage_end:\n.text\n");
