// The text-to-image renderer: size classes, the EPS file with its escapes,
// images made by the real tools, and stand-in tools for a tool that fails
// or is missing, which is a failure, not an image.
#include "support/support.h"
#include "support/text_image_internal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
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

// A binary PPM image: its size and its pixels as RGB bytes.
struct Ppm {
    int width = 0, height = 0;
    std::string pixels;
    bool black(int x, int y) const
    {
        size_t at = 3 * ((size_t)y * width + x);
        return pixels[at] == 0 && pixels[at + 1] == 0 && pixels[at + 2] == 0;
    }
};

bool read_ppm(const std::string& name, Ppm* img)
{
    std::ifstream in(name, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> img->width >> img->height >> maxval) || magic != "P6" || maxval != 255)
        return false;
    in.get();  // the one whitespace byte before the pixels
    img->pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return img->pixels.size() == 3 * (size_t)img->width * img->height;
}

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

struct TempFolder {
    std::string dir;
    TempFolder()
    {
        char tmpl[] = "/tmp/zrv_image_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~TempFolder() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// The real tools (Ghostscript and netpbm) render white text on black: the
// image has the class's height and the width of the cut window and its
// padding, scaled by a third; a quote in the output name is just a
// character, and parentheses and backslashes are text.
TEST(TextImage, RendersWithTheRealTools)
{
    TempFolder tmp;
    struct Case { const char* text; int cls, limit, offset, width, height; };
    const Case cases[] = {
        // fs 28: the cut window ceil(28 * 39.5) = 1106 wide, a third of it.
        {"nineteen characters", 3, 680, 0, 369, 48},
        // The class for width limit 1000 (taken as 680) is 5: fs 48, 1224 / 3.
        {"twelve chars", 0, 1000, 0, 408, 80},
        // fs 10: 55 wide with 4 * 3 pixels of padding on the left.
        {"ab", 1, 680, 4, 22, 16},
        // fs 19: ceil(19 * 21.5) = 409 wide with 5 * 3 pixels on the right.
        {"a(b)\\c (d)", 2, 680, -5, 141, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = tmp.dir + "/it's an image.ppm";
        ASSERT_EQ(ku_text_to_ppm(out.c_str(), c.text, c.cls, c.limit, c.offset), c.height);
        Ppm img;
        ASSERT_TRUE(read_ppm(out, &img));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        size_t white = 0, lit = 0;
        for (size_t k = 0; k < img.pixels.size(); k += 3) {
            unsigned char v = (unsigned char)img.pixels[k];
            white += v == 255;
            lit += v != 0;
        }
        EXPECT_GT(white, 0u);                          // text, in white
        EXPECT_LT(lit, img.pixels.size() / 3 / 2);     // on black
        EXPECT_TRUE(img.black(0, 0) && img.black(img.width - 1, img.height - 1));
        // The padding is black from top to bottom.
        int pad = c.offset > 0 ? c.offset : 0;
        for (int x = 0; x < pad - 1; x++)
            for (int y = 0; y < img.height; y++)
                ASSERT_TRUE(img.black(x, y)) << x << " " << y;
    }
    // No width to cut to: no image, and no file.
    std::string none = tmp.dir + "/none.ppm";
    EXPECT_EQ(ku_text_to_ppm(none.c_str(), "text", 1, 0, 0), -1);
    EXPECT_EQ(ku_text_to_ppm(none.c_str(), "text", 1, -5, 0), -1);
    EXPECT_FALSE(exists(none));
}

// Stand-in tools show what the real ones cannot: a tool that fails, and one
// that is missing. They run without PATH, so that only the tool taken away
// can be missing.
struct FakeTools : ::testing::Test {
    std::string dir, saved_path;
    void SetUp() override
    {
        char tmpl[] = "/tmp/zrv_tools_XXXXXX";
        dir = mkdtemp(tmpl);
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        write_tool("gs", "printf 'P6 image'");
        for (const char* tool : {"pnmcut", "pnminvert", "pnmpad", "pnmscale"})
            write_tool(tool, "exec /bin/cat");
        setenv("PATH", dir.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void write_tool(const std::string& name, const std::string& body)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
};

TEST_F(FakeTools, WorkingStandInsGiveTheirImage)
{
    std::string out = dir + "/x.ppm";
    EXPECT_EQ(ku_text_to_ppm(out.c_str(), "text", 1, 680, 0), 16);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "P6 image");
}

TEST_F(FakeTools, FailingToolIsAFailure)
{
    write_tool("pnminvert", "exit 3");
    std::string out = dir + "/x.ppm";
    EXPECT_EQ(ku_text_to_ppm(out.c_str(), "text", 1, 680, 0), -1);
    EXPECT_FALSE(exists(out));
}

TEST_F(FakeTools, MissingToolIsAFailure)
{
    unlink((dir + "/pnmscale").c_str());
    std::string out = dir + "/x.ppm";
    EXPECT_EQ(ku_text_to_ppm(out.c_str(), "text", 1, 680, 0), -1);
    EXPECT_FALSE(exists(out));
}

}  // namespace
