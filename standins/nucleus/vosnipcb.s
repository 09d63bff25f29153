# VOSNIPCB: the stand-in nucleus's data module. Its header names the nucleus block (whose
# bytes 80-85 the system marks) and one control-register setting: CR0 with the AFP-register
# control on.
        .text
        .globl NUCDATA
NUCDATA:
        .long BLOCK                     # block address
        .long 1                         # settings
        .long 0, 0x00040000             # CR0: AFP-register control
        .balign 8
BLOCK:  .fill 96,1,0
