// The front end: Morvelt fn converts the GIF87a picture fn.gif into the DAT
// picture file fn.dat and prints a report of the GIF stream; Morvelt
// [options] -- fn... converts several pictures in turn, each exactly as a
// run of its own would.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>

#include "conversion.h"
#include "morvelt.h"
#include "options.h"
#include "platform.h"
#include "preview.h"
#include "report.h"
#include "runfiles.h"

#ifndef MORVELT_VERSION
#error "MORVELT_VERSION must be the program's version, as the build gives it"
#endif

namespace {

const char *gifext = ".gif";
const char *datext = ".dat";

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
    if (!c.announced && !(c.muted & hio::SHARES_STDOUT))
        printf("\n%s --> %s\n\n", c.infile, c.outfile);
    c.announced = true;
}

// A file that cannot be used: the usual complaint on standard output; the
// reason has gone to standard error.  The picture's status.
int complain(conversion &c)
{
    if (!(c.muted & hio::SHARES_STDOUT))
        printf("Umm, does this look right? Cause somethin' ain't workin'!\n");
    return 1;
}

// "cannot open pic.gif: No such file or directory" with errno's reason,
// and a hint may follow it; the announcement comes first.
int cannotuse(conversion &c, const char *verb, const char *file, const char *hint = "")
{
    int e = errno;
    announce(c);
    DIAGNOSE(c.muted, "cannot %s %s: %s%s", verb, file, strerror(e), hint);
    return complain(c);
}

// file is another name of other, a file that this picture's files may not
// be: "pic.dat is the same file as pic.gif", or as standard output.  A
// standard stream that is the file gets nothing.
int refuse(conversion &c, SSHORT m, const char *file, const char *other)
{
    c.muted = static_cast<SSHORT>(c.muted | (m & (hio::SHARES_STDOUT | hio::SHARES_STDERR)));
    announce(c);
    // A name given twice: its file is one that this run has written.
    if (strcmp(file, other) == 0)
        DIAGNOSE(c.muted, "%s was written earlier in this run", file);
    else
        DIAGNOSE(c.muted, "%s is the same file as %s", file, other);
    return complain(c);
}

// What the mask m of hio::_shares names first: the handle given (named
// handlename), standard output or standard error.
const char *sharedwith(SSHORT m, const char *handlename)
{
    return (m & hio::SHARES_HANDLE) ? handlename
           : (m & hio::SHARES_STDOUT) ? "standard output"
                                      : "standard error";
}

// The pictures' own checks name their reasons on standard error, after the
// announcement.
int startpreviews(conversion &c)
{
    announce(c);
    if (PREVIEWSTART(c) != 0) {
        (void)hio::_discard(c.w, c.outfile);
        return complain(c);
    }
    return 0;
}

// Sets up the previews once the DAT file is open and checked, or gives
// the picture's status after the reason.  A standard stream that is one of
// the pictures refuses the picture as one that is the DAT file does; only
// a run whose streams are a file of it can have one (mutedstreams).
int openpreviews(conversion &c)
{
    static char picture[PATH_MAX];
    if (c.muted == 0)
        return startpreviews(c);
    SSHORT m = PREVIEWSHARES(c.base, picture, sizeof picture, true);
    if (m > 0) {
        (void)hio::_discard(c.w, c.outfile);
        return refuse(c, m, picture, sharedwith(m, ""));
    }
    return startpreviews(c);
}

// Opens the picture and the DAT file, or gives the picture's status after
// the reason.  The DAT file is opened as it is and emptied only once it is
// known not to be the picture itself (through a link), a file that the run
// wrote before or a standard stream: comparing the open files leaves no
// moment in which another file could take the name.  A refused DAT file
// that this run created is removed again.
int openfiles(conversion &c, char **argv)
{
    c.h = hio::_open(c.infile);
    if (c.h == -1) {
        // Working storage, in static storage: the program runs with a small
        // stack, and the conversion value is on it.
        static char hint[PATH_MAX + 256];
        return cannotuse(c, "open", c.infile, BASEHINT(c.o, argv, c.base, hint, sizeof hint));
    }
    SSHORT m = hio::_shares(c.h, nullptr, 0);
    if (m > 0)
        return refuse(c, m, c.infile, sharedwith(m, ""));
    // A DAT file that --preview cannot read back (a FIFO) is refused
    // before it is opened: opening a FIFO waits for a reader.
    if (c.o.preview) {
        announce(c);
        if (PREVIEWREFUSES(c))
            return complain(c);
    }
    c.w = hio::_openw(c.outfile);
    if (c.w == -1)
        return cannotuse(c, "create", c.outfile);
    m = hio::_shares(c.w, &c.h, 1);
    if (m > 0) {
        (void)hio::_discard(c.w, c.outfile);
        return refuse(c, m, c.outfile, sharedwith(m, c.infile));
    }
    const char *other = RUNCONFLICTS(c, c.w);
    if (other != nullptr) {
        (void)hio::_discard(c.w, c.outfile);
        return refuse(c, 0, c.outfile, other);
    }
    if (c.o.preview && openpreviews(c) != 0)
        return 1;
    if (hio::_trunc(c.w) == -1) {
        int e = errno;
        (void)hio::_discard(c.w, c.outfile);
        errno = e;
        return cannotuse(c, "create", c.outfile);
    }
    RUNWRITES(*c.written, c.w);
    return 0;
}

