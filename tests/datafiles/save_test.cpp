// Save files: the line layout, exact round trips, the older versions, the
// refusal of short, garbled and foreign files with the system left as it
// was, bodies matched by IdTag after pruning, standard input, and failed
// saves that leave the old file in place. Runs with regularised ZWPs: their
// version-3 files round trip every field their steps read, and each kind of
// run refuses the other's version.
#include "core/internal.h"
#include "datafiles/datafiles.h"
#include "datafiles/exec.h"

#include "child_process.h"
#include "core/init_params.h"
#include "core/outer_solar.h"
#include "core/restricted.h"
#include "data_files.h"
#include "kill_points.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <algorithm>
#include <set>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const double STEP = 10.0;
const uint32_t BODYCENTRIC = 1, JACOBI = 2;

// Everything a restore may change, for comparing systems.
struct Snapshot {
    int32_t NH, NM, N;
    double elapsed, elapsed_err;
    std::vector<double> x, v, xe, ve, m;
    std::vector<int32_t> tags, imap;
    explicit Snapshot(const zrv_system* s)
        : NH(s->NH), NM(s->NM), N(s->N), elapsed(s->elapsed[0]), elapsed_err(s->elapsed_err[0])
    {
        const zrv_state* s0 = &s->state[0];
        x.assign(s0->x + 3, s0->x + 3 * s->N);
        v.assign(s0->v + 3, s0->v + 3 * s->N);
        xe.assign(s0->x_err + 3, s0->x_err + 3 * s->N);
        ve.assign(s0->v_err + 3, s0->v_err + 3 * s->N);
        m.assign(s->m, s->m + s->N);
        if (s->idtag)
            tags.assign(s->idtag, s->idtag + s->N);
        if (s->imap)
            imap.assign(s->imap, s->imap + s->NM);
    }
    bool operator==(const Snapshot& o) const
    {
        return NH == o.NH && NM == o.NM && N == o.N && same(elapsed, o.elapsed) &&
               same(elapsed_err, o.elapsed_err) && same(x, o.x) && same(v, o.v) &&
               same(xe, o.xe) && same(ve, o.ve) && same(m, o.m) && tags == o.tags &&
               imap == o.imap;
    }
    static bool same(double a, double b) { return bits_of(a) == bits_of(b); }
    static bool same(const std::vector<double>& a, const std::vector<double>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t k = 0; k < a.size(); k++)
            if (!same(a[k], b[k]))
                return false;
        return true;
    }
};

// The restored system equals the saved one and goes on alike.
void expect_alike_and_free(zrv_system* a, zrv_system* b)
{
    EXPECT_TRUE(Snapshot(a) == Snapshot(b));
    zrv_step(a);
    zrv_step(b);
    EXPECT_TRUE(Snapshot(a) == Snapshot(b));
    zrv_free(a);
    zrv_free(b);
}

struct SaveFiles : ::testing::Test {
    OuterSolar sol;
    TempDir dir{"/dev/shm"};
    std::string name = dir.file("save.dat");

    // A system moved on by some steps, so that every array holds values of
    // its own.
    zrv_system* stepped(uint32_t hopts, int steps, int prune = 0)
    {
        zrv_system* sys = sol.make(hopts, STEP, 0, prune);
        EXPECT_NE(sys, nullptr);
        for (int k = 0; k < steps; k++)
            zrv_step(sys);
        return sys;
    }
};

TEST_F(SaveFiles, PlainSystemHoldsTwoHeaderLinesAndFourLinesPerBody)
{
    zrv_system* sys = stepped(BODYCENTRIC, 25);
    ASSERT_EQ(sys->idtag, nullptr);
    ASSERT_EQ(sys->imap, nullptr);
    ASSERT_EQ(zrv_save(name.c_str(), 25, sys), 0);
    std::vector<std::string> lines = lines_of(read_file(name));
    ASSERT_EQ(lines.size(), 2u + 4u * 5u);
    EXPECT_EQ(lines[0], "462639 2");
    char expected[200];
    std::snprintf(expected, sizeof expected, "25 6 6 6 %.17g %.17g", sys->elapsed[0],
                  sys->elapsed_err[0]);
    EXPECT_EQ(lines[1], expected);
    const zrv_state* s0 = &sys->state[0];
    std::snprintf(expected, sizeof expected, "%.17g %.17g %.17g", s0->x[3], s0->x[4], s0->x[5]);
    EXPECT_EQ(lines[2], expected);
    std::snprintf(expected, sizeof expected, "%.17g %.17g %.17g", s0->v[3], s0->v[4], s0->v[5]);
    EXPECT_EQ(lines[3], expected);
    std::snprintf(expected, sizeof expected, "%.17g %.17g %.17g", s0->x_err[3],
                  s0->x_err[4], s0->x_err[5]);
    EXPECT_EQ(lines[12], expected);
    EXPECT_EQ(access((name + ".tmp").c_str(), F_OK), -1);  // no temporary left
    zrv_free(sys);
}

