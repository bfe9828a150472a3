// The version banner, the utilities' revision line and the build date.
#include "support/support.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs a writer into a temporary file, rewinds it and reads it back byte by byte, so text written
// to any FILE* can be compared as a string.
std::string capture(void (*write)(FILE*))
{
    FILE* f = std::tmpfile();
    write(f);
    std::string s;
    std::rewind(f);
    int ch;
    while ((ch = std::fgetc(f)) != EOF)
        s += (char)ch;
    std::fclose(f);
    return s;
}

TEST(Banner, ThreePrefixedLines)
{
    // A null callback gives just the three banner lines, each preceded by the given prefix.
    std::string text = capture([](FILE* f) { zrv_banner(f, nullptr, "# "); });
    std::string expected = std::string("# ") + zrv_version_string() + "\n# See " +
                           zrv_web_page() + " for current information.\n" +
                           "# Relay questions and bug reports to " + zrv_contact_address() +
                           ".\n";
    EXPECT_EQ(text, expected);
    // rfind with position 0 tests only whether the string starts with the given text.
    EXPECT_EQ(std::string(zrv_version_string()).rfind("Zoravy version 1.0.9 (linux-bgq/", 0), 0u);
    EXPECT_NE(std::string(zrv_version_string()).find("), released 2013/06/04."), std::string::npos);
    // Pointer comparison: each call returns the same buffer.
    EXPECT_EQ(zrv_version_string(), zrv_version_string());  // one buffer
}

TEST(Banner, UtilityCallbackPrecedesTheVersionLine)
{
    std::string text = capture([](FILE* f) {
        zrv_banner(f, [](FILE* s, const char* prefix) {
            zrv_util_version(s, "ZRconvert utility", "$Revision: 1.21 $", prefix);
        }, "");
    });
    // The callback's revision line comes before the version line, which then reads "Using ..."
    // instead of standing alone.
    EXPECT_EQ(text.rfind("ZRconvert utility, revision 1.21.\nUsing Zoravy version 1.0.9", 0), 0u);
}

TEST(Banner, BuildDate)
{
    char buf[64];
    // Reorders date and time strings given in the compiler's __DATE__ and __TIME__ format.
    ku_build_date(buf, sizeof buf, "Jun  4 2013", "21:01:56");
    EXPECT_STREQ(buf, "Jun  4 21:01:56 2013");
    char tiny[8];
    ku_build_date(tiny, sizeof tiny, "Jun  4 2013", "21:01:56");
    // An eight-byte buffer holds seven characters and the terminating NUL, so the result is cut
    // there.
    EXPECT_STREQ(tiny, "Jun  4 ");  // bounded
}

}  // namespace