// The closing lines of a walk, and the picture's status.  A read, seek,
// end test, write or close that failed or fell short means that the DAT
// file does not hold what the picture holds.
int closing(conversion &c)
{
    SSHORT readerr = hio::_ioerr(c.h);
    SSHORT writeerr = hio::_ioerr(c.w);
    if (readerr) {
        DIAGNOSE(c.muted, "cannot read %s: %s", c.infile, strerror(hio::_why(c.h)));
        printf("Error reading %s.\n", c.infile);
    }
    if (writeerr) {
        DIAGNOSE(c.muted, "cannot write %s: %s", c.outfile, strerror(hio::_why(c.w)));
        printf("Error writing %s.\n", c.outfile);
    }
    if (!readerr && !writeerr)
        printf("%s written.\n", c.outfile);
    // The pictures of --preview, named after the DAT file.
    int previewerr = c.o.preview ? PREVIEWEND(c, true) : 0;
    if (readerr || writeerr || previewerr)
        return 1;
    return c.o.strict && c.warned ? 2 : 0;
}

// The walker's hook after each image, for --preview.
void previewimage(void *c, USHORT width)
{
    PREVIEWIMAGE(*static_cast<conversion *>(c), width);
}

// Converts the picture of base name c.base: 0, 1 for a failure, 2 for a
// flagged report under --strict.
int convert(conversion &c, char **argv)
{
    // Room for any path the system accepts, terminating zero included.
    if (strlen(c.base) + strlen(gifext) >= sizeof c.infile) {
        usage();
        DIAGNOSE(c.muted, "cannot open %s%s: %s", c.base, gifext, strerror(ENAMETOOLONG));
        return 1;
    }
    strcpy(c.infile, c.base);
    strcat(c.infile, gifext);
    strcpy(c.outfile, c.base);
    strcat(c.outfile, datext);

    // Both files are opened and checked before anything is printed: when
    // standard output turns out to be one of them, not even the
    // announcement may go there.
    int status = openfiles(c, argv);
    if (status != 0)
        return status;

    announce(c);
    walk k = {c.h, c.w, c.o.gif89a, false, nullptr, &c};
    if (c.o.preview)
        k.imagedone = previewimage;
    WALKEND end = MORVELT(k);
    c.warned = c.warned || k.warned;
    // Closed here, so that a failing close of the DAT file (a delayed
    // write error) is seen before the closing lines.
    hio::_close(c.h);
    hio::_close(c.w);
    if (end == NOTGIF) {
        if (c.o.preview)
            (void)PREVIEWEND(c, false);
        return 1;
    }
    return closing(c);
}

// The picture's files are all closed when a conversion ends, whichever
// way, so that the next one finds the handles free.
void closeall(conversion &c)
{
    hio::_close(c.h);
    hio::_close(c.w);
    if (c.o.preview)
        PREVIEWCLOSE(c);
}

// The standard streams that are another name of one of base name base's
// files: its GIF, its DAT file or, with --preview, one of its pictures.
SSHORT streamsof(const options &o, const char *base)
{
    static char name[PATH_MAX];
    SSHORT m = 0;
    const char *exts[2] = {gifext, datext};
    for (const char *ext : exts)
        if (snprintf(name, sizeof name, "%s%s", base, ext) < static_cast<int>(sizeof name))
            m = static_cast<SSHORT>(m | hio::_nameshares(name));
    if (o.preview)
        m = static_cast<SSHORT>(m | PREVIEWSHARES(base, name, sizeof name, false));
    return m;
}

// The standard streams that are another name of any file of the run.
// Checked for every name before the first picture is converted, so that no
// report line or diagnostic of one picture can land in another's files.
SSHORT mutedstreams(const options &o)
{
    if (!hio::_streamsarefiles())
        return 0;
    SSHORT m = 0;
    for (int i = 0; i < o.count; i++)
        m = static_cast<SSHORT>(m | streamsof(o, o.names[i]));
    return m;
}

// In a run of several names whose standard output or error is a file of
// it, a picture whose own files are not that stream would print its report
// or its diagnostics into another picture's file: it is not converted, and
// says why.  The picture whose file it is is refused as in a run of its
// own.  The picture's status, or 0 to convert it.
int notconverted(conversion &c)
{
    if (c.muted == 0 || c.o.count == 1 || streamsof(c.o, c.base) != 0)
        return 0;
    // The names are built here, for the announcement.
    if (strlen(c.base) + strlen(gifext) < sizeof c.infile) {
        strcpy(c.infile, c.base);
        strcat(c.infile, gifext);
        strcpy(c.outfile, c.base);
        strcat(c.outfile, datext);
        announce(c);
    }
    DIAGNOSE(c.muted, "%s not converted: standard %s is a file of this run", c.base,
             (c.muted & hio::SHARES_STDOUT) ? "output" : "error");
    return complain(c);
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
    hio::_keepstreams();
    SSHORT muted = mutedstreams(o);
    // The run's record of its files is the program's, for as long as it
    // runs: static storage, off the small stack.
    static runfiles written;
    RUNFILESSTART(written);
    for (int i = 0; i < o.count; i++)
        RUNPICTURE(written, o.names[i]);
    int status = 0;
    bool reportlost = false;
    for (int i = 0; i < o.count; i++) {
        conversion c;
        c.o = o;
        c.base = o.names[i];
        c.index = i;
        c.h = -1;
        c.w = -1;
        c.muted = muted;
        c.announced = false;
        c.warned = false;
        c.written = &written;
        // Nothing of the previews is open yet.
        c.pv.on = false;
        c.pv.r = -1;
        c.pv.p = -1;
        int s = notconverted(c);
        if (s == 0)
            s = convert(c, argv);
        closeall(c);
        if (o.count > 1 && !sendreport(c.muted)) {
            s = 1;
            reportlost = true;
        }
        // A stream found to be a file of this picture stays muted.
        muted = c.muted;
        if (s == 1 || (s == 2 && status == 0))
            status = s;
    }
    // A report already said to be lost is not said to be lost again.
    if (reportlost) {
        (void)fclose(stdout);
        return 1;
    }
    return finish(status, muted, "the report");
}
