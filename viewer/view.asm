; VIEW.COM: shows the pictures of a DAT file on a VGA in mode 13h, one by
; one at a key, or as an animation at its own pace when its timing file
; lies beside it.
;
;   VIEW fn.dat
;
; A DAT file holds, for every picture, a palette block and a pixel block
; (their format: man/Morvelt.1, section DAT FILE FORMAT).  That is the
; VGA's own form for mode 13h: 320x200 pixels, 256 colours, one byte per
; pixel in the 64,000 bytes at segment A000h, row after row, and a colour
; table (the DAC) of 256 entries with 6 bits per component.  So the
; palette block goes to the DAC as it stands and the pixel block is copied
; into video memory as it stands.
;
; Stepping (no timing file): each picture stays until a key; Esc ends, any
; other key shows the next picture, and the key after the last one ends.
;
; Playing: when fn.TIM is beside the DAT file (the same name with the
; extension .TIM; its format: man/Morvelt.1, section TIMING FILE FORMAT),
; each screen stays for its delay (a delay of 0 or 1 hundredth is shown as
; 10, as browsers do), then the next comes.  A loop count N of 1 or more
; plays the whole file N + 1 times, 0 plays it for ever, `none` once; when
; the plays end the last screen stays until a key, which ends.  Any key
; stops the playing, keeping the screen shown, and keys step from there as
; above; Esc ends at any time.  A timing file whose first line is not a
; loop count or `none` is passed over (the pictures are stepped); a delay
; line that is missing or not a number from 0 to 65535 counts as 10.
;
; Each picture is read into a buffer first and reaches the screen at the
; start of a vertical retrace: the palette (when it is not the one already
; loaded), then the pixels.
;
; Error levels: 0 every picture shown (or Esc pressed); 1 no file named,
; the file cannot be opened, or there is not the 64 KiB of memory the
; buffer needs; 2 the file cannot be read; 3 the file is too short for one
; 320x200 picture, or ends inside one.  Each error prints one line on
; standard output, in text mode.  The size is checked before a picture is
; read, so a cut picture never reaches the screen.
;
; Only 8086 instructions are used, so it runs on any PC with a VGA.
;
;   nasm -f bin -o VIEW.COM view.asm
;
; With -DHANDSHAKE it becomes a test build: once picture nn (01, 02, ...,
; counting on through the plays) has been on the screen for a whole frame
; it creates the file SHOWNnn.FLG in the current directory, so that a
; program watching from outside knows that the screen shows that picture
; alone.  The file holds the 4 bytes of the BIOS tick count (low byte
; first) at the moment the picture was copied to the screen, so that the
; pace can be checked on the PC's own clock.

        cpu     8086
        org     100h                    ; a .COM program: CS = DS = ES = SS = PSP

PALSIZE equ     768                     ; 256 entries x 3 components
PIXSIZE equ     320*200                 ; one byte per pixel in mode 13h
IMGSIZE equ     PALSIZE+PIXSIZE         ; 64,768 bytes per picture in the file
IMGPARAS equ    IMGSIZE/16              ; the buffer in 16-byte paragraphs

DAC_WRITE_INDEX equ 3C8h                ; entry number for the next writes
DAC_DATA        equ 3C9h                ; red, green, blue, then the next entry
VGA_SEGMENT     equ 0A000h              ; mode 13h frame buffer
INPUT_STATUS    equ 3DAh                ; VGA input status register 1 (colour)
VRETRACE        equ 08h                 ; its vertical retrace bit
RETRACES        equ 10                  ; test build: frames before the flag

PIT_COUNTER0    equ 40h                 ; timer channel 0, the BIOS's clock
PIT_CONTROL     equ 43h                 ; timer mode and latch commands
PIT_MODE2       equ 34h                 ; channel 0, low then high byte, mode 2
PIT_MODE3       equ 36h                 ; the same in mode 3, the BIOS's own
BIOS_DATA       equ 40h                 ; segment of the BIOS's variables
BIOS_TICKS      equ 6Ch                 ; its tick count, 32 bits
CLOCKS_PER_CS   equ 11932               ; 1,193,182 timer clocks a second / 100
DEFAULT_DELAY   equ 10                  ; hundredths, for 0, 1 and bad lines
LINEMAX         equ 8                   ; longer than any right timing line
TIMBUF          equ 128                 ; timing file read in pieces this big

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
        ; The picture buffer is the 64 KiB segment after the program's own.
        ; DOS gives a .COM program all the memory of its block; PSP:2 is
        ; the first paragraph past it.
        mov     ax, cs
        add     ax, 1000h
        mov     [bufseg], ax
        add     ax, IMGPARAS
        jc      .no_memory
        cmp     ax, [2]
        jbe     .memory
