// The option-file reader: statements from files, standard input or an array
// of strings are cut at comments, split into tokens, mapped to tag_db ids and
// numbers, checked and handed to their keyword handlers; Include files are
// followed, file-name statements kept as text, and every statement echoed.
#include "options/internal.h"
#include "support/support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

// Include statements may nest this deep; a file that includes itself meets
// the limit instead of recursing until the process dies.
static const int32_t MAX_INCLUDE_DEPTH = 64;

static const char* const BLANKS = " \t\r\n\v\f";

namespace {

struct free_deleter {
    void operator()(char* p) const { std::free(p); }
};
using owned_text = std::unique_ptr<char, free_deleter>;

// An option source being read; standard input is never closed, so that a
// later "-" reads on (at its end) instead of using a closed stream.
struct source_stream {
    FILE* f = nullptr;
    bool is_stdin = false;
    ~source_stream()
    {
        if (f && !is_stdin)
            std::fclose(f);
    }
};

// What every statement of one read needs.
struct reader {
    zrv_options* opts;
    int32_t* tags;
    double* values;
    char* copy;
    int32_t copy_length;
    FILE* echo;
    const char* file;    // for reports after splitting; null for an array
    const char* source;  // for the splitting reports: file or "array[]"
    int32_t line;
};

// Include nesting of the current read.
int32_t include_depth = 0;

struct depth_guard {
    depth_guard() { include_depth++; }
    ~depth_guard() { include_depth--; }
};

}  // namespace

// ---- Reports -------------------------------------------------------------------

static void write_bracket(const char* file, int32_t line)
{
    if (file) {
        std::fprintf(stderr, " [%s", file);
        if (line != 0)
            std::fprintf(stderr, ", line %d", (int)line);
        std::fputs("]\n", stderr);
    } else {
        std::fputc('\n', stderr);
    }
}

[[noreturn]] static void end_process()
{
    std::fflush(stderr);
    std::exit(1);
}

static void write_report(const char* statement, const char* message,
                         const char* file, int32_t line)
{
    if (statement)
        std::fprintf(stderr, ">%s\n", statement);
    std::fprintf(stderr, "ZRV Syntax Error: %s.", message);
    write_bracket(file, line);
}

void syntax_error(const char* statement, const char* message, const char* file,
                  int32_t line)
{
    write_report(statement, message, file, line);
    end_process();
}

static void report_with_keyword(const char* statement, const char* message,
                                int32_t keyword)
{
    if (statement)
        std::fprintf(stderr, ">%s\n", statement);
    std::fprintf(stderr, "ZRV Syntax Error: %s. [%s]\n", message,
                 tag_db[keyword].name);
}

void syntax_error_keyword(const char* statement, const char* message,
                          int32_t keyword)
{
    report_with_keyword(statement, message, keyword);
    end_process();
}

void report_in_use(const char* statement, int32_t keyword)
{
    report_with_keyword(statement, "Data value in use", keyword);
    std::fflush(stderr);
}

void values_inconsistent(int32_t keyword, const int32_t* tags,
                         const double* values, int32_t n, const char* file,
                         int32_t line)
{
    print_option(stderr, keyword, tags, values, n);
    syntax_error(nullptr, "Values inconsistent/incomplete", file, line);
}

// ---- Echo ----------------------------------------------------------------------

static bool is_unit_keyword(int32_t keyword)
{
    return keyword == tag_AngleUnit || keyword == tag_MassUnit ||
           keyword == tag_LengthUnit || keyword == tag_TimeUnit;
}

void print_option(FILE* stream, int32_t keyword, const int32_t* tags,
                  const double* values, int32_t n)
{
    std::fprintf(stream, "%s%s =", stream == stderr ? ">" : "",
                 tag_db[keyword].name);
    if (is_unit_keyword(keyword))
        std::fprintf(stream, " %g", values ? values[0] : 1.0);
    for (int32_t k = 0; k < n; k++) {
        if (tags[k] == tag_number) {
            if (values)
                std::fprintf(stream, " %.15g", values[k]);
            else
                std::fputs(" <DBL>", stream);
        } else if (tags[k] >= 0 && tags[k] < TAG_ROWS) {
            std::fprintf(stream, " %s", tag_db[tags[k]].name);
        }
    }
    std::fputc('\n', stream);
}

void echo_option(FILE* stream, int32_t keyword, const int32_t* tags,
                 const double* values, int32_t n)
{
    if (stream)
        print_option(stream, keyword, tags, values, n);
}

