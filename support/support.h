// Support library: error reporting, and (as they are added) the version
// banner, timing, the continued-line reader and the ODE solvers.
#ifndef ZORAVY_SUPPORT_H
#define ZORAVY_SUPPORT_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Library-wide reporter. Prints one line to standard error:
//   "Zoravy Error: <message>" or "OS Error: <strerror(code)>" ("Unknown Error"
//   for code <= 0), then " in <function>()." or ".", then "  [<detail>]".
// Returns only when code is 0; otherwise the process exits with status code.
void zrv_error(int32_t code, const char* message, const char* function,
               const char* detail);
// The same report for a failure that ends the process: the process exits
// with the code, or with 1 for a zero code.
[[noreturn]] void zrv_fatal(int32_t code, const char* message, const char* function,
                            const char* detail);

// Second channel for operating-system failures with a source location.
// errnum -1 stands for the current errno. action 0 returns (a warning),
// action > 0 exits with status errnum, action < 0 aborts.
void ku_error_action(int32_t errnum, const char* call, const char* file,
                     int32_t line, int32_t action);

// Syncs what was written to descriptor fd to the disk when it is a regular
// file (anything else is left alone): 0, or the error number of the failed
// call.
int32_t ku_sync_file(int fd);
// Flushes a stream, then syncs it as ku_sync_file does (standard output is
// flushed only): 0, or the error number with the failed call's name in *call.
int32_t ku_sync_stream(FILE* fp, const char** call);

// ---- What writing a name does ------------------------------------------------

// The ways a program writes a file.
enum ku_write_way {
    KU_WRITE_EMPTY,    // opened for writing and emptied
    KU_WRITE_APPEND,   // opened for appending
    KU_WRITE_REPLACE,  // written whole to a new temporary file beside it, synced and
                       // renamed over it
};

// What writing a name reaches.
enum ku_target_kind {
    KU_TARGET_STDOUT,  // what standard output writes: written through it, never opened
    KU_TARGET_STREAM,  // a device, a pipe, a socket, or the file that standard error
                       // writes: written where it stands (at its end), never emptied
                       // or replaced
    KU_TARGET_FILE,    // a regular file, or a name where the write makes one
};

struct ku_target {
    int kind = KU_TARGET_FILE;
    bool exists = false;  // the name reaches something that is there
    std::string path;     // STREAM: the name; FILE: the file written, at the end of the
                          // name's chain of links (the links stay)
    std::string temp;     // FILE written by a replacement: the temporary file beside path
};

// Whether name is "-".
bool ku_is_dash(const char* name);

// What writing name in the way (ku_write_way) reaches. "-" is standard
// output when dash_is_stdout, else a file of that name; so is any name of
// the file or pipe that standard output writes (a device stays a device). 0, or the error
// number of the write's lookup with its call in *call: EISDIR for a folder,
// ENOENT for an empty name.
int ku_write_target(const char* name, int way, bool dash_is_stdout, ku_target* t,
                    const char** call);

// The trial of a write, which changes no file: what is there is opened the
// way the write will open it, without emptying it and without waiting (a
// pipe without a reader, and a socket, give ENXIO); a file that is not there
// is made and removed again. A pipe stays open until ku_open_write takes it
// over, so that a reader waiting on it is not told that all was written. A replacement also tries its temporary file,
// and the rename onto the target: a target in a shared folder that the user
// may not rename over (EPERM), or that the user may not write (EACCES), is
// refused. 0, or the error number of the write that would fail.
int ku_try_write(const ku_target* t, int way, const char** call);

// Opens name for writing as t (found for the way, which is not a
// replacement) says: standard output's descriptor; a device or pipe as it
// stands; a regular file made, emptied or appended to. The descriptor, or -1
// with errno set and the call in *call.
int ku_open_write(const char* name, const ku_target* t, int way, const char** call);

// Opens the temporary file of a replacement (t found for one, of a regular
// file): refused as the trial refuses a target that may not be replaced;
// whatever stands at the temporary name is removed first, and the file is
// made new, with the permissions of the target when it is there. The
// descriptor, or -1 with errno set and the call in *call.
int ku_open_temp(const ku_target* t, const char** call);

// Set while ku_open_write waits in the open of a pipe for its reader: a
// program's handler of a stop signal may then end the process at once
// (ku_end_by_signal), since no step count comes until a reader does.
extern volatile sig_atomic_t ku_blocked_in_open;

// The file that writing name reaches: the end of the chain of symbolic links
// that name starts (a file that is not there yet included), or name itself.
// 0, or the error number of a failed lookup (ELOOP for a chain too long).
int ku_link_target(const char* name, std::string* target);

// The folder that holds path: "." for a bare name, "/" for one in the root.
std::string ku_folder_of(const std::string& path);
// path spelled with its folder resolved (links and dots) and its last
// component as given: one spelling for every name of a file. 0, or the
// error number of the folder's lookup.
int ku_resolve_folder(const std::string& path, std::string* resolved);

// Syncs the folder that holds path, so that a name given by a rename there
// lasts: 0, or the error number of the failed call.
int ku_sync_folder(const std::string& path);

