// A plain main for a fuzz target: feeds every file named on the command
// line, and every regular file inside each folder named there, to the
// target's LLVMFuzzerTestOneInput once, in name order.  Linked with a target
// instead of libFuzzer, it replays the committed corpora with any compiler
// and in any build.
//
//   replay_<target> DIR_OR_FILE...
//
// A mismatch the target finds aborts the process (harness::fail); the input
// that caused it is named on standard error first.  Fails also when the
// paths hold no input at all, so that a moved corpus cannot pass unseen.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

// The input being run, for the signal handler.  Fixed storage: the handler
// may only write() what is already there.
char current[4096];
size_t currentlen = 0;

void setcurrent(const std::string &path)
{
    currentlen = std::min(path.size(), sizeof current);
    std::memcpy(current, path.data(), currentlen);
}

extern "C" void oncrash(int sig)
{
    static const char head[] = "\nreplay: the input that failed: ";
    ssize_t ignored = write(2, head, sizeof head - 1);
    ignored = write(2, current, currentlen);
    ignored = write(2, "\n", 1);
    static_cast<void>(ignored);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The inputs under `arg`: the file itself, or the regular files inside the
// folder (not its subfolders), sorted by name.
bool collect(const std::string &arg, std::vector<std::string> &inputs)
{
    std::error_code ec;
    if (!fs::is_directory(arg, ec)) {
        if (!fs::is_regular_file(arg, ec)) {
            std::fprintf(stderr, "replay: %s: no such file or folder\n", arg.c_str());
            return false;
        }
        inputs.push_back(arg);
        return true;
    }
    std::vector<std::string> found;
    for (const fs::directory_entry &e : fs::directory_iterator(arg, ec))
        if (e.is_regular_file(ec))
            found.push_back(e.path().string());
    if (ec) {
        std::fprintf(stderr, "replay: %s: %s\n", arg.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

bool slurp(const std::string &path, std::vector<uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++)
        if (!collect(argv[i], inputs))
            return 1;
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }

    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, oncrash);

    std::vector<uint8_t> bytes;
    for (const std::string &path : inputs) {
        if (!slurp(path, bytes)) {
            std::fprintf(stderr, "replay: %s: cannot read\n", path.c_str());
            return 1;
        }
        setcurrent(path);
        // A copy of exactly the input's size, as libFuzzer passes it, so
        // that a sanitizer sees a read past its end; never a null pointer,
        // also for an empty input.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        static uint8_t none;
        LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
    }
    std::printf("replay: %zu inputs, no findings\n", inputs.size());
    return 0;
}
