// The previews in a build without libpng: the command line refuses
// --preview (options.cpp), so the walker's call after each image finds
// nothing to do.
#include "preview.h"

int PREVIEWSTART(const char * /*base*/, const char * /*infile*/, const char * /*outfile*/,
                 SSHORT /*h*/, SSHORT /*w*/)
{
    // Never reached: the command line has refused --preview and said why.
    return 1;
}

void PREVIEW(SSHORT /*w*/, USHORT /*width*/)
{
}

int PREVIEWEND()
{
    return 0;
}
