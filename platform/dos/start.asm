; start.asm: start-up, interrupt entry points and EXEC for the DOS programs.
; The compiled code is 32-bit code run in real mode: it calls and returns
; with 32-bit return addresses and addresses memory through 32-bit registers.

bits 16
cpu 386

extern dosStart                 ; C linkage: runs programMain and ends the program
extern dosBreakExit             ; C linkage: Ctrl-C ends the program with code 255
extern dosFaultExit             ; C linkage: a fault ends the program
extern ctrlBreakHandler         ; the handler that setCtrlBreakHandler installed
extern __bss_start, __bss_end, __stack_top
extern __init_array_start, __init_array_end

global _start
global ctrlBreakEntry, ctrlCEntry, divideErrorEntry, criticalErrorEntry, overlayEntry
global dosExecRaw
global memcpy, memmove, memset, memcmp

section .bss
align 4
isrStack:       resb 512        ; the stack that interrupt-time code runs on
isrStackTop:
isrSavedEsp:    resd 1          ; SS:ESP of the code that the interrupt stopped
isrSavedSs:     resw 1
execSavedEsp:   resd 1          ; SS:ESP across EXEC, which may lose them
execSavedSs:    resw 1
execResult:     resw 1          ; 0, or the DOS error code of a failed EXEC

section .text.start progbits alloc exec
; The MZ header starts us with CS = SS = the PSP, DS = ES = the PSP: one
; segment, the PSP at offset 0 and the program from 100h, so the compiler's
; assumption CS = DS = ES = SS holds from the first instruction.
_start:
        ; Everything after this check needs a 386: on an older processor say
        ; so, in code that any 8086 runs, and end with return code 1.
        pushf
        pop bx                  ; the flags as found
        mov ax, bx
        and ax, 0x0FFF          ; an 8086 or 186 keeps flag bits 12-15 set
        push ax
        popf
        pushf
        pop ax
        and ax, 0xF000
        cmp ax, 0xF000
        je .oldProcessor
        mov ax, bx
        or ax, 0xF000           ; a 286 in real mode keeps them clear
        push ax
        popf
        pushf
        pop ax
        test ax, 0xF000
        jz .oldProcessor
        push bx
        popf

        cli
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov esp, __stack_top    ; the high half must be 0: the code addresses by ESP
        sti
        cld
        ; DOS does not clear the memory beyond the image: static storage
        ; has to start at zero.
        mov di, __bss_start
        mov cx, __bss_end
        sub cx, di
        xor al, al
        rep stosb
        ; Global constructors, should a program have any.
        mov si, __init_array_start
.constructors:
        cmp si, __init_array_end
        jae .run
        mov eax, [si]
        call eax
        add si, 4
        jmp .constructors
.run:
        xor eax, eax
        xor ebx, ebx
        xor ecx, ecx
        xor edx, edx
        xor esi, esi
        xor edi, edi
        xor ebp, ebp
        call dword dosStart     ; does not return

.oldProcessor:
        push cs
        pop ds
        mov dx, needs386
        mov ah, 0x09
        int 0x21
        mov ax, 0x4C01
        int 0x21

needs386: db "This program needs a 386 or later.", 13, 10, "$"

section .text

; Interrupt entry: stack the interrupted code's registers, take our own
; segments and a stack of our own (the interrupt may have stopped DOS or
; the BIOS on a stack of theirs), and call the C function in EAX.
%macro ENTER_OWN_STACK 0
        push ds
        push es
        pushad
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov [isrSavedEsp], esp
        mov [isrSavedSs], ss
        mov ss, ax              ; interrupts stay off until after the next move
        mov esp, isrStackTop
        cld
%endmacro

; INT 1Bh, Ctrl-Break: runs the program's handler, which only sets a flag.
ctrlBreakEntry:
        ENTER_OWN_STACK
        mov eax, [ctrlBreakHandler]
        test eax, eax
        jz .done
        call eax
.done:
        lss esp, [isrSavedEsp]
        popad
        pop es
        pop ds
        iret

; INT 23h, Ctrl-C: the program ends with return code 255.
ctrlCEntry:
        ENTER_OWN_STACK
        call dword dosBreakExit

; INT 00h (divide error) and INT 3Fh (overlay call, and we have no
; overlays): the program cannot go on, so it ends, saying which it was.
divideErrorEntry:
        ENTER_OWN_STACK
        push dword 0
        call dword dosFaultExit

overlayEntry:
        ENTER_OWN_STACK
        push dword 1
        call dword dosFaultExit

; INT 24h, critical error: fail the DOS call, so that the caller sees an
; error code instead of DOS asking the user "Abort, Retry, Fail?".
criticalErrorEntry:
        mov al, 3
        iret

; uint16_t dosExecRaw(const char *path, const void *parameterBlock)
; INT 21h AX=4B00h. DOS may return with every register but CS:IP changed,
; and the child runs 32-bit code of its own, so everything is kept here.
dosExecRaw:
        pushad
        push ds
        push es
        push fs
        push gs
        mov edx, [esp + 32 + 8 + 4]
        mov ebx, [esp + 32 + 8 + 8]
        mov [execSavedEsp], esp
        mov [execSavedSs], ss
        mov ax, 0x4B00
        int 0x21
        cli
        mov ss, [cs:execSavedSs]
        mov esp, [cs:execSavedEsp]
        sti
        mov [cs:execResult], ax
        jc .failed
        mov word [cs:execResult], 0
.failed:
        pop gs
        pop fs
        pop es
        pop ds
        popad
        movzx eax, word [execResult]
        o32 ret

; The memory functions that the compiler may call on its own. ES = DS.
memcpy:
memmove:
        push esi
        push edi
        mov edi, [esp + 12]
        mov esi, [esp + 16]
        mov ecx, [esp + 20]
        cmp edi, esi
        jbe .forward
        lea esi, [esi + ecx - 1]        ; overlapping, destination above: backwards
        lea edi, [edi + ecx - 1]
        std
        a32 rep movsb
        cld
        jmp .done
.forward:
        a32 rep movsb
.done:
        mov eax, [esp + 12]
        pop edi
        pop esi
        o32 ret

memset:
        push edi
        mov edi, [esp + 8]
        mov eax, [esp + 12]
        mov ecx, [esp + 16]
        a32 rep stosb
        mov eax, [esp + 8]
        pop edi
        o32 ret

memcmp:
        push esi
        push edi
        mov esi, [esp + 12]
        mov edi, [esp + 16]
        mov ecx, [esp + 20]
        xor eax, eax
        a32 repe cmpsb
        je .equal
        movzx eax, byte [esi - 1]
        movzx ecx, byte [edi - 1]
        sub eax, ecx
.equal:
        pop edi
        pop esi
        o32 ret

section .note.GNU-stack noalloc noexec nowrite progbits
