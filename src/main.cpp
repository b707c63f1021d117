// The front end: Morvelt fn converts the GIF87a picture fn.gif into the DAT
// picture file fn.dat and prints a report of the GIF stream.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "morvelt.h"
#include "platform.h"

#ifndef MORVELT_VERSION
#error "MORVELT_VERSION must be the program's version, as the build gives it"
#endif

// The banner and the usage text, for a wrong command line and for --help.
static void USAGE(void)
{
    printf("\n[Morvelt Picture Converter]\n"
           "Turns a GIF87a picture into 6-bit palettes and one-byte pixels.\n"
           "\n");
    printf("Use : Morvelt fn\nInfile : fn.gif\nOutfile : fn.dat\n");
}

// The two options, each the whole command line: prints the answer and
// returns 1 for --help or --version, returns 0 for anything else, which is
// a base name (a picture named --help.gif is converted with ./--help).
static int OPTION(const char *a)
{
    if (strcmp(a, "--help") == 0) {
        USAGE();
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

int main(int argc, char **argv)
{
    // Room for any path the system accepts, terminating zero included.
    char infile[PATH_MAX];
    char outfile[PATH_MAX];
    const char *gifext = ".gif";
    const char *datext = ".dat";

    if (argc == 2 && OPTION(argv[1]))
        return 0;
    if (argc != 2 || strlen(argv[1]) + strlen(gifext) >= sizeof infile) {
        USAGE();
        return 1;
    }
    strcpy(infile, argv[1]);
    strcat(infile, gifext);
    strcpy(outfile, argv[1]);
    strcat(outfile, datext);

    printf("\n%s --> %s\n\n", infile, outfile);

    SSHORT h = hio::_open(infile);
    if (h == -1) {
        printf("Umm, does this look right? Cause somethin' ain't workin'!\n");
        return 1;
    }
    SSHORT w = hio::_creat(outfile);
    if (w == -1) {
        printf("Umm, does this look right? Cause somethin' ain't workin'!\n");
        return 1;
    }

    MORVELT(h, w);

    // Every write to the DAT file went straight to the system; one that
    // failed or fell short means the file does not hold what the report says.
    if (hio::_ioerr(w)) {
        printf("Error writing %s.\n", outfile);
        return 1;
    }
    printf("%s written.\n", outfile);
    return 0;
}
