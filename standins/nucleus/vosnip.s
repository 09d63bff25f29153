# VOSNIP: the stand-in nucleus program. It finds the step's program in the task library
# (STEPLIB or JOBLIB) and then in the link-list libraries, loads it, starts it in problem
# state and serves SVC 3 (exit), SVC 13 (ABEND) and SVC 35 (WTO); a program check ends the
# step with a system abend 0Cx. It runs at every architecture level: the 16-byte new PSWs
# lead to the z handlers, the 8-byte ones to the ESA handlers, and the start-up code tests the
# facility bit of z/Architecture.
# Registers: R12 is the base (the address of BASE) everywhere in the nucleus.

# The host-service instruction E503: base register, displacement, Ra, Rb, service number.
        .macro HOSTSVC base, disp, ra, rb, service
        .short 0xE503
        .short (\base << 12) + \disp
        .byte (\ra << 4) | \rb, \service
        .endm
# END service with sub-code n.
        .macro ENDSVC sub
        .short 0xE503, 0x0000
        .byte \sub, 13
        .endm

        .set SVC_READ_FLAGS, 0x02       # open flags: read, buffered stream ("rb")

        .text
        .globl NUCLEUS
# ---- The nucleus program header.
NUCLEUS:
        .long PATCHWD                   # patch address
        .long 0                         # patch value
        .long PSWBLOCK                  # 144-byte PSW block
        .long REQTAB                    # start-up request table
# ---- Start-up (supervisor state, key 0, 31-bit).
        basr  %r12,0
BASE:   st    %r2,PARMLIST-BASE(%r12)   # PARM list from the system
        stfl  200
        mvi   ZMODE-BASE(%r12),0
        tm    200,0x20                  # z/Architecture active?
        bz    NOTZ-BASE(%r12)
        mvi   ZMODE-BASE(%r12),1
NOTZ:
# Search the program: first in the task library, the concatenation of the DD that TASKLIB
# names (STEPLIB, or the job's JOBLIB); then in the link list, libraries LPACOUNT ..
# LPACOUNT + LNKCOUNT - 1 of PDSPATH.
        l     %r8,REQPATH+8-BASE(%r12)  # PDSPATH area (0: none)
        ltr   %r8,%r8
        bz    NOTFOUND-BASE(%r12)
        cli   TASKLIB-BASE(%r12),0x40   # no task library?
        be    LNKSRCH-BASE(%r12)
# The task library's DD: the DD block whose DD name is TASKLIB.
        l     %r2,REQDDCB+8-BASE(%r12)  # first DD block (0: none)
        l     %r7,REQDDCB+12-BASE(%r12) # number of blocks
        ltr   %r2,%r2
        bz    LNKSRCH-BASE(%r12)
FINDDD: ltr   %r7,%r7
        bz    LNKSRCH-BASE(%r12)
        clc   100(8,%r2),TASKLIB-BASE(%r12)
        be    TASKDD-BASE(%r12)
        la    %r2,464(%r2)
        bctr  %r7,0
        b     FINDDD-BASE(%r12)
# Each DD of the concatenation: its DD block holds its library's number among the job's
# libraries in bytes 56-58 (X'FFFFFF': none), PDSPATH library LPACOUNT + LNKCOUNT + that number;
# a number not below PDSCOUNT (none among them) skips the DD.
TASKDD: st    %r2,DDPTR-BASE(%r12)
        st    %r7,DDLEFT-BASE(%r12)
        l     %r6,56(%r2)
        srl   %r6,8
        cl    %r6,PDSCNT-BASE(%r12)
        bnl   TASKSKIP-BASE(%r12)
        a     %r6,LPACNT-BASE(%r12)
        a     %r6,LNKCNT-BASE(%r12)
        bas   %r14,TRYLIB-BASE(%r12)
        bz    FOUND-BASE(%r12)
TASKSKIP:
        l     %r2,DDPTR-BASE(%r12)
        l     %r7,DDLEFT-BASE(%r12)
        bctr  %r7,0
        ltr   %r7,%r7
        bz    LNKSRCH-BASE(%r12)
        la    %r2,464(%r2)
        tm    152(%r2),0x20             # concatenated to the DD before it?
        bo    TASKDD-BASE(%r12)
# The link list.
LNKSRCH:
        l     %r6,LPACNT-BASE(%r12)     # first link-list library
        l     %r7,LNKCNT-BASE(%r12)     # libraries to try