// ---- Splitting -------------------------------------------------------------------

// The next token of *cursor delimited by any of delims (leading delimiters
// skipped); the delimiter that ends it is overwritten by a terminator.
static char* next_token(char** cursor, const char* delims)
{
    char* start = *cursor + std::strspn(*cursor, delims);
    if (*start == '\0') {
        *cursor = start;
        return nullptr;
    }
    char* end = start + std::strcspn(start, delims);
    if (*end != '\0')
        *end++ = '\0';
    *cursor = end;
    return start;
}

// "Multiple names", with a pointer line under the second name when it lies
// within the shown part of the statement.
[[noreturn]] static void multiple_names(const reader& r, size_t offset)
{
    std::fprintf(stderr, ">%s\n", r.copy);
    bool pointer = offset + 1 <= (size_t)r.copy_length;
    if (pointer) {
        for (size_t k = 0; k < offset + 1; k++)
            std::fputc('-', stderr);
        std::fputs("^\n", stderr);
    }
    std::fprintf(stderr, "ZRV Syntax Error: Multiple names. [%s, line %d",
                 r.source, (int)r.line);
    if (pointer)
        std::fputs("]\n", stderr);
    else
        std::fprintf(stderr, ", char %zu]\n", offset + 1);
    end_process();
}

// Splits line (in place) into the name in tokens[0] (null when there is
// none) and the values after it. Returns 1 + the number of values, or 0 for
// a blank or comment line.
static int32_t split_statement(char** tokens, int32_t max_slots, char* line,
                               const reader& r)
{
    char* hash = std::strchr(line, '#');
    if (hash)
        *hash = '\0';
    char* separator = std::strchr(line, ':');
    if (!separator)
        separator = std::strchr(line, '=');
    char* value_part = line;
    tokens[0] = nullptr;
    if (separator) {
        *separator = '\0';
        value_part = separator + 1;
        char* cursor = line;
        tokens[0] = next_token(&cursor, BLANKS);
        if (!tokens[0])
            syntax_error(r.copy, "Empty name", r.source, r.line);
        char* second = next_token(&cursor, BLANKS);
        if (second)
            multiple_names(r, (size_t)(second - line));
    }
    // The first value also ends at "*", so that 365.25*d is a number and a
    // unit word.
    char* cursor = value_part;
    int32_t nvalues = 0;
    for (char* token = next_token(&cursor, " \t\r\n\v\f*"); token;
         token = next_token(&cursor, BLANKS)) {
        if (nvalues + 1 >= max_slots)
            syntax_error(r.copy, "Too many tags", r.source, r.line);
        tokens[++nvalues] = token;
    }
    if (nvalues == 0) {
        if (tokens[0])
            syntax_error(r.copy, "Empty value", r.source, r.line);
        return 0;
    }
    return 1 + nvalues;
}

// ---- Mapping -----------------------------------------------------------------------

static bool is_file_keyword(int32_t keyword)
{
    return keyword == tag_Include || keyword == tag_OutputFiles ||
           keyword == tag_StateFiles || keyword == tag_SaveFiles ||
           keyword == tag_EnergyFile || keyword == tag_UserInitFile;
}

static bool accepts(const tag_entry* word, int32_t keyword)
{
    for (int32_t k = 0; k < word->ncontexts; k++)
        if (word->contexts[k] == keyword)
            return true;
    return false;
}

