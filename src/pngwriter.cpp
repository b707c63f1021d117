// The PNG library, loaded at run time through a small table of the calls
// the pictures use, each of the type the library's header gives it.
#include "pngwriter.h"

#include <dlfcn.h>
#include <errno.h>
#include <png.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"

namespace {

// zlib's fastest level: the picture is a look at the result, and most of
// the cost of --preview is the deflate step.
const int LEVEL = 1;

struct pngcalls {
    decltype(&png_create_write_struct) create_write_struct;
    decltype(&png_create_info_struct) create_info_struct;
    decltype(&png_destroy_write_struct) destroy_write_struct;
    decltype(&png_get_io_ptr) get_io_ptr;
    decltype(&png_get_error_ptr) get_error_ptr;
    decltype(&png_set_write_fn) set_write_fn;
    decltype(&png_set_user_limits) set_user_limits;
    decltype(&png_set_IHDR) set_IHDR;
    decltype(&png_set_PLTE) set_PLTE;
    decltype(&png_set_compression_level) set_compression_level;
    decltype(&png_set_compression_buffer_size) set_compression_buffer_size;
    decltype(&png_write_info) write_info;
    decltype(&png_write_row) write_row;
    decltype(&png_write_end) write_end;
};

// Loaded once for the process, at the first PNGLOAD.
pngcalls lib;
bool loaded = false;

// Where each call's address goes: its name in the library, and its field
// of pngcalls, side by side so that a mismatch shows.
struct pngcall {
    const char *name;
    size_t field;  // offsetof the field in pngcalls
};
const pngcall calls[] = {
    {"png_create_write_struct", offsetof(pngcalls, create_write_struct)},
    {"png_create_info_struct", offsetof(pngcalls, create_info_struct)},
    {"png_destroy_write_struct", offsetof(pngcalls, destroy_write_struct)},
    {"png_get_io_ptr", offsetof(pngcalls, get_io_ptr)},
    {"png_get_error_ptr", offsetof(pngcalls, get_error_ptr)},
    {"png_set_write_fn", offsetof(pngcalls, set_write_fn)},
    {"png_set_user_limits", offsetof(pngcalls, set_user_limits)},
    {"png_set_IHDR", offsetof(pngcalls, set_IHDR)},
    {"png_set_PLTE", offsetof(pngcalls, set_PLTE)},
    {"png_set_compression_level", offsetof(pngcalls, set_compression_level)},
    {"png_set_compression_buffer_size", offsetof(pngcalls, set_compression_buffer_size)},
    {"png_write_info", offsetof(pngcalls, write_info)},
    {"png_write_row", offsetof(pngcalls, write_row)},
    {"png_write_end", offsetof(pngcalls, write_end)},
};
// Every field has its row: pngcalls holds function pointers only.
static_assert(sizeof calls / sizeof calls[0] == sizeof(pngcalls) / sizeof(void *),
              "a call of pngcalls without its row in calls");

// Looks up every call into l; false when one is missing.  A data pointer
// becomes a function pointer by copying its bytes, which is how the
// loader's interface is meant to be used.
bool findall(void *so, pngcalls &l)
{
    static_assert(sizeof(void (*)()) == sizeof(void *), "a function pointer is a pointer");
    for (const pngcall &c : calls) {
        void *sym = dlsym(so, c.name);
        if (sym == nullptr)
            return false;
        memcpy(reinterpret_cast<char *>(&l) + c.field, &sym, sizeof sym);
    }
    return true;
}

png_structp pngof(pngstream &s)
{
    return static_cast<png_structp>(s.png);
}

png_infop infoof(pngstream &s)
{
    return static_cast<png_infop>(s.info);
}

// The library reports a failure by calling this, which must not return:
// it goes back to the call that was running.
void onerror(png_structp p, png_const_charp msg)
{
    pngstream *s = static_cast<pngstream *>(lib.get_error_ptr(p));
    (void)snprintf(s->msg, sizeof s->msg, "%s", msg);
    longjmp(s->jump, 1);  // NOLINT(cert-err52-cpp)
}

void onwarning(png_structp /*p*/, png_const_charp /*msg*/)
{
}

void onwrite(png_structp p, png_bytep data, size_t n)
{
    pngstream *s = static_cast<pngstream *>(lib.get_io_ptr(p));
    errno = 0;
    if (n > INT32_MAX || hio::_write(s->p, data, static_cast<SLONG>(n)) != static_cast<SLONG>(n)) {
        s->why = errno != 0 ? errno : EIO;
        onerror(p, "write");
    }
}

void onflush(png_structp /*p*/)
{
}

void release(pngstream &s)
{
    if (s.png == nullptr)
        return;
    png_structp png = pngof(s);
    png_infop info = infoof(s);
    lib.destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    s.png = nullptr;
    s.info = nullptr;
}

// The loader's reason for the failure, copied: it lives only until the
// next call of the loader, dlclose among them.
const char *reason(const char *otherwise)
{
    static char copy[512];
    const char *e = dlerror();
    (void)snprintf(copy, sizeof copy, "%s", e != nullptr ? e : otherwise);
    return copy;
}

}  // namespace

int PNGLOAD(const char *&why)
{
    if (loaded)
        return 0;
    void *so = dlopen(PNGLIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) {
        why = reason("cannot be loaded");
        return -1;
    }
    pngcalls l;
    bool all = findall(so, l);
    if (!all) {
        why = reason("a call is missing");
        dlclose(so);
        return -1;
    }
    lib = l;
    loaded = true;
    return 0;
}

bool PNGBEGIN(pngstream &s, SSHORT p, USHORT width, ULONG rows, const UCHAR pal[768])
{
    s.p = p;
    s.why = 0;
    s.msg[0] = 0;
    s.info = nullptr;
    s.png = lib.create_write_struct(PNG_LIBPNG_VER_STRING, &s, onerror, onwarning);
    if (s.png == nullptr) {
        s.why = ENOMEM;
        return false;
    }
    s.info = lib.create_info_struct(pngof(s));
    if (s.info == nullptr) {
        release(s);
        s.why = ENOMEM;
        return false;
    }
    // The library has no other way to report a failure than this jump.
    if (setjmp(s.jump)) {  // NOLINT(cert-err52-cpp)
        release(s);
        return false;
    }
    png_structp png = pngof(s);
    png_infop info = infoof(s);
    lib.set_write_fn(png, &s, onwrite, onflush);
    lib.set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    lib.set_IHDR(png, info, width, rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color c[256];
    for (size_t i = 0; i < 256; i++) {
        c[i].red = pal[3 * i];
        c[i].green = pal[3 * i + 1];
        c[i].blue = pal[3 * i + 2];
    }
    lib.set_PLTE(png, info, c, 256);
    lib.set_compression_level(png, LEVEL);
    lib.set_compression_buffer_size(png, 65536);
    lib.write_info(png, info);
    return true;
}

bool PNGROW(pngstream &s, const UCHAR *row)
{
    if (s.png == nullptr)
        return false;
    if (setjmp(s.jump)) {  // NOLINT(cert-err52-cpp)
        release(s);
        return false;
    }
    lib.write_row(pngof(s), row);
    return true;
}

bool PNGEND(pngstream &s, bool done)
{
    if (s.png == nullptr)
        return false;
    if (!done) {
        release(s);
        return false;
    }
    if (setjmp(s.jump)) {  // NOLINT(cert-err52-cpp)
        release(s);
        return false;
    }
    lib.write_end(pngof(s), nullptr);
    release(s);
    return true;
}