double g_hook_count = -1;
void note_count(zrv_system*, double count) { g_hook_count = count; }

TEST_F(SaveFiles, RoundTripIsExactAndCallsTheHooks)
{
    zrv_system* a = stepped(JACOBI, 37, 1);  // IdTags and an order map
    ASSERT_NE(a->idtag, nullptr);
    ASSERT_NE(a->imap, nullptr);
    save_hook = note_count;
    ASSERT_EQ(zrv_save(name.c_str(), 37, a), 0);
    save_hook = nullptr;
    EXPECT_EQ(g_hook_count, 37);
    std::vector<std::string> lines = lines_of(read_file(name));
    ASSERT_EQ(lines.size(), 4u + 4u * 5u);
    EXPECT_EQ(lines[2], " 0 1 2 3 4 5");

    zrv_system* b = sol.make(JACOBI, STEP, 0, 1);
    double count = -1;
    restore_hook = note_count;
    g_hook_count = -1;
    ASSERT_EQ(zrv_restore(&count, name.c_str(), b), 0);
    restore_hook = nullptr;
    EXPECT_EQ(count, 37);
    EXPECT_EQ(g_hook_count, 37);
    expect_alike_and_free(a, b);
}

// A save holds no more than its system's counts allow, so the reader stops
// at that much text; the widest numbers "%.17g" writes, in every field of a
// system with IdTags and an order map, still read back.
TEST_F(SaveFiles, TheWidestSaveOfASystemReadsBack)
{
    const double widest = -2.2250738585072014e-308;  // 24 characters
    zrv_system* a = stepped(JACOBI, 37, 1);
    zrv_state* s0 = &a->state[0];
    for (double* field : {s0->x, s0->v, s0->x_err, s0->v_err})
        std::fill(field + 3, field + 3 * a->N, widest);
    a->elapsed[0] = -1.7976931348623157e308;
    a->elapsed_err[0] = widest;
    ASSERT_EQ(zrv_save(name.c_str(), 9007199254740992.0, a), 0);
    ASSERT_NE(read_file(name).find("-2.2250738585072014e-308"), std::string::npos);

    zrv_system* b = sol.make(JACOBI, STEP, 0, 1);
    double count = -1;
    ASSERT_EQ(zrv_restore(&count, name.c_str(), b), 0);
    EXPECT_EQ(count, 9007199254740992.0);
    EXPECT_TRUE(Snapshot(a) == Snapshot(b));
    zrv_free(a);
    zrv_free(b);
}

TEST_F(SaveFiles, OlderVersionsAreRead)
{
    zrv_system* a = stepped(BODYCENTRIC, 5);
    ASSERT_EQ(zrv_save(name.c_str(), 5, a), 0);
    std::vector<std::string> lines = lines_of(read_file(name));
    std::string body;
    for (size_t k = 2; k < lines.size(); k++)
        body += lines[k] + "\n";
    char line2[200];
    std::snprintf(line2, sizeof line2, "%.17g %.17g", a->elapsed[0], a->elapsed_err[0]);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"version 0: count, NM and the times", "462639 0\n5 6 " + std::string(line2) + "\n" + body},
        {"version 1", "462639 1\n5 6 6 6 " + std::string(line2) + "\n" + body},
        {"a negative version", "462639 -3\n5 6 6 6 " + std::string(line2) + "\n" + body},
        {"any white space between numbers", "462639\t2 5\n6 6 6  " + std::string(line2) + " " + body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(name, c.text);
        zrv_system* b = sol.make(BODYCENTRIC, STEP);
        double count = -1;
        EXPECT_EQ(zrv_restore(&count, name.c_str(), b), 0);
        EXPECT_EQ(count, 5);
        EXPECT_TRUE(Snapshot(a) == Snapshot(b));
        zrv_free(b);
    }
    zrv_free(a);
}

