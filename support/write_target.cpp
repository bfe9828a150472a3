// What writing a name does: the one answer that the check of a run's names,
// the trial of its files before anything is emptied, the run's writers, its
// saves and recovery file, the log and the utilities' outputs all take. A
// name reaches standard output, a device or pipe that is written where it
// stands, or a regular file (there or not yet), which is emptied, appended
// to, or replaced through a temporary file beside it; the trial makes each
// write the way it will be made, up to the step that would change a file.
#include "support/support.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

volatile sig_atomic_t ku_blocked_in_open = 0;

namespace {

int failed(const char** call, const char* name)
{
    *call = name;
    return errno ? errno : EIO;
}

// Whether st is the file or pipe that descriptor fd writes. A device (a
// terminal, /dev/null) is a device whoever else writes it.
bool written_by(int fd, const struct stat* st)
{
    struct stat out;
    return !S_ISCHR(st->st_mode) && !S_ISBLK(st->st_mode) && fstat(fd, &out) == 0 &&
           out.st_dev == st->st_dev && out.st_ino == st->st_ino;
}

// Whether the effective user may remove or rename over the entry of the
// given owner in a folder: a folder with the sticky bit (a shared /tmp)
// lets only the owner of the entry or of the folder, or a privileged
// user, do it.
bool sticky_allows(const struct stat* folder, uid_t entry_owner)
{
    if (!(folder->st_mode & S_ISVTX))
        return true;
    const uid_t me = geteuid();
    return me == 0 || me == entry_owner || me == folder->st_uid;
}

// Makes a file where none is and removes it again: whether the write can
// create it (its folder there and writable).
int try_create(const std::string& path, const char** call)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return 0;  // made meanwhile: it is there now
        return failed(call, "open");
    }
    close(fd);
    unlink(path.c_str());
    return 0;
}

// Pipes opened by a trial, kept open for the write that follows: closing
// one would tell a reader that waits on it that all was written, and the
// reader would go before the write could come.
struct kept_pipe {
    dev_t dev;
    ino_t ino;
    int fd;
};
std::vector<kept_pipe> kept_pipes;

// The kept descriptor of the pipe st, or -1.
int kept_pipe_of(const struct stat* st)
{
    for (const kept_pipe& p : kept_pipes)
        if (p.dev == st->st_dev && p.ino == st->st_ino)
            return p.fd;
    return -1;
}

// Opens what stands at a name for writing without emptying it and without
// waiting for a reader (a pipe without one answers ENXIO, as does a
// socket). A pipe stays open for its write; anything else is closed again.
int try_open(const char* name, const char** call)
{
    struct stat st;
    if (stat(name, &st) == 0 && S_ISFIFO(st.st_mode) && kept_pipe_of(&st) >= 0)
        return 0;
    int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(call, "open");
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        try {
            kept_pipes.push_back({st.st_dev, st.st_ino, fd});
            return 0;
        } catch (const std::bad_alloc&) {
        }
    }
    close(fd);
    return 0;
}