NEXTLIB:
        ltr   %r7,%r7
        bz    NOTFOUND-BASE(%r12)
        bas   %r14,TRYLIB-BASE(%r12)
        bz    FOUND-BASE(%r12)
        la    %r6,1(%r6)
        bctr  %r7,0
        b     NEXTLIB-BASE(%r12)
# TRYLIB: opens the program's member in library R6 of PDSPATH (R8); condition code 0 with the
# file number in R3 when it is there, not 0 when the library has no such member. A member that
# is there but cannot be opened ends the step (UNREADBL) and so hides the libraries after it.
# Returns by R14; keeps R6, R7, R8 and R12.
TRYLIB:
# R4 -> the library's prefix: skip 2 x R6 texts.
        lr    %r4,%r8
        lr    %r5,%r6
        ar    %r5,%r5
SKIPTXT:
        ltr   %r5,%r5
        bz    PREFIX-BASE(%r12)
SKIPCH: cli   0(%r4),0
        la    %r4,1(%r4)
        bne   SKIPCH-BASE(%r12)
        bctr  %r5,0
        b     SKIPTXT-BASE(%r12)
# Build the path: prefix, member name in the library's case, suffix, X'00'. R5 -> the buffer's
# last byte, kept for the X'00'; a path that does not fit is one that no open would take.
PREFIX: la    %r3,PATHBUF-BASE(%r12)
        l     %r5,PATHLIM-BASE(%r12)
CPYPRE: cli   0(%r4),0
        be    NAME-BASE(%r12)
        clr   %r3,%r5
        bnl   TOOLONG-BASE(%r12)
        mvc   0(1,%r3),0(%r4)
        la    %r3,1(%r3)
        la    %r4,1(%r4)
        b     CPYPRE-BASE(%r12)
NAME:   la    %r4,1(%r4)                # past the prefix's X'00': the suffix
        sr    %r9,%r9                   # member case from PDSPARM
        l     %r10,REQPARM+8-BASE(%r12)
        ltr   %r10,%r10
        bz    NOPARM-BASE(%r12)
        ic    %r9,0(%r6,%r10)
        n     %r9,THREE-BASE(%r12)
NOPARM: la    %r10,PGMNAME-BASE(%r12)
        la    %r11,8
CPYNAME:
        cli   0(%r10),0x40
        be    SUFFIX-BASE(%r12)
        cli   0(%r10),0
        be    SUFFIX-BASE(%r12)
        clr   %r3,%r5
        bnl   TOOLONG-BASE(%r12)
        mvc   0(1,%r3),0(%r10)
        c     %r9,THREE-BASE(%r12)      # case 3: lower-case letters
        bne   NAMENXT-BASE(%r12)
        cli   0(%r3),0xC1
        bl    NAMENXT-BASE(%r12)
        cli   0(%r3),0xE9
        bh    NAMENXT-BASE(%r12)
        ni    0(%r3),0xBF
NAMENXT:
        la    %r3,1(%r3)
        la    %r10,1(%r10)
        bct   %r11,CPYNAME-BASE(%r12)
SUFFIX: cli   0(%r4),0
        be    PATHEND-BASE(%r12)
        clr   %r3,%r5
        bnl   TOOLONG-BASE(%r12)
        mvc   0(1,%r3),0(%r4)
        la    %r3,1(%r3)
        la    %r4,1(%r4)
        b     SUFFIX-BASE(%r12)
PATHEND:
        mvi   0(%r3),0
OPEN:   la    %r2,SVC_READ_FLAGS
        HOSTSVC 12, PATHBUF-BASE, 2, 3, 19      # open: R3 = file number
        bcr   8,%r14                    # opened: condition code 0
# The open failed: R3 -> the host error text, its halfword at +2 the guest error number. No
# such file (ENOENT) or a path through a file (ENOTDIR): not in this library, the search goes
# on. Any other error: the member is there but unreadable. Without a text (R3 = 0) the cause
# is unknown: reason 0, rather than running a program of a later library.
        ltr   %r3,%r3
        bz    UNREADBL-BASE(%r12)
        lh    %r3,2(%r3)
        n     %r3,LOW16-BASE(%r12)
        c     %r3,GENOENT-BASE(%r12)
        be    NOTHERE-BASE(%r12)
        c     %r3,GENOTDIR-BASE(%r12)
        bne   UNREADBL-BASE(%r12)
