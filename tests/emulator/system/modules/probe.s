# Probe program of the end-to-end runs; the first PARM character picks the action:
# C store into low core, A ABEND 100, W WTO the PARM text, B WTO with a text address outside
# storage, anything else X'0000'; no PARM: RC 0.
        .text
        .globl PROBE
PROBE:    basr  %r12,0
B:      l     %r2,0(%r1)        # PARM list -> halfword length, text
        lh    %r3,0(%r2)
        ltr   %r3,%r3
        bz    NOPARM-B(%r12)
        cli   2(%r2),0xC3       # C: store into low core
        be    STORE-B(%r12)
        cli   2(%r2),0xC1       # A: ABEND 100
        be    ABEND-B(%r12)
        cli   2(%r2),0xE6       # W: WTO the PARM text
        be    ECHO-B(%r12)
        cli   2(%r2),0xC2       # B: WTO of a text outside storage
        be    BADWTO-B(%r12)
        .short 0x0000           # anything else: X'0000'
STORE:  st    %r3,0x100
ABEND:  la    %r1,100
        svc   13
ECHO:   la    %r4,4(%r3)
        sth   %r4,MSG-B(%r12)
        bctr  %r3,0
        ex    %r3,MOVE-B(%r12)
        la    %r1,MSG-B(%r12)
        svc   35
NOPARM: sr    %r15,%r15
        br    %r14
BADWTO: l     %r1,NOWHERE-B(%r12)
        svc   35
        sr    %r15,%r15
        br    %r14
MOVE:   mvc   MSG+4-B(1,%r12),2(%r2)
        .balign 4
NOWHERE: .long 0x00FFF000
MSG:    .short 0,0
        .fill 100,1,0
