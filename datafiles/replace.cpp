// A file that takes the place of another only once it is whole: the data go
// to a temporary file beside the target, which is synced and renamed over
// it (and the rename synced in its folder), so that a failure or a kill at
// any moment leaves the old file or the new one, never part of one.
// Standard output, devices and pipes are written directly.
#include "datafiles/datafiles.h"
#include "support/support.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

int failure(const char** call, const char* name)
{
    *call = name;
    return errno ? errno : EIO;
}

}  // namespace

int zrv_replace_open(zrv_replacement* r, const char* name, bool dash_is_stdout,
                     const char** call)
{
    r->fp = nullptr;
    ku_target t;
    int err = ku_write_target(name, KU_WRITE_REPLACE, dash_is_stdout, &t, call);
    if (err)
        return err;
    r->direct = t.kind != KU_TARGET_FILE;
    r->target = r->direct ? name : t.path;
    r->temp = t.temp;
    errno = 0;
    int fd = r->direct ? ku_open_write(name, &t, KU_WRITE_EMPTY, call) : ku_open_temp(&t, call);
    if (fd < 0)
        return errno ? errno : EIO;
    if (fd == STDOUT_FILENO) {
        r->fp = stdout;
        return 0;
    }
    r->fp = fdopen(fd, "w");
    if (!r->fp) {
        err = failure(call, "fdopen");
        close(fd);
        if (!r->direct)
            unlink(r->temp.c_str());
        return err;
    }
    return 0;
}

// Closes a direct write; standard output is flushed and stays open.
static int close_direct(FILE* fp, const char** call)
{
    errno = 0;
    if (fp == stdout)
        return std::fflush(fp) == 0 && !std::ferror(fp) ? 0 : failure(call, "fflush");
    return std::fclose(fp) == 0 ? 0 : failure(call, "fclose");
}

int zrv_replace_sync(zrv_replacement* r, const char** call)
{
    if (r->direct) {
        int err = close_direct(r->fp, call);
        r->fp = nullptr;
        return err;
    }
    // Only a file whose every byte reached the disk may take the target's
    // name: then the name holds the old file or the new one, whole,
    // whatever happens to the process or the machine.
    int err = 0;
    errno = 0;
    if (std::fflush(r->fp) != 0 || std::ferror(r->fp))
        err = failure(call, "fflush");
    else if (fsync(fileno(r->fp)) != 0)
        err = failure(call, "fsync");
    if (std::fclose(r->fp) != 0 && !err)
        err = failure(call, "fclose");
    r->fp = nullptr;
    if (err)
        unlink(r->temp.c_str());
    return err;
}

int zrv_replace_rename(zrv_replacement* r, const char** call)
{
    if (r->direct)
        return 0;
    errno = 0;
    if (std::rename(r->temp.c_str(), r->target.c_str()) != 0) {
        int err = failure(call, "rename");
        unlink(r->temp.c_str());
        return err;
    }
    return 0;
}

int zrv_replace_commit(zrv_replacement* r, const char** call)
{
    int err = zrv_replace_sync(r, call);
    if (!err)
        err = zrv_replace_rename(r, call);
    // The new name lasts only once its folder is synced too.
    if (!err && !r->direct && (err = ku_sync_folder(r->target)) != 0)
        *call = "fsync";
    return err;
}

void zrv_replace_abandon(zrv_replacement* r)
{
    if (r->fp) {
        if (r->fp == stdout)
            std::fflush(stdout);
        else
            std::fclose(r->fp);
        r->fp = nullptr;
    }
    if (!r->direct)
        unlink(r->temp.c_str());
}
