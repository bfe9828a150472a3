// Version banner shared by every program: the version line, where to find
// current information and where to send questions and bug reports.
#include "support/support.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const VERSION = "1.0.9";
const char* const REVISION = "1.1alpha";
const char* const PLATFORM = "linux-bgq";
// Empty in a development build, which then names its build date instead.
const char* const RELEASE_DATE = "2013/06/04";
const char* const CONTACT = "the Zoravy maintainers <zoravy@zoravy.org>";
const char* const WEB_PAGE = "https://www.zoravy.org/";

#if defined(__clang__)
const char* const COMPILER = "clang";
#elif defined(__GNUC__)
const char* const COMPILER = "gcc";
#else
const char* const COMPILER = "c++";
#endif

char g_version[160];

}  // namespace

void ku_build_date(char* buffer, size_t size, const char* date, const char* time)
{
    // "Jun  4 2013" and "21:01:56" give "Jun  4 21:01:56 2013".
    size_t len = std::strlen(date);
    std::snprintf(buffer, size, "%.7s%s%s", date, time, len > 6 ? date + 6 : "");
}

const char* zrv_version_string()
{
    if (g_version[0] == '\0') {
        if (RELEASE_DATE[0] != '\0') {
            std::snprintf(g_version, sizeof g_version, "Zoravy version %s (%s/%s), released %s.",
                          VERSION, PLATFORM, COMPILER, RELEASE_DATE);
        } else {
            char built[64];
            ku_build_date(built, sizeof built, __DATE__, __TIME__);
            std::snprintf(g_version, sizeof g_version, "Zoravy version CVS-%s (%s/%s), built %s.",
                          REVISION, PLATFORM, COMPILER, built);
        }
    }
    return g_version;
}

const char* zrv_contact_address() { return CONTACT; }
const char* zrv_web_page() { return WEB_PAGE; }

void zrv_banner(FILE* stream, zrv_banner_callback callback, const char* prefix)
{
    const char* word = "";
    if (callback) {
        callback(stream, prefix);
        word = "Using ";
    }
    std::fprintf(stream,
                 "%s%s%s\n%sSee %s for current information.\n"
                 "%sRelay questions and bug reports to %s.\n",
                 prefix, word, zrv_version_string(), prefix, WEB_PAGE, prefix, CONTACT);
}

void zrv_util_version(FILE* stream, const char* name, const char* rcs_revision,
                      const char* prefix)
{
    // The second blank-separated word: "$Revision: 1.21 $" gives "1.21".
    char word[64] = "";
    std::sscanf(rcs_revision, "%*s%63s", word);
    std::fprintf(stream, "%s%s, revision %s.\n", prefix, name, word);
}
