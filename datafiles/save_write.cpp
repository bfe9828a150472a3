// Save files, written: the dynamic state of a running integration as text
// (the core gives the numbers, this module the file), through a replacement
// of the target, so that the target always holds a whole save.
#include "datafiles/exec.h"
#include "datafiles/datafiles.h"
#include "support/support.h"

#include <cerrno>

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

}  // namespace

int zrv_save(const char* file, double count, zrv_system* sys)
{
    zrv_replacement out;
    const char* call = nullptr;
    int err = zrv_replace_open(&out, file, false, &call);
    if (err)
        return err;
    save_writer w = {out.fp, 0, false};
    write_save(&w, count, sys);
    if (w.err) {
        zrv_replace_abandon(&out);
        errno = w.err;
        return w.err;
    }
    err = zrv_replace_commit(&out, &call);
    if (err) {
        errno = err;
        return err;
    }
    if (save_hook)
        save_hook(sys, count);
    return 0;
}