// Maps the n slots to ids and numbers; infers a missing keyword; leaves
// tags[0] tag_unset only for a particle line.
static void map_tokens(int32_t* tags, double* values, char** tokens, int32_t n,
                       const reader& r)
{
    if (n > STATEMENT_SLOTS)
        syntax_error(r.copy, "Too many tags", r.file, r.line);
    const tag_entry* const* keywords = tag_index.rows;
    const tag_entry* const* words = tag_index.rows + tag_index.nkeywords;

    int32_t keyword = tag_unset;
    int32_t name_count = 0;
    const tag_entry* const* name_matches = nullptr;
    if (tokens[0]) {
        name_matches = lookup_tag(&name_count, tokens[0], keywords,
                                  tag_index.nkeywords, nullptr);
        if (name_count == 1)
            keyword = name_matches[0]->id;
    }
    tags[0] = keyword;
    if (is_file_keyword(keyword))
        return;

    const tag_entry* const* matches[STATEMENT_SLOTS] = {};
    int32_t counts[STATEMENT_SLOTS] = {};
    for (int32_t k = 1; k < n; k++) {
        char* end = nullptr;
        double number = std::strtod(tokens[k], &end);
        if (end == tokens[k]) {
            double* factor = is_unit_keyword(keyword) ? &values[k] : nullptr;
            values[k] = 1.0;
            matches[k] = lookup_tag(&counts[k], tokens[k], words,
                                    tag_index.nvalues, factor);
            tags[k] = counts[k] == 1 ? matches[k][0]->id : tag_unset;
        } else if (*end == '\0') {
            tags[k] = tag_number;
            values[k] = number;
        } else {
            char message[64];
            std::snprintf(message, sizeof message, "Malformed number: %.40s",
                          tokens[k]);
            syntax_error(r.copy, message, r.file, r.line);
        }
    }

    if (!tokens[0]) {
        bool all_numbers = true;
        for (int32_t k = 1; k < n && keyword == tag_unset; k++) {
            if (tags[k] == tag_number)
                continue;
            all_numbers = false;
            if (tags[k] != tag_unset && tag_db[tags[k]].ncontexts == 1)
                keyword = tag_db[tags[k]].contexts[0];
        }
        if (keyword == tag_unset && all_numbers)
            return;  // a particle line
        tags[0] = keyword;
    }
    if (keyword == tag_unset) {
        write_report(r.copy, "Name unknown/indeterminate", r.file, r.line);
        if (name_count > 1)
            list_candidates(name_matches, name_count);
        end_process();
    }

    for (int32_t k = 1; k < n; k++) {
        if (tags[k] != tag_unset)
            continue;
        const tag_entry* fit = nullptr;
        int32_t fits = 0;
        for (int32_t m = 0; m < counts[k]; m++) {
            if (accepts(matches[k][m], keyword)) {
                fit = matches[k][m];
                fits++;
            }
        }
        if (fits == 1) {
            tags[k] = fit->id;
            continue;
        }
        write_report(r.copy, "Value unknown/indeterminate", r.file, r.line);
        if (n > 2)
            std::fprintf(stderr, "Unknown value: %s\n", tokens[k]);
        if (counts[k] > 0)
            list_candidates(matches[k], counts[k]);
        end_process();
    }
}

// ---- File-name statements ------------------------------------------------------------

// Longest name of one directory entry: a conversion can never usefully be
// wider, since its digits end up within one component of the path.
static const long MAX_CONVERSION_WIDTH = 255;

[[noreturn]] static void invalid_format(const reader& r)
{
    syntax_error(r.copy, "Invalid %-format (not in [cdouxXP])", r.file, r.line);
}

// Checks a file-name template, which the run executive later hands to a
// formatter with one integer (the body or file number): "%%" is a percent
// sign, "%P" becomes the process id at once, and at most one conversion of
// c, d, o, u, x or X with a width of digits only may stand in it. With
// append_d a template without such a conversion gets "%d" appended. Returns
// the checked template, which replaces (and may move) the given one;
// *with_pid tells whether it held "%P".
static char* check_format(char* templ, const reader& r, bool append_d, bool* with_pid)
{
    char pid[24];
    int pid_length = std::snprintf(pid, sizeof pid, "%ld", (long)getpid());

    // First pass: validate and measure.
    size_t length = 0;
    int32_t conversions = 0;
    int32_t pids = 0;
    for (const char* p = templ; *p; p++, length++) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            p++;
            length++;
            continue;
        }
        if (p[1] == 'P') {
            pids++;
            p++;
            length++;
            continue;
        }
        const char* q = p + 1;
        long width = 0;
        while (*q >= '0' && *q <= '9') {
            width = width * 10 + (*q - '0');
            if (width > MAX_CONVERSION_WIDTH)
                invalid_format(r);
            q++;
        }
        if (*q == '\0' || !std::strchr("cdouxX", *q))
            invalid_format(r);
        if (++conversions > 1)
            invalid_format(r);
        length += (size_t)(q - p);
        p = q;
    }
    bool add_d = append_d && conversions == 0;
    *with_pid = pids > 0;
    if (pids == 0 && !add_d)
        return templ;

    // Second pass: the process id in place of each "%P", "%d" at the end.
    size_t size = length + (size_t)pids * (size_t)pid_length + (add_d ? 2 : 0) + 1;
    char* checked = static_cast<char*>(std::malloc(size));
    if (!checked)
        zrv_fatal(ENOMEM, "Insufficient memory", "check_format", templ);
    char* out = checked;
    for (const char* p = templ; *p; p++) {
        if (p[0] == '%' && p[1] == 'P') {
            std::memcpy(out, pid, (size_t)pid_length);
            out += pid_length;
            p++;
        } else if (p[0] == '%' && p[1] == '%') {
            *out++ = *p++;
            *out++ = *p;
        } else {
            *out++ = *p;
        }
    }
    if (add_d) {
        *out++ = '%';
        *out++ = 'd';
    }
    *out = '\0';
    std::free(templ);
    return checked;
}

