# Guest program of the debugger tests: counts R3 down from 3, storing each value into the COUNT
# field of a record, sets the record's FLAG byte, writes one line and ends with return code 0.
# Offsets in the module: LOOP +14, the ST +14, the MVI +22, RECORD +44.
        .text
        .globl DBGPROG
DBGPROG: stm  %r14,%r12,12(%r13)
        basr  %r12,0
B:      la    %r2,RECORD-B(%r12)
        la    %r3,3
LOOP:   st    %r3,4(%r2)
        bct   %r3,LOOP-B(%r12)
        mvi   0(%r2),0xC4
        la    %r1,WTOMSG-B(%r12)
        svc   35
        lm    %r14,%r12,12(%r13)
        la    %r15,0
        br    %r14
        .balign 4
RECORD: .long 0, 0
WTOMSG: .short 12, 0
        .byte 0xC4,0xC2,0xC7,0x40,0xC4,0xD6,0xD5,0xC5
