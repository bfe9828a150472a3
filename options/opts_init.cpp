// From a filled options record to a started system: the constants of the
// declared units, the central body, positions and velocities of every body
// (from Cartesian rows or orbital elements), the Kepler drift's TipToe switch,
// and the call of zrv_init. Also the one-call set-up from an option file.
#include "options/internal.h"
#include "kepler/kepler.h"
#include "support/support.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

// The gravitational constant in AU^3 / (solar mass day^2): the square of
// the Gaussian gravitational constant 0.01720209895.
static const double K2 = 0.0002959122082855911;
// The speed of light in AU per day.
static const double C0 = 173.1446326846569;

namespace {

struct free_deleter {
    void operator()(double* p) const { std::free(p); }
};

// Positions of the columns within a particle row (-1: absent). For elements
// slots 1 to 6 are size, shape, inclination, two orientation angles and the
// phase; for Cartesian rows x1, x2, x3, v1, v2, v3.
struct column_slots {
    int32_t mass = -1, capt = -1, enc = -1;
    int32_t slot[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace

// A refusal of the record as a whole; nothing failed in the operating
// system, so the status is a definite 1.
[[noreturn]] static void refuse_record(const char* message, const char* detail)
{
    zrv_fatal(1, message, "zrv_opts_init", detail);
    std::exit(1);  // not reached
}

static column_slots find_slots(const zrv_options* opts)
{
    column_slots c;
    int32_t a = -1, q = -1;
    for (int32_t k = 0; k < opts->InputOrder_n; k++) {
        int32_t w = opts->InputOrder[k];
        switch (w) {
        case tag_Mass: c.mass = k; break;
        case tag_CaptRadius: c.capt = k; break;
        case tag_EncRadius: c.enc = k; break;
        case tag_SemiMajorAxis: a = k; break;
        case tag_PeriDistance: q = k; break;
        case tag_Eccentricity: c.slot[2] = k; break;
        case tag_Inclination: c.slot[3] = k; break;
        case tag_LongAscendNode:
        case tag_LongPeriapse: c.slot[c.slot[4] < 0 ? 4 : 5] = k; break;
        case tag_ArgPeriapse: c.slot[5] = k; break;
        case tag_TimePeriapse: c.slot[7] = k; break;
        case tag_x1: c.slot[1] = k; break;
        case tag_x2: c.slot[2] = k; break;
        case tag_x3: c.slot[3] = k; break;
        case tag_v1: c.slot[4] = k; break;
        case tag_v2: c.slot[5] = k; break;
        case tag_v3: c.slot[6] = k; break;
        case tag_IdTag:
        case tag_JacIndex: break;
        default:
            if (w >= tag_MeanLongitude && w <= tag_Epoch)
                c.slot[6] = k;  // an anomaly, longitude, latitude or time
            else
                zrv_fatal(22, nullptr, "zrv_opts_init", nullptr);
        }
    }
    // With both a and q (and no e), q is the first element and a the second.
    if (a >= 0 && q >= 0) {
        c.slot[1] = q;
        c.slot[2] = a;
    } else if (a >= 0 || q >= 0) {
        c.slot[1] = a >= 0 ? a : q;
    }
    return c;
}

// Position and velocity of one body from its element columns; the words are
// the columns the values came from, angles are in radians, tperi is the
// TimePeriapse value (or unset), gm the gravitational parameter. A set that
// describes no orbit ends the process with the conversion's error number.
static void elms2cart(double* x, double* v, double el1, int32_t word1, double el2,
                      int32_t word2, double incl, double el4, int32_t word4,
                      double el5, int32_t word5, double el6, int32_t word6,
                      double tperi, double gm)
{
    kepler_elems e;
    kepler_blank_elems(&e);
    e.el[word1 == tag_SemiMajorAxis ? KEPLER_A : KEPLER_Q] = el1;
    e.el[word2 == tag_Eccentricity ? KEPLER_E : KEPLER_A] = el2;
    e.el[KEPLER_I] = incl;
    if (word4 == tag_LongAscendNode) {
        e.el[KEPLER_NODE] = el4;
        e.el[word5 == tag_ArgPeriapse ? KEPLER_OMEGA : KEPLER_VARPI] = el5;
    } else {
        e.el[KEPLER_VARPI] = el4;
        e.el[word5 == tag_ArgPeriapse ? KEPLER_OMEGA : KEPLER_NODE] = el5;
    }
    switch (word6) {
    case tag_MeanLongitude: e.el[KEPLER_LAMBDA] = el6; break;
    case tag_TrueLongitude: e.el[KEPLER_TLONG] = el6; break;
    case tag_MeanLatitude: e.el[KEPLER_OMEGA_M] = el6; break;
    case tag_TrueLatitude: e.el[KEPLER_U] = el6; break;
    case tag_MeanAnomaly: e.el[KEPLER_M] = el6; break;
    case tag_TrueAnomaly: e.el[KEPLER_F] = el6; break;
    case tag_Time:
    case tag_Epoch:
        e.el[KEPLER_EPOCH] = el6;
        e.el[KEPLER_TPERI] = tperi;
        break;
    default: zrv_fatal(22, nullptr, "elms2cart", nullptr);
    }
    int r = kepler_elems_xv(x, v, &e, gm);
    if (r != 0)
        zrv_fatal(r, nullptr, "elms2cart", nullptr);
    // Elements that pass every check may still be beyond what a double holds
    // (a state that overflows); such a body is never integrated.
    for (int d = 0; d < 3; d++)
        if (!std::isfinite(x[d]) || !std::isfinite(v[d]))
            zrv_fatal(EDOM, nullptr, "elms2cart", nullptr);
}

static bool is_angle_column(int32_t word)
{
    return word >= tag_MeanLongitude && word <= tag_TrueAnomaly;
}

static void convert_elements(double* x, double* v, const zrv_options* opts,
                             const column_slots& c, const double* row, double gm)
{
    const double A = opts->AngleUnit;
    const int32_t* words = opts->InputOrder;
    double phase = 0.0;
    int32_t phase_word = tag_unset;
    if (c.slot[6] >= 0) {
        phase_word = words[c.slot[6]];
        phase = row[c.slot[6]];
        if (is_angle_column(phase_word))
            phase *= A;
    }
    const double tperi = c.slot[7] >= 0 ? row[c.slot[7]] : unset_double;
    elms2cart(x, v, row[c.slot[1]], words[c.slot[1]], row[c.slot[2]], words[c.slot[2]],
              row[c.slot[3]] * A, row[c.slot[4]] * A, words[c.slot[4]],
              row[c.slot[5]] * A, words[c.slot[5]], phase, phase_word, tperi, gm);
}

zrv_system* zrv_opts_init(zrv_options* opts, zrv_hookF hookF, zrv_hookS hookS,
                          zrv_hookD hookD, zrv_extra_force extra_force,
                          zrv_extra_energy extra_energy)
{
    // The constants in the declared units: L, S, T are the sizes of the
    // length, mass and time units in AU, solar masses and days.
    const double L = opts->LengthUnit;
    const double S = opts->MassUnit;
    const double T = opts->TimeUnit;
    const double G = K2 * S * (T * T) / (L * L * L);
    const double c = C0 * T / L;
    const double munit_inv = 1.0 / S;

    if (opts->HWP_lines + opts->LWP_lines + opts->ZWP_lines == 0 || !opts->data)
        refuse_record("Invalid input options---no particles", nullptr);
    if (opts->InputOrder_n > OPT_ORDER_MAX || opts->InputOrder_n < 1)
        refuse_record("Too many tags", "InputOrder");
    const column_slots cols = find_slots(opts);
    const int32_t width = opts->InputOrder_n;

    if (!opts->central_given) {
        opts->central_given = 1;
        opts->HWP_lines++;
        std::memset(opts->data, 0, (size_t)width * sizeof(double));
        opts->data[cols.mass] = opts->M;
    }
    if (opts->NHWPs < 0)
        opts->NHWPs = opts->HWP_lines;
    if (opts->NLWPs < 0)
        opts->NLWPs = opts->LWP_lines;
    if (opts->NZWPs < 0)
        opts->NZWPs = opts->ZWP_lines;

    // Every body needs its row: the counts must agree with the lines read.
    const int64_t N = opts->N;
    const int64_t rows = (int64_t)opts->HWP_lines + opts->LWP_lines + opts->ZWP_lines;
    if (N < 1 || N != (int64_t)opts->NHWPs + opts->NLWPs + opts->NZWPs || N > rows ||
        N > opts->capacity) {
        zrv_error(0, "Particle count(s) missing/inconsistent", "zrv_opts_init", "N");
        return nullptr;
    }

    const size_t per_body = 7 + (cols.capt >= 0) + (cols.enc >= 0);
    if ((uint64_t)N > (size_t)-1 / sizeof(double) / per_body)
        zrv_fatal(ENOMEM, "Insufficient memory", "zrv_opts_init", nullptr);
    std::unique_ptr<double, free_deleter> block(
        static_cast<double*>(std::malloc((size_t)N * per_body * sizeof(double))));
    if (!block)
        zrv_fatal(ENOMEM, "Insufficient memory", "zrv_opts_init", nullptr);
    double* x = block.get();
    double* v = x + 3 * N;
    double* m = v + 3 * N;
    double* rcapt = cols.capt >= 0 ? m + N : nullptr;
    double* renc = cols.enc >= 0 ? m + N + (rcapt ? N : 0) : nullptr;

    for (int64_t i = 0; i < N; i++) {
        const double* row = opts->data + (size_t)i * (size_t)width;
        m[i] = row[cols.mass];
        if (rcapt)
            rcapt[i] = row[cols.capt];
        if (renc)
            renc[i] = row[cols.enc];
    }
    if (opts->cartesian) {
        for (int64_t i = 0; i < N; i++) {
            const double* row = opts->data + (size_t)i * (size_t)width;
            for (int32_t d = 0; d < 3; d++) {
                x[3 * i + d] = row[cols.slot[1 + d]];
                v[3 * i + d] = row[cols.slot[4 + d]];
            }
        }
    } else {
        for (int32_t d = 0; d < 3; d++)
            x[d] = v[d] = 0.0;
        for (int64_t i = 1; i < N; i++) {
            const double* row = opts->data + (size_t)i * (size_t)width;
            // Jacobi elements refer to the interior mass plus the body's own.
            double gm = opts->InputCoord == 2 ? G * (opts->M + m[i]) : G * opts->M;
            convert_elements(&x[3 * i], &v[3 * i], opts, cols, row, gm);
        }
    }

    kepler_tiptoe = opts->TipToe == 1 ? 1 : 0;
    return zrv_init(opts->Tinitial, x, v, m,
                    opts->idtag_col != unset_int ? opts->idtag : nullptr,
                    opts->jindex_col != unset_int ? opts->jindex : nullptr,
                    opts->NHWPs, opts->NLWPs, opts->NZWPs, opts->LWPsPerturbZWPs,
                    opts->FixedHWPs, opts->Encounters, opts->PruneCollisions, renc,
                    rcapt, G, c, munit_inv, opts->OblateJ2, opts->OblateJ4,
                    opts->OblateJ6, opts->OblateRadius, opts->DeltaM, opts->StepSize,
                    opts->StepSizeZWPs, opts->accuracy, opts->integ, opts->hopts,
                    opts->zopts, hookF, hookS, hookD, extra_force, extra_energy,
                    opts->Threads);
}

zrv_system* zrv_opts_file_init_hooks(const char* file, FILE* echo, zrv_hookF hookF,
                                     zrv_hookS hookS, zrv_hookD hookD,
                                     zrv_extra_force extra_force,
                                     zrv_extra_energy extra_energy)
{
    zrv_options opts;
    zrv_blank_options(&opts);
    zrv_read_option_file(&opts, file, echo);
    zrv_fill_options(&opts);
    zrv_system* sys = zrv_opts_init(&opts, hookF, hookS, hookD, extra_force,
                                    extra_energy);
    // The system holds copies of all it needs; nothing can reach this record.
    zrv_free_options(&opts);
    return sys;
}

zrv_system* zrv_opts_file_init(const char* file, FILE* echo)
{
    return zrv_opts_file_init_hooks(file, echo, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
}