// The value of a file-name statement becomes the keyword's field, as text
// (the statement's own buffer, which the record then owns). Returns false
// for any other keyword.
static bool store_file_option(zrv_options* opts, int32_t keyword,
                              owned_text& line, char** value_tokens,
                              int32_t nvalues, const reader& r)
{
    char** field;
    bool check = true;
    bool append_d = false;
    int32_t pid_bit = 0;
    switch (keyword) {
    case tag_OutputFiles:
        field = &opts->OutputFiles;
        append_d = true;
        pid_bit = ZRV_PID_OUTPUT;
        break;
    case tag_StateFiles:
        field = &opts->StateFiles;
        append_d = true;
        pid_bit = ZRV_PID_STATE;
        break;
    case tag_SaveFiles:
        field = &opts->SaveFiles;
        pid_bit = ZRV_PID_SAVE;
        break;
    case tag_EnergyFile:
        field = &opts->EnergyFile;
        pid_bit = ZRV_PID_ENERGY;
        break;
    case tag_UserInitFile:
        field = &opts->UserInitFile;
        check = false;
        break;
    default:
        return false;
    }
    if (nvalues < 1)
        syntax_error(r.copy, "Too few values", r.file, r.line);
    if (nvalues > 1)
        syntax_error(r.copy, "Too many values", r.file, r.line);
    char* text = line.get();
    std::memmove(text, value_tokens[0], std::strlen(value_tokens[0]) + 1);
    if (r.echo)
        std::fprintf(r.echo, "%s = %s\n", tag_db[keyword].name, text);
    // The line stays the reader's until the template is accepted; a new
    // template replaces (and frees) it.
    bool with_pid = false;
    char* value = check ? check_format(text, r, append_d, &with_pid) : text;
    line.release();
    opts->pid_names = with_pid ? opts->pid_names | pid_bit : opts->pid_names & ~pid_bit;
    // A later statement of the same keyword wins; the earlier text is the
    // record's own and goes.
    std::free(*field);
    *field = value;
    return true;
}

// Keeps the name of an included file, which the run must not write over.
static void note_included(zrv_options* opts, const char* name)
{
    char** grown = static_cast<char**>(
        std::realloc(opts->included, sizeof(char*) * (size_t)(opts->n_included + 1)));
    char* copy = grown ? strdup(name) : nullptr;
    if (grown)
        opts->included = grown;
    if (!copy)
        zrv_fatal(ENOMEM, "Insufficient memory", "note_included", name);
    opts->included[opts->n_included++] = copy;
}

// ---- Statements ------------------------------------------------------------------------

// Words first, numbers after them, each group in its order.
static void words_first(int32_t* tags, double* values, int32_t n)
{
    int32_t sorted_tags[STATEMENT_SLOTS];
    double sorted_values[STATEMENT_SLOTS];
    int32_t k = 0;
    for (int32_t pass = 0; pass < 2; pass++) {
        for (int32_t i = 0; i < n; i++) {
            if ((tags[i] == tag_number) == (pass == 1)) {
                sorted_tags[k] = tags[i];
                sorted_values[k] = values[i];
                k++;
            }
        }
    }
    std::memcpy(tags, sorted_tags, (size_t)n * sizeof tags[0]);
    std::memcpy(values, sorted_values, (size_t)n * sizeof values[0]);
}

