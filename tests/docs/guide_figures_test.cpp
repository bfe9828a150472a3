// The figures that docs/options.md quotes of runs come from runs that these
// tests make, against the reference that the text names:
// - the energy of the complete example with the splittings of IntegCoord,
//   against the energy of its start;
// - the energy of the complete example in Jacobi and Bodycentric
//   coordinates, with and without a corrector, against the energy of its
//   start;
// - the angular momentum of the complete example without its oblateness,
//   at its step and at a tenth of it, with and without TipToe, against that
//   of its start: at the times the guide names, and as the largest over the
//   records of the intervals it names;
// - the semi-major axis of a planet alone with its star and of a ZWP alone
//   with it, with and without TipToe, against that of the start;
// - the times of the records of the asteroids of StepSizeZWPs on the
//   common ZWP step, a shorter one than StepSize, from the run's files;
// - the scattering planets of Encounters (the example scatter.zrv, from five
//   starts, with other radii, without Encounters and in Jacobi coordinates),
//   against the energy of their start;
// - the close passage of PruneCollisions (the example closepass.zrv): its
//   distance in Hill radii and relative speed from the particle lines, and
//   the orbit that the body keeps without pruning, from the run;
// - the ZWP passage (the example passage.zrv: a test particle 0.05 Hill
//   radii from Jupiter, 14 km/s relative to it), against its exact path: an
//   independent integration of the Sun, Jupiter and the massless particle in
//   bodycentric coordinates by the classical Runge-Kutta method in steps of
//   1/1000 day, checked against half those steps; and the days at which it
//   leaves the encounter radius and turns back into a ZWP.
// - the post-Newtonian planet (the example planet_pn.zrv) in Bodycentric
//   and Jacobi coordinates at two steps, against a Bulirsch-Stoer run and
//   against a run without the terms.
// A figure is written with two significant digits. Figures that the guide
// shows as the output of its commands are checked where those run
// (guide_examples_test.cpp).
#include "docs/guide_markdown.h"
#include "docs/guide_runs.h"
#include "options/option_files.h"
#include "programs/utility_runs.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

struct Bodies {
    Vec xj, vj, xz, vz;            // Jupiter and the particle, relative to the Sun
    double G = 0, m0 = 0, m1 = 0;  // of the run: G, the Sun's and Jupiter's masses
};

const std::string& guide()
{
    static const std::string text = read_text(guide_path("options.md"));
    return text;
}

// The option file of the guide saved as name.
std::string guide_example(const std::string& name)
{
    for (const GuideBlock& b : guide_blocks(guide()))
        if (b.info.size() == 2 && b.info[0] == "zrv" && b.info[1] == name)
            return b.text;
    return "";
}

std::string passage_example() { return guide_example("passage.zrv"); }

// The text of the sections with this title (the group and the keyword of
// one name), code blocks left out.
std::string section_text(const std::string& title)
{
    std::string text;
    for (const GuideSection& s : guide_sections(guide()))
        if (s.title == title)
            for (const std::string& l : s.lines)
                text += l + "\n";
    return text;
}

