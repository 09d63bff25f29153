# Program-object loader test module: address constants into both extents, two relative
# constants (RELA: second section below its target; RELB: above), an aligned data section
# that leaves a gap, and an uninitialised section without text.
        .text
        .globl PSTART
PSTART: basr  %r12,0
        br    %r14
        .align 8
PADCON: .long PDATA
HADCON: .long HIDATA
RELA:   .long 0x1000
RELB:   .long 0x1000
        .data
        .balign 16
PDATA:  .long 0x55667788
        .section .bss,"aw",@nobits
        .space 20
        .section .hi,"aw"
HIDATA: .long 0x99AABBCC