// Replaces the first occurrence of what in text.
std::string with_field(const std::string& line, int i, const std::string& value)
{
    std::vector<std::string> fields;
    for (size_t at = 0; at <= line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    fields[i] = value;
    std::string out = fields[0];
    for (size_t k = 1; k < fields.size(); k++)
        out += " " + fields[k];
    return out;
}

std::string edited(std::string text, const std::string& what, const std::string& with)
{
    size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

TEST_F(SaveFiles, RefusesShortGarbledAndForeignFilesLeavingTheSystemAsItWas)
{
    zrv_system* a = stepped(JACOBI, 12, 1);
    ASSERT_EQ(zrv_save(name.c_str(), 12, a), 0);
    const std::string good = read_file(name);
    zrv_free(a);
    const std::vector<std::string> lines = lines_of(good);
    auto line_edited = [&](size_t n, int field, const std::string& value) {
        return edited(good, "\n" + lines[n] + "\n", "\n" + with_field(lines[n], field, value) + "\n");
    };

    struct Case {
        const char* name;
        std::string text;
        int error;
    };
    const Case cases[] = {
        {"empty file", "", ENODATA},
        {"a count beyond the whole numbers of a double", edited(good, "12 6 6 6", "1e19 6 6 6"),
         EINVAL},
        {"an infinite compensation term of the time", line_edited(1, 5, "inf"), EINVAL},
        {"a position that is no finite number", line_edited(4, 0, "nan"), EINVAL},
        {"a velocity that is infinite", line_edited(5, 2, "-inf"), EINVAL},
        {"another magic number", edited(good, "462639 2", "462630 2"), EBADF},
        {"version 150", edited(good, "462639 2", "462639 150"), EBADF},
        {"version -150", edited(good, "462639 2", "462639 -150"), EBADF},
        {"no newline after the last value", good.substr(0, good.size() - 1), ENODATA},
        {"a value that is no number", edited(good, "\n ", "\n x"), EINVAL},
        {"a value more", good + "0.5\n", EINVAL},
        {"more bodies than the system", edited(good, "12 6 6 6", "12 6 6 7"), EINVAL},
        {"no HWP", edited(good, "12 6 6 6", "12 0 6 6"), EINVAL},
        {"more HWPs than massive bodies", edited(good, "12 6 6 6", "12 6 5 6"), EINVAL},
        {"ZWPs in a system without any", edited(good, "12 6 6 6", "12 5 5 6"), EINVAL},
        {"a count that is not whole", edited(good, "12 6 6 6", "12.5 6 6 6"), EINVAL},
        {"a negative count", edited(good, "12 6 6 6", "-12 6 6 6"), EINVAL},
        {"a count that is no number", edited(good, "12 6 6 6", "nan 6 6 6"), EINVAL},
        {"an order map with a body twice", edited(good, " 0 1 2 3 4 5\n", " 0 1 2 3 3 5\n"),
         EINVAL},
        {"an order map without the central body first",
         edited(good, " 0 1 2 3 4 5\n", " 1 0 2 3 4 5\n"), EINVAL},
        {"an order map beyond the bodies", edited(good, " 0 1 2 3 4 5\n", " 0 1 2 3 4 6\n"),
         EINVAL},
        {"an IdTag the system does not know", edited(good, " 0 1 2 3 4 5\n", " 0 1 2 3 4 9\n"),
         EINVAL},
    };
    zrv_system* b = sol.make(JACOBI, STEP, 0, 1);
    const Snapshot before(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(name, c.text);
        double count = -7;
        EXPECT_EQ(zrv_restore(&count, name.c_str(), b), c.error);
        EXPECT_EQ(count, -7);
        EXPECT_TRUE(Snapshot(b) == before);
    }
    // Every file cut short anywhere is refused.
    for (size_t n = 0; n < good.size(); n++) {
        write_file(name, good.substr(0, n));
        double count;
        ASSERT_NE(zrv_restore(&count, name.c_str(), b), 0) << "cut at " << n;
    }
    EXPECT_TRUE(Snapshot(b) == before);
    double count;
    EXPECT_EQ(zrv_restore(&count, dir.file("none").c_str(), b), ENOENT);
    zrv_free(b);
}

TEST_F(SaveFiles, WithoutIdTagsTheBodyCountsMustAgree)
{
    zrv_system* a = stepped(BODYCENTRIC, 3);
    ASSERT_EQ(zrv_save(name.c_str(), 3, a), 0);
    zrv_free(a);
    // A system of five bodies reads no save of six, and six none of five.
    OuterSolar five;
    five.m.pop_back();
    five.x.resize(15);
    five.v.resize(15);
    InitParams p = five.params();
    p.NH = 5;
    p.dzH = p.dzZ = STEP;
    p.hopts = BODYCENTRIC;
    zrv_system* b = init_system(p);
    ASSERT_NE(b, nullptr);
    double count;
    EXPECT_EQ(zrv_restore(&count, name.c_str(), b), EINVAL);
    ASSERT_EQ(zrv_save(name.c_str(), 3, b), 0);
    zrv_free(b);
    zrv_system* c = sol.make(BODYCENTRIC, STEP);
    EXPECT_EQ(zrv_restore(&count, name.c_str(), c), EINVAL);
    zrv_free(c);
}

TEST_F(SaveFiles, PrunedBodiesAreMatchedByIdTag)
{
    // Bodycentric with pruning: IdTags 0..5. Body 3 is sent off and removed.
    zrv_system* a = stepped(BODYCENTRIC, 4, 1);
    ASSERT_NE(a->idtag, nullptr);
    zrv_state* s0 = &a->state[0];
    s0->v[9] = 1.0;
    ASSERT_EQ(prune_bodies(a, 0.0, s0->x, s0->v), 5);
    ASSERT_EQ(zrv_save(name.c_str(), 4, a), 0);

    zrv_system* b = sol.make(BODYCENTRIC, STEP, 0, 1);
    double count;
    ASSERT_EQ(zrv_restore(&count, name.c_str(), b), 0);
    EXPECT_EQ(b->N, 5);
    EXPECT_EQ((std::vector<int32_t>(b->idtag, b->idtag + 5)),
              (std::vector<int32_t>{0, 1, 2, 4, 5}));
    // The masses belong to the bodies that stayed.
    EXPECT_EQ((std::vector<double>(b->m, b->m + 5)),
              (std::vector<double>{sol.m[0], sol.m[1], sol.m[2], sol.m[4], sol.m[5]}));
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(bits_of(b->inv_eta[k]), bits_of(a->inv_eta[k])) << k;
    expect_alike_and_free(a, b);
}

// With pruning a save may hold fewer HWPs or LWPs than the run, never more:
// an LWP counted as an HWP is refused.
TEST_F(SaveFiles, PruningNeverMakesAnHwpOfAnLwp)
{
    zrv_system* a = sol.make(BODYCENTRIC, STEP, 1, 1);  // Pluto an LWP
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(zrv_save(name.c_str(), 0, a), 0);
    zrv_free(a);
    const std::string good = read_file(name);
    zrv_system* b = sol.make(BODYCENTRIC, STEP, 1, 1);
    double count;
    write_file(name, edited(good, "\n0 5 6 6 ", "\n0 6 6 6 "));
    EXPECT_EQ(zrv_restore(&count, name.c_str(), b), EINVAL);
    write_file(name, good);
    EXPECT_EQ(zrv_restore(&count, name.c_str(), b), 0);
    zrv_free(b);
}

// A Jacobi run with encounters, its own Jacobi order and capture radii that
// pruned a body: the restored system gives every body that stayed its own
// radii, Jacobi index and place in the order.
TEST_F(SaveFiles, PrunedJacobiRunKeepsEveryBodysOwnTables)
{
    const int32_t jacindex[6] = {0, 2, 1, 3, 5, 4};
    const double rcapt[6] = {0.0, 0.011, 0.012, 0.013, 0.014, 0.015};
    const double renc[6] = {0.0, 0.21, 0.22, 0.23, 0.24, 0.25};
    auto make = [&] {
        InitParams p = sol.params();
        p.jacindex = jacindex;
        p.rcapt = rcapt;
        p.renc = renc;
        p.enc = 1;
        p.prune = 1;
        p.c = OuterSolar::C;
        p.dzH = p.dzZ = STEP;
        p.hopts = JACOBI;
        return init_system(p);
    };
    zrv_system* a = make();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->idtag, nullptr);
    ASSERT_NE(a->rcapt, nullptr);
    ASSERT_NE(a->renc, nullptr);
    ASSERT_NE(a->jindex, nullptr);
    ASSERT_NE(a->imap, nullptr);
    zrv_step(a);
    zrv_state* s0 = &a->state[0];
    double* x = s0->x;
    double* v = s0->v;
    kepler_jac2canbody(x, v, a->m, a->inv_eta, a->imap, a->NM);
    v[9] = 1.0;  // body 3 sent off
    kepler_canbody2jac(x, v, a->m, a->inv_eta, a->imap, a->NM);
    ASSERT_EQ(prune_bodies(a, 0.0, x, v), 5);
    ASSERT_EQ(zrv_save(name.c_str(), 1, a), 0);

    zrv_system* b = make();
    double count;
    ASSERT_EQ(zrv_restore(&count, name.c_str(), b), 0);
    ASSERT_EQ(b->N, 5);
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b->idtag[k], a->idtag[k]);
        EXPECT_EQ(b->rcapt[k], a->rcapt[k]);
        EXPECT_EQ(b->renc[k], a->renc[k]);
        EXPECT_EQ(b->jindex[k], a->jindex[k]);
        EXPECT_EQ(b->imap[k], a->imap[k]);
    }
    expect_alike_and_free(a, b);
}

