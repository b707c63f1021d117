// The front end: Morvelt fn converts the GIF87a picture fn.gif into the DAT
// picture file fn.dat and prints a report of the GIF stream.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "morvelt.h"
#include "options.h"
#include "platform.h"
#include "preview.h"
#include "report.h"

#ifndef MORVELT_VERSION
#error "MORVELT_VERSION must be the program's version, as the build gives it"
#endif

namespace {

// The standard streams that are another name of one of the user's files
// (hio::SHARES_STDOUT, hio::SHARES_STDERR): nothing at all is written to
// them, so that a refused run leaves the picture and the DAT file as they
// were.
SSHORT muted = 0;

// True when a line may go to standard error.  Standard output is flushed
// first, so that a log holding both reads in the order things happened.
bool tostderr()
{
    if (muted & hio::SHARES_STDERR)
        return false;
    FLUSHREPORT();
    return true;
}

// Runs however the program ends.  A report that did not reach standard
// output in full (a full disk, a closed descriptor) is a failed run: status
// 1, and the reason on standard error.  fflush writes again whatever an
// earlier failed write left in the buffer, so its errno tells why.
void checkreport()
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout) && fclose(stdout) == 0)
        return;
    if (!(muted & hio::SHARES_STDERR))
        (void)fprintf(stderr, "Morvelt: cannot write the report to standard output: %s\n",
                strerror(errno != 0 ? errno : EIO));
    _exit(1);
}

// "pic.gif --> pic.dat", framed by empty lines; once, whichever path
// comes to it first.
void announce(const char *infile, const char *outfile)
{
    static bool done = false;
    if (!done && !(muted & hio::SHARES_STDOUT))
        printf("\n%s --> %s\n\n", infile, outfile);
    done = true;
}

// A file that cannot be used: the usual complaint on standard output, and
// on standard error one line naming the file and the reason.  Both return
// the program's status.  A diagnostic that cannot reach standard error has
// nowhere else to go, so its result is not examined.
int complain()
{
    if (!(muted & hio::SHARES_STDOUT))
        printf("Umm, does this look right? Cause somethin' ain't workin'!\n");
    return 1;
}

// "cannot open pic.gif: No such file or directory" with errno's reason,
// and a hint may follow it; the announcement comes first.
int cannot(const char *verb, const char *infile, const char *outfile, const char *file,
           const char *hint = "")
{
    int e = errno;
    announce(infile, outfile);
    if (tostderr())
        (void)fprintf(stderr, "Morvelt: cannot %s %s: %s%s\n", verb, file, strerror(e), hint);
    return complain();
}

// file shares what the mask m of hio::_shares says with the picture (the
// first handle), standard output or standard error: "pic.dat is the same
// file as pic.gif", or as standard output.  A standard stream that is the
// file gets nothing.
int samefile(SSHORT m, const char *infile, const char *outfile, const char *file)
{
    muted = static_cast<SSHORT>(m & (hio::SHARES_STDOUT | hio::SHARES_STDERR));
    announce(infile, outfile);
    const char *other = (m & hio::SHARES_HANDLE) ? infile
                        : (m & hio::SHARES_STDOUT) ? "standard output"
                                                   : "standard error";
    if (tostderr())
        (void)fprintf(stderr, "Morvelt: %s is the same file as %s\n", file, other);
    return complain();
}

// The first failure of file f, with the system's reason: "cannot read
// pic.gif: Input/output error".
void failure(const char *verb, const char *file, SSHORT f)
{
    if (tostderr())
        (void)fprintf(stderr, "Morvelt: cannot %s %s: %s\n", verb, file, strerror(hio::_why(f)));
}

// The banner and the usage text, for a wrong command line and for --help.
void usage()
{
    printf("\n[Morvelt Picture Converter]\n"
           "Turns a GIF87a picture into 6-bit palettes and one-byte pixels.\n"
           "\n");
    printf("Use : Morvelt fn\nInfile : fn.gif\nOutfile : fn.dat\n");
}

