// The front end: Morvelt fn converts the GIF87a picture fn.gif into the DAT
// picture file fn.dat and prints a report of the GIF stream; Morvelt
// [options] -- fn... converts several pictures in turn, each exactly as a
// run of its own would.
#include <errno.h>
#include <inttypes.h>
#include <new>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>

#include "conversion.h"
#include "datfile.h"
#include "morvelt.h"
#include "options.h"
#include "platform.h"
#include "preview.h"
#include "report.h"
#include "runfiles.h"
#include "screen.h"
#include "timing.h"

#ifndef MORVELT_VERSION
#error "MORVELT_VERSION must be the program's version, as the build gives it"
#endif

namespace {

// The banner and the usage text, for a wrong command line and for --help.
void usage()
{
    printf("\n[Morvelt Picture Converter]\n"
           "Turns a GIF87a picture into 6-bit palettes and one-byte pixels.\n"
           "\n");
    printf("Use : Morvelt fn\nInfile : fn.gif\nOutfile : fn.dat\n");
}

// --help and --version, each the whole command line: prints the answer and
// returns true, or returns false for anything else, which is a base name
// (a picture named --help.gif is converted with Morvelt -- --help).
bool answered(const char *a)
{
    if (strcmp(a, "--help") == 0) {
        usage();
        OPTIONLINES();
        return true;
    }
    if (strcmp(a, "--version") == 0) {
        printf("Morvelt %s\n"
               "Converts GIF87a pictures into DAT picture files:"
               " 6-bit palettes, one-byte pixels.\n",
               MORVELT_VERSION);
        return true;
    }
    return false;
}

// The end of every run.  Output that did not reach standard output in full
// (a full disk, a closed descriptor) is a failed run: status 1, and the
// reason on standard error.  fflush writes again whatever an earlier failed
// write left in the buffer, so its errno tells why.
int finish(int status, SSHORT muted, const char *what)
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout) && fclose(stdout) == 0)
        return status;
    DIAGNOSE(muted, "cannot write %s to standard output: %s", what,
             strerror(errno != 0 ? errno : EIO));
    return 1;
}

// After each picture of a run of several: its report is sent out, so that
// a report that cannot be written fails that picture, with its own line,
// as a run of its own would; what could not be written is dropped, so
// that it does not join the next picture's report.  False when it failed.
bool sendreport(SSHORT muted)
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return true;
    DIAGNOSE(muted, "cannot write the report to standard output: %s",
             strerror(errno != 0 ? errno : EIO));
    __fpurge(stdout);
    clearerr(stdout);
    return false;
}

// "pic.gif --> pic.dat", framed by empty lines; once, whichever path
// comes to it first.
void announce(conversion &c)
{
    if (!c.announced && !(c.f.muted & hio::SHARES_STDOUT))
        printf("\n%s --> %s\n\n", c.f.infile, c.f.outfile);
    c.announced = true;
}

// A file that cannot be used: the usual complaint on standard output; the
// reason has gone to standard error.  The picture's status.
int complain(conversion &c)
{
    if (!(c.f.muted & hio::SHARES_STDOUT))
        printf("Umm, does this look right? Cause somethin' ain't workin'!\n");
    return 1;
}

// "cannot open pic.gif: No such file or directory" with errno's reason,
// and a hint may follow it; the announcement comes first.
int cannotuse(conversion &c, const char *verb, const char *file, const char *hint = "")
{
    int e = errno;
    announce(c);
    DIAGNOSE(c.f.muted, "cannot %s %s: %s%s", verb, file, strerror(e), hint);
    return complain(c);
}

// file is another name of other, a file that this picture's files may not
// be: "pic.dat is the same file as pic.gif", or as standard output.  The
// standard streams that are the file get nothing from now on.
int refuse(conversion &c, SSHORT streams, const char *file, const char *other)
{
    c.f.muted = static_cast<SSHORT>(c.f.muted | streams);
    announce(c);
    RUNSAMEFILE(c.f.muted, file, other);
    return complain(c);
}

