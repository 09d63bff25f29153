# A nucleus program whose start-up requests carry hostile lengths and counts: SWA items asked
# into areas of X'7FFFFFF0' bytes, and (assembled with --defsym COUNT=...) a table count far
# beyond the table; with --defsym NOPSWS=1 its PSW block lies outside storage. It never runs.
        .ifndef COUNT
        .set COUNT, 3
        .endif
        .text
        .globl HOSTREQ
        .ifdef NOPSWS
HOSTREQ: .long PATCH, 0, 0x7FFFF000, REQS
        .else
HOSTREQ: .long PATCH, 0, PSWS, REQS
        .endif
        br    %r14
        .balign 8
PSWS:   .fill 8,1,0
        .long 0x00080000, 0x80000000, 0x00080000, 0x80000000, 0x00080000, 0x80000000
        .long 0x00020000, 0x80000000, 0x00020000, 0x80000000
        .fill 96,1,0
PATCH:  .long 0
        .balign 4
REQS:   .long COUNT
        .byte 0,0,0,0
        .long NNUM, AREA, 0x7FFFFFF0     # 'N' into a huge area
        .byte 1,0,0,0
        .long NPGM, AREA, 0x7FFFFFF0     # 'C'
        .byte 0,0,0,0
        .long NBYT, AREA, 0x7FFFFFF0     # 'B'
AREA:   .fill 16,1,0xEE
NNUM:   .byte 0xD5,0xE4,0xD4,0                                  # NUM
NPGM:   .byte 0xD7,0xC7,0xD4,0                                  # PGM
NBYT:   .byte 0xC2,0xE8,0xE3,0                                  # BYT
