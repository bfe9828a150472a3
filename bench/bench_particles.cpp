// Set-up of a large system from an option file: the Sun, Jupiter and Saturn
// with K LWPs and K ZWPs (K = 4e4 and 1e4), their lines in three orders (the
// LWPs first, the ZWPs first, or the two classes alternating), without and
// with an IdTag column. Each run reads the file, completes the options and
// creates the system; neither the order of the lines nor the IdTags, each of
// which is checked against those before it, may make the cost grow faster
// than the lines.
#include "core/core.h"
#include "options/options.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

enum { LWPS_FIRST, ZWPS_FIRST, ALTERNATING };

// One particle line: a small body between 2 and 5 AU on a nearly circular,
// slightly inclined orbit; k numbers the body within its class.
void particle_line(FILE* f, const char* kind, double mass, int k, int count, int idtag)
{
    const double a = 2.0 + 3.0 * k / count;
    std::fprintf(f, "%s = ", kind);
    if (idtag > 0)
        std::fprintf(f, "%d ", idtag);
    std::fprintf(f, "%.3g %.17g %.6f %.6f %.6f %.6f %.6f\n", mass, a,
                 0.01 + 0.1 * std::fabs(std::sin(0.7 * k)), 5.0 * std::fabs(std::cos(k)),
                 std::fmod(137.5 * k, 360.0), std::fmod(97.3 * k, 360.0),
                 std::fmod(222.5 * k, 360.0));
}

// Writes the option file of the system with count LWPs and count ZWPs, one
// step of 10 days and no data files, and returns its name.
std::string option_file(int count, int order, bool idtags)
{
    char name[] = "/tmp/zoravy_bench_particles_XXXXXX";
    int fd = mkstemp(name);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        std::perror("option file");
        std::exit(1);
    }
    std::fprintf(f,
                 "AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: d\n"
                 "M = 1.00000597682\nStepSize = 10\nTfinal = 10\n"
                 "NHWPs = 3\nNLWPs = %d\nNZWPs = %d\n"
                 "InputOrder: %sMass SemiMajorAxis Eccentricity Inclination "
                 "LongAscendNode ArgPeriapse MeanAnomaly\n"
                 "HWP = %s9.547919384243e-4 5.20260 0.04849 1.303 100.464 273.867 20.020\n"
                 "HWP = %s2.858859806661e-4 9.55491 0.05551 2.489 113.666 339.392 317.020\n",
                 count, count, idtags ? "IdTag " : "", idtags ? "1 " : "", idtags ? "2 " : "");
    // IdTags from 3 on, the first class's before the second's.
    auto tag = [&](int k, bool second_class) {
        return idtags ? 3 + k + (second_class ? count : 0) : 0;
    };
    const char* first = order == ZWPS_FIRST ? "ZWP" : "LWP";
    const char* second = order == ZWPS_FIRST ? "LWP" : "ZWP";
    const double first_mass = order == ZWPS_FIRST ? 0.0 : 1e-12;
    const double second_mass = order == ZWPS_FIRST ? 1e-12 : 0.0;
    if (order == ALTERNATING) {
        for (int k = 0; k < count; k++) {
            particle_line(f, first, first_mass, k, count, tag(k, false));
            particle_line(f, second, second_mass, k, count, tag(k, true));
        }
    } else {
        for (int k = 0; k < count; k++)
            particle_line(f, first, first_mass, k, count, tag(k, false));
        for (int k = 0; k < count; k++)
            particle_line(f, second, second_mass, k, count, tag(k, true));
    }
    if (std::fclose(f) != 0) {
        std::perror("option file");
        std::exit(1);
    }
    return name;
}

void BM_SetUp(benchmark::State& state)
{
    const std::string file =
        option_file((int)state.range(0), (int)state.range(1), state.range(2) != 0);
    for (auto _ : state) {
        zrv_system* sys = zrv_opts_file_init(file.c_str(), nullptr);
        if (!sys) {
            state.SkipWithError("the set-up refused the options");
            break;
        }
        state.PauseTiming();
        zrv_free(sys);
        state.ResumeTiming();
    }
    std::remove(file.c_str());
    std::string label = state.range(1) == LWPS_FIRST   ? "LWP lines first"
                        : state.range(1) == ZWPS_FIRST ? "ZWP lines first"
                                                       : "LWP and ZWP lines alternating";
    state.SetLabel(label + (state.range(2) ? ", IdTags" : ""));
}
BENCHMARK(BM_SetUp)
    ->ArgNames({"K", "order", "idtags"})
    ->ArgsProduct({{10000, 40000}, {LWPS_FIRST, ZWPS_FIRST, ALTERNATING}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
