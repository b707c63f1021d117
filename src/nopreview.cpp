// The previews in a build without libpng: the command line refuses
// --preview (options.cpp), so none of these is ever reached.
#include "preview.h"

int PREVIEWLOAD()
{
    return 1;
}

SSHORT PREVIEWSHARES(const char * /*base*/, char * /*which*/, int /*n*/, bool /*fresh*/)
{
    return 0;
}

bool PREVIEWREFUSES(const conversion & /*c*/)
{
    return true;
}

int PREVIEWSTART(conversion & /*c*/)
{
    return 1;
}

void PREVIEWIMAGE(conversion & /*c*/, USHORT /*width*/)
{
}

int PREVIEWEND(conversion & /*c*/, bool /*report*/)
{
    return 0;
}

void PREVIEWCLOSE(conversion & /*c*/)
{
}
