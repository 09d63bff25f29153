# Guest program of the end-to-end test: a small table in binary floating point. For n = 1 to 4 it
# converts n to a BFP long (CDFBR), takes its square root (SQDBR), adds it to a running sum
# (ADBR), writes the root and the sum times a million as decimal integers (MDB, CFDBR rounding to
# nearest, CVD, UNPK), and the root divided by three in short format (LEDBR, DEB) times a
# million, computed by one fused multiply and add of the quotient and a million onto zero (MAEB):
#   BFP n rrrrrrrr ssssssss tttttttt
# It ends with return code 0.
        .text
        .globl BFPTEST
BFPTEST: stm  %r14,%r12,12(%r13)
        basr  %r12,0
B:      la    %r2,1                     # n
        lzdr  %f6                       # the sum of the roots
LOOP:   cdfbr %f0,%r2
        sqdbr %f4,%f0
        adbr  %f6,%f4
        la    %r5,240(%r2)              # n as an EBCDIC digit
        stc   %r5,BN-B(%r12)
        ldr   %f0,%f4
        mdb   %f0,MILLION-B(%r12)
        cfdbr %r3,1,%f0
        la    %r4,BROOT-B(%r12)
        bas   %r14,DIGITS-B(%r12)
        ldr   %f0,%f6
        mdb   %f0,MILLION-B(%r12)
        cfdbr %r3,1,%f0
        la    %r4,BSUM-B(%r12)
        bas   %r14,DIGITS-B(%r12)
# The root rounded to short, divided by three, times a million (fused onto zero)
        ledbr %f1,%f4
        deb   %f1,THREE-B(%r12)
        lzer  %f2
        maeb  %f2,%f1,SMILLION-B(%r12)
        cfebr %r3,1,%f2
        la    %r4,BTHIRD-B(%r12)
        bas   %r14,DIGITS-B(%r12)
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
MILLION: .quad 0x412E848000000000       # 1000000 as a BFP long
SMILLION: .long 0x49742400              # 1000000 as a BFP short
THREE:  .long 0x40400000                # 3 as a BFP short
DEC:    .quad 0
# "BFP n rrrrrrrr ssssssss tttttttt"
        .balign 2
BLINE:  .short 36,0
        .byte 0xC2,0xC6,0xD7,0x40
BN:     .byte 0,0x40
BROOT:  .fill 8,1,0
        .byte 0x40
BSUM:   .fill 8,1,0
        .byte 0x40
BTHIRD: .fill 8,1,0
