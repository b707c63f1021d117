// The timing file (timing.h).
#include "timing.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"
#include "report.h"

namespace {

// The run's record knows the timing file as this entry of the picture's
// files written; preview pictures are 1 and up.
const SQUAD TIMINGRECORD = -1;

// Writes the lines held; a failure stops the file.
void flush(timingfile &t)
{
    if (t.held > 0 && hio::_write(t.file.p, t.buf, t.held) != t.held) {
        t.why = hio::_why(t.file.p);
        t.on = false;
    }
    t.held = 0;
}

// Adds one line, the value v or "none" for v below 0.
void line(timingfile &t, SLONG v)
{
    if (!t.on)
        return;
    if (t.held > static_cast<SLONG>(sizeof t.buf) - 16)
        flush(t);
    int n = v < 0 ? snprintf(t.buf + t.held, 16, "none\n")
                  : snprintf(t.buf + t.held, 16, "%d\n", static_cast<int>(v));
    t.held += n;
}

// The first line, once.
void start(timingfile &t, SLONG loops)
{
    if (!t.started)
        line(t, loops);
    t.started = true;
}

}  // namespace

int TIMINGSTART(timingfile &t, const picturefiles &f)
{
    (void)snprintf(t.name, sizeof t.name, "%s.tim", f.base);
    newfile &n = t.file;
    n.f = &f;
    n.name = t.name;
    n.suffix = ".tim";
    n.record = TIMINGRECORD;
    if (!NEWFILEOPEN(n))
        return 1;
    t.on = true;
    return 0;
}

void TIMINGIMAGE(timingfile &t, USHORT delay, SLONG loops)
{
    start(t, loops);
    line(t, delay);
}

int TIMINGEND(timingfile &t, SLONG loops, bool ok)
{
    if (!ok) {
        NEWFILEDROP(t.file);
        return 0;
    }
    start(t, loops);
    flush(t);
    // The file its name leads to may have become one of the run's since
    // it was opened (a picture of this run).
    hio::fileid id;
    const picturefiles &f = *t.file.f;
    const char *other = nullptr;
    if (t.on && t.file.renamed && hio::_pathid(t.file.target, id) == 0)
        other = RUNMAYWRITEPICTURE(f, id, false);
    if (other != nullptr)
        RUNSAMEFILE(f.muted, t.name, other);
    int why = 0;
    bool done = NEWFILECLOSE(t.file, t.on && other == nullptr, why);
    if (t.why == 0)
        t.why = why;
    if (done) {
        printf("%s written.\n", t.name);
        return 0;
    }
    if (other == nullptr)
        DIAGNOSE(f.muted, "cannot write %s: %s", t.name, strerror(t.why != 0 ? t.why : EIO));
    printf("Error writing %s.\n", t.name);
    return 1;
}

void TIMINGCLOSE(timingfile &t)
{
    NEWFILEDROP(t.file);
    t.on = false;
}