.no_memory:
        mov     dx, msg_memory
        mov     al, 1
        jmp     quit_text

.memory:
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
        mov     [size], ax              ; DX:AX = bytes in the file
        mov     [size+2], dx
        call    rewind
        jc      read_error

        call    open_timing

next_picture:
        call    wait_turn               ; CF set: Esc
        jc      finish
picture:
        ; Is there a whole picture left?  None left ends a play, after at
        ; least one picture; a part of one is refused before it is read.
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
        cmp     byte [playing], 0
        je      next_picture
        call    next_delay
        jmp     next_picture

.nothing_left:
        cmp     word [shown], 0
        je      short_file
        cmp     byte [playing], 0
        je      finish
        ; The end of a play: another, or the last screen held.
        cmp     byte [forever], 0
        jne     .again
        cmp     word [repeats], 0
        je      .hold
        dec     word [repeats]
.again:
        call    rewind
        jc      read_error
        call    rewind_timing
        jmp     picture                 ; the last screen has had its delay
.hold:
        xor     ah, ah                  ; BIOS: wait for a key
        int     16h
        ; fall through: any key ends

finish:
        mov     ah, 3Eh                 ; DOS: close
        mov     bx, [handle]
        int     21h
        jc      read_error
        call    restore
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
; the file's name, a line end.  The open files, if any, are closed by DOS
; when the program ends.
quit_named:
        push    ax
        push    dx
        call    restore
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

; Back to the start of the DAT file, with all of it left to show.
; CF set when the seek fails.
rewind:
        mov     ax, [size]
        mov     [left], ax
        mov     ax, [size+2]
        mov     [left+2], ax
        mov     ax, 4200h               ; DOS: seek from the start
        mov     bx, [handle]
        xor     cx, cx
        xor     dx, dx
        int     21h
        ret

; ---------------------------------------------------------------------
; Waits for the next picture's turn.  The first picture's is now (when
; playing, the clock starts there).  Playing, it is when the screen shown
; has had its delay, unless a key comes first: that key stops the playing
; and the wait goes on as stepping.  Stepping, it is the next key.
; CF set when the key is Esc.
wait_turn:
        cmp     byte [playing], 0
        je      .step
        cmp     word [shown], 0
        jne     .play
        call    clock
        mov     [deadline], ax
        mov     [deadline+2], dx
        clc
        ret
.play:
        mov     ah, 1                   ; BIOS: is there a key?  (ZF clear)
        int     16h
        jnz     .stop
        call    clock                   ; until now - deadline >= 0
        sub     ax, [deadline]
        sbb     dx, [deadline+2]
        js      .play
        clc
        ret
.stop:
        xor     ah, ah                  ; BIOS: take the key, ASCII in AL
        int     16h
        cmp     al, ESC_KEY
        je      .esc
        mov     byte [playing], 0
.step:
        cmp     word [shown], 0
        je      .go
        xor     ah, ah                  ; BIOS: wait for a key, ASCII in AL
        int     16h
        cmp     al, ESC_KEY
        je      .esc
.go:
        clc
        ret
.esc:
        stc
        ret

; ---------------------------------------------------------------------
; The clock.  The BIOS counts the timer's interrupts at 0040:006C, 18.2 a
; second: one tick is 55 ms, too coarse for delays in hundredths (10/100 s
; would be shown as 55 or 110 ms).  The tick comes from channel 0 of the
; timer chip, which counts its 1,193,182 clocks a second down from 65536
; and interrupts at 0.  Reading that count between two ticks gives the
; time to the microsecond, with no interrupt handler of our own (which a
; program stopped by Ctrl+Break would leave behind).  The BIOS sets the
; channel to mode 3, in which the count runs down twice per tick and its
; half cannot be told; mode 2 with the same 65536 counts down once, and
; the interrupts, and so the BIOS's time of day, stay as they were.
;
; Sets channel 0 to mode 2 for the clock, until restore.
start_clock:
        cli
        mov     al, PIT_MODE2
        out     PIT_CONTROL, al
        xor     al, al                  ; count 0: 65536, the BIOS's own
        out     PIT_COUNTER0, al
        out     PIT_COUNTER0, al
        sti
        mov     byte [clock_set], 1
        ret