NOTHERE:
        ltr   %r3,%r3                   # a positive number: condition code 2
        br    %r14
NOTFOUND:
        l     %r1,ABEND806-BASE(%r12)
        la    %r15,4
        ENDSVC 1
# A path longer than any open takes: the member cannot be read, as ENAMETOOLONG says.
TOOLONG:
        l     %r3,GENAMETL-BASE(%r12)
# The member cannot be read: S106 with the guest error number in R3 as the reason. The
# numbers of the errors an open gives (111 and up) are apart from the loader's codes (1, 3).
UNREADBL:
        lr    %r15,%r3
        l     %r1,ABEND106-BASE(%r12)
        ENDSVC 1
# Load the program with a request record that names it.
FOUND:  st    %r3,FILENO-BASE(%r12)
        mvc   LOADREQ+8-BASE(8,%r12),PGMNAME-BASE(%r12)
        la    %r4,4                     # options: request record
        HOSTSVC 12, LOADREQ-BASE, 3, 4, 8       # LOAD
        bz    LOADED-BASE(%r12)
        lr    %r15,%r1                  # the loader's reason code
        l     %r3,FILENO-BASE(%r12)
        HOSTSVC 0, 0, 3, 4, 20                  # close
        l     %r1,ABEND106-BASE(%r12)
        ENDSVC 1
LOADED: st    %r1,ENTRY-BASE(%r12)
        st    %r14,ATTRS-BASE(%r12)
        l     %r3,FILENO-BASE(%r12)
        HOSTSVC 0, 0, 3, 4, 20                  # close
        ENDSVC 3                                # the program starts now
# Build the program's PSW: problem state, key 8, the module's addressing mode.
        l     %r15,ENTRY-BASE(%r12)
        sr    %r5,%r5
        ic    %r5,ATTRS+3-BASE(%r12)    # AMODE 24, 31, 64 or 0 (any)
        cli   ZMODE-BASE(%r12),1
        bne   ESAPSW-BASE(%r12)
        l     %r6,ZUSER0-BASE(%r12)     # 16-byte PSW
        sr    %r7,%r7
        la    %r8,24
        cr    %r5,%r8
        be    ZSET-BASE(%r12)
        l     %r7,BIT0-BASE(%r12)       # basic addressing mode 31
        la    %r8,64
        cr    %r5,%r8
        bne   ZSET-BASE(%r12)
        la    %r8,1                     # extended addressing mode
        or    %r6,%r8
ZSET:   st    %r6,UPSW-BASE(%r12)
        st    %r7,UPSW+4-BASE(%r12)
        xc    UPSW+8-BASE(4,%r12),UPSW+8-BASE(%r12)
        st    %r15,UPSW+12-BASE(%r12)
        b     GO-BASE(%r12)
ESAPSW: l     %r6,EUSER0-BASE(%r12)     # 8-byte PSW
        lr    %r7,%r15
        la    %r8,24
        cr    %r5,%r8
        be    ESET-BASE(%r12)
        o     %r7,BIT0-BASE(%r12)
ESET:   st    %r6,UPSW-BASE(%r12)
        st    %r7,UPSW+4-BASE(%r12)
GO:     l     %r1,PARMLIST-BASE(%r12)
        l     %r13,REQSAVE+8-BASE(%r12)
        la    %r14,EXITSTUB-BASE(%r12)
        sr    %r0,%r0
        cli   ZMODE-BASE(%r12),1
        bne   GOESA-BASE(%r12)
        lpswe UPSW-BASE(%r12)
GOESA:  lpsw  UPSW-BASE(%r12)
# The program returns here by BR 14.
EXITSTUB:
        svc   3

# ---- SVC interruptions. z form: the 16-byte old PSW at 320; ESA form: 8 bytes at 32.
SVCZ:   stg   %r12,216
        basr  %r12,0
SVCZ1:  s     %r12,SVCZOFF-SVCZ1(%r12)
        stmg  %r0,%r15,ZSAVE-BASE(%r12)
        mvc   ZSAVE+96-BASE(8,%r12),216
        bas   %r11,SVCSERVE-BASE(%r12)
        lmg   %r0,%r15,ZSAVE-BASE(%r12)
        lpswe 320
SVCE:   st    %r12,216
        basr  %r12,0
