# Guest program of the end-to-end test: packed-decimal add, multiply, divide and edit, CVB, the
# string instructions MVST, CLST and SRST, a UTF-8 to UTF-16 conversion (CU12) and PERFORM
# LOCKED OPERATION. Every result is checked: the program ends with return code 21 when all are
# right, else with 100 plus the number of the first wrong check.
        .text
        .globl DECTEST
DECTEST: stm  %r14,%r12,12(%r13)
        basr  %r12,0
B:
# 1: 12345 + 678 = 13023
        la    %r15,101
        zap   WORK-B(8,%r12),P12345-B(3,%r12)
        ap    WORK-B(8,%r12),P678-B(2,%r12)
        cp    WORK-B(8,%r12),P13023-B(3,%r12)
        bne   FAIL-B(%r12)
# 2: times 25 = 325575
        la    %r15,102
        mp    WORK-B(8,%r12),P25-B(2,%r12)
        clc   WORK-B(8,%r12),X325575-B(%r12)
        bne   FAIL-B(%r12)
# 3: divided by 7 = 46510, remainder 5
        la    %r15,103
        dp    WORK-B(8,%r12),P7-B(1,%r12)
        clc   WORK-B(8,%r12),XQUOTIENT-B(%r12)
        bne   FAIL-B(%r12)
# 4: the quotient edited as "    465.10", cc 2 (above zero)
        la    %r15,104
        zap   EDSOURCE-B(4,%r12),WORK-B(7,%r12)
        mvc   EDOUT-B(10,%r12),PATTERN-B(%r12)
        ed    EDOUT-B(10,%r12),EDSOURCE-B(%r12)
        bnh   FAIL-B(%r12)
        clc   EDOUT-B(10,%r12),EDITED-B(%r12)
        bne   FAIL-B(%r12)
# 5: CVB of +1000 (inner zero digits)
        la    %r15,105
        cvb   %r3,P1000-B(%r12)
        chi   %r3,1000
        bne   FAIL-B(%r12)
# 6: MVST copies a string ended by X'00', CLST finds the copy equal
        la    %r15,106
        sr    %r0,%r0
        la    %r4,COPY-B(%r12)
        la    %r6,HELLO-B(%r12)
MOVE:   mvst  %r4,%r6
        bc    1,MOVE-B(%r12)
        la    %r4,COPY-B(%r12)
        la    %r6,HELLO-B(%r12)
COMPARE: clst %r4,%r6
        bc    1,COMPARE-B(%r12)
        bne   FAIL-B(%r12)
# 7: SRST finds the first L
        la    %r15,107
        la    %r0,0xD3
        la    %r4,HELLO+5-B(%r12)
        la    %r6,HELLO-B(%r12)
SEARCH: srst  %r4,%r6
        bc    1,SEARCH-B(%r12)
        bc    11,FAIL-B(%r12)
        la    %r5,HELLO+2-B(%r12)
        cr    %r4,%r5
        bne   FAIL-B(%r12)
# 8: CU12 of C3 A9 41 gives 00E9 0041 and uses up the source (cc 0)
        la    %r15,108
        la    %r4,UTF16-B(%r12)
        la    %r5,4
        la    %r6,UTF8-B(%r12)
        la    %r7,3
CONVERT: cu12 %r4,%r6
        bc    1,CONVERT-B(%r12)
        bnz   FAIL-B(%r12)
        clc   UTF16-B(4,%r12),XUTF16-B(%r12)
        bne   FAIL-B(%r12)
# 9: PLO compare and swap (function 4): the lock word 5 becomes 6; again from 5: unequal, R2 6
        la    %r15,109
        la    %r0,4
        la    %r2,5
        la    %r3,6
        plo   %r2,LOCK-B(%r12),%r4,LOCK-B(%r12)
        bnz   FAIL-B(%r12)
        clc   LOCK-B(4,%r12),F6-B(%r12)
        bne   FAIL-B(%r12)
        la    %r2,5
        plo   %r2,LOCK-B(%r12),%r4,LOCK-B(%r12)
        bc    11,FAIL-B(%r12)
        chi   %r2,6
        bne   FAIL-B(%r12)
        la    %r15,21
FAIL:   l     %r14,12(%r13)
        lm    %r0,%r12,20(%r13)
        br    %r14

        .balign 8
P1000:  .byte 0x00,0x00,0x00,0x00,0x00,0x01,0x00,0x0C
WORK:   .fill 8,1,0
P12345: .byte 0x12,0x34,0x5C
P678:   .byte 0x67,0x8C
P13023: .byte 0x13,0x02,0x3C
P25:    .byte 0x02,0x5C
P7:     .byte 0x7C
X325575: .byte 0x00,0x00,0x00,0x00,0x03,0x25,0x57,0x5C
XQUOTIENT: .byte 0x00,0x00,0x00,0x00,0x46,0x51,0x0C,0x5C
EDSOURCE: .fill 4,1,0
PATTERN: .byte 0x40,0x20,0x20,0x6B,0x20,0x20,0x21,0x4B,0x20,0x20
EDOUT:  .fill 10,1,0
EDITED: .byte 0x40,0x40,0x40,0x40,0xF4,0xF6,0xF5,0x4B,0xF1,0xF0
# "HELLO" in EBCDIC, ended by X'00'
HELLO:  .byte 0xC8,0xC5,0xD3,0xD3,0xD6,0x00
COPY:   .fill 8,1,0xFF
UTF8:   .byte 0xC3,0xA9,0x41
UTF16:  .fill 4,1,0
XUTF16: .byte 0x00,0xE9,0x00,0x41
        .balign 4
LOCK:   .long 5
F6:     .long 6