// One statement of a source; the line is the reader's to free, unless a
// file-name statement keeps it.
static void read_statement(reader& r, owned_text line)
{
    r.line++;
    // The copy shown in reports: control blanks as blanks, cut at the length
    // of the buffer (which "..." then follows).
    const char* raw = line.get();
    int32_t k = 0;
    for (; k < r.copy_length && raw[k]; k++)
        r.copy[k] = std::strchr("\t\r\n\v\f", raw[k]) ? ' ' : raw[k];
    if (k < r.copy_length)
        r.copy[k] = '\0';

    char* tokens[STATEMENT_SLOTS];
    int32_t n = split_statement(tokens, STATEMENT_SLOTS, line.get(), r);
    if (n == 0)
        return;
    map_tokens(r.tags, r.values, tokens, n, r);
    int32_t keyword = r.tags[0];
    if (store_file_option(r.opts, keyword, line, tokens + 1, n - 1, r))
        return;
    if (keyword == tag_unset)
        keyword = r.tags[0] = r.opts->ParticleType;

    if (keyword == tag_Include) {
        if (include_depth >= MAX_INCLUDE_DEPTH)
            syntax_error(r.copy, "Include nested too deeply", r.file, r.line);
        depth_guard nested;
        for (int32_t i = 1; i < n; i++) {
            note_included(r.opts, tokens[i]);
            read_options(r.opts, r.tags, r.values, nullptr, tokens[i], r.copy,
                         r.copy_length, r.echo);
        }
        return;
    }

    for (int32_t i = 1; i < n; i++) {
        if (r.tags[i] == tag_number || accepts(&tag_db[r.tags[i]], keyword))
            continue;
        write_report(r.copy, "Value not allowed", r.file, r.line);
        std::fprintf(stderr, "%s is not allowed with %s.\n",
                     tag_db[r.tags[i]].name, tag_db[keyword].name);
        end_process();
    }
    words_first(r.tags + 1, r.values + 1, n - 1);
    tag_db[keyword].handler(r.opts, r.tags + 1, r.values + 1, n - 1, r.file,
                            r.copy, r.line);
    echo_option(r.echo, keyword, r.tags + 1, r.values + 1, n - 1);
}

// A failure of the operating system while reading; errno is only trusted
// when the failing call set it.
[[noreturn]] static void os_failure(const char* call, const char* file)
{
    zrv_fatal(errno != 0 ? errno : EIO, nullptr, call, file);
    std::exit(EIO);  // not reached: zrv_error ends the process
}

void read_options(zrv_options* opts, int32_t* tags, double* values,
                  const char* const* lines, const char* file, char* copy,
                  int32_t copy_length, FILE* echo)
{
    source_stream stream;
    if (file) {
        if (ku_is_dash(file)) {
            stream.f = stdin;
            stream.is_stdin = true;
        } else {
            errno = 0;
            stream.f = std::fopen(file, "r");
            if (!stream.f)
                os_failure("read_options", file);
        }
    }
    zrv_sort_options();
    if (!stream.f && !lines)
        zrv_fatal(1, "File name omitted", "read_options", nullptr);

    reader r = {opts, tags, values, copy, copy_length, echo, nullptr, "array[]", 0};
    if (lines) {
        if (echo)
            std::fputs("#\n", echo);
        for (const char* const* p = lines; *p; p++) {
            owned_text line(strdup(*p));
            if (!line)
                zrv_fatal(ENOMEM, "Insufficient memory", "new_string", nullptr);
            read_statement(r, std::move(line));
        }
        if (echo)
            std::fputs("#\n", echo);
    }
    if (stream.f) {
        r.file = file;
        r.source = file;
        r.line = 0;
        if (echo)
            std::fputs("#\n", echo);
        for (;;) {
            errno = 0;
            owned_text line(ku_read_line(nullptr, -128, stream.f));
            if (!line)
                break;
            read_statement(r, std::move(line));
        }
        if (std::ferror(stream.f) || !std::feof(stream.f))
            os_failure("read_optfile", file);
        if (echo)
            std::fputs("#\n", echo);
        if (!stream.is_stdin) {
            FILE* f = stream.f;
            stream.f = nullptr;
            errno = 0;
            if (std::fclose(f) != 0)
                os_failure("fclose", file);
        }
    }
}

// The token arrays and the statement copy of one top-level read.
struct read_buffers {
    int32_t tags[STATEMENT_SLOTS];
    double values[STATEMENT_SLOTS];
    char copy[STATEMENT_COPY + 4];
    read_buffers() { std::memcpy(copy + STATEMENT_COPY, "...", 4); }
};

void zrv_read_option_file(zrv_options* opts, const char* file, FILE* echo)
{
    read_buffers b;
    read_options(opts, b.tags, b.values, nullptr, file, b.copy, STATEMENT_COPY,
                 echo);
    arrange_particles(opts);
}

void zrv_read_option_array(zrv_options* opts, const char* const* lines, FILE* echo)
{
    read_buffers b;
    read_options(opts, b.tags, b.values, lines, nullptr, b.copy, STATEMENT_COPY,
                 echo);
    arrange_particles(opts);
}