SVCE1:  s     %r12,SVCEOFF-SVCE1(%r12)
        stm   %r0,%r15,ESAVE-BASE(%r12)
        mvc   ESAVE+48-BASE(4,%r12),216
        bas   %r11,SVCSERVE-BASE(%r12)
        lm    %r0,%r15,ESAVE-BASE(%r12)
        lpsw  32
# Serves the SVC whose number is at 138; returns by R11 when the program goes on.
SVCSERVE:
        lh    %r2,138
        la    %r3,3
        cr    %r2,%r3
        bne   SVC13-BASE(%r12)
        ENDSVC 0                        # SVC 3: exit, return code in R15
SVC13:  la    %r3,13
        cr    %r2,%r3
        bne   SVC35-BASE(%r12)
        ENDSVC 1                        # SVC 13: ABEND, code in R1, reason in R15
SVC35:  la    %r3,35
        cr    %r2,%r3
        bne   SVCBAD-BASE(%r12)
        mvi   INWTO-BASE(%r12),1        # a program check from here on is the program's
        lh    %r3,0(%r1)                # WTO: length with the 4-byte prefix
        sh    %r3,FOURH-BASE(%r12)
        la    %r4,4(%r1)
        la    %r5,3                     # WTO line
        HOSTSVC 4, 0, 3, 5, 35
        mvi   INWTO-BASE(%r12),0
        br    %r11
SVCBAD: lr    %r1,%r2                   # unknown SVC nn: system abend Fnn
        o     %r1,SVCF00-BASE(%r12)
        sll   %r1,12
        sr    %r15,%r15
        ENDSVC 1

# ---- Program interruptions: a program check in the program ends the step with abend
# 0Cx, and so does one while the nucleus reads the program's WTO text (a bad text address);
# any other one in the nucleus itself ends it with the wait-state report.
PGMZ:   basr  %r12,0
PGMZ1:  s     %r12,PGMZOFF-PGMZ1(%r12)
        tm    337,0x01                  # problem state?
        bz    PGMSYS-BASE(%r12)
        b     PGMABEND-BASE(%r12)
PGME:   basr  %r12,0
PGME1:  s     %r12,PGMEOFF-PGME1(%r12)
        tm    41,0x01
        bz    PGMSYS-BASE(%r12)
        b     PGMABEND-BASE(%r12)
PGMSYS: cli   INWTO-BASE(%r12),1
        bne   PGMWAIT-BASE(%r12)
        mvi   INWTO-BASE(%r12),0
PGMABEND:
        lh    %r15,142                  # the interruption code is the reason
        n     %r15,LOW16-BASE(%r12)
        lr    %r2,%r15
        n     %r2,LOW8-BASE(%r12)
        la    %r3,15
        cr    %r2,%r3
        bnh   PGMCODE-BASE(%r12)
        la    %r2,4
PGMCODE:
        o     %r2,CODE0C0-BASE(%r12)
        sll   %r2,12
        o     %r2,REASONF-BASE(%r12)
        lr    %r1,%r2
        ENDSVC 1
PGMWAIT:
        ENDSVC 2

# ---- External interruptions (never enabled): back to the interrupted program.
EXTZ:   lpswe 304
EXTE:   lpsw  24

# ---- Constants and data.
        .balign 4
SVCZOFF: .long SVCZ1-BASE               # base arithmetic of the handlers
SVCEOFF: .long SVCE1-BASE
PGMZOFF: .long PGMZ1-BASE
PGMEOFF: .long PGME1-BASE
THREE:  .long 3
BIT0:   .long 0x80000000
ZUSER0: .long 0x00810000                # z PSW: key 8, problem state
EUSER0: .long 0x00890000                # ESA PSW: key 8, bit 12, problem state
ABEND806: .long 0x04806000              # S806 with reason
ABEND106: .long 0x04106000              # S106 with reason
SVCF00: .long 0x00000F00
CODE0C0: .long 0x000000C0
REASONF: .long 0x04000000
LOW16:  .long 0x0000FFFF
LOW8:   .long 0x000000FF
GENOENT: .long 129                      # guest error numbers: ENOENT
GENOTDIR: .long 135                     # ENOTDIR
GENAMETL: .long 126                     # ENAMETOOLONG
PATHLIM: .long PATHBUF+PATHSIZE-1       # the path buffer's last byte
FOURH:  .short 4
ZMODE:  .byte 0
INWTO:  .byte 0                         # 1 while a WTO text of the program is read
        .balign 4