// Gives up the DAT file after a refusal: closed, and removed again when
// this run made it.
void discard(conversion &c)
{
    (void)hio::_discard(c.f.w, c.f.outfile);
    c.f.w = -1;
}

// The pictures' own checks name their reasons on standard error, after the
// announcement.
int startpreviews(conversion &c)
{
    announce(c);
    if (PREVIEWSTART(c.pv, c.f) != 0) {
        discard(c);
        return complain(c);
    }
    return 0;
}

// Sets up the previews once the DAT file is open and checked, or gives
// the picture's status after the reason.  A standard stream that is one of
// the pictures refuses the picture as one that is the DAT file does; only
// a run whose streams are a file of it can have one (RUNSTART).
int openpreviews(conversion &c)
{
    static char picture[PATH_MAX];
    if (c.f.muted == 0)
        return startpreviews(c);
    SSHORT streams;
    const char *other = RUNMAYWRITEPICTURES(c.f, picture, sizeof picture, streams);
    if (other != nullptr) {
        discard(c);
        return refuse(c, streams, picture, other);
    }
    return startpreviews(c);
}

// Opens the timing file once the DAT file is open and checked, or gives
// the picture's status after the reason, as for a DAT file that cannot be
// made: its own checks name their reasons after the announcement.
int opentiming(conversion &c)
{
    announce(c);
    if (TIMINGSTART(c.tm, c.f) == 0)
        return 0;
    discard(c);
    PREVIEWCLOSE(c.pv);
    return complain(c);
}

// True, after the reason, when the DAT file is read back or written
// over and cannot be: --preview makes its pictures from it, --screens
// reads its canvas from it at positions, --images writes the blocks of
// the images it leaves out where the next block goes and cuts the file,
// and each needs an ordinary file.  Checked before the file is opened,
// since opening a FIFO waits for a reader.
bool notreadable(conversion &c)
{
    const char *option = c.o.preview ? "--preview reads"
                         : c.o.screens ? "--screens reads"
                         : c.o.picked ? "--images writes"
                                      : nullptr;
    const char *how = c.o.preview || c.o.screens ? " back" : " in place";
    hio::fileid id;
    if (option == nullptr)
        return false;
    // The previews' own checks follow and name their reasons after it.
    if (c.o.preview)
        announce(c);
    if (hio::_pathid(c.f.outfile, id) != 0 || id.regular)
        return false;
    announce(c);
    DIAGNOSE(c.f.muted, "%s %s%s, and it is not an ordinary file", option, c.f.outfile, how);
    return true;
}

// Opens the picture and the DAT file, or gives the picture's status after
// the reason.  The DAT file is opened as it is and emptied only once it is
// known not to be the picture itself (through a link), a file that the run
// wrote before or a standard stream: comparing the open files leaves no
// moment in which another file could take the name.  A refused DAT file
// that this run created is removed again.
int openfiles(conversion &c, char **argv)
{
    c.f.h = hio::_open(c.f.infile);
    if (c.f.h == -1) {
        // Working storage, in static storage: the program runs with a small
        // stack.
        static char hint[PATH_MAX + 256];
        return cannotuse(c, "open", c.f.infile, BASEHINT(c.o, argv, c.f.base, hint, sizeof hint));
    }
    SSHORT streams;
    const char *other = RUNMAYREAD(c.f, streams);
    if (other != nullptr)
        return refuse(c, streams, c.f.infile, other);
    if (notreadable(c))
        return complain(c);
    c.f.w = c.o.screens ? hio::_openrw(c.f.outfile) : hio::_openw(c.f.outfile);
    if (c.f.w == -1)
        return cannotuse(c, "create", c.f.outfile);
    other = RUNMAYWRITEDAT(c.f, streams);
    if (other != nullptr) {
        discard(c);
        return refuse(c, streams, c.f.outfile, other);
    }
    if (c.o.preview && openpreviews(c) != 0)
        return 1;
    if (c.o.timing && opentiming(c) != 0)
        return 1;
    if (hio::_trunc(c.f.w) == -1) {
        int e = errno;
        discard(c);
        errno = e;
        return cannotuse(c, "create", c.f.outfile);
    }
    (void)RUNWRITTEN(c.f, c.f.w, 0);
    return 0;
}

