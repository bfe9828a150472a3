// A file that takes the place of another only once it is whole: the data go
// to a temporary file beside the target, which is synced and renamed over
// it, so that a failure or a kill at any moment leaves the old file or the
// new one, never part of one. Devices and pipes are written directly.
#include "datafiles/datafiles.h"
#include "datafiles/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int failure(const char** call, const char* name)
{
    *call = name;
    return errno ? errno : EIO;
}

// What writing name replaces: whether it is a device or a pipe (written
// directly), else the file replaced and the temporary file beside it. *st
// holds the old file's status when *exists.
int resolve(const char* name, zrv_replacement* r, bool* exists, struct stat* st,
            const char** call)
{
    r->direct = false;
    r->target = name;
    r->temp.clear();
    errno = 0;
    *exists = stat(name, st) == 0;
    if (!*exists && errno != ENOENT)
        return failure(call, "stat");
    if (*exists && !S_ISREG(st->st_mode)) {
        r->direct = true;
        return 0;
    }
    // Behind a symbolic link the file it points to is replaced (or made,
    // when the link points to no file yet), and the link stays.
    if (*exists) {
        if (char* real = realpath(name, nullptr)) {
            r->target = real;
            std::free(real);
        }
    } else {
        int err = link_target(name, &r->target);
        if (err) {
            *call = "readlink";
            return err;
        }
    }
    // One fixed name: a file cut short by a kill leaves it behind, and the
    // next replacement takes it over.
    r->temp = r->target + ".tmp";
    return 0;
}

}  // namespace

int link_target(const char* file, std::string* target)
{
    // The kernel's bound on links followed in one lookup.
    const int MAX_LINKS = 40;
    std::string path = file;
    for (int links = 0;; links++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno ? errno : EIO;
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (links == MAX_LINKS)
            return ELOOP;
        std::vector<char> buf((size_t)st.st_size + 2);
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n <= 0)
            return n < 0 && errno ? errno : ENOENT;
        if ((size_t)n >= buf.size() - 1)
            return ENAMETOOLONG;  // grew since lstat
        std::string next(buf.data(), (size_t)n);
        // A relative link is read from the folder that holds it.
        size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = path.substr(0, slash + 1) + next;
        path = next;
    }
    *target = path;
    return 0;
}

int zrv_replace_temp_name(const char* name, std::string* temp, const char** call)
{
    zrv_replacement r;
    bool exists;
    struct stat st;
    int err = resolve(name, &r, &exists, &st, call);
    *temp = r.temp;
    return err;
}

int zrv_replace_open(zrv_replacement* r, const char* name, const char** call)
{
    r->fp = nullptr;
    bool exists;
    struct stat st;
    int err = resolve(name, r, &exists, &st, call);
    if (err)
        return err;
    if (r->direct) {
        r->fp = std::fopen(name, "w");
        return r->fp ? 0 : failure(call, "fopen");
    }
    // The temporary file is never followed as a link. The new file keeps
    // the permissions of the one it replaces.
    int fd = open(r->temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return failure(call, "open");
    if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
        int err = failure(call, "fchmod");
        close(fd);
        unlink(r->temp.c_str());
        return err;
    }
    r->fp = fdopen(fd, "w");
    if (!r->fp) {
        int err = failure(call, "fdopen");
        close(fd);
        unlink(r->temp.c_str());
        return err;
    }
    return 0;
}

int zrv_replace_commit(zrv_replacement* r, const char** call)
{
    if (r->direct) {
        errno = 0;
        return std::fclose(r->fp) == 0 ? 0 : failure(call, "fclose");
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
    if (!err && std::rename(r->temp.c_str(), r->target.c_str()) != 0)
        err = failure(call, "rename");
    if (err)
        unlink(r->temp.c_str());
    return err;
}

void zrv_replace_abandon(zrv_replacement* r)
{
    std::fclose(r->fp);
    if (!r->direct)
        unlink(r->temp.c_str());
}
