# Guest program of the end-to-end test: a small table in hexadecimal and binary floating point.
# For n = 1 to 4 it computes the square root of n and the running sum of the roots in HFP (CDFR,
# SQDR, ADR), writes both times a million as decimal integers (MD, CFDR, CVD, UNPK), then
# converts the root to a BFP long (TBDR) and writes its bits in hexadecimal:
#   HFP n rrrrrrrr ssssssss
#   BFP n xxxxxxxxxxxxxxxx
# It ends with return code 0.
        .text
        .globl FPTEST
FPTEST: stm   %r14,%r12,12(%r13)
        basr  %r12,0
B:      la    %r2,1                     # n
        sdr   %f6,%f6                   # the sum of the roots
LOOP:   cdfr  %f0,%r2
        sqdr  %f4,%f0
        adr   %f6,%f4
        la    %r5,240(%r2)              # n as an EBCDIC digit
        stc   %r5,HN-B(%r12)
        stc   %r5,BN-B(%r12)
# HFP line: the root and the sum times a million, rounded to the nearest integer
        ldr   %f0,%f4
        md    %f0,MILLION-B(%r12)
        cfdr  %r3,1,%f0
        la    %r4,HROOT-B(%r12)
        bas   %r14,DIGITS-B(%r12)
        ldr   %f0,%f6
        md    %f0,MILLION-B(%r12)
        cfdr  %r3,1,%f0
        la    %r4,HSUM-B(%r12)
        bas   %r14,DIGITS-B(%r12)
        la    %r1,HLINE-B(%r12)
        svc   35
# BFP line: the root as a BFP long (rounded to nearest), its bits in hexadecimal
        tbdr  %f0,1,%f4
        std   %f0,IMAGE-B(%r12)
        unpk  HEX-B(9,%r12),IMAGE-B(5,%r12)     # each half: 8 digits and a spare byte
        unpk  HEX+8-B(9,%r12),IMAGE+4-B(5,%r12)
        la    %r7,TRTAB-B(%r12)
        ahi   %r7,-240
        tr    HEX-B(16,%r12),0(%r7)
        la    %r1,BLINE-B(%r12)
        svc   35
        la    %r2,1(%r2)
        chi   %r2,4
        bnh   LOOP-B(%r12)
        lm    %r14,%r12,12(%r13)
        sr    %r15,%r15
        br    %r14
# GR3 as eight decimal digits at GR4
DIGITS: cvd   %r3,DEC-B(%r12)
        unpk  0(8,%r4),DEC+3-B(5,%r12)
        oi    7(%r4),0xF0
        br    %r14

        .balign 8
MILLION: .quad 0x45F4240000000000       # 1000000 in HFP long
DEC:    .quad 0
IMAGE:  .quad 0
        .byte 0
# "HFP n rrrrrrrr ssssssss"
HLINE:  .short 27,0
        .byte 0xC8,0xC6,0xD7,0x40
HN:     .byte 0,0x40
HROOT:  .fill 8,1,0
        .byte 0x40
HSUM:   .fill 8,1,0
# "BFP n xxxxxxxxxxxxxxxx"
        .balign 2
BLINE:  .short 26,0
        .byte 0xC2,0xC6,0xD7,0x40
BN:     .byte 0,0x40
HEX:    .fill 17,1,0
# EBCDIC 0-9, A-F
TRTAB:  .byte 0xF0,0xF1,0xF2,0xF3,0xF4,0xF5,0xF6,0xF7,0xF8,0xF9,0xC1,0xC2,0xC3,0xC4,0xC5,0xC6
