// Save files, written: the dynamic state of a running integration as text
// (the core gives the numbers, this module the file), to a temporary file
// that is synced and renamed over the target, so the target always holds a
// whole save; devices and pipes are written directly.
#include "datafiles/exec.h"
#include "datafiles/datafiles.h"
#include "support/support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The numbers of the state as text: values of a line apart by one space, a
// line of integers with a space before each, every double to 17 digits. The
// first failure of a write is kept.
struct save_writer {
    FILE* fp;
    int err;
    bool line_started;
};

void check_write(save_writer* w, int result)
{
    if (result < 0 && !w->err)
        w->err = errno ? errno : EIO;
}

void put_real(void* data, double value)
{
    save_writer* w = static_cast<save_writer*>(data);
    check_write(w, std::fprintf(w->fp, w->line_started ? " %.17g" : "%.17g", value));
    w->line_started = true;
}

void put_integer(void* data, int32_t value)
{
    save_writer* w = static_cast<save_writer*>(data);
    check_write(w, std::fprintf(w->fp, w->line_started ? " %d" : "%d", (int)value));
    w->line_started = true;
}

void put_integers(void* data, const int32_t* values, int32_t n)
{
    save_writer* w = static_cast<save_writer*>(data);
    for (int32_t i = 0; i < n; i++)
        check_write(w, std::fprintf(w->fp, " %d", (int)values[i]));
    check_write(w, std::fputc('\n', w->fp) == EOF ? -1 : 0);
    w->line_started = false;
}

void put_end_line(void* data)
{
    save_writer* w = static_cast<save_writer*>(data);
    check_write(w, std::fputc('\n', w->fp) == EOF ? -1 : 0);
    w->line_started = false;
}

// The magic number and the layout's version, then the state.
void write_save(save_writer* w, double count, const zrv_system* sys)
{
    check_write(w, std::fprintf(w->fp, "%d %d\n", (int)ZRV_MAGIC, zrv_state_version(sys)));
    const zrv_state_sink sink = {w, put_real, put_integer, put_integers, put_end_line};
    zrv_write_state(sys, count, &sink);
    check_write(w, std::fflush(w->fp) == 0 ? 0 : -1);
}

// The file that a name leads to through symbolic links that point to no
// file yet: the end of the chain, which the save creates as it would behind
// a link to an existing file. A name that is no link stays itself.
int dangling_link_target(const char* file, std::string* target)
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

}  // namespace

int zrv_save(const char* file, double count, zrv_system* sys)
{
    // A device or a pipe is written directly; a regular file (or a name not
    // yet taken) is replaced through a temporary file beside it, and through
    // a symbolic link the file it points to is replaced (or created, when
    // the link points to no file yet), keeping the link.
    struct stat st;
    errno = 0;
    const bool exists = stat(file, &st) == 0;
    if (!exists && errno != ENOENT)
        return errno ? errno : EIO;
    if (exists && !S_ISREG(st.st_mode)) {
        save_writer w = {std::fopen(file, "w"), 0, false};
        if (!w.fp)
            return errno ? errno : EIO;
        write_save(&w, count, sys);
        check_write(&w, std::fclose(w.fp) == 0 ? 0 : -1);
        if (w.err) {
            errno = w.err;
            return w.err;
        }
        if (save_hook)
            save_hook(sys, count);
        return 0;
    }
    std::string target = file;
    if (exists) {
        if (char* real = realpath(file, nullptr)) {
            target = real;
            std::free(real);
        }
    } else {
        int err = dangling_link_target(file, &target);
        if (err)
            return err;
    }
    // One fixed name: a save cut short by a kill leaves it behind, and the
    // next save takes it over. It is never followed as a link.
    const std::string temp = target + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    save_writer w = {fd >= 0 ? fdopen(fd, "w") : nullptr, 0, false};
    if (!w.fp) {
        int err = errno ? errno : EIO;
        if (fd >= 0)
            close(fd);
        return err;
    }
    write_save(&w, count, sys);

    // Only a file whose every byte reached the disk may replace the old save:
    // then the name holds the old save or the new one, whole, whatever
    // happens to the process or the machine.
    if (!w.err)
        check_write(&w, fsync(fileno(w.fp)));
    check_write(&w, std::fclose(w.fp) == 0 ? 0 : -1);
    if (!w.err)
        check_write(&w, std::rename(temp.c_str(), target.c_str()));
    if (w.err) {
        std::remove(temp.c_str());
        errno = w.err;
        return w.err;
    }
    if (save_hook)
        save_hook(sys, count);
    return 0;
}
