# The speed suite's guest workloads, one module per entry point (BINT, BRX, BSS, BBRANCH,
# BSTRING, BG64). PARM: the iteration count in decimal (none or 0: 1). Each workload runs its
# loop, then writes "RESULT hhhhhhhh" with a checksum of what it computed and ends with return
# code 0. Instructions per iteration: int 9, rx 1543, ss 10, branch 68, string 67, g64 7.
        .text
B:                                      # module base: every workload entry sets R12 to it
        .macro WORKLOAD name, routine
        .globl \name
\name:  stm   %r14,%r12,12(%r13)
        basr  %r12,0
0:      ahi   %r12,B-0b
        lhi   %r10,\routine-B
        j     COMMON
        .endm

        WORKLOAD BINT, WINT
        WORKLOAD BRX, WRX
        WORKLOAD BSS, WSS
        WORKLOAD BBRANCH, WBRANCH
        WORKLOAD BSTRING, WSTRING
        WORKLOAD BG64, WG64

# R1: PARM list. Count into R11, run the workload (R10 its offset), write the result.
COMMON: l     %r2,0(%r1)
        lh    %r3,0(%r2)
        la    %r2,2(%r2)
        sr    %r11,%r11
        ltr   %r3,%r3
        jz    PARSED
DIGIT:  sr    %r4,%r4
        ic    %r4,0(%r2)
        lhi   %r5,15
        nr    %r4,%r5
        lr    %r5,%r11
        sll   %r11,3
        ar    %r5,%r5
        ar    %r11,%r5
        ar    %r11,%r4
        la    %r2,1(%r2)
        brct  %r3,DIGIT
PARSED: ltr   %r11,%r11
        jnz   COUNTED
        lhi   %r11,1
COUNTED: ar   %r10,%r12
        basr  %r14,%r10                 # checksum into R5
        lhi   %r3,8
        la    %r6,MSGHEX-B(%r12)
HEX:    sr    %r4,%r4
        sldl  %r4,4
        ic    %r4,HEXDIGS-B(%r4,%r12)
        stc   %r4,0(%r6)
        la    %r6,1(%r6)
        brct  %r3,HEX
        la    %r1,MSG-B(%r12)
        svc   35
        lm    %r14,%r12,12(%r13)
        sr    %r15,%r15
        br    %r14

# Sum of R3 words from R2 into R5 (logical); returns by R10.
SUMW:   sr    %r5,%r5
SUMW1:  al    %r5,0(,%r2)
        la    %r2,4(,%r2)
        brct  %r3,SUMW1
        br    %r10

# R7 := the first multiple of 256 at or after DATA.
        .macro DATA256
        lr    %r7,%r12
        ahi   %r7,DATA-B+255
        lhi   %r0,-256
        nr    %r7,%r0
        .endm

# int: register arithmetic.
WINT:   lr    %r1,%r11
        lhi   %r3,1
        sr    %r5,%r5
        sr    %r6,%r6
        lhi   %r4,-1
        srl   %r4,16
INT1:   lr    %r2,%r3
        ahi   %r2,13
        ar    %r3,%r2
        nr    %r3,%r4
        ar    %r5,%r3
        nr    %r5,%r4
        lr    %r6,%r5
        ar    %r6,%r2
        brct  %r1,INT1
        ar    %r5,%r6
        br    %r14

# rx: B[i] += A[i] over two arrays of 256 words, A[i] = i mod 16.
WRX:    DATA256
        lhi   %r9,256
        sr    %r2,%r2
        sr    %r4,%r4
RX0:    lr    %r3,%r2
        lhi   %r5,15
        nr    %r3,%r5
        st    %r3,0(,%r7)
        st    %r4,1024(,%r7)
        la    %r7,4(,%r7)
        la    %r2,1(,%r2)
        brct  %r9,RX0
        lr    %r1,%r11
RX1:    DATA256
        la    %r8,1024(,%r7)
        lhi   %r9,256
RX2:    l     %r2,0(,%r7)
        a     %r2,0(,%r8)
        st    %r2,0(,%r8)
        la    %r7,4(,%r7)
        la    %r8,4(,%r8)
        brct  %r9,RX2
        brct  %r1,RX1
        lr    %r2,%r8
        ahi   %r2,-1024
        lhi   %r3,256
        bas   %r10,SUMW-B(%r12)
        br    %r14

