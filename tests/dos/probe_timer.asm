; probe_timer.asm: probe.exe's hook on the timer tick (INT 1Ch). While a
; program that probe runs is animating, it copies the screen away at one
; tick and, at a later one, does what the BIOS does on Ctrl-Break.

bits 16
cpu 386

global timerEntry
global previousTimer, tickCount, captureTick, breakTick, captureSegment

section .bss
previousTimer:  resd 1          ; the 1Ch handler found, offset then segment
tickCount:      resw 1          ; ticks since the hook went in
captureTick:    resw 1          ; tick at which A000:0 goes to captureSegment
breakTick:      resw 1          ; tick at which Ctrl-Break is pressed
captureSegment: resw 1          ; 64000 bytes from DOS; 0: no capture

section .text
timerEntry:
        push ds
        push es
        pushad
        mov ax, cs
        mov ds, ax
        inc word [tickCount]
        mov ax, [tickCount]
        cmp ax, [captureTick]
        jne .noCapture
        mov bx, [captureSegment]
        test bx, bx
        jz .noCapture
        push ds
        mov es, bx
        mov ax, 0xA000
        mov ds, ax
        xor si, si
        xor di, di
        mov cx, 32000
        cld
        rep movsw
        pop ds
.noCapture:
        mov ax, [tickCount]
        cmp ax, [breakTick]
        jne .chain
        ; The keyboard handler's Ctrl-Break: INT 1Bh, and 0000h in the buffer.
        int 0x1B
        mov ah, 0x05
        xor cx, cx
        int 0x16
.chain:
        popad
        pop es
        pop ds
        jmp far [cs:previousTimer]

section .note.GNU-stack noalloc noexec nowrite progbits
