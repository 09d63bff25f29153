# Relocations the module writer cannot express: an address of an undefined symbol and a
# relative branch to it.
        .text
        .globl BAD
BAD:    bras  %r14,EXTERNAL
        .long EXTERNAL