; DX:AX = the time in timer clocks: the tick count's low word and the
; clocks counted since that tick, modulo 2^32 (about an hour, well above
; the longest delay, 655 s, so that a difference of two times is right as
; a signed number).  At midnight the BIOS starts its count again from 0:
; a screen shown across midnight stays up to 10 s longer.  BX changed.
clock:
        push    es
        mov     ax, BIOS_DATA
        mov     es, ax
.again:
        mov     bx, [es:BIOS_TICKS]
        xor     al, al                  ; latch channel 0's count
        out     PIT_CONTROL, al
        in      al, PIT_COUNTER0        ; low byte, then high byte
        mov     ah, al
        in      al, PIT_COUNTER0
        xchg    al, ah
        cmp     bx, [es:BIOS_TICKS]     ; a tick in between: read again
        jne     .again
        neg     ax                      ; 65536 - count: clocks since the tick
        mov     dx, bx
        pop     es
        ret

; ---------------------------------------------------------------------
; Opens fn.TIM beside the DAT file and reads its first line.  A loop count
; or `none` there starts the playing: playing = 1, the clock started;
; otherwise (no such file, an empty one, another first line) the pictures
; are stepped.
open_timing:
        ; The name up to its extension (the last dot after the last \, /
        ; or :), then .TIM.
        mov     si, name
        mov     di, timname
        xor     bx, bx                  ; where the extension starts, 0 none
.copy:
        lodsb
        cmp     al, '.'
        jne     .separator
        mov     bx, di
.separator:
        cmp     al, '\'
        je      .folder
        cmp     al, '/'
        je      .folder
        cmp     al, ':'
        jne     .store
.folder:
        xor     bx, bx
.store:
        stosb
        or      al, al
        jnz     .copy
        dec     di                      ; back on the zero
        or      bx, bx
        jz      .extension
        mov     di, bx
.extension:
        mov     si, tim_extension
        mov     cx, 5
        rep     movsb

        mov     ax, 3D00h               ; DOS: open for reading
        mov     dx, timname
        int     21h
        jc      .step
        mov     [timhandle], ax
        call    read_line
        jc      .step
        cmp     cx, 4
        jne     .count
        cmp     word [line], 'no'
        jne     .count
        cmp     word [line+2], 'ne'
        je      .play                   ; none: played once (repeats 0)
.count:
        call    parse_number
        jc      .step
        mov     [repeats], ax
        or      ax, ax
        jnz     .play
        mov     byte [forever], 1
.play:
        mov     byte [playing], 1
        call    start_clock
.step:
        ret

; Back to the second line of the timing file, for the next play.
rewind_timing:
        mov     ax, 4200h               ; DOS: seek from the start
        mov     bx, [timhandle]
        xor     cx, cx
        xor     dx, dx
        int     21h                     ; a failure shows as missing lines
        xor     ax, ax
        mov     [timpos], ax
        mov     [timlen], ax
        jmp     read_line               ; the loop count, passed over

; The screen just shown is to stay for the delay on the timing file's next
; line: the time it ends moves on by that much from the end of the screen
; before.  Counting from there and not from when the screen came keeps
; the time a screen takes to read and copy out of the pace, and a screen
; that came late shortens the next ones until the pace is kept again.
next_delay:
        call    read_line
        jc      .default
        call    parse_number
        jc      .default
        cmp     ax, 1
        ja      .delay
.default:
        mov     ax, DEFAULT_DELAY
.delay:
        mov     bx, CLOCKS_PER_CS       ; 11932 for 11931.82: 1 ms a minute
        mul     bx                      ; DX:AX = clocks, below 2^30
        add     [deadline], ax
        adc     [deadline+2], dx
        ret

; The next line of the timing file into `line`, without its LF and a CR
; just before it; CX = its length, LINEMAX + 1 for a longer line (which
; no right line is).  The end of the file ends a last line without an LF.
; CF set when no line is left.
read_line:
        mov     di, line
        xor     cx, cx
        call    getc
        jc      .none
