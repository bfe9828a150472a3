// The files a run writes at its start, tried before the run cuts back,
// empties or replaces any file: a name in a folder that is not there, or
// that the run may not write, ends the run while every file is as it was.
// A file that is there is opened for writing without being cut; one that
// is not is made and removed again.
#include "datafiles/start_probe.h"
#include "datafiles/internal.h"
#include "datafiles/writers.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 when name can be written: a regular file that is there opens for
// writing, a name that is not there can be made (where its chain of links
// leads); devices and pipes are opened only when written. Otherwise the
// error number of the call that fails.
int probe(const char* name)
{
    if (name[0] == '-' && name[1] == '\0')
        return 0;
    if (name[0] == '\0')
        return ENOENT;  // a template cut to nothing by its NUL: no file has that name
    struct stat st;
    if (stat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (!S_ISREG(st.st_mode))
            return 0;
        int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno ? errno : EIO;
        close(fd);
        return 0;
    }
    if (errno != ENOENT)
        return errno ? errno : EIO;
    std::string target;
    int err = link_target(name, &target);
    if (err)
        return err;
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? 0 : (errno ? errno : EIO);  // made meanwhile: it is there
    close(fd);
    unlink(target.c_str());
    return 0;
}

void require(const char* name, const char* call)
{
    int err = probe(name);
    if (err)
        zrv_fatal(err, nullptr, call, name);
}

// The first count at or after first that is a multiple of interval.
double first_due(double first, double interval)
{
    return std::ceil(first / interval) * interval;
}

}  // namespace

void probe_start_files(const run_files* plan, const zrv_options* opts, const zrv_system* sys,
                       double first)
{
    if (plan->energy.templ)
        require(plan->energy.templ, "fopen");
    if (plan->output.templ) {
        char name[ZRV_NAME_MAX];
        for (int32_t i = 0; i < sys->N; i++)
            if (output_selected(i, opts, sys))
                require(output_file_name(name, plan, sys, i), "open_output");
    }
    if (plan->state.templ) {
        const double count = first_due(first, plan->state.interval);
        if (count <= plan->final) {
            char name[ZRV_NAME_MAX];
            require(state_file_name(name, plan, count), "fopen");
        }
    }
    if (plan->save.templ) {
        const double count = first_due(first, plan->save.interval);
        if (count <= plan->final) {
            // A save is written to a temporary file beside its target first.
            char name[ZRV_NAME_MAX];
            save_file_name(name, plan, count);
            std::string temp;
            int err = name[0] == '\0' ? ENOENT : save_temp_name(name, &temp);
            if (!err && !temp.empty())
                err = probe(temp.c_str());
            if (err)
                zrv_fatal(err, nullptr, "zrv_save", name);
        }
    }
}