// ---- Held log ------------------------------------------------------------------

// A log file that holds what is written to it until the run may open the
// file: opening it empties it, and a run that is refused before it knows
// every file it reads and writes must leave each of them as it was. The
// stream takes the text at once; nothing of the file is touched before
// ku_held_log_commit. At most one held log exists at a time.
FILE* ku_held_log_open(const char* name);
// Opens the file for writing (emptying it) and writes the text held so far;
// from then on the stream writes to it directly. A stream that is not the
// held log, or one committed before, is left alone. A file that cannot be
// opened ends the process with the error number, "fopen" and the name.
void ku_held_log_commit(FILE* log);
// The held text is not to be written under the log's name: that name was
// refused. (A log closed, or a process ended, before its commit otherwise
// writes its text under the name when no file has that name yet.)
void ku_held_log_drop(FILE* log);

// ---- Stop signals ----------------------------------------------------------------

// Ends the process by sig as the signal's default action does, from a
// handler that had taken the signal over too (async-signal-safe calls only):
// a shell then sees the status it would see without the handler.
[[noreturn]] void ku_end_by_signal(int sig);

// A read of a pipe or FIFO that sends nothing, or an open of a FIFO that no
// process opens at its other end, may wait for ever. Code brackets such a
// wait with ku_wait_begin and ku_wait_end where ending the process at once
// loses nothing (the run has written nothing yet). A program's handler of a
// stop signal calls ku_wait_stop(sig) (async-signal-safe): inside a wait the
// process ends at once by the signal's default action; otherwise the signal
// is kept, and the next wait to begin ends the process at once, so that a
// stop that came just before a wait is not lost in it. ku_wait_forget drops
// a kept signal (when the program takes its handler away).
void ku_wait_begin(void);
void ku_wait_end(void);
void ku_wait_stop(int sig);
void ku_wait_forget(void);

// ---- Version banner ----------------------------------------------------------

// Banner callback of an embedding program or utility: prints its own line(s)
// in front of the version line.
typedef void (*zrv_banner_callback)(FILE* stream, const char* prefix);

// The version line, built on first use and kept for the life of the process.
const char* zrv_version_string();
// Version line, web page and contact, each line starting with prefix.
void zrv_banner(FILE* stream, zrv_banner_callback callback, const char* prefix);
// "<prefix><name>, revision <n>." from an RCS-style "$Revision: n $" text.
void zrv_util_version(FILE* stream, const char* name, const char* rcs_revision,
                      const char* prefix);
const char* zrv_contact_address();
const char* zrv_web_page();
// Compiler date and time as "Mmm dd hh:mm:ss yyyy".
void ku_build_date(char* buffer, size_t size, const char* date, const char* time);

// ---- Continued-line reader and command-line scanner ------------------------

// Reads one logical line: physical lines ending in a backslash are joined (the
// backslash and its newline dropped); the final newline is kept. n >= 0: the
// caller's buffer of n bytes is filled (a full buffer ends the line, the rest
// stays for the next call); a buffer of fewer than 2 bytes holds no character,
// so it gives null with errno EINVAL. n < 0: a buffer of -n bytes is
// allocated and grown as needed; the caller frees it. Null at end of input
// with nothing read, or when an allocation fails (errno ENOMEM).
char* ku_read_line(char* buffer, long n, FILE* stream);

// A small command-line scanner of the classic kind. Its state lives in its
// own variables, apart from the C library's getopt, so that the two never
// disturb each other: ku_opterr (1: print messages), ku_optind (next
// argument, 1 at start), ku_optopt (option character last examined) and
// ku_optarg (argument of the option returned, or null). Returns the option
// character, '?' for an unknown option or a missing argument, -1 at the end.
extern int ku_opterr;
extern int ku_optind;
extern int ku_optopt;
extern char* ku_optarg;
int32_t ku_getopt(int argc, char* const* argv, const char* optstring);

// ---- Text-to-image renderer --------------------------------------------------

// Renders one line of text as a white-on-black raw PPM file through gs and the
// netpbm tools: the image height of the size class used (1..5; any other value
// chooses by width), or -1 when the temporary file, its writing or any of the
// tools failed. The width limit (output pixels) is capped at 680; offset pads
// on the left (positive) or the right (negative).
int32_t ku_text_to_ppm(const char* outname, const char* text, int32_t cls,
                       int32_t width_limit, int32_t offset);

// ---- ODE solvers -------------------------------------------------------------
// Integration of n ordinary differential equations dy/dt = f(t, y). The driver
// owns the outer loop and leaves each adaptive step to a stepper. Results: 0,
// ODE_STEP_UNDERFLOW for a step-size underflow, 12 for a failed allocation,
// or the non-zero result of the derivative function.
enum { ODE_STEP_UNDERFLOW = 33 };  // EDOM

// Fills dydt with the n derivatives at (t, y); non-zero aborts the step.
typedef int32_t (*ode_derivs_fn)(double* dydt, double t, const double* y,
                                 void* user);
