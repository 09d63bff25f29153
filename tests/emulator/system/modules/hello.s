# Hello program of the end-to-end runs: one WTO, return code 4.
        .text
        .globl HELLO
HELLO:  stm   %r14,%r12,12(%r13)
        basr  %r12,0
B:      la    %r1,WTOMSG-B(%r12)
        svc   35
        lm    %r14,%r12,12(%r13)
        la    %r15,4
        br    %r14
WTOMSG: .short 15, 0
        .byte 0xC8,0xC5,0xD3,0xD3,0xD6,0x40,0xE6,0xD6,0xD9,0xD3,0xC4
