# A relative branch to another section: a relocation the module writer cannot express.
        .text
        bras  %r14,OTHER
        .section .other,"ax"
OTHER:  br    %r14