TEST_F(SaveFiles, MinusReadsStandardInput)
{
    zrv_system* a = stepped(BODYCENTRIC, 2);
    ASSERT_EQ(zrv_save(name.c_str(), 2, a), 0);
    zrv_free(a);
    ChildResult r = run_in_child([&] {
        if (!std::freopen(name.c_str(), "r", stdin))
            std::_Exit(3);
        zrv_system* b = OuterSolar().make(BODYCENTRIC, STEP);
        double count = -1;
        int err = zrv_restore(&count, "-", b);
        zrv_free(b);
        std::fprintf(stderr, "%d %g", err, count);
    });
    EXPECT_EQ(r.err, "0 2");
}

TEST_F(SaveFiles, AFailedSaveLeavesTheOldFile)
{
    zrv_system* a = stepped(BODYCENTRIC, 2);
    ASSERT_EQ(zrv_save(name.c_str(), 2, a), 0);
    const std::string old = read_file(name);
    // No such folder: nothing can be written.
    EXPECT_EQ(zrv_save(dir.file("no/such/save.dat").c_str(), 3, a), ENOENT);
    // A folder in the way of the rename: the temporary file goes again.
    std::string blocked = dir.file("blocked");
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((blocked + "/x").c_str(), 0755), 0);
    EXPECT_NE(zrv_save(blocked.c_str(), 3, a), 0);
    EXPECT_EQ(access((blocked + ".tmp").c_str(), F_OK), -1);
    EXPECT_EQ(read_file(name), old);
    zrv_free(a);
}