# ss: MVC, CLC and XC of 8, 80 and 256 bytes; S[i] = i, D and X cleared first.
WSS:    DATA256
        lr    %r6,%r7                   # S
        la    %r7,256(,%r6)             # D
        la    %r8,512(,%r6)             # X
        lhi   %r9,256
        sr    %r2,%r2
SS0:    stc   %r2,0(%r2,%r6)
        la    %r2,1(,%r2)
        brct  %r9,SS0
        xc    0(256,%r7),0(%r7)
        xc    0(256,%r8),0(%r8)
        lr    %r1,%r11
SS1:    mvc   0(8,%r7),0(%r6)
        clc   0(8,%r7),0(%r6)
        xc    0(8,%r8),0(%r6)
        mvc   0(80,%r7),0(%r6)
        clc   0(80,%r7),0(%r6)
        xc    0(80,%r8),0(%r6)
        mvc   0(256,%r7),0(%r6)
        clc   0(256,%r7),0(%r6)
        xc    0(256,%r8),0(%r6)
        brct  %r1,SS1
        lr    %r2,%r7
        lhi   %r3,128                   # D and X
        bas   %r10,SUMW-B(%r12)
        br    %r14

# branch: 16 calls of a subroutine through BAS and BR per round, counted by BXLE, rounds by BCT.
WBRANCH: lr   %r9,%r14
        lr    %r1,%r11
        sr    %r3,%r3
BR1:    sr    %r4,%r4
        lhi   %r6,1
        lhi   %r7,15
BR2:    bas   %r14,BRSUB-B(%r12)
        bxle  %r4,%r6,BR2-B(%r12)
        bct   %r1,BR1-B(%r12)
        lr    %r5,%r3
        br    %r9
BRSUB:  alr   %r3,%r4
        br    %r14

# string: TR (x to x XOR 1) and TRT (stops only at FF, which never occurs) over a 4 KB page.
WSTRING: DATA256
        lr    %r6,%r7                   # TR table
        la    %r10,256(,%r6)            # TRT table
        lhi   %r9,256
        sr    %r2,%r2
ST0:    lr    %r3,%r2
        lhi   %r4,1
        xr    %r3,%r4
        stc   %r3,0(%r2,%r6)
        la    %r2,1(,%r2)
        brct  %r9,ST0
        xc    0(256,%r10),0(%r10)
        mvi   255(%r10),1
        lr    %r7,%r6                   # the buffer: the next page boundary
        ahi   %r7,4095+512
        lhi   %r0,-4096
        nr    %r7,%r0
        lr    %r8,%r7
        lhi   %r9,4096
        sr    %r2,%r2
ST1:    lr    %r3,%r2
        lhi   %r4,127
        nr    %r3,%r4
        stc   %r3,0(%r2,%r8)
        la    %r2,1(,%r2)
        brct  %r9,ST1
        lr    %r3,%r11
ST2:    lr    %r7,%r8
        lhi   %r9,16
ST3:    tr    0(256,%r7),0(%r6)
        trt   0(256,%r7),0(%r10)
        la    %r7,256(,%r7)
        brct  %r9,ST3
        brct  %r3,ST2
        lr    %r2,%r8
        lhi   %r3,1024
        lr    %r9,%r14
        bas   %r10,SUMW-B(%r12)
        br    %r9

# g64: a 64-bit counter and its running sum in storage.
WG64:   DATA256
        xc    0(16,%r7),0(%r7)
        lgfr  %r1,%r11
        lghi  %r4,3
G1:     lg    %r2,0(,%r7)
        agr   %r2,%r4
        stg   %r2,0(,%r7)
        lg    %r5,8(,%r7)
        agr   %r5,%r2
        stg   %r5,8(,%r7)
        brctg %r1,G1
        l     %r5,12(,%r7)
        x     %r5,4(,%r7)
        br    %r14

HEXDIGS: .byte 0xF0,0xF1,0xF2,0xF3,0xF4,0xF5,0xF6,0xF7,0xF8,0xF9,0xC1,0xC2,0xC3,0xC4,0xC5,0xC6
# "RESULT hhhhhhhh"
        .balign 4
MSG:    .short 19,0
        .byte 0xD9,0xC5,0xE2,0xE4,0xD3,0xE3,0x40
MSGHEX: .fill 8,1,0x40
        .balign 8
DATA:   .fill 12544,1,0
