; VIEW.COM: shows the pictures of a DAT file on a VGA in mode 13h.
;
;   VIEW fn.dat
;
; A DAT file holds, for every picture, a palette block and a pixel block
; (their format: man/Morvelt.1, section DAT FILE FORMAT).  That is the
; VGA's own form for mode 13h: 320x200 pixels, 256 colours, one byte per
; pixel in the 64,000 bytes at segment A000h, row after row, and a colour
; table (the DAC) of 256 entries with 6 bits per component.  So the
; palette block goes to the DAC as it stands and the pixel block is read
; from the file straight into video memory.
;
; For each picture: mode 13h, the 256 DAC entries, the 64,000 pixels, then
; a key: Esc ends, any other key shows the next picture.  The video mode
; that was set before is restored at the end.
;
; Error levels: 0 every picture shown (or Esc pressed); 1 no file named, or
; the file cannot be opened; 2 the file cannot be read; 3 the file is too
; short for one 320x200 picture, or ends inside one.  Each error prints one
; line on standard output, in text mode.  The size is checked before a
; picture is shown, so a cut picture never reaches the screen.
;
; Only 8086 instructions are used, so it runs on any PC with a VGA.
;
;   nasm -f bin -o VIEW.COM view.asm
;
; With -DHANDSHAKE it becomes a test build: once picture nn (01, 02, ...)
; has been on the screen for a whole frame it creates the empty file
; SHOWNnn.FLG in the current directory, so that a program watching from
; outside knows that the screen shows that picture alone.

        cpu     8086
        org     100h                    ; a .COM program: CS = DS = ES = SS = PSP

PALSIZE equ     768                     ; 256 entries x 3 components
PIXSIZE equ     320*200                 ; one byte per pixel in mode 13h
IMGSIZE equ     PALSIZE+PIXSIZE         ; 64,768 bytes per picture in the file

DAC_WRITE_INDEX equ 3C8h                ; entry number for the next writes
DAC_DATA        equ 3C9h                ; red, green, blue, then the next entry
VGA_SEGMENT     equ 0A000h              ; mode 13h frame buffer
INPUT_STATUS    equ 3DAh                ; VGA input status register 1 (colour)
VRETRACE        equ 08h                 ; its vertical retrace bit
RETRACES        equ 10                  ; test build: frames before the flag

ESC_KEY equ     1Bh

start:
        cld
        mov     ah, 0Fh                 ; BIOS: current video mode in AL
        int     10h
        mov     [oldmode], al

        call    getname
        jnc     .named
        mov     dx, msg_usage
        mov     al, 1
        jmp     quit_text

.named:
        mov     ax, 3D00h               ; DOS: open for reading
        mov     dx, name
        int     21h
        jnc     .opened
        mov     dx, msg_open
        mov     al, 1
        jmp     quit_named
.opened:
        mov     [handle], ax

        ; The file's length, from a seek to its end; then back to the start.
        mov     bx, ax
        mov     ax, 4202h               ; DOS: seek from the end
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      read_error
        mov     [left], ax              ; DX:AX = bytes in the file
        mov     [left+2], dx
        mov     ax, 4200h               ; DOS: seek from the start
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      read_error

next_picture:
        ; Is there a whole picture left?  None left ends the run, after at
        ; least one picture; a part of one is refused before it is shown.
        mov     ax, [left]
        mov     dx, [left+2]
        mov     cx, ax
        or      cx, dx
        jz      .nothing_left
        or      dx, dx
        jnz     .whole
        cmp     ax, IMGSIZE
        jb      short_file
.whole:
        sub     ax, IMGSIZE
        sbb     dx, 0
        mov     [left], ax
        mov     [left+2], dx
        inc     word [shown]
        call    show_picture            ; CF set: read error
        jc      read_error
        xor     ah, ah                  ; BIOS: wait for a key, ASCII in AL
        int     16h
        cmp     al, ESC_KEY
        jne     next_picture
        jmp     finish
.nothing_left:
        cmp     word [shown], 0
        je      short_file

finish:
        mov     ah, 3Eh                 ; DOS: close
        mov     bx, [handle]
        int     21h
        jc      read_error
        call    text_mode
        mov     ax, 4C00h               ; DOS: end with error level 0
        int     21h

short_file:
        mov     dx, msg_short
        cmp     word [shown], 0
        je      .say
        mov     dx, msg_cut
.say:
        mov     al, 3
        jmp     quit_named

read_error:
        mov     dx, msg_read
        mov     al, 2
        ; fall through

; Ends the program with error level AL after one line: the text at DX,
; the file's name, a line end.  The open file, if any, is closed by DOS
; when the program ends.
quit_named:
        push    ax
        push    dx
        call    text_mode
        pop     dx
        call    say
        mov     dx, name
        call    say
        mov     dx, crlf
        call    say
        pop     ax
        jmp     quit

; The same with the text at DX only (it carries its own line end).
quit_text:
        push    ax
        call    say
        pop     ax
quit:
        mov     ah, 4Ch                 ; DOS: end with error level AL
        int     21h