// A save that fails at any open, sync or rename of its own ends with the
// error, the file it was to replace whole (the old save, or the new one
// once the rename was made: the sync of the folder comes after it) and no
// temporary file.
TEST_F(SaveFiles, AFailureAtEachCallLeavesAWholeSave)
{
    zrv_system* a = stepped(BODYCENTRIC, 3);
    ASSERT_EQ(zrv_save(name.c_str(), 2, a), 0);
    const std::string old_save = read_file(name);
    const std::string other = dir.file("other.dat");
    ASSERT_EQ(zrv_save(other.c_str(), 3, a), 0);
    const std::string new_save = read_file(other);
    ASSERT_NE(old_save, new_save);
    for (fail_call call : {FAIL_OPEN, FAIL_FSYNC, FAIL_RENAME}) {
        std::set<std::string> left_at_failure;  // what the name held after each failure
        for (int nth = 1; nth <= 6; nth++) {
            SCOPED_TRACE("call kind " + std::to_string(call) + ", number " + std::to_string(nth));
            write_file(name, old_save);
            arm_fail_point(call, nth, EIO);
            const int err = zrv_save(name.c_str(), 3, a);
            arm_fail_point(FAIL_NOWHERE, 0, 0);
            const std::string left = read_file(name);
            EXPECT_EQ(access((name + ".tmp").c_str(), F_OK), -1);
            if (err == 0) {
                EXPECT_EQ(left, new_save);
                break;
            }
            EXPECT_EQ(err, EIO);
            EXPECT_TRUE(left == old_save || left == new_save);
            left_at_failure.insert(left);
        }
        // The temporary file is made and synced before it takes the name;
        // then the folder is synced, so that the new name lasts.
        EXPECT_TRUE(left_at_failure.count(old_save));
        if (call != FAIL_RENAME)
            EXPECT_TRUE(left_at_failure.count(new_save)) << "a failure of the folder";
    }
    zrv_free(a);
}

// The temporary file is made new: a file, a second name of another file or
// a link standing at its name is removed, never written through.
TEST_F(SaveFiles, WhatStandsAtTheTemporaryNameIsRemovedNotWrittenThrough)
{
    zrv_system* a = stepped(BODYCENTRIC, 2);
    const std::string keep = dir.file("keep.txt");
    write_file(keep, "kept\n");
    ASSERT_EQ(link(keep.c_str(), (name + ".tmp").c_str()), 0);
    ASSERT_EQ(zrv_save(name.c_str(), 2, a), 0);
    EXPECT_EQ(read_file(keep), "kept\n");
    EXPECT_EQ(read_file(name).substr(0, 11), "462639 2\n2 ");
    ASSERT_EQ(symlink("no/such/place", (name + ".tmp").c_str()), 0);
    ASSERT_EQ(zrv_save(name.c_str(), 3, a), 0);
    EXPECT_EQ(read_file(name).substr(0, 11), "462639 2\n3 ");
    struct stat st;
    EXPECT_EQ(lstat((name + ".tmp").c_str(), &st), -1);
    zrv_free(a);
}

