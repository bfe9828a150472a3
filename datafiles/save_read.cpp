// Save files, read: the whole file is read first (no more than a save of the
// system can hold, so that an endless source is refused), its magic number
// and version checked against the kind of system it goes into, and its
// numbers handed to the core, which checks the state against the system
// before anything of the system changes.
#include "datafiles/exec.h"
#include "datafiles/datafiles.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Free-format numbers from the whole text of a save file. The first failure
// is kept: ENODATA when the text ends early, EINVAL for a field that is not
// a number of the expected kind.
struct save_reader {
    const char* p;
    const char* end;
    int err;
};

bool next_token(save_reader* r, std::string* out)
{
    if (r->err)
        return false;
    while (r->p < r->end && is_blank(*r->p))
        r->p++;
    if (r->p == r->end) {
        r->err = ENODATA;
        return false;
    }
    const char* start = r->p;
    while (r->p < r->end && !is_blank(*r->p))
        r->p++;
    out->assign(start, r->p);
    return true;
}

bool read_real(save_reader* r, double* value)
{
    std::string tok;
    if (!next_token(r, &tok))
        return false;
    char* stop = nullptr;
    *value = std::strtod(tok.c_str(), &stop);
    // Everything a save holds is finite; NaN or infinity means damage.
    if (*stop != '\0' || !std::isfinite(*value)) {
        r->err = EINVAL;
        return false;
    }
    return true;
}

bool read_int(save_reader* r, int32_t* value)
{
    std::string tok;
    if (!next_token(r, &tok))
        return false;
    char* stop = nullptr;
    errno = 0;
    long v = std::strtol(tok.c_str(), &stop, 10);
    if (*stop != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        r->err = EINVAL;
        return false;
    }
    *value = (int32_t)v;
    return true;
}

// A whole file ends with the newline after its last value; a file cut short
// anywhere lacks it or lacks values.
bool at_clean_end(save_reader* r)
{
    bool newline = false;
    for (; r->p < r->end; r->p++) {
        if (!is_blank(*r->p))
            return false;
        newline = newline || *r->p == '\n';
    }
    return newline;
}

// Bytes that one value of a save takes as text, with room to spare: "%.17g"
// writes at most 24 characters (sign, 17 digits, point, "e-308") and "%d"
// at most 11; one blank or line end follows each.
const int64_t VALUE_ROOM = 32;

// The most text a save of the system can hold, in all and on one line.
struct save_bounds {
    int64_t bytes;
    int64_t line;
};

save_bounds bounds_of(const zrv_system* sys)
{
    int64_t values = 0, line_values = 0;
    zrv_state_extent(sys, &values, &line_values);
    // The magic number and the version come first; blank lines may end the file.
    return {VALUE_ROOM * (values + 2) + 4096, VALUE_ROOM * line_values};
}

// How the text of a save ended.
enum text_end { WHOLE, TOO_LONG, LINE_TOO_LONG };

// Reads the text of the file, stopping at the first byte past the bounds. A
// source that never ends (a device, a FIFO that sends for ever) is cut
// there; one that sends nothing waits, and a stop signal ends the process at
// once meanwhile, as nothing has been written yet.
bool read_text(const char* file, const save_bounds& bounds, std::string* text, text_end* end,
               int* err)
{
    bool standard = ku_is_dash(file);
    *end = WHOLE;
    ku_wait_begin();
    errno = 0;
    FILE* fp = standard ? stdin : std::fopen(file, "r");
    if (!fp) {
        *err = errno ? errno : EIO;
        ku_wait_end();
        return false;
    }
    char buf[65536];
    size_t got;
    int64_t line = 0;  // bytes of the line read so far
    while (*end == WHOLE && (got = std::fread(buf, 1, sizeof buf, fp)) > 0) {
        size_t kept = 0;
        for (; kept < got && *end == WHOLE; kept++) {
            line = buf[kept] == '\n' ? 0 : line + 1;
            if (line > bounds.line)
                *end = LINE_TOO_LONG;
            else if ((int64_t)(text->size() + kept) >= bounds.bytes)
                *end = TOO_LONG;
        }
        text->append(buf, kept);
    }
    *err = std::ferror(fp) ? (errno ? errno : EIO) : 0;
    std::fclose(fp);
    ku_wait_end();
    return *err == 0;
}

bool get_real(void* data, double* value) { return read_real(static_cast<save_reader*>(data), value); }

bool get_integer(void* data, int32_t* value)
{
    return read_int(static_cast<save_reader*>(data), value);
}

int get_error(void* data) { return static_cast<save_reader*>(data)->err; }

int get_finish(void* data)
{
    save_reader* r = static_cast<save_reader*>(data);
    if (at_clean_end(r))
        return 0;
    return r->p < r->end && !is_blank(*r->p) ? EINVAL : ENODATA;
}

// The magic number and the layout's version, which must suit the system:
// regularised ZWPs carry state of their own, which version 3 alone holds.
// 0 or an error number, with a reason in *why where the number says little.
int read_version(save_reader* r, const std::string& text, const zrv_system* sys, int32_t* version,
                 const char** why)
{
    int32_t magic = 0;
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return ENODATA;  // nothing was written
    if (!read_int(r, &magic) || !read_int(r, version) || magic != ZRV_MAGIC || *version / 100 != 0)
        return EBADF;
    const bool regularised = *version == ZRV_SAVE_VERSION_REGULARISED;
    const bool wants_regularised = zrv_state_version(sys) == ZRV_SAVE_VERSION_REGULARISED;
    if (wants_regularised && !regularised) {
        *why = "Save file lacks the state of regularised ZWPs";
        return EBADF;
    }
    if (!wants_regularised && regularised) {
        *why = "Save file is of a run with regularised ZWPs";
        return EBADF;
    }
    return 0;
}

}  // namespace

int zrv_restore(double* count, const char* file, zrv_system* sys)
{
    std::string text;
    int err = 0;
    text_end end = WHOLE;
    if (!read_text(file, bounds_of(sys), &text, &end, &err))
        return err;
    save_reader r = {text.data(), text.data() + text.size(), 0};
    const char* why = nullptr;
    int32_t version = 0;
    err = read_version(&r, text, sys, &version, &why);
    if (!err && end != WHOLE) {
        // A save of this system that goes on past all it can hold.
        why = end == LINE_TOO_LONG ? "Save file has a line longer than a save of these options has"
                                   : "Save file is longer than a save of these options";
        err = EINVAL;
    }
    if (!err) {
        const zrv_state_source source = {&r, get_real, get_integer, get_error, get_finish};
        err = zrv_read_state(sys, version, &source, count, &why);
    }
    if (err) {
        if (why)
            zrv_error(0, why, "zrv_restore", file);
        errno = err;
        return err;
    }
    if (restore_hook)
        restore_hook(sys, *count);
    return 0;
}
