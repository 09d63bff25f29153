# Sample program: writes a greeting and its PARM text to the console and ends with
# return code 4.
        .text
        .globl SAMPHELO
SAMPHELO: stm %r14,%r12,12(%r13)
        basr  %r12,0
B:      lr    %r11,%r1          # the PARM list
        la    %r1,GREET-B(%r12)
        svc   35
        l     %r2,0(%r11)       # PARM: halfword length, text
        lh    %r3,0(%r2)
        ltr   %r3,%r3
        bz    DONE-B(%r12)
        la    %r4,4(%r3)
        sth   %r4,MSG-B(%r12)
        bctr  %r3,0
        ex    %r3,MOVE-B(%r12)
        la    %r1,MSG-B(%r12)
        svc   35
DONE:   lm    %r14,%r12,12(%r13)
        la    %r15,4
        br    %r14
MOVE:   mvc   MSG+4-B(1,%r12),2(%r2)
# "SAMPHELO: GREETINGS FROM A PROGRAM STEP"
GREET:  .short 43,0
        .byte 0xE2,0xC1,0xD4,0xD7,0xC8,0xC5,0xD3,0xD6,0x7A,0x40,0xC7,0xD9
        .byte 0xC5,0xC5,0xE3,0xC9,0xD5,0xC7,0xE2,0x40,0xC6,0xD9,0xD6,0xD4
        .byte 0x40,0xC1,0x40,0xD7,0xD9,0xD6,0xC7,0xD9,0xC1,0xD4,0x40,0xE2
        .byte 0xE3,0xC5,0xD7
        .balign 4
MSG:    .short 0,0
        .fill 100,1,0
