// Speed of the data-file layer: a million Double records of 8 columns
// written and read through the record functions, against one fwrite/fread of
// the same bytes (the speed of the file system's cache); and Text output
// through printf-style formatting against std::to_chars, the fastest exact
// conversion of the standard library.
#include "datafiles/datafiles.h"
#include "options/options.h"

#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int64_t RECORDS = 1000000;
const int32_t COLS = 8;

// A temporary file name, removed when the program ends.
const std::string& bench_file()
{
    static std::string name = [] {
        char tmpl[] = "/tmp/zoravy_bench_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0)
            close(fd);
        std::atexit([] { std::remove(bench_file().c_str()); });
        return std::string(tmpl);
    }();
    return name;
}

zrv_header bench_header(int32_t format)
{
    const int32_t tags[COLS] = {tag_Time, tag_x1, tag_x2, tag_x3,
                                tag_v1,   tag_v2, tag_v3, tag_Mass};
    zrv_header hdr;
    zrv_fill_header(&hdr, ZRV_OUTPUT, format, ZRV_JACOBI, 0, 2.959122082855911e-4,
                    173.1446326846569, 1, 0, nullptr, 0, 0.01, 10, 1,
                    format == ZRV_TEXT ? 17 : 8, nullptr, tags, COLS);
    return hdr;
}

// Plausible record values: a time and a slowly turning orbit.
void fill_record(double* rec, int64_t k)
{
    double t = 0.01 * (double)k;
    rec[0] = t;
    for (int32_t c = 1; c < COLS; c++)
        rec[c] = (1.0 + 0.1 * c) * (double)((k * 7919 + c * 104729) % 1000003) / 1000003.0 - 0.4;
}

// All records of a run, made once.
const std::vector<double>& records()
{
    static std::vector<double> block = [] {
        std::vector<double> b((size_t)(RECORDS * COLS));
        for (int64_t k = 0; k < RECORDS; k++)
            fill_record(&b[(size_t)(k * COLS)], k);
        return b;
    }();
    return block;
}

// Writes the records as a Double file, through buffer (size bytes) when given.
void write_double_file(char* buffer, size_t size)
{
    static const zrv_header hdr = bench_header(ZRV_DOUBLE);
    const double* rec = records().data();
    FILE* fp = std::fopen(bench_file().c_str(), "wb");
    if (buffer)
        std::setvbuf(fp, buffer, _IOFBF, size);
    zrv_write_header(&hdr, fp);
    for (int64_t k = 0; k < RECORDS; k++)
        zrv_write_dataline(rec + k * COLS, ZRV_OUTPUT, ZRV_DOUBLE, COLS, 8, nullptr, fp);
    std::fclose(fp);
}

void BM_WriteDouble(benchmark::State& state)
{
    for (auto _ : state)
        write_double_file(nullptr, 0);
    state.SetBytesProcessed(state.iterations() * RECORDS * COLS * 8);
}
BENCHMARK(BM_WriteDouble)->Unit(benchmark::kMillisecond);

// The same through a 1 MiB stream buffer instead of the default 4 KiB: how
// much of the above is the system calls of a small buffer.
void BM_WriteDoubleLargeBuffer(benchmark::State& state)
{
    std::vector<char> buffer(1 << 20);
    for (auto _ : state)
        write_double_file(buffer.data(), buffer.size());
    state.SetBytesProcessed(state.iterations() * RECORDS * COLS * 8);
}
BENCHMARK(BM_WriteDoubleLargeBuffer)->Unit(benchmark::kMillisecond);

// Reads every record of the bench file, whatever its form; returns how many,
// with the file's size in *bytes and the sum of the second column in *sum.
int64_t read_bench_file(int64_t* bytes, double* sum)
{
    double rec[COLS];
    FILE* fp = std::fopen(bench_file().c_str(), "rb");
    zrv_header hdr;
    zrv_read_header(&hdr, fp);
    int64_t n = 0;
    while (zrv_read_dataline(rec, hdr.format, hdr.ncols, hdr.width, hdr.refs, fp) == COLS) {
        *sum += rec[1];
        n++;
    }
    *bytes = std::ftell(fp);
    std::fclose(fp);
    return n;
}

void BM_ReadDouble(benchmark::State& state)
{
    int64_t bytes = 0;
    double sum = 0;
    for (auto _ : state)
        if (read_bench_file(&bytes, &sum) != RECORDS)
            state.SkipWithError("short file");
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * RECORDS * COLS * 8);
}
BENCHMARK(BM_ReadDouble)->Unit(benchmark::kMillisecond);

