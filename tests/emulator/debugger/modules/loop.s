# Guest program of the interrupt-key test: loops until it is stopped.
        .text
        .globl LOOPER
LOOPER: basr  %r12,0
B:      la    %r3,1
AGAIN:  ar    %r4,%r3
        b     AGAIN-B(%r12)