// Takes over the pipe that a trial kept open for name, made to wait again
// like any write; -1 when none was kept.
int take_kept_pipe(const char* name)
{
    struct stat st;
    if (kept_pipes.empty() || stat(name, &st) != 0 || !S_ISFIFO(st.st_mode))
        return -1;
    for (size_t k = 0; k < kept_pipes.size(); k++) {
        if (kept_pipes[k].dev != st.st_dev || kept_pipes[k].ino != st.st_ino)
            continue;
        const int fd = kept_pipes[k].fd;
        kept_pipes.erase(kept_pipes.begin() + (long)k);
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, (flags & ~O_NONBLOCK) | O_APPEND) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

// Whether the rename of a replacement may put a new file in the place of
// the target, which is there (its status in *target): the user must be
// allowed to rename over it and to write it (a write-protected file is not
// replaced either).
int replace_allowed(const ku_target* t, const struct stat* folder, struct stat* target,
                    const char** call)
{
    if (stat(t->path.c_str(), target) != 0)
        return failed(call, "stat");
    if (!sticky_allows(folder, target->st_uid)) {
        *call = "rename";
        return EPERM;
    }
    if (faccessat(AT_FDCWD, t->path.c_str(), W_OK, AT_EACCESS) != 0)
        return failed(call, "access");
    return 0;
}

// The trial of a replacement: the temporary file can be made new (what
// stands at its name removed first), and the rename may replace the
// target.
int try_replace(const ku_target* t, const char** call)
{
    struct stat folder;
    if (stat(ku_folder_of(t->path).c_str(), &folder) != 0)
        return failed(call, "stat");
    struct stat temp;
    if (lstat(t->temp.c_str(), &temp) == 0) {
        if (S_ISDIR(temp.st_mode)) {
            *call = "unlink";
            return EISDIR;
        }
        if (faccessat(AT_FDCWD, ku_folder_of(t->temp).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return failed(call, "unlink");
        if (!sticky_allows(&folder, temp.st_uid)) {
            *call = "unlink";
            return EPERM;
        }
    } else if (errno != ENOENT) {
        return failed(call, "lstat");
    } else {
        int err = try_create(t->temp, call);
        if (err)
            return err;
    }
    struct stat target;
    return t->exists ? replace_allowed(t, &folder, &target, call) : 0;
}

}  // namespace

int ku_link_target(const char* file, std::string* target)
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

bool ku_is_dash(const char* name) { return name[0] == '-' && name[1] == '\0'; }

int ku_write_target(const char* name, int way, bool dash_is_stdout, ku_target* t,
                    const char** call)
{
    *t = ku_target();
    if (dash_is_stdout && ku_is_dash(name)) {
        t->kind = KU_TARGET_STDOUT;
        return 0;
    }
    if (name[0] == '\0') {
        *call = "open";
        return ENOENT;  // as the system answers an empty name
    }
    struct stat st;
    errno = 0;
    t->exists = stat(name, &st) == 0;
    if (!t->exists && errno != ENOENT)
        return failed(call, "stat");
    if (t->exists && written_by(STDOUT_FILENO, &st)) {
        t->kind = KU_TARGET_STDOUT;
        return 0;
    }
    if (t->exists && S_ISDIR(st.st_mode)) {
        *call = way == KU_WRITE_REPLACE ? "rename" : "open";
        return EISDIR;
    }
    // The file that standard error writes (a shell's "2>> log") is written
    // where it stands, after what it holds, like a device.
    if (t->exists && (!S_ISREG(st.st_mode) || written_by(STDERR_FILENO, &st))) {
        t->kind = KU_TARGET_STREAM;
        t->path = name;
        return 0;
    }
    t->kind = KU_TARGET_FILE;
    // Behind a symbolic link the file it points to is written (or made,
    // when the link points to no file yet), and the link stays.
    if (t->exists) {
        char* real = realpath(name, nullptr);
        if (!real)
            return failed(call, "realpath");
        t->path = real;
        std::free(real);
    } else {
        int err = ku_link_target(name, &t->path);
        if (err) {
            *call = "readlink";
            return err;
        }
    }
    // One fixed name: a file cut short by a kill leaves it behind, and the
    // next replacement removes it.
    if (way == KU_WRITE_REPLACE)
        t->temp = t->path + ".tmp";
    return 0;
}

int ku_try_write(const ku_target* t, int way, const char** call)
{
    switch (t->kind) {
    case KU_TARGET_STDOUT:
        return 0;
    case KU_TARGET_STREAM:
        return try_open(t->path.c_str(), call);
    default:
        break;
    }
    if (way == KU_WRITE_REPLACE)
        return try_replace(t, call);
    return t->exists ? try_open(t->path.c_str(), call) : try_create(t->path, call);
}

int ku_open_write(const char* name, const ku_target* t, int way, const char** call)
{
    if (t->kind == KU_TARGET_STDOUT)
        return STDOUT_FILENO;
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (way == KU_WRITE_APPEND || t->kind == KU_TARGET_STREAM)
        flags |= O_APPEND;
    // A device or a pipe is written where it stands; only a regular file is
    // made or emptied.
    if (t->kind == KU_TARGET_FILE)
        flags |= O_CREAT | (way == KU_WRITE_APPEND ? 0 : O_TRUNC);
    if (t->kind == KU_TARGET_STREAM) {
        const int fd = take_kept_pipe(name);
        if (fd >= 0)
            return fd;
    }
    // A pipe waits here for its reader: a stop signal meanwhile ends the
    // program (the handler of Zoravy reads this flag).
    ku_blocked_in_open = t->kind == KU_TARGET_STREAM;
    int fd = open(name, flags, 0666);
    int saved = errno;
    ku_blocked_in_open = 0;
    errno = saved;
    if (fd < 0)
        failed(call, "open");
    return fd;
}

int ku_open_temp(const ku_target* t, const char** call)
{
    struct stat folder, target;
    int err = 0;
    if (stat(ku_folder_of(t->path).c_str(), &folder) != 0)
        err = failed(call, "stat");
    if (!err && t->exists)
        err = replace_allowed(t, &folder, &target, call);
    // Whatever stands at the temporary name (a file left by a kill, a link,
    // a second name of another file) is removed, never written through.
    if (!err && unlink(t->temp.c_str()) != 0 && errno != ENOENT)
        err = failed(call, "unlink");
    if (err) {
        errno = err;
        return -1;
    }
    int fd = open(t->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                  0666);
    if (fd < 0) {
        failed(call, "open");
        return -1;
    }
    // The new file keeps the permissions of the one it replaces.
    if (t->exists && fchmod(fd, target.st_mode & 07777) != 0) {
        err = failed(call, "fchmod");
        close(fd);
        unlink(t->temp.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

std::string ku_folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int ku_resolve_folder(const std::string& path, std::string* resolved)
{
    char* real = realpath(ku_folder_of(path).c_str(), nullptr);
    if (!real)
        return errno ? errno : EIO;
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = real;
    std::free(real);
    *resolved = folder == "/" ? folder + last : folder + "/" + last;
    return 0;
}

int ku_sync_folder(const std::string& path)
{
    int fd = open(ku_folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno ? errno : EIO;
    int err = fsync(fd) == 0 ? 0 : (errno ? errno : EIO);
    // A file system that cannot sync a folder keeps its names durable by
    // itself.
    if (err == EINVAL)
        err = 0;
    close(fd);
    return err;
}