// Closes the picture's GIF and DAT file that openfiles opened, each once.
void closefiles(picturefiles &f)
{
    if (f.h != -1)
        hio::_close(f.h);
    if (f.w != -1)
        hio::_close(f.w);
    f.h = -1;
    f.w = -1;
}

// The closing lines of a walk, and the picture's status.  A read, seek,
// end test, write or close that failed or fell short means that the DAT
// file does not hold what the picture holds.  Both files are closed first,
// so that a failing close of the DAT file (a delayed write error) is seen;
// a handle's failures are still known after its close.
int closing(conversion &c, const walk &k)
{
    const SLONG loops = k.loops;
    const SSHORT h = c.f.h;
    const SSHORT w = c.f.w;
    closefiles(c.f);
    SSHORT readerr = hio::_ioerr(h);
    SSHORT writeerr = hio::_ioerr(w);
    if (readerr) {
        DIAGNOSE(c.f.muted, "cannot read %s: %s", c.f.infile, strerror(hio::_why(h)));
        printf("Error reading %s.\n", c.f.infile);
    }
    if (writeerr) {
        DIAGNOSE(c.f.muted, "cannot write %s: %s", c.f.outfile, strerror(hio::_why(w)));
        printf("Error writing %s.\n", c.f.outfile);
    }
    if (!readerr && !writeerr)
        printf("%s written.\n", c.f.outfile);
    // With --images, how many of the stream's images the DAT file holds.
    if (c.o.picked)
        printf("%" PRId64 " of %" PRId64 " images written.\n", k.written, k.seen);
    // The timing file and the pictures of --preview, named after the DAT
    // file.
    int timingerr = c.o.timing ? TIMINGEND(c.tm, loops, true) : 0;
    int previewerr = c.o.preview ? PREVIEWEND(c.pv, true) : 0;
    if (readerr || writeerr || timingerr || previewerr)
        return 1;
    return c.o.strict && c.warned ? 2 : 0;
}

// The walker's hook after each image written: its picture and its line
// of the timing file.
void imagedone(void *context, const writtenimage &i)
{
    conversion &c = *static_cast<conversion *>(context);
    if (c.o.preview)
        PREVIEWIMAGE(c.pv, i.n, i.width, i.end);
    if (c.o.timing)
        TIMINGIMAGE(c.tm, i.delay, i.loops);
}

// Walks the picture whose files are open and checked, and gives its
// status after the closing lines.
int walkpicture(conversion &c)
{
    announce(c);
    walk k;
    k.h = c.f.h;
    k.w = c.f.w;
    k.gif89a = c.o.gif89a;
    k.out = c.out;
    k.images = c.o.picked ? &c.o.images : nullptr;
    if (c.o.preview || c.o.timing) {
        k.imagedone = imagedone;
        k.context = &c;
    }
    WALKEND end = MORVELT(k);
    c.warned = k.warned;
    if (end == NOTGIF) {
        closefiles(c.f);
        (void)PREVIEWEND(c.pv, false);
        (void)TIMINGEND(c.tm, -1, false);
        return 1;
    }
    return closing(c, k);
}

// In a run of several names whose standard output or error is a file of
// it, a picture whose own files are not that stream would print its report
// or its diagnostics into another picture's file: it is not converted.
// The picture whose file it is is refused as in a run of its own.
bool keptout(const conversion &c)
{
    return c.f.muted != 0 && c.o.count > 1 && RUNSTREAMS(c.f.base) == 0;
}