TEST_F(SaveFiles, LinksAreKeptAndPipesWrittenDirectly)
{
    zrv_system* a = stepped(BODYCENTRIC, 2);
    // Through a symbolic link the file it points to is replaced.
    ASSERT_EQ(zrv_save(name.c_str(), 1, a), 0);
    std::string link = dir.file("link.dat");
    ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
    ASSERT_EQ(zrv_save(link.c_str(), 2, a), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(name).substr(0, 11), "462639 2\n2 ");

    // Through links to no file yet (a chain, relative to each link's folder)
    // the file is made at the end of the chain; the links stay.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    std::string first = dir.file("first.dat"), second = dir.file("sub/second.dat");
    ASSERT_EQ(symlink("sub/second.dat", first.c_str()), 0);
    ASSERT_EQ(symlink("../made.dat", second.c_str()), 0);
    ASSERT_EQ(zrv_save(first.c_str(), 2, a), 0);
    for (const std::string& l : {first, second}) {
        ASSERT_EQ(lstat(l.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << l;
    }
    EXPECT_EQ(read_file(dir.file("made.dat")), read_file(name));
    EXPECT_EQ(access(dir.file("made.dat.tmp").c_str(), F_OK), -1);
    // A link that goes round in a circle names no file.
    std::string loop = dir.file("loop.dat");
    ASSERT_EQ(symlink("loop.dat", loop.c_str()), 0);
    EXPECT_EQ(zrv_save(loop.c_str(), 2, a), ELOOP);

    // A pipe stays a pipe and receives the save.
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(zrv_save(fifo.c_str(), 2, a), 0);
    std::string got(4096, '\0');
    ssize_t n = read(fd, &got[0], got.size());
    close(fd);
    ASSERT_GT(n, 0);
    got.resize((size_t)n);
    EXPECT_EQ(got, read_file(name));
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(access((fifo + ".tmp").c_str(), F_OK), -1);
    zrv_free(a);
}

// ---- Regularised ZWPs ---------------------------------------------------------

// Every field of a system with regularised ZWPs that its steps or its output
// read, as far as it is defined: the slots from the first one on, the
// perturber rows that the ZWPs feel and the table rows while the next step
// may read them.
struct ZwpRecord {
    Snapshot base;
    int32_t tab_base, tab_rows, tab_capacity;
    std::vector<double> times, slots, rows, tables;
    std::vector<int32_t> order;
    explicit ZwpRecord(const zrv_system* s)
        : base(s), tab_base(s->tab_base), tab_rows(s->tab_rows), tab_capacity(s->tab_capacity)
    {
        times = {s->tab_t0, s->tZ, s->tZ_err, s->tZ_target};
        const int first = s->NM - s->tab_base, nx = zwp_nx(s);
        for (int p = first; p < s->N; p++) {
            const int k = p - first;
            for (const double* a : {s->zwp_t, s->zwp_tprev, s->zwp_energy, s->zwp_dt, s->zwp_pot})
                slots.push_back(a[k]);
            slots.insert(slots.end(), zwp_hx_slot(s, k), zwp_hx_slot(s, k) + 3 * nx);
            slots.insert(slots.end(), zwp_hv_slot(s, k), zwp_hv_slot(s, k) + 3 * nx);
            rows.insert(rows.end(), s->zwp_saved_x + 3 * p, s->zwp_saved_x + 3 * p + 3);
            rows.insert(rows.end(), s->zwp_saved_v + 3 * p, s->zwp_saved_v + 3 * p + 3);
        }
        if (s->tab_rows > 0) {
            const size_t n = 3 * (size_t)nx * (s->tab_rows + 1);
            tables.assign(s->htab_x, s->htab_x + n);
            tables.insert(tables.end(), s->htab_v, s->htab_v + n);
        }
        if (s->imap) {
            order.assign(s->imap, s->imap + s->N);
            order.insert(order.end(), s->jindex, s->jindex + s->N);
        }
        // The interior masses follow the order map.
        rows.insert(rows.end(), s->eta, s->eta + s->N);
        rows.insert(rows.end(), s->inv_eta, s->inv_eta + s->N);
    }
    bool operator==(const ZwpRecord& o) const
    {
        return base == o.base && tab_base == o.tab_base && tab_rows == o.tab_rows &&
               tab_capacity == o.tab_capacity && Snapshot::same(times, o.times) &&
               Snapshot::same(slots, o.slots) && Snapshot::same(rows, o.rows) &&
               Snapshot::same(tables, o.tables) && order == o.order;
    }
};

const double RENC[5] = {0, 0.3, 0, 0, 0};

// Jupiter's flyby with the passing particle second among the ZWPs: when it
// becomes an LWP it changes places with the first, and the bodies keep the
// new order. Jacobi coordinates with pruning keep an order map.
struct Exchanging : ::testing::Test {
    Restricted3 rp = restricted_flyby();
    TempDir dir{"/dev/shm"};
    std::string name = dir.file("save.dat");
    Exchanging()
    {
        std::swap_ranges(rp.x.begin() + 6, rp.x.begin() + 9, rp.x.begin() + 9);
        std::swap_ranges(rp.v.begin() + 6, rp.v.begin() + 9, rp.v.begin() + 9);
    }
    zrv_system* make(int zopts = 4) const
    {
        return rp.make(JACOBI, zopts, 5.0, 0.001, 1, RENC, 0, 0, 1);
    }
    zrv_system* stepped(int steps) const
    {
        zrv_system* sys = make();
        testing::internal::CaptureStderr();
        for (int k = 0; k < steps; k++) {
            zrv_energy(nullptr, nullptr, nullptr, sys);
            zrv_step(sys);
        }
        zrv_energy(nullptr, nullptr, nullptr, sys);
        testing::internal::GetCapturedStderr();
        return sys;
    }
};

TEST_F(Exchanging, VersionThreeRoundTripsEveryFieldTheStepsRead)
{
    // At count 60 the particle is an LWP and has taken the first ZWP's place.
    zrv_system* a = stepped(60);
    ASSERT_EQ(a->NM, 3);
    ASSERT_EQ((std::vector<int32_t>(a->idtag, a->idtag + 4)), (std::vector<int32_t>{0, 1, 3, 2}));
    ASSERT_GT(a->tab_rows, 0);
    ASSERT_EQ(zrv_save(name.c_str(), 60, a), 0);
    const std::vector<std::string> lines = lines_of(read_file(name));
    EXPECT_EQ(lines[0], "462639 3");
    // The lines of version 2, then the slots' place and the tables' extent,
    // the Jacobi indices and the ZWP part of the order map, five numbers and
    // 2 + 2 nx rows for each of the two slots, and the tables.
    const size_t v2 = 5 + 4 * 3, nx = 2, rows = (size_t)a->tab_rows + 1;
    ASSERT_EQ(lines.size(), v2 + 3 + 2 * (1 + 2 + 2 * nx) + 2 * nx * rows);
    char expected[200];
    std::snprintf(expected, sizeof expected, "1 2 %d %d %.17g %.17g", (int)a->tab_rows,
                  (int)a->tab_capacity, a->tab_t0, a->tZ_target);
    EXPECT_EQ(lines[v2], expected);
    EXPECT_EQ(lines[v2 + 1], " 0 1 2 3");
    EXPECT_EQ(lines[v2 + 2], " 3");
    std::snprintf(expected, sizeof expected, "%.17g %.17g %.17g %.17g %.17g", a->zwp_t[0],
                  a->zwp_tprev[0], a->zwp_energy[0], a->zwp_dt[0], a->zwp_pot[0]);
    EXPECT_EQ(lines[v2 + 3], expected);

    // Restored into a fresh system, every field is the saved one and the
    // two go on alike, through the particle's return among the ZWPs.
    zrv_system* b = make();
    double count = -1;
    ASSERT_EQ(zrv_restore(&count, name.c_str(), b), 0);
    EXPECT_EQ(count, 60);
    EXPECT_TRUE(ZwpRecord(a) == ZwpRecord(b));
    testing::internal::CaptureStderr();
    for (int k = 0; k < 80; k++) {
        zrv_step(a);
        zrv_step(b);
        double *xa, *va, *xb, *vb;
        zrv_energy(nullptr, &xa, &va, a);
        zrv_energy(nullptr, &xb, &vb, b);
        ASSERT_TRUE(ZwpRecord(a) == ZwpRecord(b)) << "count " << 61 + k;
        ASSERT_TRUE(Snapshot::same(std::vector<double>(xa, xa + 12), std::vector<double>(xb, xb + 12)));
        ASSERT_TRUE(Snapshot::same(std::vector<double>(va, va + 12), std::vector<double>(vb, vb + 12)));
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Transforming body 3 into a ZWP"),
              std::string::npos);
    EXPECT_EQ(a->NM, 2);
    zrv_free(a);
    zrv_free(b);
}

// Text of a save cut back to its first n lines.
std::string first_lines(const std::string& text, size_t n)
{
    size_t at = 0;
    for (size_t k = 0; k < n && at != std::string::npos; k++)
        at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

TEST_F(Exchanging, EachKindOfRunRefusesTheOtherVersion)
{
    zrv_system* a = stepped(60);
    ASSERT_EQ(zrv_save(name.c_str(), 60, a), 0);
    zrv_free(a);
    const std::string v3 = read_file(name);
    // The same state as version 2 would hold it: the lines every save has.
    const std::string v2 = edited(first_lines(v3, 5 + 4 * 3), "462639 3", "462639 2");
    struct Case {
        const char* name;
        std::string text;
        int zopts;
        std::string message;
    };
    const std::string lacks = "Save file lacks the state of regularised ZWPs";
    const std::string other = "Save file is of a run with regularised ZWPs";
    const Case cases[] = {
        {"version 2 for regularised ZWPs", v2, 4, lacks},
        {"version 1", edited(v2, "462639 2", "462639 1"), 4, lacks},
        {"version 4", edited(v3, "462639 3", "462639 4"), 4, lacks},
        {"version 3 for ZWPs on a common step", v3, 0, other},
        {"the lines of version 2 as version 3", edited(v2, "462639 2", "462639 3"), 0, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(name, c.text);
        zrv_system* b = make(c.zopts);
        ASSERT_NE(b, nullptr);
        const Snapshot before(b);
        double count = -7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(zrv_restore(&count, name.c_str(), b), EBADF);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Zoravy Error: " + c.message + " in zrv_restore().  [" + name + "]\n");
        EXPECT_EQ(count, -7);
        EXPECT_TRUE(Snapshot(b) == before);
        zrv_free(b);
    }
}

// The line with field i (counted from 0, fields apart by one blank) replaced.

TEST_F(Exchanging, RefusesShortAndGarbledStateOfTheZwps)
{
    zrv_system* a = stepped(60);
    ASSERT_EQ(zrv_save(name.c_str(), 60, a), 0);
    const std::string capacity = std::to_string(a->tab_capacity);
    zrv_free(a);
    const std::string good = read_file(name);
    const std::vector<std::string> lines = lines_of(good);
    // Slots' place, perturbers, table rows and capacity, table time, target.
    const std::string extent = lines[17];
    auto garbled = [&](int field, const std::string& value) {
        return edited(good, extent + "\n", with_field(extent, field, value) + "\n");
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"slots among the HWPs", garbled(0, "2")},
        {"slots beyond the bodies", garbled(0, "-1")},
        {"perturber rows that the slots have not", garbled(1, "3")},
        {"more table rows than the capacity", garbled(2, capacity)},
        {"a capacity beyond the limit", garbled(3, "101")},
        {"a capacity below the creation's", garbled(3, "1")},
        {"a table time that is no number", garbled(4, "nan")},
        {"a Jacobi index twice", edited(good, "\n 0 1 2 3\n", "\n 0 1 2 2\n")},
        {"an order map beyond the bodies", edited(good, "\n 3\n", "\n 4\n")},
        {"a massive body in the ZWPs' order map", edited(good, "\n 3\n", "\n 1\n")},
        {"a value more", good + "0.5\n"},
    };
    zrv_system* b = make();
    const ZwpRecord before(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(name, c.text);
        double count = -7;
        EXPECT_EQ(zrv_restore(&count, name.c_str(), b), EINVAL);
        EXPECT_EQ(count, -7);
        EXPECT_TRUE(ZwpRecord(b) == before);
    }
    // Cut short after any line, or within one, the file is refused.
    for (size_t n = 1; n < lines.size(); n++) {
        const std::string cut = first_lines(good, n);
        for (const std::string& text : {cut, cut + lines[n].substr(0, lines[n].size() / 2)}) {
            write_file(name, text);
            double count;
            ASSERT_NE(zrv_restore(&count, name.c_str(), b), 0) << "cut in line " << n;
        }
    }
    EXPECT_TRUE(ZwpRecord(b) == before);
    zrv_free(b);
}

}  // namespace