; ---------------------------------------------------------------------
; One picture from the file's current position.  Returns CF set when a
; read fails or falls short: the seek to the end said it was there.
show_picture:
        ; The palette block into a buffer first: it must not go to the
        ; DAC until the mode is set, since setting the mode loads the
        ; BIOS's default colours.
        mov     ah, 3Fh                 ; DOS: read
        mov     bx, [handle]
        mov     cx, PALSIZE
        mov     dx, palette
        int     21h
        jc      .failed
        cmp     ax, PALSIZE
        jne     .failed

        mov     ax, 0013h               ; BIOS: mode 13h, 320x200x256
        int     10h                     ; (this also clears video memory)
        mov     byte [graphics], 1

        ; The DAC turns each pixel's colour index into the voltages on the
        ; monitor cable through its table of 256 entries.  It takes the
        ; number of the first entry to change at port 3C8h, then red, green
        ; and blue of that entry and of each entry after it at port 3C9h,
        ; moving on by itself after every third byte.  Each component is
        ; 6 bits, 0 to 63, the palette block's own range; the DAC drops the
        ; top 2 bits of a larger byte.  768 bytes from entry 0 set all 256.
        mov     dx, DAC_WRITE_INDEX
        xor     al, al
        out     dx, al
        mov     dx, DAC_DATA
        mov     si, palette
        mov     cx, PALSIZE
.dac:
        lodsb
        out     dx, al
        loop    .dac

        ; The pixel block goes straight into the frame buffer: in mode 13h
        ; the VGA chains its four memory planes so that video memory looks
        ; like one run of bytes, and byte y*320+x of segment A000h is the
        ; colour index of pixel x, y, the order in which the file stores
        ; them.  DOS reads to DS:DX; 64,000 bytes fit in one read.
        mov     ah, 3Fh                 ; DOS: read
        mov     bx, [handle]
        mov     cx, PIXSIZE
        push    ds
        mov     dx, VGA_SEGMENT
        mov     ds, dx
        xor     dx, dx
        int     21h
        pop     ds
        jc      .failed
        cmp     ax, PIXSIZE
        jne     .failed
%ifdef HANDSHAKE
        call    handshake
        jc      .failed
%endif
        clc
        ret
.failed:
        stc
        ret

%ifdef HANDSHAKE
; Waits until the picture has been on the screen for a whole frame, then
; creates and closes SHOWNnn.FLG, nn the number of the picture (modulo 100).
; CF set when DOS refuses.
;
; The picture went into video memory while the VGA was scanning some frame
; out to the monitor: the top of that frame can still show what was there
; before.  Bit 3 of the input status register (port 3DAh) is set during the
; vertical retrace, the gap between two frames; once two retraces have
; begun, a whole frame of the new picture has been sent.  An emulated VGA
; can take a few frames more after a mode set before it draws the new mode
; (with 2 retraces DOSBox's screenshot still showed the previous picture
; about one time in three), so the wait is 10 retraces, 1/7 of a second at
; 70 frames a second: every frame from then on shows the picture alone.
handshake:
        mov     dx, INPUT_STATUS
        mov     cx, RETRACES
.frame:
        in      al, dx                  ; out of any retrace under way...
        test    al, VRETRACE
        jnz     .frame
.wait:
        in      al, dx                  ; ...to the start of the next
        test    al, VRETRACE
        jz      .wait
        loop    .frame

        mov     ax, [shown]
        xor     dx, dx
        mov     bx, 100
        div     bx                      ; DX = number modulo 100
        mov     ax, dx
        mov     bl, 10
        div     bl                      ; AL = tens, AH = units
        add     ax, '00'
        mov     [flag_digits], ax
        mov     ah, 3Ch                 ; DOS: create
        xor     cx, cx
        mov     dx, flag_name
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 3Eh                 ; DOS: close
        int     21h
.done:
        ret
%endif

; Back to the video mode found at the start, if the program left it.
text_mode:
        cmp     byte [graphics], 0
        je      .done
        xor     ah, ah                  ; BIOS: set mode AL
        mov     al, [oldmode]
        int     10h
        mov     byte [graphics], 0
.done:
        ret

; Writes the zero-ended text at DX to standard output: the console, or a
; file where a batch file redirects it.  If DOS cannot write it there is
; nowhere else to tell, so a failure is passed over.
say:
        mov     si, dx
        xor     cx, cx
.len:
        lodsb
        or      al, al
        jz      .write
        inc     cx
        jmp     .len
.write:
        jcxz    .done
        mov     ah, 40h                 ; DOS: write to a handle
        mov     bx, 1                   ; standard output
        int     21h
        jc      .done                   ; nothing more to do either way
.done:
        ret

; Copies the first word of the command line (PSP:81h, its length at
; PSP:80h, ended by a carriage return) to `name`, zero-ended.  CF set
; when there is none.
getname:
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.skip:
        jcxz    .none
        lodsb
        dec     cx
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        je      .skip
        cmp     al, 0Dh
        je      .none
        mov     di, name
        mov     bx, name+NAMEMAX
.copy:
        cmp     di, bx                  ; longer than any DOS path: refused
        jae     .none
        stosb
        jcxz    .end
        lodsb
        dec     cx
        cmp     al, ' '
        je      .end
        cmp     al, 9
        je      .end
        cmp     al, 0Dh
        jne     .copy
.end:
        mov     byte [di], 0
        clc
        ret
.none:
        stc
        ret

; ---------------------------------------------------------------------
msg_usage   db  "VIEW: usage: VIEW file.dat", 13, 10, 0
msg_open    db  "VIEW: cannot open ", 0
msg_read    db  "VIEW: cannot read ", 0
msg_short   db  "VIEW: too short for one 320x200 picture: ", 0
msg_cut     db  "VIEW: ends inside a picture: ", 0
crlf        db  13, 10, 0
%ifdef HANDSHAKE
flag_name   db  "SHOWN"
flag_digits db  "00.FLG", 0
%endif

oldmode     db  3
graphics    db  0
shown       dw  0                       ; pictures read so far

; Not part of the file: space after the program, which DOS gives a .COM
; program up to the end of its 64 KiB segment.
        section .bss
NAMEMAX     equ 128
handle      resw 1
left        resw 2                      ; bytes of the file not yet shown
name        resb NAMEMAX+1
palette     resb PALSIZE
