// Writers of a run's files: the energy record, the system state file, file
// names made from templates (bounded, by IdTag or index), output of some
// classes only, and the exact reports of failed writes, of SmartFloat files
// that cannot be continued and of bad templates.
#include "datafiles/datafiles.h"
#include "datafiles/exec.h"
#include "datafiles/writers.h"

#include "child_process.h"
#include "core/init_params.h"
#include "run_setup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Each case checks one text line from write_energy. Columns after the time are (E-E0)/E0, then the
// change in L divided by |L0|. In the second case, -0.0003/-0.3 gives 1e-3, and (0.5,0,0)/5 gives
// 0.1 in the first L column. When E0 or |L0| is zero, the plain E or L-L0 is written instead.
TEST(WriteEnergy, RelativeErrorsAndTheirFallbacks)
{
    // One input set for write_energy with the exact text line it must produce, named for the
    // trace.
    struct Case {
        const char* name;
        double E, E0;
        double L[3], L0[3];
        const char* text;
    };
    const Case cases[] = {
        {"E = E0 is exactly 0", -0.3, -0.3, {0, 3, 4}, {0, 3, 4},
         "              100   0.000000e+00  0.000000e+00  0.000000e+00  0.000000e+00\n"},
        {"relative to E0 and to |L0|", -0.3003, -0.3, {0.5, 3, 4}, {0, 3, 4},
         "              100   1.000000e-03  1.000000e-01  0.000000e+00  0.000000e+00\n"},
        {"E0 = 0 gives E", 0.25, 0.0, {0, 3, 4}, {0, 3, 4},
         "              100   2.500000e-01  0.000000e+00  0.000000e+00  0.000000e+00\n"},
        {"L0 = 0 gives the plain changes", -1, -1, {0.5, -2, 4}, {0, 0, 0},
         "              100   0.000000e+00  5.000000e-01 -2.000000e+00  4.000000e+00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary stream per case, so each comparison sees only the one line that case
        // wrote.
        FILE* fp = std::tmpfile();
        write_energy(100.0, c.E, c.E0, c.L, c.L0, ZRV_TEXT, fp, "energy");
        // Compares every byte written, so widths, padding and exponent format are all fixed by the
        // expected text.
        EXPECT_EQ(stream_bytes(fp), c.text);
        std::fclose(fp);
    }
    // Binary records have no time column.
    FILE* fp = std::tmpfile();
    const double L[3] = {0.5, 3, 4}, L0[3] = {0, 3, 4};
    // Same inputs as the second text case, written as binary doubles, so the record must match
    // that line's four numbers.
    write_energy(100.0, -0.3003, -0.3, L, L0, ZRV_DOUBLE, fp, "energy");
    std::string bytes = stream_bytes(fp);
    std::fclose(fp);
    // Four doubles and nothing more: the energy error and three L components, with the 100.0 time
    // left out.
    ASSERT_EQ(bytes.size(), 4 * sizeof(double));
    double rec[4];
    std::memcpy(rec, bytes.data(), sizeof rec);
    // A tolerance because -0.0003/-0.3 is not exactly 1e-3 in floating point; 0.5/5.0 on the next
    // check is computed the same way the writer does, so it is compared exactly.
    EXPECT_NEAR(rec[0], 1e-3, 1e-15);
    EXPECT_EQ(rec[1], 0.5 / 5.0);
}

// format_name expands a template holding at most one integer conversion into a buffer of
// ZRV_NAME_MAX bytes.
TEST(FormatName, BoundedAndSingleIntegerOnly)
{
    char buf[ZRV_NAME_MAX];
    format_name(buf, "planet%d.out", 101);
    EXPECT_STREQ(buf, "planet101.out");
    format_name(buf, "state%05d", 42);
    EXPECT_STREQ(buf, "state00042");
    // A template with no conversion is copied as it is, and the integer is ignored.
    format_name(buf, "-", 3);
    EXPECT_STREQ(buf, "-");
    // "%%" becomes a single percent sign, and %x writes 255 as ff.
    format_name(buf, "100%% %x", 255);
    EXPECT_STREQ(buf, "100% ff");
    format_name(buf, "body%c", 'K');  // a conversion the option reader accepts
    EXPECT_STREQ(buf, "bodyK");

    // A template that format_name must refuse, with the exact standard error text and exit status
    // that follow.
    struct Case {
        const char* templ;
        const char* report;
        int status;
    };
    // Widths too large for the buffer, even one that does not fit in an int, are reported by
    // check_length as too long. Other conversions, a second conversion, a length modifier or a "*"
    // width are reported as invalid templates.
    const Case cases[] = {
        {"out%300d", "OS Error: File name too long in check_length().  [out%300d]\n",
         ENAMETOOLONG},
        {"out%2147483648d", "OS Error: File name too long in check_length().  [out%2147483648d]\n",
         ENAMETOOLONG},
        {"out%s", "Zoravy Error: Invalid file-name template in format_name().  [out%s]\n",
         EINVAL},
        {"out%d%d", "Zoravy Error: Invalid file-name template in format_name().  [out%d%d]\n",
         EINVAL},
        {"out%ld", "Zoravy Error: Invalid file-name template in format_name().  [out%ld]\n",
         EINVAL},
        {"out%*d", "Zoravy Error: Invalid file-name template in format_name().  [out%*d]\n",
         EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templ);
        // Run in a child, since a refused template ends the process; only the child's exit status
        // and standard error are checked.
        ChildResult r = run_in_child([&] {
            char b[ZRV_NAME_MAX];
            format_name(b, c.templ, 7);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.report);
    }
}

// Each test gets its own temporary folder under /dev/shm and a fresh OuterSolar system.
struct Writers : ::testing::Test {
    TempDir dir{"/dev/shm"};
    OuterSolar sol;
};

TEST_F(Writers, StateFileListsEveryBodyCentralFirst)
{
    RunOptions ro(dir.path, 0);
    // Writes one state file with IdTag, mass and x1 per body, in bodycentric coordinates, as
    // doubles.
    ro.state("state%d.dat", 1, ZRV_DOUBLE, ZRV_BODYCENTRIC, {tag_IdTag, tag_Mass, tag_x1});
    ro.filled();
    ro.o.StateTypes[0] = tag_LWPs;  // selects nothing: every body is written
    ro.o.StateTypes[1] = ro.o.StateTypes[2] = tag_unset;
    zrv_system* sys = sol.make(ZRV_HOPT_JACOBI, RUN_STEP, 2);  // two LWPs
    zrv_exec(sys, &ro.o, nullptr, nullptr);
    FILE* fp = std::fopen(dir.file("state0.dat").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    zrv_header hdr;
    ASSERT_EQ(zrv_read_header(&hdr, fp), 0);
    EXPECT_EQ(hdr.type, ZRV_STATE);
    double rec[3];
    // Bodies come out in index order, body 0 first, with IdTags equal to their indices because
    // none were given.
    for (int i = 0; i < OuterSolar::N; i++) {
        ASSERT_EQ(zrv_read_dataline(rec, ZRV_DOUBLE, 3, 8, nullptr, fp), 3);
        EXPECT_EQ(rec[0], i);
        EXPECT_EQ(rec[1], sol.m[i]);
    }
    // After the loop rec holds body 5, the last body; its x1 must equal the input value, because
    // bodycentric output needs no conversion.
    EXPECT_EQ(rec[2], sol.x[3 * 5]);  // bodycentric positions as given
    // A return of 0 shows there is no record past the last body.
    EXPECT_EQ(zrv_read_dataline(rec, ZRV_DOUBLE, 3, 8, nullptr, fp), 0);
    std::fclose(fp);
    zrv_free(sys);
}

// The positions of the start in each output coordinate, worked out from the
// bodycentric input, whichever coordinates the ZWPs are integrated in.
TEST_F(Writers, EveryCoordinateFromEitherZwpCoordinate)
{
    const int N = OuterSolar::N;
    // Indexed by the ZRV_ coordinate constants, each holding 3*N values in body order.
    std::vector<double> expected[3];  // barycentric, bodycentric, Jacobi
    // The total mass and the mass-weighted sum of positions give the barycentre as centre/mass.
    double mass = 0, centre[3] = {0, 0, 0};
    for (int i = 0; i < N; i++) {
        mass += sol.m[i];
        for (int d = 0; d < 3; d++)
            centre[d] += sol.m[i] * sol.x[3 * i + d];
    }
    // The Jacobi position of body i is taken relative to the barycentre of bodies 0..i-1.
    // inner_mass and inner are updated only after body i is pushed, so they never include it. Body
    // 0 has no inner bodies and gets 0.
    double inner_mass = 0, inner[3] = {0, 0, 0};
    for (int i = 0; i < N; i++) {
        for (int d = 0; d < 3; d++) {
            const double x = sol.x[3 * i + d];
            expected[ZRV_BARYCENTRIC].push_back(x - centre[d] / mass);
            expected[ZRV_BODYCENTRIC].push_back(x);
            expected[ZRV_JACOBI].push_back(i == 0 ? 0.0 : x - inner[d] / inner_mass);
        }
        inner_mass += sol.m[i];
        for (int d = 0; d < 3; d++)
            inner[d] += sol.m[i] * sol.x[3 * i + d];
    }
    // Six runs in all, for two integration coordinates and three output coordinates. Each run
    // rewrites state0.dat in the same folder before it is read back.
    for (uint32_t zopts : {ZRV_ZOPT_BARYCENTRIC, ZRV_ZOPT_BODYCENTRIC}) {
        for (int32_t coord : {ZRV_BARYCENTRIC, ZRV_BODYCENTRIC, ZRV_JACOBI}) {
            SCOPED_TRACE(testing::Message() << "ZWP coordinates " << zopts << ", output "
                                            << coord);
            RunOptions ro(dir.path, 0);
            ro.state("state%d.dat", 1, ZRV_DOUBLE, coord, {tag_x1, tag_x2, tag_x3});
            ro.filled();
            InitParams p = sol.params();
            p.dzH = p.dzZ = RUN_STEP;
            p.zopts = zopts;
            zrv_system* sys = init_system(p);
            ASSERT_NE(sys, nullptr);
            zrv_exec(sys, &ro.o, nullptr, nullptr);
            zrv_free(sys);
            FILE* fp = std::fopen(dir.file("state0.dat").c_str(), "rb");
            ASSERT_NE(fp, nullptr);
            zrv_header hdr;
            ASSERT_EQ(zrv_read_header(&hdr, fp), 0);
            double rec[3];
            for (int i = 0; i < N; i++) {
                ASSERT_EQ(zrv_read_dataline(rec, ZRV_DOUBLE, 3, 8, nullptr, fp), 3);
                // Barycentric rows are checked for every body; in the two relative systems, body 0
                // is skipped.
                if (coord != ZRV_BARYCENTRIC && i == 0)
                    continue;  // the central row of relative coordinates is no position
                for (int d = 0; d < 3; d++)
                    EXPECT_NEAR(rec[d], expected[coord][3 * i + d], 1e-13) << "body " << i;
            }
            std::fclose(fp);
        }
    }
}

TEST_F(Writers, StateFilesOnStandardOutputOneAfterTheOther)
{
    // In a child so the state files written to standard output can be captured whole.
    ChildResult r = run_in_child([&] {
        RunOptions ro(dir.path, 2);
        ro.state("x", 1, ZRV_TEXT, ZRV_BODYCENTRIC, {tag_Mass}, 3);
        ro.filled();
        // The template is replaced by a strdup copy, since the options release it with free.
        std::free(ro.o.StateFiles);
        ro.o.StateFiles = strdup("-");
        zrv_system* sys = OuterSolar().make(ZRV_HOPT_BODYCENTRIC, RUN_STEP);
        zrv_exec(sys, &ro.o, nullptr, nullptr);
        zrv_free(sys);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    size_t headers = 0;
    // Counts every occurrence of this string in the captured output, one per state file written.
    for (size_t at = 0; (at = r.out.find("462639 301", at)) != std::string::npos; at++)
        headers++;
    EXPECT_EQ(headers, 3u);  // counts 0, 1 and 2
    // The last record of the last file: the mass of the sixth body.
    EXPECT_EQ(r.out.substr(r.out.size() - 10), " 7.69e-09\n");
}

// Files are made only for the three HWPs, named by IdTag (100..102) or by index (0..2).
TEST_F(Writers, NamesByIdTagOrIndexForTheSelectedClasses)
{
    // HWPs only, in a system with LWPs: not every body has a file, so each
    // output opens its file again.
    for (bool tags : {true, false}) {
        SCOPED_TRACE(tags ? "IdTags" : "indices");
        TempDir d("/dev/shm");
        RunOptions ro(d.path, 20);
        ro.output("planet%d.out", 10, ZRV_TEXT, ZRV_BODYCENTRIC, {tag_Time, tag_IdTag}, 6);
        ro.filled();
        ro.o.OutputTypes[0] = tag_HWPs;
        ro.o.OutputTypes[1] = ro.o.OutputTypes[2] = tag_unset;
        std::vector<int32_t> idtags = {100, 101, 102, 103, 104, 105};
        InitParams p = sol.params();
        // With a null idtag the system numbers bodies by index, so names use 0, 1 and 2.
        p.idtag = tags ? idtags.data() : nullptr;
        p.NH = 3;
        p.NL = 3;
        p.dzH = p.dzZ = RUN_STEP;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        zrv_exec(sys, &ro.o, nullptr, nullptr);
        // No output file is left open once the run ends.
        EXPECT_EQ(sys->ofiles_held, 0);
        zrv_free(sys);
        auto files = folder_files(d.path);
        const int base = tags ? 100 : 0;
        ASSERT_EQ(files.size(), 3u);
        for (int i = 0; i < 3; i++) {
            std::string name = "planet" + std::to_string(base + i) + ".out";
            ASSERT_EQ(files.count(name), 1u) << name;
            const std::string& text = files[name];
            // The records are whatever follows the last header line ending in "#\n".
            std::string records = text.substr(text.rfind("#\n") + 2);
            std::string tag = std::to_string(base + i);
            EXPECT_EQ(records, " 0  " + tag + "\n 200  " + tag + "\n 400  " + tag + "\n");
        }
    }
}

// Reports that end a run, each from a child process.
struct Refusal {
    // Label for SCOPED_TRACE.
    const char* name;
    // Changes the options before the run; an empty setup keeps the defaults.
    std::function<void(RunOptions*)> setup;
    const char* restart;  // file name within the folder, or null
    const char* pattern;  // the whole of standard error
    // Exit status the child must end with.
    int status;
};

TEST_F(Writers, RunsEndWithTheseReports)
{
    // Sized so that folder, slash and name make a template of 240 characters, one more than the
    // next test shows passing.
    const std::string long_name(240 - dir.path.size() - 1, 'n');
    const Refusal cases[] = {
        {"no final time",
         [](RunOptions* ro) { ro->o.Tfinal = unset_double; }, nullptr,
         "Zoravy Error: Invalid output options---no Tfinal in zrv_exec\\(\\)\\.\n", 1},
        {"a template of 240 characters",
         [&](RunOptions* ro) {
             ro->output("x", 1, ZRV_TEXT, 1, {tag_Time});
             ro->filled();
             std::free(ro->o.OutputFiles);
             ro->o.OutputFiles = strdup(ro->path(long_name.c_str()).c_str());
         },
         nullptr, "OS Error: File name too long in check_length\\(\\)\\.  \\[.*n\\]\n", 36},
        {"a SmartFloat file whose header has another column count",
         [](RunOptions* ro) {
             ro->output("b%d.dat", 1, ZRV_SMARTFLOAT, 2,
                        {tag_Time, tag_x1, tag_x2, tag_x3, tag_v1, tag_v2});
             ro->filled();
         },
         "first.sav",
         "Zoravy Error: Inconsistent column count in check_data_file\\(\\)\\.  \\[.*/b0\\.dat\\]\n",
         22},
        {"SmartFloat files without headers",
         [](RunOptions* ro) {
             ro->output("b%d.dat", 1, ZRV_SMARTFLOAT, 2, {tag_Time, tag_x1});
             ro->filled();
             ro->o.OutputHeader = 0;
         },
         "first.sav",
         "Zoravy Error: SmartFloat OutputFiles without OutputHeader cannot be restarted in "
         "zrv_exec\\(\\)\\.  \\[.*first\\.sav\\]\n",
         22},
        {"a header where the options have none",
         [](RunOptions* ro) {
             ro->output("b%d.dat", 1, ZRV_TEXT, 2, {tag_Time, tag_x1});
             ro->filled();
             ro->o.OutputHeader = 0;
         },
         "first.sav",
         "Zoravy Error: Header in a file that the options write without one in "
         "cut_back_file\\(\\)\\.  \\[.*/b0\\.dat\\]\n",
         22},
        {"a save file that does not fit",
         [](RunOptions*) {}, "foreign.sav",
         "Zoravy Error: The save holds more bodies than these options in zrv_restore\\(\\)\\.  "
         "\\[.*foreign\\.sav\\]\n"
         "OS Error: Invalid argument in zrv_restore\\(\\)\\.  \\[.*foreign\\.sav\\]\n", 22},
    };
    // A first run of five Text columns and its save, for the restarts.
    {
        // A first run writes SmartFloat files b0.dat.. with five columns and a save, first.sav.
        // foreign.sav is then written by hand, and its contents must be refused on restart.
        RunOptions ro(dir.path, 4);
        ro.output("b%d.dat", 1, ZRV_SMARTFLOAT, 2, {tag_Time, tag_x1, tag_x2, tag_x3, tag_v1});
        ro.save("first.sav", 2, 1);
        ro.filled();
        zrv_system* sys = sol.make(ZRV_HOPT_JACOBI, RUN_STEP);
        zrv_exec(sys, &ro.o, nullptr, nullptr);
        zrv_free(sys);
        write_file(dir.file("foreign.sav"), "462639 2\n0 1 1 9 0 0\n");
    }
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = run_in_child([&] {
            RunOptions ro(dir.path, 4);
            c.setup(&ro);
            // Kept in a variable outside the call so that c_str() stays valid for the whole of
            // zrv_exec.
            std::string restart = c.restart ? dir.file(c.restart) : "";
            // The system is not freed, since every case ends the child before zrv_exec returns.
            zrv_exec(OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP), &ro.o, nullptr,
                     c.restart ? restart.c_str() : nullptr);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        // Each pattern is matched against all of standard error, so any extra report makes the
        // case fail.
        EXPECT_TRUE(matches(r.err, c.pattern)) << r.err;
    }
}

TEST_F(Writers, ATemplateOf239CharactersPasses)
{
    // Folder, "/", padding and "%d" add up to exactly 239 characters.
    std::string templ = dir.path + "/" + std::string(239 - dir.path.size() - 3, 'n') + "%d";
    ASSERT_EQ(templ.size(), 239u);
    RunOptions ro(dir.path, 1);
    ro.output("x", 1, ZRV_TEXT, 1, {tag_Time});
    ro.filled();
    std::free(ro.o.OutputFiles);
    ro.o.OutputFiles = strdup(templ.c_str());
    zrv_system* sys = sol.make(ZRV_HOPT_BODYCENTRIC, RUN_STEP);
    zrv_exec(sys, &ro.o, nullptr, nullptr);
    zrv_free(sys);
    char name[ZRV_NAME_MAX];
    // Expands the template for body 5 the same way and checks that this file was made.
    std::snprintf(name, sizeof name, templ.c_str(), 5);
    EXPECT_EQ(access(name, F_OK), 0);
}

// Writes that fail on a full disk end the run naming the call and the file.
// A file-size limit makes every write past it fail with EFBIG.
TEST_F(Writers, FailedWritesAreReportedWithTheFile)
{
    // Each case fills a different kind of file until the size limit is reached. Patterns allow
    // several call names because buffering decides whether the failure shows in the write, the
    // flush or the close.
    const Refusal cases[] = {
        {"output files held open",
         [](RunOptions* ro) {
             ro->output("b%d.dat", 1, ZRV_DOUBLE, 1, {tag_Time, tag_x1, tag_x2, tag_x3});
         },
         nullptr,
         "OS Error: File too large in (write_dataline|fflush|fclose)\\(\\)\\.  \\[.*/b[0-9]\\.dat\\]\n",
         EFBIG},
        {"output files opened for each write",
         [](RunOptions* ro) {
             ro->output("b%d.dat", 1, ZRV_TEXT, 1, {tag_Time, tag_x1, tag_x2, tag_x3});
             // With only LWPs selected, files are opened and closed for each write, so text
             // buffered until fclose fails there, on b5.dat.
             ro->o.OutputTypes[0] = tag_LWPs;
         },
         nullptr, "OS Error: File too large in fclose\\(\\)\\.  \\[.*/b5\\.dat\\]\n", EFBIG},
        {"a state file",
         [](RunOptions* ro) {
             ro->state("s%d.dat", 1000, ZRV_TEXT, 1, {tag_x1, tag_x2, tag_x3, tag_v1});
         },
         nullptr,
         "OS Error: File too large in (write_dataline|fclose)\\(\\)\\.  \\[.*/s0\\.dat\\]\n",
         EFBIG},
        {"the energy file", [](RunOptions* ro) { ro->energy("e.dat", 1, ZRV_TEXT); }, nullptr,
         "OS Error: File too large in (write_dataline|fflush|fclose)\\(\\)\\.  \\[.*/e\\.dat\\]\n",
         EFBIG},
        {"a save file",
         [](RunOptions* ro) { ro->save("save%d", 1, 1); }, nullptr,
         "OS Error: File too large in zrv_save\\(\\)\\.  \\[.*/save0\\]\n", EFBIG},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d("/dev/shm");
        ChildResult r = run_in_child([&] {
            RunOptions ro(d.path, 100);
            c.setup(&ro);
            ro.filled();
            zrv_system* sys = OuterSolar().make(ZRV_HOPT_JACOBI, RUN_STEP, 1);
            // SIGXFSZ is ignored so that going past the limit makes write fail with EFBIG instead
            // of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is set after setup and system creation, so that only the run's own writes
            // reach it.
            struct rlimit rl = {600, 600};
            setrlimit(RLIMIT_FSIZE, &rl);
            zrv_exec(sys, &ro.o, nullptr, nullptr);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(matches(r.err, c.pattern)) << r.err;
    }
}

}  // namespace
