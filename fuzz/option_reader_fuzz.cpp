// Fuzz target of the option reader: each input is read as an option file
// and as an array of statements, then, when accepted, completed with the
// defaults and checks and turned into a system. A report that would end the
// process ends only the input (see exit_as_throw.h). Runs inside a scratch
// folder of its own; inputs naming paths with "/" are skipped, so that
// Include never leaves that folder (no /dev/zero, no /proc).
#include "core/core.h"
#include "options/options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct input_ended {
    int status;
};

bool in_target = false;
FILE* echo_sink = nullptr;

// A few files an input may include by name.
void write_file(const char* name, const char* text)
{
    FILE* f = std::fopen(name, "w");
    if (!f)
        std::abort();
    std::fputs(text, f);
    std::fclose(f);
}

void run_options(const std::function<void(zrv_options*)>& read)
{
    zrv_options opts;
    zrv_blank_options(&opts);
    in_target = true;
    try {
        read(&opts);
        zrv_fill_options(&opts);
        zrv_system* sys = zrv_opts_init(&opts, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (sys)
            zrv_free(sys);
    } catch (const input_ended&) {
    }
    in_target = false;
    zrv_free_options(&opts);
}

}  // namespace

void zrv_fuzz_exit(int status)
{
    if (in_target)
        throw input_ended{status};
    std::_Exit(status);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char templ[] = "/tmp/zrv_fuzz_XXXXXX";
    if (!mkdtemp(templ) || chdir(templ) != 0)
        std::abort();
    write_file("units.zrv", "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n");
    write_file("body.zrv", "InputOrder: Mass x1 x2 x3 v1 v2 v3\n1e-3 1 0 0 0 1 0\n");
    echo_sink = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (std::memchr(data, '/', size))
        return 0;
    FILE* f = std::fopen("input.zrv", "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    run_options([](zrv_options* o) { zrv_read_option_file(o, "input.zrv", echo_sink); });

    // The same text as statements of an array, one per line.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> array;
    for (const std::string& l : lines)
        array.push_back(l.c_str());
    array.push_back(nullptr);
    run_options([&](zrv_options* o) { zrv_read_option_array(o, array.data(), echo_sink); });
    return 0;
}