// Converts the picture of base name c.f.base: 0, 1 for a failure, 2 for a
// flagged report under --strict.  Every file it opened is closed when it
// returns, whichever way, so that the next picture finds the handles free.
int convert(conversion &c, char **argv)
{
    bool named = RUNNAMES(c.f);
    if (keptout(c)) {
        if (named)
            announce(c);
        DIAGNOSE(c.f.muted, "%s not converted: standard %s is a file of this run", c.f.base,
                 (c.f.muted & hio::SHARES_STDOUT) ? "output" : "error");
        return complain(c);
    }
    if (!named) {
        // A name alone is a command line the system cannot take; among
        // others it is one picture that fails, in the middle of the report.
        if (c.o.count == 1)
            usage();
        DIAGNOSE(c.f.muted, "cannot open %s.gif: %s", c.f.base, strerror(ENAMETOOLONG));
        return 1;
    }
    // Both files are opened and checked before anything is printed: when
    // standard output turns out to be one of them, not even the
    // announcement may go there.
    int status = openfiles(c, argv);
    if (status == 0)
        status = walkpicture(c);
    closefiles(c.f);
    PREVIEWCLOSE(c.pv);
    TIMINGCLOSE(c.tm);
    return status;
}

// One conversion at a time, off the small stack: its file names take
// more than half of the 32 KiB the converter runs with.
conversion current;

// Makes the conversion of name i afresh in c: every field as its
// initialiser in conversion.h says, then what the run gives it.
void make(conversion &c, const options &o, const output *out, int i, SSHORT muted)
{
    new (&c) conversion;
    c.o = o;
    c.out = out;
    c.f.base = o.names[i];
    c.f.index = i;
    c.f.muted = muted;
}

// The run's status after a picture's: a failure (1) over a flagged report
// under --strict (2) over 0.
int combined(int status, int s)
{
    return s == 1 || (s == 2 && status == 0) ? s : status;
}

}  // namespace

int main(int argc, char **argv)
{
    // A reader that went away (a pipe to head) or a file size limit make a
    // write fail, and the program says so and goes on with the next
    // picture, instead of being ended by the signal with no word.
    (void)signal(SIGPIPE, SIG_IGN);
    (void)signal(SIGXFSZ, SIG_IGN);
    if (argc == 2 && answered(argv[1]))
        return finish(0, 0, strcmp(argv[1], "--help") == 0 ? "the help text" : "the version");
    options o;
    if (OPTIONS(argc, argv, o) != 0) {
        usage();
        return finish(1, 0, "the usage text");
    }
    // The PNG library is loaded only when pictures are asked for, before
    // any file is touched.
    if (o.preview && PREVIEWLOAD() != 0)
        return finish(1, 0, "the report");
    // A standard stream that is a file of the run gets nothing from any
    // picture.
    SSHORT muted = RUNSTART(o.names, o.count, o.preview, o.timing);
    if (muted == -1) {
        DIAGNOSE(0, "cannot keep the record of the run's files: %s", strerror(errno));
        return finish(1, 0, "the report");
    }
    // Every picture's images go to the one output of the run: the plain
    // DAT file, or the screens.
    const output *out = o.onepalette ? &ONEPALETTEOUTPUT : o.screens ? &SCREENOUTPUT : &DATOUTPUT;
    int status = 0;
    bool reportlost = false;
    conversion &c = current;
    for (int i = 0; i < o.count; i++) {
        make(c, o, out, i, muted);
        int s = convert(c, argv);
        if (o.count > 1 && !sendreport(c.f.muted)) {
            s = 1;
            reportlost = true;
        }
        // A stream found to be a file of this picture stays muted.
        muted = c.f.muted;
        status = combined(status, s);
    }
    RUNEND();
    // A report already said to be lost is not said to be lost again.
    if (reportlost) {
        (void)fclose(stdout);
        return 1;
    }
    return finish(status, muted, "the report");
}
