// The text-to-image renderer: size classes, the EPS file with its escapes,
// and the tool pipeline, run against stand-in tools that log their
// arguments; a missing or failing tool is a failure, not an image.
#include "support/support.h"
#include "support/text_image_internal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(TextImage, SizeClasses)
{
    // Condensed sizes 10, 19, 28, 37, 48; the next class must fit 3W.
    struct Case { int len, width, cls; };
    const Case cases[] = {
        {1, 680, 5},     // 48·3 fits 2040
        {20, 680, 5},    // 48·41 = 1968 fits
        {25, 680, 4},    // 48·51 = 2448 does not, 37·51 = 1887 does
        {40, 680, 2},    // 28·81 = 2268 does not, 19·81 does
        {40, 1000, 2},   // the limit is capped at 680
        {40, 10000, 2},
        {3, 10, 1},      // 3W = 30: not even 19·7 = 133 fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        EXPECT_EQ(ku_text_class(c.len, c.width), c.cls);
    }
}

TEST(TextImage, EpsFile)
{
    std::string eps = ku_text_eps("a(b)\\c", 3);
    // fs = 28 (0.85·33 rounded), box width ceil(0.3·28·13) = 110.
    EXPECT_EQ(eps,
              "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 110 37\n"
              "%%DocumentFonts: Courier-Bold\n%%EndComments\n"
              "/Courier-Bold findfont [28 0 0 33 0 0] makefont setfont\n10 12 moveto\n"
              "(a\\(b\\)\\\\c) show\nshowpage\n%%EOF\n");
}

struct FakeTools : ::testing::Test {
    std::string dir, log, saved_path;
    void SetUp() override
    {
        char tmpl[] = "/tmp/zrv_tools_XXXXXX";
        dir = mkdtemp(tmpl);
        log = dir + "/calls.log";
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        for (const char* tool : {"gs", "pnmcut", "pnminvert", "pnmpad", "pnmscale"})
            write_tool(tool, "cat");
        setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // A stand-in tool: logs its name and arguments, then runs body.
    void write_tool(const std::string& name, const std::string& body)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log
                            << "'\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(FakeTools, PipelineArgumentsAndResult)
{
    // gs "renders" by emitting a fixed image; the others pass it along.
    write_tool("gs", "printf 'P6 image'");
    std::string out = dir + "/it's here.ppm";  // a quote cannot break out
    EXPECT_EQ(ku_text_to_ppm(out.c_str(), "Zoravy", 2, 680, 5), 32);
    EXPECT_EQ(read(out), "P6 image");
    std::string calls = read(log);
    EXPECT_NE(calls.find("gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -sPAPERSIZE=letter -q "
                         "-r240 -sOutputFile=- /tmp/ps"), std::string::npos);
    // fs = 19: cut width ceil(19·13.5) = 257, height 3·32.
    EXPECT_NE(calls.find("pnmcut 0 -96 257 96\n"), std::string::npos);
    EXPECT_NE(calls.find("pnminvert \n"), std::string::npos);
    EXPECT_NE(calls.find("pnmpad -black -l15 -r0 -t0 -b0\n"), std::string::npos);
    EXPECT_NE(calls.find("pnmscale -ysize 32\n"), std::string::npos);
}

TEST_F(FakeTools, FailingToolIsAFailure)
{
    write_tool("pnminvert", "exit 3");
    std::string out = dir + "/x.ppm";
    EXPECT_EQ(ku_text_to_ppm(out.c_str(), "text", 1, 680, 0), -1);
}

TEST_F(FakeTools, MissingToolIsAFailure)
{
    unlink((dir + "/pnmscale").c_str());
    setenv("PATH", dir.c_str(), 1);
    std::string out = dir + "/x.ppm";
    EXPECT_EQ(ku_text_to_ppm(out.c_str(), "text", 1, 680, 0), -1);
}

}  // namespace
