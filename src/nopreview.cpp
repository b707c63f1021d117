// The previews in a build without libpng: the command line refuses
// --preview (options.cpp), so none of these is ever reached.
#include "preview.h"

int PREVIEWLOAD()
{
    return 1;
}

int PREVIEWSTART(previewstate & /*pv*/, const picturefiles & /*f*/)
{
    return 1;
}

void PREVIEWIMAGE(previewstate & /*pv*/, SQUAD /*n*/, USHORT /*width*/, SQUAD /*end*/)
{
}

int PREVIEWEND(previewstate & /*pv*/, bool /*report*/)
{
    return 0;
}

void PREVIEWCLOSE(previewstate & /*pv*/)
{
}