.char:
        cmp     al, 0Ah
        je      .end
        cmp     cx, LINEMAX+1
        jae     .next
        stosb
        inc     cx
.next:
        call    getc
        jnc     .char
.end:
        jcxz    .done
        cmp     cx, LINEMAX
        ja      .done
        mov     bx, cx
        cmp     byte [line+bx-1], 0Dh   ; a CR before the LF, from DOS
        jne     .done
        dec     cx
.done:
        clc
        ret
.none:
        stc
        ret

; The next byte of the timing file in AL; CF set at its end (or when it
; cannot be read).  BX changed.
getc:
        mov     bx, [timpos]
        cmp     bx, [timlen]
        jb      .have
        push    cx
        push    dx
        mov     ah, 3Fh                 ; DOS: read
        mov     bx, [timhandle]
        mov     cx, TIMBUF
        mov     dx, timbuf
        int     21h
        pop     dx
        pop     cx
        jc      .end
        or      ax, ax
        jz      .end
        mov     [timlen], ax
        xor     bx, bx
.have:
        mov     al, [timbuf+bx]
        inc     bx
        mov     [timpos], bx
        clc
        ret
.end:
        stc
        ret

; The decimal number of 1 to 5 digits that `line` holds (CX its length) in
; AX; CF set when it holds anything else or a number above 65535.
parse_number:
        jcxz    .bad
        cmp     cx, 5
        ja      .bad
        mov     si, line
        xor     ax, ax
.digit:
        mov     bl, [si]
        inc     si
        sub     bl, '0'
        cmp     bl, 9                   ; below '0' wraps round above 9
        ja      .bad
        mov     dx, 10
        mul     dx
        or      dx, dx
        jnz     .bad
        xor     bh, bh
        add     ax, bx
        jc      .bad
        loop    .digit
        clc
        ret
.bad:
        stc
        ret

; ---------------------------------------------------------------------
; One picture from the file's current position.  Returns CF set when a
; read fails or falls short: the seek to the end said it was there.
show_picture:
        ; The whole picture into the buffer first, so that it can go to
        ; the screen at once when its time comes.  DOS reads to DS:DX;
        ; 64,768 bytes fit in one read.
        mov     bx, [handle]
        mov     ax, [bufseg]
        push    ds
        mov     ds, ax
        mov     ah, 3Fh                 ; DOS: read
        mov     cx, IMGSIZE
        xor     dx, dx
        int     21h
        pop     ds
        jc      .failed
        cmp     ax, IMGSIZE
        jne     .failed

        ; Mode 13h once, before the first picture: setting the mode loads
        ; the BIOS's default colours (and clears video memory).
        cmp     byte [graphics], 0
        jne     .palette
        mov     ax, 0013h               ; BIOS: mode 13h, 320x200x256
        int     10h
        mov     byte [graphics], 1

