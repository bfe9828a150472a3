// Helpers of the data-file tests: a private temporary folder per test, whole
// files as byte strings, and value comparison that treats NaN as equal.
#ifndef ZORAVY_TESTS_DATA_FILES_H
#define ZORAVY_TESTS_DATA_FILES_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// A folder that lives as long as the object; files in it are removed with it.
struct TempDir {
    std::string path;
    TempDir() : TempDir("/tmp") {}
    // A folder under base (for instance a memory file system, where syncing
    // a file costs nothing), or under /tmp when base cannot hold one.
    explicit TempDir(const char* base)
    {
        std::string tmpl = std::string(base) + "/zoravy_test_XXXXXX";
        const char* made = mkdtemp(&tmpl[0]);
        if (!made) {
            tmpl = "/tmp/zoravy_test_XXXXXX";
            made = mkdtemp(&tmpl[0]);
        }
        path = made ? made : "/tmp";
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (path != "/tmp" && std::system(cmd.c_str()) != 0)
            std::perror("rm");
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

inline std::string read_file(const std::string& name)
{
    std::string data;
    FILE* fp = std::fopen(name.c_str(), "rb");
    if (!fp)
        return data;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0)
        data.append(buf, got);
    std::fclose(fp);
    return data;
}

// Whether the whole of text matches the POSIX extended regular expression
// pattern (for log lines whose numbers depend on the clock).
inline bool matches(const std::string& text, const std::string& pattern)
{
    regex_t re;
    if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    bool ok = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return ok;
}

// text with the characters that a regular expression gives a meaning escaped.
inline std::string literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::strchr(".[]()*+?{}|^$\\", c))
            out += '\\';
        out += c;
    }
    return out;
}

// The lines of a text, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline bool file_exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

inline void write_file(const std::string& name, const std::string& data)
{
    FILE* fp = std::fopen(name.c_str(), "wb");
    if (!fp)
        return;
    std::fwrite(data.data(), 1, data.size(), fp);
    std::fclose(fp);
}

// Everything written to a stream so far.
inline std::string stream_bytes(FILE* fp)
{
    std::fflush(fp);
    long end = std::ftell(fp);
    std::string data(end > 0 ? (size_t)end : 0, '\0');
    std::rewind(fp);
    if (!data.empty() && std::fread(&data[0], 1, data.size(), fp) != data.size())
        data.clear();
    return data;
}

// The bytes of values in the machine's own order, as binary records hold them.
template <typename T> std::string bytes_of(std::initializer_list<T> values)
{
    std::string out;
    for (T v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

inline uint64_t bits_of(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Bit for bit, except that any NaN equals any NaN.
inline bool same_value(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return bits_of(a) == bits_of(b);
}

inline std::string golden_path(const char* name)
{
    return std::string(ZORAVY_SOURCE_DIR) + "/tests/datafiles/golden/" + name;
}

#endif
