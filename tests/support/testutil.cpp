/*
 * Runs the converter or a shell script as a child process and gathers its output and exit status,
 * with file helpers to set up the input and read back the result. Both kinds of run go through one
 * fork-and-exec routine, which hands the pipes to a poll loop and reaps the child only once both
 * are closed. System calls that fail in the parent mostly surface as std::runtime_error, while
 * set-up failures in the child show as exit statuses 125 to 127. Text builders supply the exact
 * lines that tests compare with the output.
 */
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MORVELT_EXE
#error "MORVELT_EXE must name the built converter"
#endif

namespace tu {

namespace {

int removeentry(const char *path, const struct stat *, int, struct FTW *)
{
    chmod(path, 0700);
    return remove(path);
}

void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads both pipes to their ends without letting either fill up.
void drain(int outfd, int errfd, std::string &out, std::string &err)
{
    struct pollfd fds[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
    std::string *sink[2] = {&out, &err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        for (int i = 0; i < 2; i++) {
            // A pipe whose writers are gone may report POLLHUP without POLLIN, so that must lead
            // to a read too, or the end would never be seen and the loop would spin.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                sink[i]->append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the finished pipe drops out while the
                // other is still served.
                fds[i].fd = -1;
                open--;
            }
        }
    }
}

}  // namespace

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, hence the writable,
    // null-terminated copy below.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/morvelt-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        fail("mkdtemp");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits a folder after its contents, so it is empty when removed; FTW_PHYS keeps
    // the walk from following links out of the folder.
    nftw(path_.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
}

void writefile(const std::string &path, const Bytes &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("open " + path);
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size())
        fail("write " + path);
    // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
    // close.
    if (std::fclose(f) != 0)
        fail("close " + path);
}

Bytes readfile(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("open " + path);
    Bytes data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string converter()
{
    return MORVELT_EXE;
}

long unprivileged()
{
    return geteuid() == 0 ? 65534 : -1;
}

std::string sharedconverter(const TempDir &dir)
{
    const std::string exe = dir.file("Morvelt");
    writefile(exe, readfile(converter()));
    // mkdtemp makes the folder private to its owner, and writefile creates a file without execute
    // permission; another user needs both opened.
    if (chmod(dir.path().c_str(), 0755) != 0 || chmod(exe.c_str(), 0755) != 0)
        fail("chmod " + exe);
    return exe;
}

namespace {

// Runs program exe with argv (its name included) in folder dir, with the
// limits and user of runconverter and the NAME=value entries of env added
// to the environment, and collects what it printed.
Run run(const std::string &exe, const std::vector<std::string> &args, const std::string &dir,
        long fsizelimit, long uid, const std::vector<std::string> &env)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        fail("pipe");
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    // Everything in this branch runs in the child, which leaves by execv or _exit. _exit skips the
    // exit handlers and stdio buffers inherited from the test process, which would otherwise run
    // or print twice.
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        if (fsizelimit >= 0) {
            // An ignored signal stays ignored across execv, so the new program gets a failed write
            // instead of being killed.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {static_cast<rlim_t>(fsizelimit),
                                static_cast<rlim_t>(fsizelimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (uid >= 0 && geteuid() == 0) {
            gid_t gid = static_cast<gid_t>(uid);
            // Groups must go before the user: after setuid the process no longer has the right to
            // change them.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
                setuid(static_cast<uid_t>(uid)) != 0)
                _exit(125);
        }
        // Entered after the user change, so the folder's permissions are checked against the new
        // user.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or drain would never see end of file.
    close(out[1]);
    close(err[1]);
    Run r;
    // Draining comes before waitpid, since a child blocked on a full pipe would never exit. It
    // also waits for any descendant that still holds the pipes open.
    drain(out[0], err[0], r.out, r.err);
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    else if (WIFSIGNALED(ws))
        r.signal = WTERMSIG(ws);
    return r;
}

}  // namespace

Run runconverter(const std::string &dir, const std::vector<std::string> &args,
                 long fsizelimit, long uid, const std::string &exe)
{
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(exe, argv, dir, fsizelimit, uid, {});
}

Run runshell(const std::string &dir, const std::string &script,
             const std::vector<std::string> &env)
{
    // The entries are applied in order, so a MORVELT entry in env replaces this one.
    std::vector<std::string> all{"MORVELT=" + converter()};
    all.insert(all.end(), env.begin(), env.end());
    return run("/bin/bash", {"bash", "-c", script}, dir, -1, -1, all);
}

namespace {

// s as one word for the shell: in single quotes, each ' as '\''.
std::string shellword(const std::string &s)
{
    std::string q = "'";
    for (char ch : s)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

}  // namespace

std::string preloading(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the file name; /a b/x.so gives
    // folder '/a b' and name 'x.so'.
    return "LD_LIBRARY_PATH=" + shellword(dir) + " LD_PRELOAD=" +
           shellword(path.substr(slash + 1));
}

std::string announce(const std::string &fn)
{
    return "\n" + fn + ".gif --> " + fn + ".dat\n\n";
}

std::string writtenline(const std::string &fn)
{
    return fn + ".dat written.\n";
}

std::string extensionlines(int code, int bytes, int blocks)
{
    return " gif extension block with function code " + std::to_string(code) +
           "\n  total extension data = " + std::to_string(bytes) + " bytes in " +
           std::to_string(blocks) + " blocks\n";
}

std::string withoutclosing(const std::string &out, const std::string &fn)
{
    const std::string end = writtenline(fn);
    // The length is tested first because the subtraction would wrap for a shorter output.
    if (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
        ADD_FAILURE() << "output does not end with \"" << fn << ".dat written.\": " << out;
        return out;
    }
    return out.substr(0, out.size() - end.size());
}

std::string readtext(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> gifsin(const std::string &dir)
{
    std::vector<std::string> v;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // A file named just .gif is left out, as its base name would be empty.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".gif") == 0)
                v.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the list the same from run to run.
    std::sort(v.begin(), v.end());
    return v;
}

bool signed89(const std::string &path)
{
    // A file shorter than six bytes leaves zeros here and so does not match.
    char sig[6] = {};
    std::ifstream(path, std::ios::binary).read(sig, sizeof sig);
    return std::memcmp(sig, "GIF89a", sizeof sig) == 0;
}

Converted convertlinked(const std::string &gif, bool screens, bool onepalette)
{
    TempDir t;
    // A relative link target is resolved from the scratch folder, not the current one, so gif
    // should be an absolute path.
    if (symlink(gif.c_str(), t.file("p.gif").c_str()) != 0)
        throw std::runtime_error("symlink " + gif);
    Converted c;
    std::vector<std::string> args;
    if (screens)
        args.push_back("--screens");
    if (onepalette)
        args.push_back("--one-palette");
    if (signed89(gif))
        args.push_back("--gif89a");
    args.push_back("p");
    c.run = runconverter(t.path(), args);
    // A run that left no file gives empty bytes rather than an exception from readfile. The bytes
    // are copied out before t removes the folder.
    if (exists(t.file("p.dat")))
        c.dat = readfile(t.file("p.dat"));
    return c;
}

}  // namespace tu
