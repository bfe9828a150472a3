// Binary state dump: a dumped and reloaded system continues exactly as the
// original, also with encounters, after pruning and in ODE runs; damaged or missing files
// give warnings and no system.
#include "child_process.h"
#include "core/core.h"
#include "core/internal.h"
#include "init_params.h"
#include "outer_solar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string temp_name()
{
    char tmpl[] = "/tmp/zrv_dump_XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    return tmpl;
}

// Steps both systems and compares their outputs bit for bit.
void expect_same_future(zrv_system* a, zrv_system* b, int steps)
{
    for (int k = 0; k < steps; k++) {
        zrv_step(a);
        zrv_step(b);
    }
    double ta, tb, *xa, *va, *xb, *vb;
    double Ea = zrv_energy(&ta, &xa, &va, a);
    double Eb = zrv_energy(&tb, &xb, &vb, b);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(Ea, Eb);
    ASSERT_EQ(a->N, b->N);
    for (int i = 0; i < 3 * a->N; i++) {
        EXPECT_EQ(xa[i], xb[i]);
        EXPECT_EQ(va[i], vb[i]);
    }
}

TEST(Dump, ReloadedSystemContinuesExactly)
{
    OuterSolar sol;
    std::vector<double> v = sol.v;
    v[3 * 4] = 0.05;  // Neptune escapes and is pruned
    struct Case { const char* name; uint32_t hopts; int integ; int prune; int enc = 0; };
    const std::vector<double> renc(sol.N, 0.2);
    const Case cases[] = {
        {"Jacobi with corrector", ZRV_HOPT_JACOBI | ZRV_HOPT_CORR_TRUE, 0, 0},
        {"bodycentric with encounters", ZRV_HOPT_BODYCENTRIC, 0, 0, 1},
        {"bodycentric Order4", ZRV_HOPT_BODYCENTRIC | ZRV_HOPT_ORDER4, 0, 0},
        {"Jacobi after pruning", ZRV_HOPT_JACOBI, 0, 1},
        {"Bulirsch-Stoer", ZRV_HOPT_BODYCENTRIC, 1, 0},
        {"Runge-Kutta", ZRV_HOPT_BODYCENTRIC, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitParams p = sol.params();
        if (c.prune)
            p.v = v.data();
        p.prune = c.prune;
        p.enc = c.enc;
        p.renc = renc.data();
        p.dzH = p.dzZ = 10.0;
        p.accuracy = 1e-12;
        p.integ = c.integ;
        p.hopts = c.hopts;
        zrv_system* sys = init_system(p);
        ASSERT_NE(sys, nullptr);
        for (int k = 0; k < 30; k++)
            zrv_step(sys);
        if (c.prune) {
            ASSERT_EQ(sys->N, sol.N - 1);
        }
        std::string name = temp_name();
        zrv_dump_state(sys, name.c_str());
        zrv_system* back = zrv_load_state(name.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->hopts, sys->hopts);
        EXPECT_EQ(back->pool_count, 0);
        expect_same_future(sys, back, 50);
        zrv_free(back);
        zrv_free(sys);
        unlink(name.c_str());
    }
}

TEST(Dump, UnusableFilesGiveNoSystem)
{
    OuterSolar sol;
    zrv_system* sys = sol.make(ZRV_HOPT_JACOBI, 10.0);
    std::string name = temp_name();
    zrv_dump_state(sys, name.c_str());
    // Cut the file short inside the block.
    FILE* f = std::fopen(name.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    ASSERT_EQ(truncate(name.c_str(), size - 8), 0);
    ChildResult r = run_in_child([&] { std::exit(zrv_load_state(name.c_str()) ? 3 : 0); });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Warning: "), std::string::npos);
    EXPECT_NE(r.err.find("[fread()]"), std::string::npos);
    // A missing file.
    ChildResult m = run_in_child([] { std::exit(zrv_load_state("/nonexistent/dump") ? 3 : 0); });
    EXPECT_EQ(m.status, 0);
    EXPECT_NE(m.err.find("[fopen()]"), std::string::npos);
    // A state array that would reach past the end of the block, and an
    // order map that repeats a body.
    zrv_dump_state(sys, name.c_str());
    std::string good;
    {
        FILE* in = std::fopen(name.c_str(), "rb");
        int ch;
        while ((ch = std::fgetc(in)) != EOF)
            good += (char)ch;
        std::fclose(in);
    }
    zrv_system image;
    std::memcpy(&image, good.data() + 1, sizeof image);
    zrv_system moved = image;
    moved.state[0].v = image.block + image.block_size - 2;
    std::string bad = good;
    std::memcpy(&bad[1], &moved, sizeof moved);
    FILE* b = std::fopen(name.c_str(), "wb");
    std::fwrite(bad.data(), 1, bad.size(), b);
    std::fclose(b);
    ChildResult past = run_in_child([&] { std::exit(zrv_load_state(name.c_str()) ? 3 : 0); });
    EXPECT_EQ(past.status, 0);
    EXPECT_NE(past.err.find("[fread()]"), std::string::npos);

    // A whole dump under another first byte is a file of another kind; a
    // state array that starts between two doubles of the block is damage.
    struct Edit { const char* name; std::string bytes; };
    std::string retagged = good;
    retagged[0] = 12;
    zrv_system skewed = image;
    skewed.state[1].x = reinterpret_cast<double*>(reinterpret_cast<char*>(image.state[1].x) + 4);
    std::string between = good;
    std::memcpy(&between[1], &skewed, sizeof skewed);
    for (const Edit& e : {Edit{"tag byte", retagged}, Edit{"array between doubles", between}}) {
        SCOPED_TRACE(e.name);
        FILE* w = std::fopen(name.c_str(), "wb");
        std::fwrite(e.bytes.data(), 1, e.bytes.size(), w);
        std::fclose(w);
        ChildResult r2 = run_in_child([&] { std::exit(zrv_load_state(name.c_str()) ? 3 : 0); });
        EXPECT_EQ(r2.status, 0);
        EXPECT_NE(r2.err.find("[fread()]"), std::string::npos);
    }

    // Garbage counts.
    std::vector<char> junk(sizeof(zrv_system) + 1, (char)0xff);
    FILE* g = std::fopen(name.c_str(), "wb");
    std::fwrite(junk.data(), 1, junk.size(), g);
    std::fclose(g);
    ChildResult j = run_in_child([&] { std::exit(zrv_load_state(name.c_str()) ? 3 : 0); });
    EXPECT_EQ(j.status, 0);
    unlink(name.c_str());
    zrv_free(sys);
}

}  // namespace