void BM_ReadColumnsDouble(benchmark::State& state)
{
    for (auto _ : state) {
        FILE* fp = std::fopen(bench_file().c_str(), "rb");
        zrv_header hdr;
        zrv_read_header(&hdr, fp);
        double* cols[COLS];
        int64_t capacity = 0;
        int64_t n = read_columns(cols, nullptr, &capacity, 0, INT64_MAX, 0, 0, &hdr, fp);
        std::fclose(fp);
        for (double* c : cols)
            std::free(c);
        if (n != RECORDS)
            state.SkipWithError("short file");
    }
    state.SetBytesProcessed(state.iterations() * RECORDS * COLS * 8);
}
BENCHMARK(BM_ReadColumnsDouble)->Unit(benchmark::kMillisecond);

// The ceiling: the same bytes in one call each way.
void BM_OneBlockWriteRead(benchmark::State& state)
{
    std::vector<double> block = records();
    std::string name = bench_file() + ".block";
    for (auto _ : state) {
        FILE* fp = std::fopen(name.c_str(), "wb");
        std::fwrite(block.data(), sizeof(double), block.size(), fp);
        std::fclose(fp);
        fp = std::fopen(name.c_str(), "rb");
        size_t got = std::fread(block.data(), sizeof(double), block.size(), fp);
        std::fclose(fp);
        benchmark::DoNotOptimize(got);
    }
    std::remove(name.c_str());
    state.SetBytesProcessed(state.iterations() * RECORDS * COLS * 8 * 2);
}
BENCHMARK(BM_OneBlockWriteRead)->Unit(benchmark::kMillisecond);

// What read_columns pays for fresh memory: eight 8 MB columns touched once.
void BM_TouchFreshColumns(benchmark::State& state)
{
    for (auto _ : state) {
        double* cols[COLS];
        for (double*& c : cols) {
            c = static_cast<double*>(std::malloc(RECORDS * sizeof(double)));
            for (int64_t k = 0; k < RECORDS; k += 512)
                c[k] = 1.0;
            benchmark::DoNotOptimize(c);
        }
        for (double* c : cols)
            std::free(c);
    }
    state.SetBytesProcessed(state.iterations() * RECORDS * COLS * 8);
}
BENCHMARK(BM_TouchFreshColumns)->Unit(benchmark::kMillisecond);

// Text output, 17 digits, a tenth of the records; bytes are those of the file.
void BM_WriteText(benchmark::State& state)
{
    zrv_header hdr = bench_header(ZRV_TEXT);
    const double* rec = records().data();
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE* fp = std::fopen(bench_file().c_str(), "wb");
        zrv_write_header(&hdr, fp);
        for (int64_t k = 0; k < RECORDS / 10; k++)
            zrv_write_dataline(rec + k * COLS, ZRV_OUTPUT, ZRV_TEXT, COLS, 17, nullptr, fp);
        bytes += std::ftell(fp);
        std::fclose(fp);
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * RECORDS / 10 * COLS);
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);

void BM_ReadText(benchmark::State& state)
{
    int64_t bytes = 0, total = 0;
    double sum = 0;
    for (auto _ : state) {
        if (read_bench_file(&bytes, &sum) != RECORDS / 10)
            state.SkipWithError("short file");
        total += bytes;
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(total);
    state.SetItemsProcessed(state.iterations() * RECORDS / 10 * COLS);
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);

// Formatting alone, one value at 17 significant digits: printf-style against
// the shortest exact method at hand.
template <typename Format> void format_values(benchmark::State& state, Format format)
{
    char buf[64];
    const std::vector<double>& values = records();
    size_t k = 0;
    for (auto _ : state) {
        const double* rec = &values[k];
        k = (k + COLS) % values.size();
        for (int32_t c = 0; c < COLS; c++)
            benchmark::DoNotOptimize(format(buf, rec[c]));
    }
    state.SetItemsProcessed(state.iterations() * COLS);
}

void BM_FormatSnprintf(benchmark::State& state)
{
    format_values(state, [](char* buf, double v) {
        return std::snprintf(buf, 64, "% .*g", 17, v);
    });
}
BENCHMARK(BM_FormatSnprintf);

void BM_FormatToChars(benchmark::State& state)
{
    format_values(state, [](char* buf, double v) {
        return std::to_chars(buf, buf + 64, v, std::chars_format::general, 17).ptr;
    });
}
BENCHMARK(BM_FormatToChars);

}  // namespace