PARMLIST: .long 0
FILENO: .long 0
ENTRY:  .long 0
ATTRS:  .long 0
PATCHWD: .long 0
PGMNAME: .byte 0x40,0x40,0x40,0x40,0x40,0x40,0x40,0x40
TASKLIB: .byte 0x40,0x40,0x40,0x40,0x40,0x40,0x40,0x40   # blank: no task library
DDPTR:  .long 0                         # the task library's DD block being searched
DDLEFT: .long 0                         # blocks from it to the end of the chain
        .balign 8
UPSW:   .long 0,0,0,0
LOADREQ: .fill 40,1,0
        .balign 8
ZSAVE:  .fill 128,1,0
ESAVE:  .fill 64,1,0

# The PSW block: 8 bytes for absolute 0, 40 bytes for 88-127 (ESA new PSWs: external, SVC,
# program, machine check, I/O), 96 bytes for 416-511 (z new PSWs: restart ... I/O).
        .balign 8
PSWBLOCK:
        .long 0x00080000, 0x80000000+PGME       # restart: not used
        .long 0x00080000, 0x80000000+EXTE       # ESA external
        .long 0x00080000, 0x80000000+SVCE       # ESA SVC
        .long 0x00080000, 0x80000000+PGME       # ESA program
        .long 0x00020000, 0x80000000            # ESA machine check: disabled wait
        .long 0x00020000, 0x80000000            # ESA I/O: disabled wait
        .long 0x00000000, 0x80000000, 0, PGMZ   # z restart
        .long 0x00000000, 0x80000000, 0, EXTZ   # z external
        .long 0x00000000, 0x80000000, 0, SVCZ   # z SVC
        .long 0x00000000, 0x80000000, 0, PGMZ   # z program
        .long 0x00020000, 0x80000000, 0, 0      # z machine check: disabled wait
        .long 0x00020000, 0x80000000, 0, 0      # z I/O: disabled wait

# The start-up request table: kind, subpool, placement, key; name; area; length.
        .balign 4
REQTAB: .long 9
REQPGM: .byte 1,0,0,0
        .long NPGM, PGMNAME, 8
        .byte 1,0,0,0
        .long NTASKLIB, TASKLIB, 8
REQDDCB: .byte 1,0,0x08,0               # the step's DD blocks: address and count
        .long NDDCB, 0, 0
        .byte 0,0,0,0
        .long NPDSCNT, PDSCNT, 4
REQPATH: .byte 0,0,0,0
        .long NPDSPATH, 0, 0
REQPARM: .byte 0,0,0,0
        .long NPDSPARM, 0, 0
        .byte 0,0,0,0
        .long NLPACNT, LPACNT, 4
        .byte 0,0,0,0
        .long NLNKCNT, LNKCNT, 4
REQSAVE: .byte 0,0,0x08,0x80            # the program's save area: key 8, subpool 0
        .long 0, 0, SAVEDESC
SAVEDESC: .long 1, 72, 0
LPACNT: .long 0
LNKCNT: .long 0
PDSCNT: .long 0
# Request names in EBCDIC.
NPGM:   .byte 0xD7,0xC7,0xD4,0                          # PGM
NPDSPATH: .byte 0xD7,0xC4,0xE2,0xD7,0xC1,0xE3,0xC8,0    # PDSPATH
NPDSPARM: .byte 0xD7,0xC4,0xE2,0xD7,0xC1,0xD9,0xD4,0    # PDSPARM
NLPACNT: .byte 0xD3,0xD7,0xC1,0xC3,0xD6,0xE4,0xD5,0xE3,0        # LPACOUNT
NLNKCNT: .byte 0xD3,0xD5,0xD2,0xC3,0xD6,0xE4,0xD5,0xE3,0        # LNKCOUNT
NPDSCNT: .byte 0xD7,0xC4,0xE2,0xC3,0xD6,0xE4,0xD5,0xE3,0        # PDSCOUNT
NTASKLIB: .byte 0xE3,0xC1,0xE2,0xD2,0xD3,0xC9,0xC2,0            # TASKLIB
NDDCB:  .byte 0xC4,0xC4,0xC3,0xC2,0                             # DDCB
# The path of a member being looked for: room for the longest path the open service takes
# (4102 characters) and its X'00'. Last in the module, so that the data before it stay within
# reach of the base register.
        .set PATHSIZE, 4103
PATHBUF: .fill PATHSIZE,1,0