.palette:
        ; A palette block equal to the one in the DAC is not loaded again,
        ; so that a file of one palette plays with no change of colours.
        ; `dac` keeps a copy of what was loaded.  (DS is the buffer's here:
        ; the program's own variables are reached through CS.)
        mov     byte [new_palette], 0
        mov     ax, [bufseg]
        push    ds
        mov     ds, ax
        xor     si, si
        mov     di, dac
        mov     cx, PALSIZE
        repe    cmpsb
        jne     .differs
        cmp     byte [cs:dac_set], 0
        jne     .kept
.differs:
        xor     si, si
        mov     di, dac
        mov     cx, PALSIZE
        rep     movsb
        mov     byte [cs:new_palette], 1
        mov     byte [cs:dac_set], 1
.kept:
        pop     ds

.retrace:
        ; The VGA scans the screen out row after row, 70 times a second,
        ; and between two frames sends no picture for a moment: the
        ; vertical retrace.  Colours changed then are not seen changing
        ; halfway down a frame, and the copy that follows starts at the top
        ; as the beam does.  (The old pixels can show in the new colours
        ; for that one frame, less on a fast machine.)
        call    wait_retrace
        cmp     byte [new_palette], 0
        je      .pixels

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
        mov     si, dac
        mov     cx, PALSIZE
.dac:
        lodsb
        out     dx, al
        loop    .dac

.pixels:
        ; In mode 13h the VGA chains its four memory planes so that video
        ; memory looks like one run of bytes, and byte y*320+x of segment
        ; A000h is the colour index of pixel x, y, the order in which the
        ; file stores them.
        mov     ax, [bufseg]
        push    ds
        push    es
        mov     ds, ax
        mov     ax, VGA_SEGMENT
        mov     es, ax
        mov     si, PALSIZE
        xor     di, di
        mov     cx, PIXSIZE/2
        rep     movsw
        pop     es
        pop     ds
%ifdef HANDSHAKE
        call    handshake
        jc      .failed
%endif
        clc
        ret
.failed:
        stc
        ret

; Waits for the start of a vertical retrace: out of any retrace under way
; (bit 3 of the input status register set), then until the next begins.
wait_retrace:
        mov     dx, INPUT_STATUS
.out:
        in      al, dx
        test    al, VRETRACE
        jnz     .out
.in:
        in      al, dx
        test    al, VRETRACE
        jz      .in
        ret

%ifdef HANDSHAKE
; Waits until the picture has been on the screen for a whole frame, then
; creates SHOWNnn.FLG, nn the number of the picture (modulo 100), holding
; the tick count of when the picture was copied.  CF set when DOS refuses.
;
; The picture went into video memory while the VGA was scanning some frame
; out to the monitor: the top of that frame can still show what was there
; before.  Once two retraces have begun, a whole frame of the new picture
; has been sent.  An emulated VGA can take a few frames more after a mode
; set before it draws the new mode (with 2 retraces DOSBox's screenshot
; still showed the previous picture about one time in three), so the wait
; is 10 retraces, 1/7 of a second at 70 frames a second: every frame from
; then on shows the picture alone.
handshake:
        push    es
        mov     ax, BIOS_DATA
        mov     es, ax
        cli                             ; both words of one count
        mov     ax, [es:BIOS_TICKS]
        mov     dx, [es:BIOS_TICKS+2]
        sti
        pop     es
        mov     [flag_ticks], ax
        mov     [flag_ticks+2], dx

        mov     cx, RETRACES
.frame:
        push    cx
        call    wait_retrace
        pop     cx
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
        mov     ah, 40h                 ; DOS: write
        mov     cx, 4
        mov     dx, flag_ticks
        int     21h
        mov     ah, 3Eh                 ; DOS: close
        int     21h
.done:
        ret
%endif

; Back to the timer's own mode and the video mode found at the start, if
; the program changed them.
restore:
        cmp     byte [clock_set], 0
        je      .video
        cli
        mov     al, PIT_MODE3
        out     PIT_CONTROL, al
        xor     al, al
        out     PIT_COUNTER0, al
        out     PIT_COUNTER0, al
        sti
        mov     byte [clock_set], 0
.video:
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
msg_memory  db  "VIEW: not enough memory", 13, 10, 0
msg_open    db  "VIEW: cannot open ", 0
msg_read    db  "VIEW: cannot read ", 0
msg_short   db  "VIEW: too short for one 320x200 picture: ", 0
msg_cut     db  "VIEW: ends inside a picture: ", 0
crlf        db  13, 10, 0
tim_extension db ".TIM", 0
%ifdef HANDSHAKE
flag_name   db  "SHOWN"
flag_digits db  "00.FLG", 0
%endif

oldmode     db  3
graphics    db  0
clock_set   db  0                       ; channel 0 in mode 2
dac_set     db  0                       ; `dac` holds what the DAC holds
playing     db  0
forever     db  0                       ; loop count 0
repeats     dw  0                       ; plays still to come after this one
shown       dw  0                       ; pictures read so far
timpos      dw  0                       ; next byte of timbuf
timlen      dw  0                       ; bytes in timbuf

; Not part of the file: space after the program, which DOS gives a .COM
; program up to the end of its 64 KiB segment.
        section .bss
NAMEMAX     equ 128
handle      resw 1
timhandle   resw 1
bufseg      resw 1                      ; the picture buffer's segment
size        resw 2                      ; bytes in the file
left        resw 2                      ; bytes of the file not yet shown
deadline    resw 2                      ; when the screen shown ends (clock)
new_palette resb 1
%ifdef HANDSHAKE
flag_ticks  resw 2
%endif
name        resb NAMEMAX+1
timname     resb NAMEMAX+5
line        resb LINEMAX+1
timbuf      resb TIMBUF
dac         resb PALSIZE
