# A nucleus program for the start-up request tests: a header and a request table of every
# kind; it never runs.
        .text
        .globl REQNUC
REQNUC: .long PATCH, 0x12345678, PSWS, REQS
        br    %r14
        .balign 8
PSWS:   .fill 8,1,0
        .long 0x00080000, 0x80000000, 0x00080000, 0x80000000, 0x00080000, 0x80000000
        .long 0x00020000, 0x80000000, 0x00020000, 0x80000000
        .fill 96,1,0
PATCH:  .long 0
        .balign 4
REQS:   .long 12
        .byte 1,0,0,0
        .long NPGM, A8, 8               # 'C' into a wider area
        .byte 0,0,0,0
        .long NJOB, A4, 4               # 'C' longer than the area: untouched
        .byte 0,0,0,0
        .long NNEG, A2, 2               # 'N' into 2 bytes
        .byte 0,0,0,0
        .long NNEG, A8N, 8              # 'N' into 8 bytes: sign extended
        .byte 0,0,0,0x82
        .long 0, 0, DESC                # unnamed: 3 x 10 + 6 bytes
        .byte 0,0,0,0
        .long NTZ, ATZ, 4               # TIMEZONE
        .byte 0,0,0,0
        .long NSYM, 0, 0                # SYMTAB
        .byte 1,0,0x11,0
        .long NDDCB, 0, 0               # DDCB (above 16 MB asked)
        .byte 0,0,0,0
        .long NPARM, 0, 0               # 'B' without an area
        .byte 0,0,0,0
        .long NNEG, 0, 4                # 'N' without an area
        .byte 0,0,0,0
        .long NLPA, ALPA, 20            # LPA
        .byte 7,0,0,0
        .long NPGM, 0, 0                # another kind: skipped
A8:     .fill 8,1,0xFF
A4:     .fill 4,1,0xFF
A2:     .fill 2,1,0
        .balign 8
A8N:    .fill 8,1,0
ATZ:    .long 0
ALPA:   .fill 20,1,0
DESC:   .long 3, 10, 6
NPGM:   .byte 0xD7,0xC7,0xD4,0                                  # PGM
NJOB:   .byte 0xD1,0xD6,0xC2,0xD5,0xC1,0xD4,0xC5,0              # JOBNAME
NNEG:   .byte 0xD5,0xC5,0xC7,0                                  # NEG
NTZ:    .byte 0xE3,0xC9,0xD4,0xC5,0xE9,0xD6,0xD5,0xC5,0         # TIMEZONE
NSYM:   .byte 0xE2,0xE8,0xD4,0xE3,0xC1,0xC2,0                   # SYMTAB
NDDCB:  .byte 0xC4,0xC4,0xC3,0xC2,0                             # DDCB
NPARM:  .byte 0xD7,0xC4,0xE2,0xD7,0xC1,0xD9,0xD4,0              # PDSPARM
NLPA:   .byte 0xD3,0xD7,0xC1,0                                  # LPA
