// Text-to-image renderer: one line of text as a white-on-black raw PPM image
// of a fixed height class, by rendering a small EPS file through gs and the
// netpbm tools. The tools are started directly, without a shell, so that no
// file name or text can change what runs; each tool's exit status counts.
#include "support/support.h"
#include "support/text_image_internal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const int FONT_SIZE[6] = {0, 12, 22, 33, 44, 56};
const int BOX_HEIGHT[6] = {0, 13, 25, 37, 49, 62};
const int IMAGE_HEIGHT[6] = {0, 16, 32, 48, 64, 80};
const int BASELINE[6] = {0, 4, 7, 10, 13, 17};
const int MAX_WIDTH = 680;

int condensed(int cls) { return (int)(0.85 * FONT_SIZE[cls] + 0.5); }

// Starts the tools as one pipeline from an input to an output descriptor and
// waits for all of them; 0 when every one ran and exited with status 0.
int run_pipeline(const std::vector<std::vector<std::string>>& stages, int in_fd, int out_fd,
                 int quiet_stage)
{
    std::vector<pid_t> pids;
    int prev = in_fd;
    bool failed = false;
    for (size_t k = 0; k < stages.size(); k++) {
        int fds[2] = {-1, -1};
        bool last = k + 1 == stages.size();
        if (!last && pipe(fds) != 0) {
            failed = true;
            break;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, prev, 0);
        posix_spawn_file_actions_adddup2(&fa, last ? out_fd : fds[1], 1);
        if ((int)k == quiet_stage)
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (!last)
            posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : stages[k])
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid;
        int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (prev != in_fd)
            close(prev);
        if (!last)
            close(fds[1]);
        if (rc != 0) {
            failed = true;
            if (!last)
                close(fds[0]);
            break;
        }
        pids.push_back(pid);
        prev = last ? -1 : fds[0];
    }
    if (prev >= 0 && prev != in_fd)
        close(prev);
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = true;
    }
    return failed ? -1 : 0;
}

}  // namespace

int ku_text_class(int len, int width_limit)
{
    int W = width_limit < MAX_WIDTH ? width_limit : MAX_WIDTH;
    for (int k = 1; k <= 4; k++)
        if (std::ceil(condensed(k + 1) * (2.0 * len + 1)) > 3.0 * W)
            return k;
    return 5;
}

std::string ku_text_eps(const char* text, int cls)
{
    int len = (int)std::strlen(text);
    int fs = condensed(cls);
    char head[512];
    std::snprintf(head, sizeof head,
                  "%%!PS-Adobe-2.0 EPSF-2.0\n%%%%BoundingBox: 0 0 %d %d\n"
                  "%%%%DocumentFonts: Courier-Bold\n%%%%EndComments\n"
                  "/Courier-Bold findfont [%d 0 0 %d 0 0] makefont setfont\n%d %d moveto\n(",
                  (int)std::ceil(0.3 * fs * (2.0 * len + 1)), BOX_HEIGHT[cls], fs,
                  FONT_SIZE[cls], BASELINE[cls], BASELINE[cls] + cls - 1);
    std::string eps = head;
    // Parentheses and backslashes are escaped, so that the text can never
    // close the string and run as PostScript.
    for (const char* p = text; *p; p++) {
        if (*p == '(' || *p == ')' || *p == '\\')
            eps += '\\';
        eps += *p;
    }
    eps += ") show\nshowpage\n%%EOF\n";
    return eps;
}

int32_t ku_text_to_ppm(const char* outname, const char* text, int32_t cls,
                       int32_t width_limit, int32_t offset)
{
    int len = (int)std::strlen(text);
    int W = width_limit < MAX_WIDTH ? width_limit : MAX_WIDTH;
    if (W <= 0)
        return -1;  // no width to cut the image to
    if (cls < 1 || cls > 5)
        cls = ku_text_class(len, width_limit);
    const int fs = condensed(cls);
    const int T3 = IMAGE_HEIGHT[cls];

    char tmpname[] = "/tmp/psXXXXXX";
    int fd = mkstemp(tmpname);
    if (fd < 0)
        return -1;
    std::string eps = ku_text_eps(text, cls);
    FILE* f = fdopen(fd, "w");
    bool ok = f && std::fwrite(eps.data(), 1, eps.size(), f) == eps.size();
    if (f ? std::fclose(f) != 0 : close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(tmpname);
        return -1;
    }

    int w = (int)std::fmin(std::ceil(fs * (2.0 * len + 1.5)), 3.0 * W);
    if (W < std::abs(offset) + w / 3)
        offset = offset < 0 ? w / 3 - W : W - w / 3;
    int left = offset >= 0 ? 3 * offset : 0;
    int right = offset < 0 ? -3 * offset : 0;

    std::vector<std::vector<std::string>> stages = {
        {"gs", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-sPAPERSIZE=letter", "-q",
         "-r240", "-sOutputFile=-", tmpname},
        {"pnmcut", "0", std::to_string(-3 * T3), std::to_string(w), std::to_string(3 * T3)},
        {"pnminvert"},
        {"pnmpad", "-black", "-left=" + std::to_string(left), "-right=" + std::to_string(right),
         "-top=0", "-bottom=0"},
        {"pnmscale", "-ysize", std::to_string(T3)},
    };
    // The image goes to a temporary file beside the output and takes its
    // name only when every tool succeeded: a failure leaves no half image.
    std::string part = std::string(outname) + ".XXXXXX";
    int in_fd = open("/dev/null", O_RDONLY);
    int out_fd = mkstemp(&part[0]);
    int rc = -1;
    if (in_fd >= 0 && out_fd >= 0) {
        fchmod(out_fd, 0644);
        rc = run_pipeline(stages, in_fd, out_fd, 3);
    }
    if (in_fd >= 0)
        close(in_fd);
    if (out_fd >= 0) {
        if (close(out_fd) != 0)
            rc = -1;
        if (rc != 0 || std::rename(part.c_str(), outname) != 0) {
            unlink(part.c_str());
            rc = -1;
        }
    }
    unlink(tmpname);
    return rc == 0 ? T3 : -1;
}
