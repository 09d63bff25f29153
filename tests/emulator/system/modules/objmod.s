# Object-form loader test module: an address constant the assembler relocates, and fields
# the build marks for a subtracting fixup (NEG4) and a 3-byte fixup (FIX3).
        .text
        .globl START
START:  basr  %r12,0
        l     %r15,ADDR-START+2(%r12)
        br    %r14
        .align 4
ADDR:   .long DATA
NEG4:   .long 0x00100000
FIX3:   .byte 0x00,0x01,0x00
AFTER:  .byte 0xAB
        .data
DATA:   .long 0x11223344
LONGNAMEDSYMBOL:
        .long DATA+4