// --help and --version, each the whole command line: prints the answer and
// returns 1 for --help or --version, returns 0 for anything else, which is
// a base name (a picture named --help.gif is converted with ./--help).
int option(const char *a)
{
    if (strcmp(a, "--help") == 0) {
        usage();
        printf("Options : Morvelt [--preview] [--strict] [--] fn\n"
               "  --preview  also write fn.preview.png, the picture the DAT file shows\n"
               "             (fn.preview-N.png for image N)\n"
               "  --strict   end with status 2 when the report flags a problem (!)\n");
        return 1;
    }
    if (strcmp(a, "--version") == 0) {
        printf("Morvelt %s\n"
               "Converts GIF87a pictures into DAT picture files:"
               " 6-bit palettes, one-byte pixels.\n",
               MORVELT_VERSION);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // The first registration cannot fail: at least 32 are guaranteed.
    (void)atexit(checkreport);

    // Room for any path the system accepts, terminating zero included.
    char infile[PATH_MAX];
    char outfile[PATH_MAX];
    const char *gifext = ".gif";
    const char *datext = ".dat";

    if (argc == 2 && option(argv[1]))
        return 0;
    options o;
    if (OPTIONS(argc, argv, o) != 0 || strlen(o.name) + strlen(gifext) >= sizeof infile) {
        usage();
        return 1;
    }
    strcpy(infile, o.name);
    strcat(infile, gifext);
    strcpy(outfile, o.name);
    strcat(outfile, datext);

    // Both files are opened and checked before anything is printed: when
    // standard output turns out to be one of them, not even the
    // announcement may go there.
    SSHORT h = hio::_open(infile);
    if (h == -1)
        return cannot("open", infile, outfile, infile, BASEHINT(o.name));
    SSHORT m = hio::_shares(h, nullptr, 0);
    if (m > 0)
        return samefile(m, infile, outfile, infile);

    // The DAT file is opened as it is and emptied only once it is known not
    // to be the picture itself (through a link) or the file the report or
    // the diagnostics go to: comparing the open files leaves no moment in
    // which another file could take the name.  A refused DAT file that
    // this run created is removed again.
    SSHORT w = hio::_openw(outfile);
    if (w == -1)
        return cannot("create", infile, outfile, outfile);
    m = hio::_shares(w, &h, 1);
    if (m > 0) {
        (void)hio::_discard(w, outfile);
        return samefile(m, infile, outfile, outfile);
    }
    if (o.preview) {
        // The pictures' own checks name their reasons on standard error,
        // after the announcement.
        announce(infile, outfile);
        if (PREVIEWSTART(o.name, infile, outfile, h, w) != 0) {
            (void)hio::_discard(w, outfile);
            return complain();
        }
    }
    if (hio::_trunc(w) == -1) {
        int e = errno;
        (void)hio::_discard(w, outfile);
        errno = e;
        return cannot("create", infile, outfile, outfile);
    }

    announce(infile, outfile);
    MORVELT(h, w);

    // MORVELT closes both files after a complete walk and leaves them open
    // after a stop.  Closing what is still open makes a failing close of
    // the DAT file (a delayed write error) seen on every path.
    hio::_close(h);
    hio::_close(w);

    // A read, seek, end test, write or close that failed or fell short
    // means that the DAT file does not hold what the picture holds.
    SSHORT readerr = hio::_ioerr(h);
    SSHORT writeerr = hio::_ioerr(w);
    if (readerr) {
        failure("read", infile, h);
        printf("Error reading %s.\n", infile);
    }
    if (writeerr) {
        failure("write", outfile, w);
        printf("Error writing %s.\n", outfile);
    }
    if (!readerr && !writeerr)
        printf("%s written.\n", outfile);
    // The pictures of --preview, named after the DAT file.
    int previewerr = PREVIEWEND();
    if (readerr || writeerr || previewerr)
        return 1;
    return o.strict && WARNED() ? 2 : 0;
}
