// The front end: Morvelt fn converts the GIF87a picture fn.gif into the DAT
// picture file fn.dat and prints a report of the GIF stream.
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "morvelt.h"
#include "platform.h"

namespace {

// Runs however the program ends.  A report that did not reach standard
// output in full (a full disk, a closed descriptor) is a failed run: status
// 1, and the reason on standard error.  fflush writes again whatever an
// earlier failed write left in the buffer, so its errno tells why.
void checkreport()
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout) && fclose(stdout) == 0)
        return;
    fprintf(stderr, "Morvelt: cannot write the report to standard output: %s\n",
            strerror(errno != 0 ? errno : EIO));
    _exit(1);
}

// A file that cannot be used: the usual complaint on standard output, and
// the file and the reason on standard error.  The program's status.
int refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));

int refuse(const char *format, ...)
{
    printf("Umm, does this look right? Cause somethin' ain't workin'!\n");
    va_list a;
    va_start(a, format);
    fputs("Morvelt: ", stderr);
    vfprintf(stderr, format, a);
    fputs("\n", stderr);
    va_end(a);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    atexit(checkreport);

    // Room for any path the system accepts, terminating zero included.
    char infile[PATH_MAX];
    char outfile[PATH_MAX];
    const char *gifext = ".gif";
    const char *datext = ".dat";

    if (argc != 2 || strlen(argv[1]) + strlen(gifext) >= sizeof infile) {
        printf("\n[Morvelt Picture Converter]\n"
               "Turns a GIF87a picture into 6-bit palettes and one-byte pixels.\n"
               "\n");
        printf("Use : Morvelt fn\nInfile : fn.gif\nOutfile : fn.dat\n");
        return 1;
    }
    strcpy(infile, argv[1]);
    strcat(infile, gifext);
    strcpy(outfile, argv[1]);
    strcat(outfile, datext);

    printf("\n%s --> %s\n\n", infile, outfile);

    SSHORT h = hio::_open(infile);
    if (h == -1)
        return refuse("cannot open %s: %s", infile, strerror(errno));

    // The DAT file is opened as it is and emptied only once it is known not
    // to be the picture itself (through a link) or the file the report goes
    // to: comparing the open files leaves no moment in which another file
    // could take the name.
    SSHORT w = hio::_openw(outfile);
    if (w == -1)
        return refuse("cannot create %s: %s", outfile, strerror(errno));
    if (hio::_same(w, h) == 1)
        return refuse("%s is the same file as %s", outfile, infile);
    if (hio::_isstdout(w) == 1)
        return refuse("%s is the same file as standard output", outfile);
    if (hio::_trunc(w) == -1)
        return refuse("cannot create %s: %s", outfile, strerror(errno));

    MORVELT(h, w);

    // MORVELT closes both files after a complete walk and leaves them open
    // after a stop.  Closing what is still open makes a failing close of
    // the DAT file (a delayed write error) seen on every path.
    hio::_close(h);
    hio::_close(w);

    // A read, write or close that failed or fell short means that the DAT
    // file does not hold what the picture holds.
    SSHORT readerr = hio::_ioerr(h);
    SSHORT writeerr = hio::_ioerr(w);
    if (readerr)
        printf("Error reading %s.\n", infile);
    if (writeerr)
        printf("Error writing %s.\n", outfile);
    if (readerr || writeerr)
        return 1;
    printf("%s written.\n", outfile);
    return 0;
}