// Called before every step; its result is ignored.
typedef int32_t (*ode_prestep_fn)(double t, double* y, int32_t n, void* user);
// Error scale s of each component, from the state y before the step, the
// step's increment dy and the starting derivatives dydt.
typedef void (*ode_scale_fn)(double* s, const double* y, const double* dy,
                             const double* dydt, double h, int32_t mode,
                             int32_t n);
// One accepted step from *t with trial step *h: advances *t, y (and yc) and
// leaves the suggested next step in *h. first is 1 on a call's first step and
// on a step shortened to land on the end. With y null it returns its
// workspace count k (the workspace holds k n doubles).
typedef int32_t (*ode_stepper_fn)(double* t, double* y, double* yc, int32_t n,
                                  double* h, double p, double eps, double* work,
                                  void* user, int32_t first, ode_scale_fn scale,
                                  ode_derivs_fn derivs);

// Integrates y (with the compensation vector yc, or null) from t1 to t2,
// landing exactly on t2. *h is the first trial step and ends holding the last
// suggestion before the final step. Returns ODE_STEP_UNDERFLOW when the step falls below
// |hmin| or no longer advances t; with y null, the stepper's workspace count.
// work null: the driver allocates the workspace for this call.
int32_t ode_drive(double* y, double* yc, int32_t n, double t1, double t2,
                  double* h, double hmin, double p, double eps, double* work,
                  void* user, ode_scale_fn scale, ode_prestep_fn prestep,
                  ode_derivs_fn derivs, ode_stepper_fn stepper);

// Extrapolation stepper (modified midpoint rule, polynomial extrapolation,
// Deuflhard's order and step control); workspace count 15. Keeps its tables
// and order in static storage: one integration at a time.
int32_t ode_bulirsch_stoer_step(double* t, double* y, double* yc, int32_t n,
                                double* h, double p, double eps, double* work,
                                void* user, int32_t first, ode_scale_fn scale,
                                ode_derivs_fn derivs);
// yout = the state at t + h after nstep substeps of the modified midpoint rule
// from (t, y) with derivatives dydt. Workspace count 3 (returned for y null).
int32_t ode_modified_midpoint(double* yout, double t, const double* y,
                              const double* dydt, int32_t n, double h,
                              int32_t nstep, double* work, void* user,
                              ode_derivs_fn derivs);
// Column k (1 to 8) of the extrapolation to x = 0: stores the estimate yest
// made at the point x and yields the extrapolated value yz with its error
// estimate err. table holds 8 n doubles, xs the 8 points; both are kept by
// the caller between columns.
void ode_poly_extrapolate(int32_t k, double x, const double* yest, double* yz,
                          double* err, int32_t n, double* table, double* xs);

// Embedded Cash-Karp Runge-Kutta 4(5) stepper with adaptive step; workspace
// count 10. eps = 0 takes the given step without error control.
int32_t ode_adaptive_rk_step(double* t, double* y, double* yc, int32_t n,
                             double* h, double p, double eps, double* work,
                             void* user, int32_t first, ode_scale_fn scale,
                             ode_derivs_fn derivs);
// One trial step: the fifth-order increment dy and (err not null) its
// difference from the fourth-order one. Workspace count 6 (returned for y
// null).
int32_t ode_cash_karp_step(double* dy, double* err, double t, const double* y,
                           const double* dydt, int32_t n, double h, double* work,
                           void* user, ode_derivs_fn derivs);

// Error scales. Mode 0 relative to the size of the state, mode > 0 the value
// mode for every component, mode < 0 relative to the increment.
// Per component.
void ku_scale_default(double* s, const double* y, const double* dy,
                      const double* dydt, double h, int32_t mode, int32_t n);
// Per group of three components (one position or velocity of a body).
void ku_scale_vector(double* s, const double* y, const double* dy,
                     const double* dydt, double h, int32_t mode, int32_t n);

// ---- Processor ---------------------------------------------------------------
// Wider vector instructions of this processor (x86: AVX; AVX2 with fused
// multiply-add; AVX-512 with its double-word and vector-length parts, eight
// doubles a vector), asked once; false elsewhere.
bool ku_cpu_has_avx(void);
bool ku_cpu_has_avx2_fma(void);
bool ku_cpu_has_avx512(void);

// ---- Timing ------------------------------------------------------------------
// CPU and wall-clock readings for the run's progress and time reports. Every
// reading that fails gives -1.0; none of these functions reports.

// Seconds of the time of day: (seconds & 0x7fffffff) + microseconds * 1e-6.
double ku_wall_time(void);
// User, system and user-plus-system CPU seconds of the process.
double ku_user_time(void);
double ku_system_time(void);
double ku_cpu_time(void);
// Clock ticks per second of the process times.
int32_t ku_clock_ticks(void);
// Sleeps the whole seconds, then busy-waits the fraction; nothing for s <= 0.
void ku_sleep(double seconds);
// CPU seconds per call of f, sampled over [a, b) (or the rectangle
// [a1, b1) x [a2, b2)) on finer grids until a round takes tmin seconds, less
// the cost of the bare sampling loop. The ranges must not be empty.
double ku_time_func1(double (*f)(double), double a, double b, double tmin);
double ku_time_func2(double (*f)(double, double), double a1, double b1,
                     double a2, double b2, double tmin);

#endif
