// Helpers of the option-language tests: a scratch folder for option files,
// the echo of a read captured as text, a read in a child process (whose
// reports end it), and the complete option file of the outer planets.
#ifndef ZORAVY_TESTS_OPTION_FILES_H
#define ZORAVY_TESTS_OPTION_FILES_H

#include "child_process.h"
#include "options/options.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

// A folder that lives as long as the object.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char templ[] = "/tmp/zrv_options_XXXXXX";
        path = mkdtemp(templ);
    }
    ~ScratchDir()
    {
        std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
};

// Everything fn writes to the stream it is given.
inline std::string capture_echo(const std::function<void(FILE*)>& fn)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    fn(stream);
    std::fclose(stream);
    std::string result(text, size);
    std::free(text);
    return result;
}

// Reads one statement array into a blank record in this process and returns
// the echo; for statements that the reader accepts.
inline std::string read_array(zrv_options* opts, const char* const* lines)
{
    zrv_blank_options(opts);
    return capture_echo([&](FILE* echo) { zrv_read_option_array(opts, lines, echo); });
}

// In a child process within dir: reads the option file name (and, with fill,
// applies the defaults and checks); its stderr and status tell the outcome.
inline ChildResult read_file_in_child(const ScratchDir& dir, const std::string& name,
                                      bool fill = true)
{
    return run_in_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            std::exit(99);
        zrv_options opts;
        zrv_blank_options(&opts);
        zrv_read_option_file(&opts, name.c_str(), nullptr);
        if (fill)
            zrv_fill_options(&opts);
        zrv_free_options(&opts);
    });
}

// Reads a statement array into a blank record in a child process, for
// statements whose reports end the process.
inline ChildResult read_array_in_child(const char* const* lines)
{
    return run_in_child([&] {
        zrv_options opts;
        zrv_blank_options(&opts);
        zrv_read_option_array(&opts, lines, nullptr);
        zrv_free_options(&opts);
    });
}

// Sun and the four giant planets from heliocentric elements.
inline const char* giant_planets_file()
{
    return "# Sun and the four giant planets, heliocentric elements, AU / Msun / days\n"
           "Integrator: Symplectic\n"
           "IntegCoord: Jacobi Kick-Drift Order2\n"
           "Corrector: Yes\n"
           "AngleUnit: deg\n"
           "LengthUnit: AU\n"
           "MassUnit: Msun\n"
           "TimeUnit: d\n"
           "M = 1.00000597682          # Sun plus inner planets\n"
           "Tinit = 0\n"
           "Tfinal = 365.25e5\n"
           "StepSize = 180\n"
           "NHWPs = 5\n"
           "InputCoord: Bodycentric\n"
           "InputOrder: Mass SemiMajorAxis Eccentricity Inclination \\\n"
           "            LongAscendNode ArgPeriapse MeanAnomaly\n"
           "9.547919384243e-4  5.20260 0.04849 1.303 100.464 273.867  20.020\n"
           "2.858859806661e-4  9.55491 0.05551 2.489 113.666 339.392 317.020\n"
           "4.366244043351e-5 19.21845 0.04630 0.773  74.006  96.999 142.238\n"
           "5.151389020466e-5 30.11039 0.00899 1.770 131.784 273.187 256.228\n"
           "EnergyFile = energy.dat\n"
           "EnergyInterval = 3652.5\n"
           "EnergyData = Text\n";
}

#endif
