// Helpers of the run-executive tests: an options record built in code for
// the outer solar system, whole folders as maps of file contents, and a
// lowered open-file limit under which output streams cannot be held.
#ifndef ZORAVY_TESTS_RUN_SETUP_H
#define ZORAVY_TESTS_RUN_SETUP_H

#include "core/core.h"
#include "datafiles/datafiles.h"
#include "datafiles/exec.h"
#include "options/options.h"

#include "core/outer_solar.h"
#include "data_files.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <map>
#include <string>
#include <sys/resource.h>

// Step of the outer solar system in the executive tests (days).
const double RUN_STEP = 20.0;

// An options record of a run whose files live in one folder.
struct RunOptions {
    zrv_options o;
    std::string dir;

    explicit RunOptions(const std::string& folder, double tfinal_steps) : dir(folder)
    {
        zrv_blank_options(&o);
        o.Tinitial = 0.0;
        o.Tfinal = tfinal_steps;
        o.tfinal_in_steps = 1;
        o.AngleUnit = unset_double;
    }
    ~RunOptions() { zrv_free_options(&o); }
    RunOptions(const RunOptions&) = delete;
    RunOptions& operator=(const RunOptions&) = delete;

    static char* dup(const std::string& s) { return strdup(s.c_str()); }
    std::string path(const char* name) const { return dir + "/" + name; }

    // The fields of one kind of per-body file (Output or State).
    struct BodyFile {
        char** name;
        double* interval;
        int32_t* in_steps;
        int32_t *format, *coord, *digits, *order, *order_n;
    };
    void body_file(const BodyFile& f, const char* templ, double every, int format,
                   int coord, std::initializer_list<int32_t> columns, int digits)
    {
        std::free(*f.name);
        *f.name = dup(path(templ));
        *f.interval = every;
        *f.in_steps = 1;
        *f.format = format;
        *f.coord = coord;
        *f.digits = digits;
        *f.order_n = 0;
        for (int32_t c : columns)
            f.order[(*f.order_n)++] = c;
    }
    void output(const char* templ, double every, int format, int coord,
                std::initializer_list<int32_t> columns, int digits = 17)
    {
        body_file({&o.OutputFiles, &o.OutputInterval, &o.OutputInterval_in_steps,
                   &o.OutputData, &o.OutputCoord, &o.OutputDigits, o.OutputOrder,
                   &o.OutputOrder_n},
                  templ, every, format, coord, columns, digits);
    }
    void state(const char* templ, double every, int format, int coord,
               std::initializer_list<int32_t> columns, int digits = 17)
    {
        body_file({&o.StateFiles, &o.StateInterval, &o.StateInterval_in_steps,
                   &o.StateData, &o.StateCoord, &o.StateDigits, o.StateOrder,
                   &o.StateOrder_n},
                  templ, every, format, coord, columns, digits);
    }
    void energy(const char* name, double every, int format)
    {
        std::free(o.EnergyFile);
        o.EnergyFile = dup(path(name));
        o.EnergyInterval = every;
        o.EnergyInterval_in_steps = 1;
        o.EnergyData = format;
    }
    void save(const char* templ, double every, double limit)
    {
        std::free(o.SaveFiles);
        o.SaveFiles = dup(path(templ));
        o.SaveInterval = every;
        o.SaveInterval_in_steps = 1;
        o.SaveLimit = limit;
    }
    // Applies the defaults of the output options (headers on, all classes).
    zrv_options* filled() { return zrv_fill_options(&o); }
};

// Every file of a folder by name, with its contents.
inline std::map<std::string, std::string> folder_files(const std::string& dir)
{
    std::map<std::string, std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return files;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            files[name] = read_file(dir + "/" + name);
    }
    closedir(d);
    return files;
}

inline void copy_folder(const std::string& from, const std::string& to)
{
    for (const auto& f : folder_files(from))
        write_file(to + "/" + f.first, f.second);
}

// Lowers this process's open-file limit for the object's lifetime, so that
// nfiles output streams cannot be held (that takes nfiles + 6 descriptors).
struct NoHolding {
    struct rlimit saved;
    explicit NoHolding(int nfiles)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        struct rlimit lowered = saved;
        lowered.rlim_cur = (rlim_t)nfiles + 6;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoHolding() { setrlimit(RLIMIT_NOFILE, &saved); }
    NoHolding(const NoHolding&) = delete;
    NoHolding& operator=(const NoHolding&) = delete;
};

#endif