// The text with its line breaks as blanks, so that a phrase can be found
// wherever the paragraph breaks its lines.
std::string one_line(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// The example with the lines that begin with one of drop left out and the
// lines of add appended.
std::string variant(const std::string& example, const std::vector<std::string>& drop,
                    const std::string& add)
{
    std::string out;
    for (const std::string& l : split_lines(example)) {
        bool dropped = false;
        for (const std::string& d : drop)
            dropped = dropped || l.compare(0, d.size(), d) == 0;
        if (!dropped)
            out += l + "\n";
    }
    return out + add;
}

// The bodies in a state file of bodycentric Double records
// IdTag Mass x1 x2 x3 v1 v2 v3: Jupiter is IdTag 1, the particle IdTag 2.
Bodies read_state(const std::string& name)
{
    DataFile f = read_data(name);
    Bodies b{};
    EXPECT_EQ(f.rc, 0) << name;
    EXPECT_EQ(f.rows.size(), 3u) << name;
    b.G = f.hdr.G;
    b.m0 = f.hdr.m0;
    for (const auto& row : f.rows) {
        Vec x = {row[2], row[3], row[4]}, v = {row[5], row[6], row[7]};
        if (row[0] == 1) {
            b.xj = x;
            b.vj = v;
            b.m1 = row[1];
        } else if (row[0] == 2) {
            b.xz = x;
            b.vz = v;
        }
    }
    return b;
}

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double norm(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// The bodycentric equations of motion: Jupiter about the Sun, the particle
// attracted by both, with the Sun's acceleration towards Jupiter subtracted.
void derivatives(const double* y, double* dy, const Bodies& c)
{
    const double G = c.G, m0 = c.m0, m1 = c.m1;
    const double* xj = y;
    const double* xz = y + 6;
    double rj = std::sqrt(xj[0] * xj[0] + xj[1] * xj[1] + xj[2] * xj[2]);
    double rz = std::sqrt(xz[0] * xz[0] + xz[1] * xz[1] + xz[2] * xz[2]);
    double d[3];
    for (int k = 0; k < 3; k++)
        d[k] = xz[k] - xj[k];
    double rd = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; k++) {
        dy[k] = y[3 + k];
        dy[3 + k] = -G * (m0 + m1) * xj[k] / (rj * rj * rj);
        dy[6 + k] = y[9 + k];
        dy[9 + k] = -G * m0 * xz[k] / (rz * rz * rz) -
                    G * m1 * (d[k] / (rd * rd * rd) + xj[k] / (rj * rj * rj));
    }
}

// The reference path: the bodies after each whole day up to days, from b,
// by the classical Runge-Kutta method with steps of 1/per_day day.
std::vector<Bodies> exact_path(const Bodies& b, int days, int per_day)
{
    double y[12];
    for (int k = 0; k < 3; k++) {
        y[k] = b.xj[k];
        y[3 + k] = b.vj[k];
        y[6 + k] = b.xz[k];
        y[9 + k] = b.vz[k];
    }
    const double h = 1.0 / per_day;
    std::vector<Bodies> path = {b};
    for (int day = 1; day <= days; day++) {
        for (int s = 0; s < per_day; s++) {
            double k1[12], k2[12], k3[12], k4[12], t[12];
            derivatives(y, k1, b);
            for (int i = 0; i < 12; i++)
                t[i] = y[i] + 0.5 * h * k1[i];
            derivatives(t, k2, b);
            for (int i = 0; i < 12; i++)
                t[i] = y[i] + 0.5 * h * k2[i];
            derivatives(t, k3, b);
            for (int i = 0; i < 12; i++)
                t[i] = y[i] + h * k3[i];
            derivatives(t, k4, b);
            for (int i = 0; i < 12; i++)
                y[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
        }
        path.push_back({{y[0], y[1], y[2]}, {y[3], y[4], y[5]}, {y[6], y[7], y[8]},
                        {y[9], y[10], y[11]}, b.G, b.m0, b.m1});
    }
    return path;
}

// A figure as the guide writes it: two significant digits, as 0.23 or 3.3e-3.
std::string figure(double value)
{
    char text[32];
    if (value >= 0.01) {
        std::snprintf(text, sizeof text, "%.2g", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.1e", value);
    std::string s = text;
    size_t e = s.find("e-");
    while (e != std::string::npos && s.size() > e + 3 && s[e + 2] == '0')
        s.erase(e + 2, 1);
    return s;
}

// The phrase with its figure in the place of "%".
std::string with_figure(const std::string& phrase, const std::string& fig)
{
    std::string s = phrase;
    s.replace(s.find('%'), 1, fig);
    return s;
}

// Runs an option file in a folder of its own and reads the data file name
// that it wrote.
DataFile run_and_read(const std::string& options, const std::string& name)
{
    ScratchDir dir;
    dir.write("run.zrv", options);
    ChildResult r = run_commands_in(dir.path, "Zoravy -q run.zrv", ZORAVY_BIN_DIR);
    EXPECT_EQ(r.status, 0) << outcome(r);
    DataFile f = read_data(dir.file(name));
    EXPECT_EQ(f.rc, 0) << name;
    return f;
}

// Runs an option file in a folder of its own and gives the largest relative
// energy error of its Text energy file.
double largest_energy_error(const std::string& options)
{
    DataFile energy = run_and_read(options, "energy.dat");
    EXPECT_EQ(energy.hdr.format, ZRV_TEXT);
    double largest = 0;
    for (const auto& row : energy.rows)
        largest = std::fmax(largest, std::fabs(row.at(1)));
    EXPECT_FALSE(energy.rows.empty());
    return largest;
}

// The string with every occurrence of from replaced by to.
std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(GuideFigures, EnergyOfTheCompleteExampleWithEachSplitting)
{
    const std::string example = guide_example("outer.zrv");
    ASSERT_NE(example.find("IntegCoord: Jacobi Kick-Drift Order2\nCorrector: True\n"),
              std::string::npos);
    const std::string shift = replaced(example, "Kick-Drift", "Shift-Drift");
    struct Run {
        const char* what;
        std::string options;
        const char* phrase;  // where the guide quotes its figure
    };
    const Run runs[] = {
        {"Kick-Drift, corrector", example, "keeps its energy within % with `Kick-Drift`"},
        {"Shift-Drift, corrector", shift, "only within % with `Shift-Drift`"},
        {"Shift-Drift, no corrector", replaced(shift, "Corrector: True", "Corrector: False"),
         "(% without a corrector)"},
    };
    const std::string text = one_line(section_text("IntegCoord"));
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const std::string quoted =
            with_figure(run.phrase, figure(largest_energy_error(run.options)));
        EXPECT_NE(text.find(quoted), std::string::npos) << "the guide should say: " << quoted;
    }
}

TEST(GuideFigures, EnergyOfTheCompleteExampleWithAndWithoutACorrector)
{
    const std::string example = guide_example("outer.zrv");
    ASSERT_NE(example.find("IntegCoord: Jacobi Kick-Drift Order2\nCorrector: True\n"),
              std::string::npos);
    const std::string body = replaced(example, "IntegCoord: Jacobi", "IntegCoord: Bodycentric");
    auto without = [](const std::string& options) {
        return replaced(options, "Corrector: True", "Corrector: False");
    };
    auto error = [](const std::string& options) {
        return figure(largest_energy_error(options));
    };
    const std::string said[] = {
        "the complete example keeps its energy within " + error(example) +
            " with `Corrector: True` and within " + error(without(example)) +
            " without a corrector",
        "there the same example keeps its energy within " + error(body) +
            " with `Corrector: True` and within " + error(without(body)) + " without one",
    };
    const std::string text = one_line(section_text("Corrector"));
    for (const std::string& s : said)
        EXPECT_NE(text.find(s), std::string::npos) << "the guide should say: " << s;
}

// The change of the angular momentum (relative to its length) at each
// record of the Text energy file that the option file writes: the time and
// the error.
std::vector<std::pair<double, double>> angmom_errors(const std::string& options)
{
    DataFile energy = run_and_read(options, "energy.dat");
    EXPECT_EQ(energy.hdr.format, ZRV_TEXT);
    std::vector<std::pair<double, double>> errors;
    for (const auto& row : energy.rows)
        errors.emplace_back(row.at(0), std::hypot(row.at(2), row.at(3), row.at(4)));
    EXPECT_FALSE(errors.empty());
    return errors;
}

// The largest error over all records.
double largest_error(const std::vector<std::pair<double, double>>& errors)
{
    double largest = 0;
    for (const auto& e : errors)
        largest = std::fmax(largest, e.second);
    return largest;
}

// The error of the record at the time t.
double error_at(const std::vector<std::pair<double, double>>& errors, double t)
{
    for (const auto& e : errors)
        if (e.first == t)
            return e.second;
    ADD_FAILURE() << "no record at " << t;
    return 0;
}

TEST(GuideFigures, AngularMomentumOfTheCompleteExampleWithAndWithoutTipToe)
{
    const std::string example = guide_example("outer.zrv");
    ASSERT_NE(example.find("StepSize = 0.5\n"), std::string::npos);
    ASSERT_NE(example.find("EnergyInterval = 10\n"), std::string::npos);
    // Without the oblateness, whose torque changes the angular momentum, and
    // without output, state and save files; records every interval years.
    auto run_of = [&](const std::string& step, const std::string& span,
                      const std::string& interval, bool tiptoe) {
        return angmom_errors(variant(
            example,
            {"Oblate", "OutputFiles", "StateFiles", "SaveFiles", "StepSize", "Tfinal",
             "EnergyInterval"},
            "StepSize = " + step + "\nTfinal = " + span + "\nEnergyInterval = " + interval +
                "\nTipToe: " + (tiptoe ? "True" : "False") + "\n"));
    };
    const auto coarse = run_of("0.5", "1e5", "1000", false);
    const auto coarse_tiptoe = run_of("0.5", "1e5", "1000", true);
    const auto coarse_tiptoe_10 = run_of("0.5", "1e5", "10", true);
    const auto fine = run_of("0.05", "1e4", "100", false);
    const auto fine_tiptoe = run_of("0.05", "1e4", "100", true);
    // An error at one time is the same whatever the records around it.
    EXPECT_EQ(error_at(coarse_tiptoe_10, 1e5), error_at(coarse_tiptoe, 1e5));
    const std::string said[] = {
        "the error of its angular momentum is " + figure(error_at(coarse, 1e4)) +
            " after 2e4 steps and " + figure(error_at(coarse, 1e5)) +
            " after 2e5, with `TipToe: True` it is " + figure(error_at(coarse_tiptoe, 1e5)) +
            " at the end",
        "with `TipToe` it is " + figure(largest_error(coarse_tiptoe)) +
            " over records every 1000 years and " + figure(largest_error(coarse_tiptoe_10)) +
            " over records every 10 years, as the example writes them",
        "over records every 100 years the error stays within " + figure(largest_error(fine)) +
            " without `TipToe` and within " + figure(largest_error(fine_tiptoe)) +
            " with it, and it is " + figure(error_at(fine, 1e4)) + " and " +
            figure(error_at(fine_tiptoe, 1e4)) + " at the end",
    };
    const std::string text = one_line(section_text("TipToe"));
    for (const std::string& s : said)
        EXPECT_NE(text.find(s), std::string::npos) << "the guide should say: " << s;
}

// The largest relative change of the semi-major axis of the one planet or
// ZWP of the particle lines body, over 1e6 steps of a twentieth of its orbit.
double semi_major_axis_change(const std::string& body, bool tiptoe)
{
    const std::string options =
        std::string("AngleUnit: deg\nLengthUnit: AU\nMassUnit: Msun\nTimeUnit: yr\nM = 1\n"
                    "Tfinal = 5e4\nStepSize = 0.05\n"
                    "InputOrder: IdTag Mass SemiMajorAxis Eccentricity Inclination "
                    "LongAscendNode ArgPeriapse MeanAnomaly\n") +
        body + "TipToe: " + (tiptoe ? "True" : "False") +
        "\nOutputFiles = body%d.dat\nOutputInterval = 500\nOutputCoord: Jacobi\n"
        "OutputOrder: Time SemiMajorAxis\nOutputData = Double\n";
    DataFile out = run_and_read(options, "body1.dat");
    EXPECT_EQ(out.rows.size(), 101u);
    double largest = 0;
    for (const auto& row : out.rows)
        largest = std::fmax(largest, std::fabs(row.at(1) / out.rows.at(0).at(1) - 1));
    return largest;
}

TEST(GuideFigures, TwoBodyEnergyOfAPlanetAndOfAZwpWithAndWithoutTipToe)
{
    const std::string orbit = "1.0 0.3 5 10 20 30\n";
    const std::string planet = "IntegCoord: Jacobi\nNHWPs = 2\nHWP = 1 1e-3 " + orbit;
    const std::string zwp = "NHWPs = 1\nNZWPs = 1\nZWP = 1 0 " + orbit;
    const std::string said =
        "the semi-major axis of the planet changes by at most " +
        figure(semi_major_axis_change(planet, true)) + " of itself with `TipToe` (" +
        figure(semi_major_axis_change(planet, false)) + " without), that of the ZWP by " +
        figure(semi_major_axis_change(zwp, true)) + " (" +
        figure(semi_major_axis_change(zwp, false)) + " without)";
    const std::string text = one_line(section_text("TipToe"));
    EXPECT_NE(text.find(said), std::string::npos) << "the guide should say: " << said;
}

TEST(GuideFigures, RecordsOfZwpsOnAShorterCommonStep)
{
    const std::string example = guide_example("asteroids.zrv");
    ASSERT_NE(example.find("StepSize = 0.5\n"), std::string::npos);
    ASSERT_NE(example.find("OutputInterval = 10\n"), std::string::npos);
    ASSERT_NE(example.find("Tfinal = 1000\n"), std::string::npos);
    DataFile out = run_and_read(variant(example, {"IntegCoordZWPs", "StepSizeZWPs"},
                                        "StepSizeZWPs = 0.3\n"),
                                "asteroid2.dat");
    ASSERT_GE(out.rows.size(), 3u);
    char said[160];
    std::snprintf(said, sizeof said,
                  "the records fall at %.4g, %.4g, %.4g and so on, %.0f steps apart, and the "
                  "run ends at %.4g",
                  out.rows[0].at(0), out.rows[1].at(0), out.rows[2].at(0), out.hdr.interval,
                  out.rows.back().at(0));
    EXPECT_EQ(out.hdr.h, 0.3);
    const std::string text = one_line(section_text("StepSizeZWPs"));
    EXPECT_NE(text.find(said), std::string::npos) << "the guide should say: " << said;
}

// The example with each particle line rebuilt by change from its words
// after "HWP = ".
std::string with_particles(const std::string& example,
                           const std::function<void(int, std::vector<std::string>*)>& change)
{
    std::string out;
    int n = 0;
    for (const std::string& l : split_lines(example)) {
        if (l.compare(0, 6, "HWP = ") != 0) {
            out += l + "\n";
            continue;
        }
        std::vector<std::string> words = split_words(l.substr(6));
        change(n++, &words);
        out += "HWP =";
        for (const std::string& w : words)
            out += " " + w;
        out += "\n";
    }
    return out;
}

TEST(GuideFigures, EnergyOfTheScatteringPlanetsWithEachRadius)
{
    const std::string example = guide_example("scatter.zrv");
    ASSERT_NE(example.find("InputOrder: Mass SemiMajorAxis Eccentricity Inclination \\\n"
                           "            LongAscendNode ArgPeriapse MeanAnomaly EncRadius\n"),
              std::string::npos);
    ASSERT_NE(example.find("M = 1\n"), std::string::npos);
    // The example's radii are 3 Hill radii.
    with_particles(example, [](int, std::vector<std::string>* w) {
        ASSERT_EQ(w->size(), 8u);
        double hill = std::stod(w->at(1)) * std::cbrt(std::stod(w->at(0)) / 3);
        EXPECT_NEAR(std::stod(w->at(7)) / hill, 3.0, 1e-4);
    });
    // The largest energy error over the five starts of the outer planet.
    auto over_starts = [&](const std::string& options) {
        double largest = 0;
        for (int start : {0, 72, 144, 216, 288}) {
            largest = std::fmax(
                largest, largest_energy_error(with_particles(
                             options, [&](int n, std::vector<std::string>* w) {
                                 if (n == 1)
                                     w->at(6) = std::to_string(start);
                             })));
        }
        return figure(largest);
    };
    auto radii_of = [&](double hill_radii) {
        return with_particles(example, [&](int, std::vector<std::string>* w) {
            w->at(7) = std::to_string(std::stod(w->at(7)) * hill_radii / 3);
        });
    };
    const std::string text = one_line(section_text("Encounters"));
    const std::string without = "without `Encounters` the energy error reached " +
                                over_starts(replaced(example, "Encounters: True\n", ""));
    const std::string with = "with radii of 1, 2, 3 and 5 Hill radii it stayed within " +
                             over_starts(radii_of(1)) + ", " + over_starts(radii_of(2)) + ", " +
                             over_starts(example) + " and " + over_starts(radii_of(5));
    const std::string jacobi =
        "In Jacobi coordinates the runs with radii of 3 Hill radii kept their energy only "
        "within " +
        over_starts(replaced(example, "IntegCoord: Bodycentric", "IntegCoord: Jacobi"));
    for (const std::string& said : {without, with, jacobi})
        EXPECT_NE(text.find(said), std::string::npos) << "the guide should say: " << said;
}

// The numbers of the particle line that begins with start.
std::vector<double> particle_line(const std::string& example, const std::string& start)
{
    std::vector<double> numbers;
    for (const std::string& l : split_lines(example))
        if (l.compare(0, start.size(), start) == 0)
            for (const std::string& w : split_words(l.substr(start.size())))
                numbers.push_back(std::strtod(w.c_str(), nullptr));
    return numbers;
}

TEST(GuideFigures, ThePrunedPassageAndTheOrbitKeptWithoutPruning)
{
    const std::string example = guide_example("closepass.zrv");
    ASSERT_NE(example.find("InputOrder: IdTag Mass x1 x2 x3 v1 v2 v3 EncRadius\n"),
              std::string::npos);
    ASSERT_NE(example.find("M = 1\n"), std::string::npos);
    std::vector<double> planet = particle_line(example, "HWP = ");
    std::vector<double> body = particle_line(example, "LWP = ");
    ASSERT_EQ(planet.size(), 9u);
    ASSERT_EQ(body.size(), 9u);
    Vec dx = {body[2] - planet[2], body[3] - planet[3], body[4] - planet[4]};
    Vec dv = {body[5] - planet[5], body[6] - planet[6], body[7] - planet[7]};
    const double hill = norm({planet[2], planet[3], planet[4]}) * std::cbrt(planet[1] / 3);
    char passage[96];
    std::snprintf(passage, sizeof passage,
                  "passes Jupiter at %.1g Hill radii (%.1g AU), %.1g AU per year faster",
                  norm(dx) / hill, norm(dx), norm(dv));

    ScratchDir dir;
    dir.write("kept.zrv", replaced(example, "PruneCollisions: True", "PruneCollisions: False"));
    ChildResult r = run_commands_in(dir.path, "Zoravy -q kept.zrv", ZORAVY_BIN_DIR);
    ASSERT_EQ(r.status, 0) << outcome(r);
    DataFile out = read_data(dir.file("body" + std::to_string((int)body[0]) + ".dat"));
    ASSERT_FALSE(out.rows.empty());
    const std::vector<double>& last = out.rows.back();
    char kept[96];
    std::snprintf(kept, sizeof kept, "a semi-major axis of %s AU after %.0f years",
                  figure(last.at(1)).c_str(), last.at(0));
    const std::string text = one_line(section_text("PruneCollisions"));
    EXPECT_NE(text.find(passage), std::string::npos) << "the guide should say: " << passage;
    EXPECT_NE(text.find(kept), std::string::npos) << "the guide should say: " << kept;
}

const int DAYS = 73;

TEST(GuideFigures, DistancesFromTheExactPathAreWhatTheRunsGive)
{
    const std::string example = passage_example();
    ASSERT_FALSE(example.empty()) << "no ```zrv passage.zrv block";
    const std::string states =
        "Tfinal = 73\nStateFiles = state%d.dat\nStateInterval = 73\nStateCoord: Bodycentric\n"
        "StateOrder: IdTag Mass x1 x2 x3 v1 v2 v3\nStateData = Double\n";
    struct Run {
        const char* mode;
        std::vector<std::string> drop;  // statements of the example left out
        const char* phrase;             // where the guide quotes its figure
    };
    const Run runs[] = {
        {"default mode",
         {"Tfinal", "Encounters", "IntegCoordZWPs", "StepSizeZWPs"},
         "ended % AU from its exact path in the default mode"},
        {"regularised, Encounters", {"Tfinal"}, "with `Encounters` it ended % AU from it"},
        {"regularised, no Encounters", {"Tfinal", "Encounters"}, "(% AU without `Encounters`)"},
    };
    const std::string text = one_line(section_text("Encounters"));
    std::vector<Bodies> exact, finer;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.mode);
        ScratchDir dir;
        dir.write("run.zrv", variant(example, run.drop, states));
        ChildResult r = run_commands_in(dir.path, "Zoravy -q run.zrv", ZORAVY_BIN_DIR);
        ASSERT_EQ(r.status, 0) << outcome(r);
        Bodies start = read_state(dir.file("state0.dat"));
        Bodies end = read_state(dir.file("state1.dat"));
        if (exact.empty()) {
            exact = exact_path(start, DAYS, 1000);
            finer = exact_path(start, DAYS, 2000);
            // The reference holds far below the smallest figure.
            EXPECT_LT(norm(minus(exact.back().xz, finer.back().xz)), 1e-11);
        }
        // Every mode starts from the same state.
        EXPECT_EQ(norm(minus(start.xz, exact[0].xz)), 0.0);
        const double off = norm(minus(end.xz, exact.back().xz));
        const std::string quoted = with_figure(run.phrase, figure(off));
        EXPECT_NE(text.find(quoted), std::string::npos)
            << "the guide should say: " << quoted << " (" << off << ")";
    }
    // The passage of the example: its distance in Hill radii and its speed.
    ASSERT_FALSE(exact.empty());
    const Bodies& s = exact[0];
    const double hill = norm(s.xj) * std::cbrt(s.m1 / (3 * s.m0));
    const double km_per_s = norm(minus(s.vz, s.vj)) * 149597870.7 / 86400.0;
    char facts[96];
    std::snprintf(facts, sizeof facts, "passes Jupiter at %.2g Hill radii and %.0f km/s",
                  norm(minus(s.xz, s.xj)) / hill, km_per_s);
    EXPECT_NE(text.find(facts), std::string::npos) << "the guide should say: " << facts;
}

// The guide's rule for the way back: an LWP that was a ZWP becomes one
// again at the first step after the drift that made it an LWP at which it is
// sqrt(2.5) encounter radii from every HWP (and not heading back inside).
// The example's particle recedes from Jupiter all the time; the days at
// which the exact path leaves the radius and that distance are those the
// guide gives, and the second is the time of the program's message.
TEST(GuideFigures, TheParticleTurnsBackWhereTheGuideSays)
{
    const std::string example = passage_example();
    ASSERT_FALSE(example.empty()) << "no ```zrv passage.zrv block";
    const double radius = 0.355;  // Jupiter's EncRadius in the example
    ASSERT_NE(example.find(" 0.355\n"), std::string::npos);
    ScratchDir dir;
    dir.write("run.zrv", variant(example, {"Tfinal"},
                                 "Tfinal = 120\nStateFiles = state%d.dat\nStateInterval = 120\n"
                                 "StateCoord: Bodycentric\n"
                                 "StateOrder: IdTag Mass x1 x2 x3 v1 v2 v3\nStateData = Double\n"));
    ChildResult r = run_commands_in(dir.path, "Zoravy -q run.zrv", ZORAVY_BIN_DIR);
    ASSERT_EQ(r.status, 0) << outcome(r);
    std::vector<Bodies> path = exact_path(read_state(dir.file("state0.dat")), 120, 1000);
    double leaves = 0;  // the crossing, between two days
    int back = 0;
    for (int day = 1; day < (int)path.size(); day++) {
        double d = norm(minus(path[day].xz, path[day].xj));
        double before = norm(minus(path[day - 1].xz, path[day - 1].xj));
        EXPECT_GT(d, before);
        if (!leaves && d > radius)
            leaves = day - 1 + (radius - before) / (d - before);
        if (!back && d >= std::sqrt(2.5) * radius)
            back = day;
    }
    char message[64];
    std::snprintf(message, sizeof message, "Transforming body 2 into a ZWP, tp=%.2f\n",
                  back / 365.0);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    const std::string text = one_line(section_text("IntegCoordZWPs"));
    const std::string said = "it leaves the radius " + std::to_string(std::lround(leaves)) +
                             " days after the passage and becomes a ZWP again at day " +
                             std::to_string(back);
    EXPECT_NE(text.find(said), std::string::npos) << "the guide should say: " << said;
}

// The position of the body of IdTag 1 in the last state file of an option
// file that writes Double state files planet_pn%d.dat with the columns
// IdTag x1 x2 x3.
Vec planet_at_end(const std::string& options)
{
    DataFile f = run_and_read(options, "planet_pn1.dat");
    for (const auto& row : f.rows)
        if (row.at(0) == 1)
            return {row.at(1), row.at(2), row.at(3)};
    ADD_FAILURE() << "no planet in the state file";
    return {0, 0, 0};
}

TEST(GuideFigures, PostNewtonianPlanetInBothCoordinates)
{
    const std::string example = guide_example("planet_pn.zrv");
    ASSERT_NE(example.find("IntegCoord: Bodycentric Order4\n"), std::string::npos);
    ASSERT_NE(example.find("StepSize = 0.1\n"), std::string::npos);
    ASSERT_NE(example.find("Tfinal = 400\n"), std::string::npos);
    const std::vector<double> star = particle_line("M = 100", "M = ");
    const std::vector<double> planet = particle_line(example, "HWP = ");
    ASSERT_EQ(planet.size(), 8u);
    ASSERT_NE(example.find("M = 100\n"), std::string::npos);
    const double mass_ratio = planet[1] / star[0];
    auto with = [&](const std::string& coords, const std::string& step) {
        return planet_at_end(replaced(replaced(example, "IntegCoord: Bodycentric", coords),
                                      "StepSize = 0.1", step));
    };
    const Vec ode = planet_at_end(replaced(replaced(example, "IntegCoord: Bodycentric Order4",
                                                    "Integrator: Bulirsch-Stoer 1e-15"),
                                           "StepSize = 0.1", "StepSize = 1"));
    const Vec newtonian = planet_at_end(replaced(example, "PostNewtonian: True", ""));
    const Vec body = with("IntegCoord: Bodycentric", "StepSize = 0.1");
    const Vec body2 = with("IntegCoord: Bodycentric", "StepSize = 0.2");
    const Vec jacobi = with("IntegCoord: Jacobi", "StepSize = 0.1");
    const Vec jacobi2 = with("IntegCoord: Jacobi", "StepSize = 0.2");
    const double moved = norm(minus(body, newtonian));
    const double gap = norm(minus(jacobi, ode));
    // The Jacobi run stays where it is as the step falls.
    EXPECT_EQ(figure(norm(minus(jacobi2, ode))), figure(gap));
    const std::string said[] = {
        "which the terms move by " + figure(moved) + " AU in 400 days",
        "Halving its step from 0.2 to 0.1 days brings it " +
            figure(norm(minus(body2, ode)) / norm(minus(body, ode))) + " times closer",
        "In `Jacobi` coordinates it ends " + figure(gap) + " AU from that run at both steps: " +
            figure(gap / (mass_ratio * moved)) + " times the mass ratio",
    };
    const std::string text = one_line(section_text("PostNewtonian"));
    for (const std::string& s : said)
        EXPECT_NE(text.find(s), std::string::npos) << "the guide should say: " << s;
}

}  // namespace
