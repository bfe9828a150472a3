// Particle input: the InputOrder statement, the rows in class order with the
// central-body rule, the particle counts, IdTag and JacIndex, and the lines
// refused because no finite state could come from them.
#include "option_files.h"
#include "options/options.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies the statement list and adds the null pointer that ends it; the arrays written out by hand
// in this file end the same way before they go to read_array or zrv_read_option_array.
std::vector<const char*> with_end(std::vector<const char*> lines)
{
    lines.push_back(nullptr);
    return lines;
}

// The mass column of each row 0..rows-1 (Cartesian order: mass first).
std::vector<double> row_masses(const zrv_options& o, int rows)
{
    // Rows are stored one after another, each InputOrder_n values wide, so row r starts at data[r
    // * InputOrder_n]. Column 0 is the mass only when Mass comes first in InputOrder, as it does
    // in every order that uses this helper.
    std::vector<double> m;
    for (int r = 0; r < rows; r++)
        m.push_back(o.data[r * o.InputOrder_n]);
    return m;
}

// Seven columns, so InputOrder_n is 7 and row r starts at data[7 * r]; x1 of row r is data[7 * r +
// 1].
const char* const cartesian = "InputOrder: Mass x1 x2 x3 v1 v2 v3";

// Units and a step, so that zrv_fill_options looks only at the particles.
std::vector<const char*> with_basics(std::vector<const char*> lines)
{
    // The unit statements and the StepSize go ahead of the caller's lines, and with_end then adds
    // the null pointer that ends the list.
    std::vector<const char*> all = {"AU", "Msun", "d", "rad", "StepSize = 1"};
    all.insert(all.end(), lines.begin(), lines.end());
    return with_end(all);
}

TEST(ParticleInput, ClassOrderAndImplicitCentralBody)
{
    // LWP, HWP, ZWP, HWP lines: rows 1.. hold the HWPs, then the LWP, then the ZWP.
    auto lines = with_end({"M = 1", "NHWPs = 3", "NLWPs = 1", "NZWPs = 1", cartesian,
                           "LWP = 0.3 1 0 0 0 1 0", "HWP = 0.1 2 0 0 0 1 0",
                           "ZWP = 0 3 0 0 0 1 0", "0.2 4 0 0 0 1 0"});
    // Rows are sorted by class, not by line order: row 0 is the central body, which no line gives
    // here, rows 1 and 2 are the HWPs, row 3 is the LWP and row 4 is the ZWP. N is 5 because the 3
    // HWPs (the central body among them), 1 LWP and 1 ZWP add up to 5.
    zrv_options o;
    std::string echo = read_array(&o, lines.data());
    // The echo keeps the order of the input and normalises each line. "InputOrder:" becomes
    // "InputOrder = ", and the bare last line gets "HWP = ", so a line without a class word is
    // taken as an HWP. The echo starts and ends with "#".
    EXPECT_EQ(echo, "#\nM = 1\nNHWPs = 3\nNLWPs = 1\nNZWPs = 1\n"
                    "InputOrder = Mass x1 x2 x3 v1 v2 v3\n"
                    "LWP = 0.3 1 0 0 0 1 0\nHWP = 0.1 2 0 0 0 1 0\n"
                    "ZWP = 0 3 0 0 0 1 0\nHWP = 0.2 4 0 0 0 1 0\n#\n");
    EXPECT_EQ(o.N, 5);
    EXPECT_EQ(o.central_given, 0);
    std::vector<double> expected = {0.1, 0.2, 0.3, 0.0};
    std::vector<double> got = row_masses(o, 5);
    // Only rows 1 to 4 are compared, because row 0 belongs to the central body, which was not
    // given.
    EXPECT_EQ(std::vector<double>(got.begin() + 1, got.end()), expected);
    zrv_free_options(&o);
}

TEST(ParticleInput, CentralBodyLine)
{
    // N = 3: two HWP lines and a third with the mass M, which is the central body.
    auto lines = with_end({"M = 1", "N = 3", cartesian, "0.1 1 0 0 0 1 0", "0.2 2 0 0 0 1 0",
                           "1 0.5 0 0 0 0 0"});
    // N = 3 leaves room for the central body and two HWPs. The third line has mass 1, equal to M,
    // so it is taken as the central body and not as a third HWP.
    zrv_options o;
    read_array(&o, lines.data());
    EXPECT_EQ(o.central_given, 1);
    EXPECT_EQ(o.HWP_lines, 3);
    // The central body's line came last but lands in row 0, and the two HWPs move up to rows 1 and
    // 2. data[1] is x1 of row 0, which is 0.5 from that line.
    EXPECT_EQ(row_masses(o, 3), (std::vector<double>{1, 0.1, 0.2}));
    EXPECT_EQ(o.data[1], 0.5);
    zrv_free_options(&o);

    // A central body given by a ZWP line after every ZWP line counts against
    // no class: the rows are those of its line given first.
    const char* const central_last[] = {"M = 1", "NHWPs = 2", "NZWPs = 1", cartesian,
                                        "HWP = 1e-3 5.2 0 0 0 0.44 0", "ZWP = 0 2.8 0 0 0 0.6 0",
                                        "ZWP = 1 0 0 0 0 0 0", nullptr};
    const char* const central_first[] = {"M = 1", "NHWPs = 2", "NZWPs = 1", cartesian,
                                         "ZWP = 1 0 0 0 0 0 0", "HWP = 1e-3 5.2 0 0 0 0.44 0",
                                         "ZWP = 0 2.8 0 0 0 0.6 0", nullptr};
    // Each pass reads one order, copies rows 0 to 2 (3 × 7 = 21 values) and frees the record, so
    // the second read starts from a freed record.
    std::vector<double> rows[2];
    int k = 0;
    for (const char* const* lines : {central_last, central_first}) {
        read_array(&o, lines);
        EXPECT_EQ(o.central_given, 1);
        // HWP_lines is 2 although only one HWP line is given, because the central body is counted
        // with it. ZWP_lines keeps only the ZWP of mass 0.
        EXPECT_EQ(o.HWP_lines, 2);
        EXPECT_EQ(o.ZWP_lines, 1);
        rows[k++].assign(o.data, o.data + 3 * o.InputOrder_n);
        zrv_free_options(&o);
    }
    EXPECT_EQ(rows[0], rows[1]);
    // rows[0][0] is the central mass. Index 7 is row 1, column 0, the HWP's mass 1e-3. Index 15 is
    // row 2, column 1, the ZWP's x1 of 2.8.
    EXPECT_EQ(rows[0][0], 1.0);
    EXPECT_EQ(rows[0][7], 1e-3);
    EXPECT_EQ(rows[0][15], 2.8);

    // A central body given while ParticleType is LWPs still counts as an HWP.
    auto lwp_central = with_basics({"M = 1", "N = Automatic", "NLWPs = 1", cartesian,
                                 "ParticleType: LWPs", "1 0 0 0 0 0 0", "0.3 3 0 0 0 1 0",
                                 "HWP = 0.1 1 0 0 0 1 0"});
    read_array(&o, lwp_central.data());
    EXPECT_EQ(o.HWP_lines, 2);
    EXPECT_EQ(o.LWP_lines, 1);
    // The rows are central body, then the HWP (0.1), then the LWP (0.3), although the LWP line
    // came before the HWP line.
    EXPECT_EQ(row_masses(o, 3), (std::vector<double>{1, 0.1, 0.3}));
    zrv_fill_options(&o);
    // zrv_fill_options turns the counts into numbers: NHWPs is 2 (the central body and one HWP),
    // and N = 2 + 1 = 3 replaces Automatic.
    EXPECT_EQ(o.NHWPs, 2);
    EXPECT_EQ(o.NLWPs, 1);
    EXPECT_EQ(o.N, 3);
    zrv_free_options(&o);
}

TEST(ParticleInput, ParticleTypeClassifiesBareLines)
{
    // After "ParticleType: ZWPs", both bare lines are echoed with "ZWP = " and counted as ZWPs;
    // none is counted as an HWP.
    auto lines = with_end({"M = 1", "N = auto", "NZWPs = 2", cartesian, "ParticleType: ZWPs",
                           "0 1 0 0 0 1 0", "0 2 0 0 0 1 0"});
    zrv_options o;
    std::string echo = read_array(&o, lines.data());
    EXPECT_NE(echo.find("ZWP = 0 1 0 0 0 1 0\nZWP = 0 2 0 0 0 1 0\n"), std::string::npos);
    EXPECT_EQ(o.ZWP_lines, 2);
    EXPECT_EQ(o.HWP_lines, 0);
    zrv_free_options(&o);
}

TEST(ParticleInput, ArraysGrowFromTheirFirstSize)
{
    // Automatic N starts at 16 rows; 40 lines make the arrays double twice.
    std::vector<std::string> text = {"M = 1", "N = auto", cartesian};
    // Each line has mass 1e-9, not M, so none is the central body. Row 0 stays the implicit
    // central body, and line k becomes row k.
    for (int k = 1; k <= 40; k++)
        text.push_back("1e-9 " + std::to_string(k) + " 0 0 0 1 0");
    std::vector<const char*> lines;
    for (const std::string& t : text)
        lines.push_back(t.c_str());
    lines.push_back(nullptr);
    zrv_options o;
    read_array(&o, lines.data());
    // 40 lines plus the central row make 41 rows. Starting from 16, the capacity goes to 32 and
    // then to 64.
    EXPECT_EQ(o.capacity, 64);
    for (int k = 1; k <= 40; k++)
        EXPECT_EQ(o.data[k * 7 + 1], k);
    zrv_free_options(&o);

    // A huge N reserves no more than the lines need at first.
    auto big = with_end({"M = 1", "N = 2000000000", cartesian, "1e-9 1 0 0 0 1 0"});
    read_array(&o, big.data());
    EXPECT_LE(o.capacity, 1024);
    zrv_free_options(&o);
}

TEST(ParticleInput, ClassesInAnyOrderOverTwoReads)
{
    // Counts Automatic (16 rows at first). The first read: 20 ZWP lines and
    // 20 LWP lines interleaved with 3 HWP lines; the second read into the same
    // record: 2 more HWP lines and a ZWP line. A body's x1 and IdTag are
    // 1000 × its class (1 HWP, 2 LWP, 3 ZWP) + its number within the class.
    auto body = [](const char* kind, int id) {
        // The id fills both x1 and the trailing IdTag column, so each row can be checked by either
        // one.
        return std::string(kind) + " = 1e-9 " + std::to_string(id) + " 0 0 0 1 0 " +
               std::to_string(id);
    };
    std::vector<std::string> first = {"M = 1", "N = Automatic", "NLWPs = Automatic",
                                      "NZWPs = Automatic",
                                      "InputOrder: Mass x1 x2 x3 v1 v2 v3 IdTag"};
    for (int k = 1; k <= 20; k++) {
        first.push_back(body("ZWP", 3000 + k));
        // k = 6, 12 and 18 insert HWPs 1001, 1002 and 1003 among the ZWPs.
        if (k % 6 == 0)
            first.push_back(body("HWP", 1000 + k / 6));
    }
    for (int k = 1; k <= 20; k++)
        first.push_back(body("LWP", 2000 + k));
    const std::vector<std::string> second = {body("HWP", 1004), body("ZWP", 3021),
                                             body("HWP", 1005)};
    auto pointers = [](const std::vector<std::string>& text) {
        std::vector<const char*> lines;
        for (const std::string& t : text)
            lines.push_back(t.c_str());
        lines.push_back(nullptr);
        return lines;
    };
    zrv_options o;
    read_array(&o, pointers(first).data());
    // The second read goes into the same record without freeing it. Its two HWPs must be placed
    // after HWP 1003 and before the LWPs, and its ZWP after ZWP 3020.
    zrv_read_option_array(&o, pointers(second).data(), nullptr);

    // The expected rows are the central body (IdTag 0), then HWPs 1001 to 1005, LWPs 2001 to 2020
    // and ZWPs 3001 to 3021.
    std::vector<int> want = {0};
    for (int k = 1; k <= 5; k++)
        want.push_back(1000 + k);
    for (int k = 1; k <= 20; k++)
        want.push_back(2000 + k);
    for (int k = 1; k <= 21; k++)
        want.push_back(3000 + k);
    // 5 + 20 + 21 line rows, plus 1 for the central row, give 47 rows, which fits in a capacity of
    // 64.
    ASSERT_EQ(o.HWP_lines + o.LWP_lines + o.ZWP_lines + 1, (int)want.size());
    EXPECT_EQ(o.capacity, 64);
    for (size_t r = 1; r < want.size(); r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(o.data[r * o.InputOrder_n + 1], want[r]);
        // idtag[r] must equal x1 of the same row, so the tags move with their rows whenever rows
        // are inserted by class.
        EXPECT_EQ(o.idtag[r], want[r]);
    }
    zrv_free_options(&o);
}

TEST(ParticleInput, IdTagAndJacIndex)
{
    auto lines = with_end({"M = 1", "NHWPs = 4", "InputOrder: Mass x1 x2 x3 v1 v2 v3 IdTag JacIndex",
                           "0.1 1 0 0 0 1 0 7 2", "0.2 2 0 0 0 1 0 5.9 1",
                           "0.3 3 0 0 0 1 0 2147483647 2147483647"});
    zrv_options o;
    read_array(&o, lines.data());
    // The IdTag and JacIndex columns are found by their position in InputOrder: they are the
    // eighth and ninth columns, at indices 7 and 8.
    EXPECT_EQ(o.idtag_col, 7);
    EXPECT_EQ(o.jindex_col, 8);
    // Row 0 is the central body, which no line gives, and its IdTag is 0.
    EXPECT_EQ(o.idtag[0], 0);
    EXPECT_EQ(o.idtag[1], 7);
    // An IdTag of 5.9 is stored as 5, with the fraction cut off.
    EXPECT_EQ(o.idtag[2], 5);
    EXPECT_EQ(o.jindex[1], 2);
    EXPECT_EQ(o.jindex[2], 1);
    // The largest int is taken (one more is refused, below).
    EXPECT_EQ(o.idtag[3], 2147483647);
    EXPECT_EQ(o.jindex[3], 2147483647);
    zrv_free_options(&o);

    // IdTag 0 is the central body's: reported, and reading goes on.
    auto in_use = with_end({"M = 1", "NHWPs = 3", "InputOrder: Mass x1 x2 x3 v1 v2 v3 IdTag",
                            "0.1 1 0 0 0 1 0 0", "0.2 2 0 0 0 1 0 4", "StepSize = 1"});
    // run_in_child collects the child's exit, status, stdout and stderr. A report goes to stderr
    // as the offending line after ">", followed by the message.
    ChildResult r = run_in_child([&] {
        zrv_options c;
        read_array(&c, in_use.data());
        std::printf("%d %d %g\n", c.idtag[1], c.idtag[2], c.StepSize);
        zrv_free_options(&c);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ">0.1 1 0 0 0 1 0 0\nZRV Syntax Error: Data value in use. [IdTag]\n");
    // The printed output "0 4 1" shows that the refused tag 0 is still stored for row 1, that row
    // 2 has tag 4, and that StepSize was read after the report.
    EXPECT_EQ(r.out, "0 4 1\n");
}

// A line whose IdTag (or JacIndex) rows before it hold already is reported
// once, however many rows hold it, also when those rows came in an earlier
// read; 0 is the central body's.
TEST(ParticleInput, ALineInUseIsReportedOnce)
{
    const char* const first[] = {"M = 1", "NHWPs = 7",
                                 "InputOrder: Mass x1 x2 x3 v1 v2 v3 IdTag JacIndex",
                                 "HWP = 1e-9 1 0 0 0 1 0 7 1", "HWP = 1e-9 2 0 0 0 1 0 7 2",
                                 "HWP = 1e-9 3 0 0 0 1 0 7 3", nullptr};
    const char* const second[] = {"HWP = 1e-9 4 0 0 0 1 0 7 0", "HWP = 1e-9 5 0 0 0 1 0 0 2",
                                  nullptr};
    ChildResult r = run_in_child([&] {
        zrv_options o;
        read_array(&o, first);
        zrv_read_option_array(&o, second, nullptr);
        zrv_free_options(&o);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const std::string idtag = "ZRV Syntax Error: Data value in use. [IdTag]\n";
    const std::string jindex = "ZRV Syntax Error: Data value in use. [JacIndex]\n";
    EXPECT_EQ(r.err, ">HWP = 1e-9 2 0 0 0 1 0 7 2\n" + idtag +
                         ">HWP = 1e-9 3 0 0 0 1 0 7 3\n" + idtag +
                         ">HWP = 1e-9 4 0 0 0 1 0 7 0\n" + idtag +
                         ">HWP = 1e-9 4 0 0 0 1 0 7 0\n" + jindex +
                         ">HWP = 1e-9 5 0 0 0 1 0 0 2\n" + idtag +
                         ">HWP = 1e-9 5 0 0 0 1 0 0 2\n" + jindex);
}

// A column of one value, an easy slip, gives one report for each line that
// a row before it shares the value with: 999 for 1000 ZWPs of one IdTag,
// and 300 for 300 ZWPs of JacIndex 0, the central body's; the lines are all
// read.
TEST(ParticleInput, AColumnOfOneValueGivesOneReportALine)
{
    // NHWPs = 1 covers only the central body. Every ZWP has IdTag 7, so ZWPs 2 to 1000 each
    // collide once, giving 999 reports. The first 300 have JacIndex 0, while the rest have k + 1,
    // which runs from 301 to 1000 and collides with nothing.
    std::vector<std::string> lines = {"M = 1", "NHWPs = 1", "NZWPs = 1000",
                                      "InputOrder: Mass x1 x2 x3 v1 v2 v3 IdTag JacIndex"};
    for (int k = 0; k < 1000; k++)
        lines.push_back("ZWP = 0 " + std::to_string(2 + k) + " 0 0 0 0.5 0 7 " +
                        std::to_string(k < 300 ? 0 : k + 1));
    std::vector<const char*> statements;
    for (const std::string& l : lines)
        statements.push_back(l.c_str());
    statements.push_back(nullptr);
    ChildResult r = run_in_child([&] {
        zrv_options o;
        read_array(&o, statements.data());
        // 1000 printed shows that every line was still read despite the reports.
        std::printf("%d\n", o.ZWP_lines);
        zrv_free_options(&o);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1000\n");
    // Each search resumes one character after the last match, so every occurrence of the message
    // in stderr is counted.
    auto reports = [&](const std::string& report) {
        size_t n = 0;
        for (size_t at = r.err.find(report); at != std::string::npos;
             at = r.err.find(report, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(reports("Data value in use. [IdTag]\n"), 999u);
    EXPECT_EQ(reports("Data value in use. [JacIndex]\n"), 300u);
}

// Holds a case name for SCOPED_TRACE, the statements without their ending null pointer, and the
// whole of the stderr the child must write.
struct LineRefusal {
    const char* name;
    std::vector<const char*> statements;
    std::string err;
};

TEST(ParticleInput, Refusals)
{
    const std::string cart_id = "InputOrder: Mass x1 x2 x3 v1 v2 v3 IdTag JacIndex";
    const std::string elements = "InputOrder: Mass SemiMajorAxis Eccentricity Inclination "
                                 "LongAscendNode ArgPeriapse MeanAnomaly";
    const std::string by_q = "InputOrder: Mass PeriDistance Eccentricity Inclination "
                             "LongAscendNode ArgPeriapse TrueAnomaly";
    const std::string a_and_q = "InputOrder: Mass SemiMajorAxis PeriDistance Inclination "
                                "LongAscendNode ArgPeriapse MeanAnomaly";
    const std::string radial_true = "InputOrder: Mass SemiMajorAxis Eccentricity Inclination "
                                    "LongAscendNode ArgPeriapse TrueLongitude";
    // The element-value refusals below are all tagged [HWP], because bare lines are taken as HWPs.
    const std::string bad = "ZRV Syntax Error: Values inconsistent/incomplete. [HWP]\n";
    const LineRefusal cases[] = {
        {"a third HWP line that is not the central body",
         {"M = 1", "N = 3", cartesian, "0.1 1 0 0 0 1 0", "0.2 2 0 0 0 1 0", "0.3 3 0 0 0 1 0"},
         ">0.3 3 0 0 0 1 0\nZRV Syntax Error: Too many particles. [HWP]\n"},
        {"a second LWP line over NLWPs",
         {"M = 1", "N = Automatic", "NLWPs = 1", "NZWPs = 2", cartesian,
          "LWP = 0 1 0 0 0 1 0", "LWP = 0 2 0 0 0 1 0"},
         ">LWP = 0 2 0 0 0 1 0\nZRV Syntax Error: Too many particles. [LWP]\n"},
        {"an LWP line without NLWPs",
         {"M = 1", "N = Automatic", cartesian, "LWP = 0 1 0 0 0 1 0"},
         ">LWP = 0 1 0 0 0 1 0\nZRV Syntax Error: Particle count not specified. [NLWPs]\n"},
        {"N = 1", {"M = 1", "N = 1", cartesian, "0 1 0 0 0 1 0"},
         ">0 1 0 0 0 1 0\nZRV Syntax Error: Particle count(s) missing/inconsistent. [N]\n"},
        {"no count at all", {"M = 1", cartesian, "0 1 0 0 0 1 0"},
         ">0 1 0 0 0 1 0\nZRV Syntax Error: Particle count(s) missing/inconsistent. [N]\n"},
        {"N against the class counts",
         {"N = 5", "NHWPs = 2", "NLWPs = 1", "NZWPs = 1", cartesian, "0 1 0 0 0 1 0"},
         ">0 1 0 0 0 1 0\nZRV Syntax Error: Particle count(s) missing/inconsistent. [N]\n"},
        {"class counts above N", {"N = 3", "NLWPs = 4", cartesian, "LWP = 0 1 0 0 0 1 0"},
         ">LWP = 0 1 0 0 0 1 0\nZRV Syntax Error: Particle count(s) missing/inconsistent. [N]\n"},
        {"class counts whose sum passes the largest int",
         {"M = 1", "NHWPs = 2", "NZWPs = 2147483647", cartesian, "0.1 1 0 0 0 1 0"},
         ">0.1 1 0 0 0 1 0\nZRV Syntax Error: Too many particles. [NZWPs]\n"},
        {"a line before InputOrder", {"N = 3", "0 1 0 0 0 1 0"},
         ">0 1 0 0 0 1 0\nZRV Syntax Error: Input order not specified.\n"},
        {"IdTag -1", {"M = 1", "N = 3", cart_id.c_str(), "0 1 0 0 0 1 0 -1 1"},
         ">0 1 0 0 0 1 0 -1 1\nZRV Syntax Error: IdTag >= 0 required. [IdTag]\n"},
        {"IdTag NaN", {"M = 1", "N = 3", cart_id.c_str(), "0 1 0 0 0 1 0 nan 1"},
         ">0 1 0 0 0 1 0 nan 1\nZRV Syntax Error: IdTag >= 0 required. [IdTag]\n"},
        {"IdTag beyond an int", {"M = 1", "N = 3", cart_id.c_str(), "0 1 0 0 0 1 0 3e9 1"},
         ">0 1 0 0 0 1 0 3e9 1\nZRV Syntax Error: IdTag >= 0 required. [IdTag]\n"},
        {"IdTag one past the largest int",
         {"M = 1", "N = 3", cart_id.c_str(), "0 1 0 0 0 1 0 2147483648 1"},
         ">0 1 0 0 0 1 0 2147483648 1\nZRV Syntax Error: IdTag >= 0 required. [IdTag]\n"},
        {"JacIndex infinite", {"M = 1", "N = 3", cart_id.c_str(), "0 1 0 0 0 1 0 1 -inf"},
         ">0 1 0 0 0 1 0 1 -inf\nZRV Syntax Error: JacIndex >= 0 required. [JacIndex]\n"},
        {"a position that is not finite", {"M = 1", "N = 3", cartesian, "0 1 inf 0 0 1 0"},
         ">0 1 inf 0 0 1 0\n" + bad},
        {"a mass that is not a number", {"M = 1", "N = 3", cartesian, "nan 1 0 0 0 1 0"},
         ">nan 1 0 0 0 1 0\n" + bad},
        {"negative eccentricity", {"M = 1", "N = 3", elements.c_str(), "0 1 -0.1 0 0 0 0"},
         ">0 1 -0.1 0 0 0 0\n" + bad},
        {"a > 0 with e > 1", {"M = 1", "N = 3", elements.c_str(), "0 1 1.5 0 0 0 0"},
         ">0 1 1.5 0 0 0 0\n" + bad},
        {"a < 0 with e < 1", {"M = 1", "N = 3", elements.c_str(), "0 -1 0.5 0 0 0 0"},
         ">0 -1 0.5 0 0 0 0\n" + bad},
        {"a = 0", {"M = 1", "N = 3", elements.c_str(), "0 0 0.5 0 0 0 0"},
         ">0 0 0.5 0 0 0 0\n" + bad},
        {"an unbound radial orbit", {"M = 1", "N = 3", elements.c_str(), "0 -1 1 0 0 0 0"},
         ">0 -1 1 0 0 0 0\n" + bad},
        {"a bound radial orbit placed by a true longitude",
         {"M = 1", "N = 3", radial_true.c_str(), "0 1 1 0 0 0 0"}, ">0 1 1 0 0 0 0\n" + bad},
        {"q = 0", {"M = 1", "N = 3", by_q.c_str(), "0 0 1 0 0 0 0"}, ">0 0 1 0 0 0 0\n" + bad},
        {"q above a", {"M = 1", "N = 3", a_and_q.c_str(), "0 1 2 0 0 0 0"},
         ">0 1 2 0 0 0 0\n" + bad},
        {"an InputOrder of 13 columns",
         {"InputOrder: Mass CaptRadius EncRadius IdTag JacIndex x1 x2 x3 v1 v2 v3 Mass Mass"},
         ">InputOrder = Mass CaptRadius EncRadius IdTag JacIndex x1 x2 x3 v1 v2 v3 Mass Mass\n"
         "ZRV Syntax Error: Values inconsistent/incomplete.\n"},
    };
    // Each case runs in a child and must exit with status 1, writing exactly the echoed line and
    // one message.
    for (const LineRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = with_end(c.statements);
        ChildResult r = read_array_in_child(lines.data());
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ParticleInput, ClassCountAfterTheFirstLineMustAgreeWithN)
{
    // N is fixed at the first line (from NHWPs); a later NLWPs adds a body
    // that N does not hold.
    auto lines = with_basics({"M = 1", "NHWPs = 2", cartesian, "0.1 1 0 0 0 1 0", "NLWPs = 1",
                              "LWP = 0.2 2 0 0 0 1 0"});
    ChildResult r = run_in_child([&] {
        zrv_options o;
        read_array(&o, lines.data());
        // The read passes. The refusal comes from zrv_fill_options, so no echoed line appears
        // before the message.
        zrv_fill_options(&o);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ZRV Syntax Error: Particle count(s) missing/inconsistent. [N]\n");
}

// order is the text after "InputOrder: ", accepted says whether the read must pass, and cartesian
// is the value of o.cartesian that an accepted order must give.
struct OrderCase {
    const char* order;
    bool accepted;
    int cartesian;
};

TEST(ParticleInput, InputOrderShapes)
{
    // Among the refused orders are a mean anomaly alongside an Epoch (a time of periapse with an
    // Epoch is accepted), an Epoch with no phase, a missing ArgPeriapse, a Time column, one
    // without Mass, a repeated x1 and a missing v3. The columns may come in any order, as the
    // reversed Cartesian line shows.
    const OrderCase cases[] = {
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse MeanAnomaly", true, 0},
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse MeanAnomaly Epoch",
         false, 0},
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse TimePeriapse Epoch",
         true, 0},
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse TimePeriapse", true, 0},
        {"Mass PeriDistance SemiMajorAxis Inclination LongPeriapse LongAscendNode TrueLatitude",
         true, 0},
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse Epoch", false, 0},
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode MeanAnomaly x1", false, 0},
        {"Mass x1 x2 x3 v1 v2 v3 Time", false, 1},
        {"x1 x2 x3 v1 v2 v3 CaptRadius", false, 1},
        {"Mass x1 x2 x3 v1 v2 v3 CaptRadius EncRadius IdTag JacIndex", true, 1},
        // The most columns a line can have, and one more.
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse TimePeriapse "
         "Epoch CaptRadius EncRadius IdTag JacIndex",
         true, 0},
        {"Mass SemiMajorAxis Eccentricity Inclination LongAscendNode ArgPeriapse TimePeriapse "
         "Epoch CaptRadius EncRadius IdTag JacIndex Time",
         false, 0},
        {"v3 v2 v1 x3 x2 x1 Mass", true, 1},
        {"Mass x1 x1 x3 v1 v2 v3", false, 1},
        {"Mass x1 x2 x3 v1 v2", false, 1},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.order);
        std::string statement = std::string("InputOrder: ") + c.order;
        const char* lines[] = {statement.c_str(), nullptr};
        if (c.accepted) {
            zrv_options o;
            read_array(&o, lines);
            EXPECT_EQ(o.cartesian, c.cartesian);
            // The column count equals the number of spaces in the statement: one comes after
            // "InputOrder:" and one sits between each pair of words. For example, "InputOrder:
            // Mass x1 x2 x3 v1 v2 v3" has 7 spaces and 7 columns.
            EXPECT_EQ(o.InputOrder_n, (int)std::count(statement.begin(), statement.end(), ' '));
            zrv_free_options(&o);
        } else {
            // A refused order must make the child exit with status 1 and report "Values
            // inconsistent/incomplete".
            ChildResult r = read_array_in_child(lines);
            ASSERT_TRUE(r.exited);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("Values inconsistent/incomplete"), std::string::npos);
        }
    }
}

// The size and shape of an orbit on a particle line, on both sides of each
// boundary between what describes an orbit and what does not: a line is
// accepted or refused as a whole, so each case changes one value.
TEST(ParticleInput, ElementValuesOnBothSidesOfEachBoundary)
{
    // Each pair of size and shape columns is followed by the same three angles and then the phase
    // word, which makes seven columns.
    const std::string a_e = "Mass SemiMajorAxis Eccentricity";
    const std::string q_e = "Mass PeriDistance Eccentricity";
    const std::string a_q = "Mass SemiMajorAxis PeriDistance";
    const std::string rest = " Inclination LongAscendNode ArgPeriapse ";
    struct Case {
        const char* name;
        std::string size_shape;  // the first three columns
        const char* phase;
        // For example, "0 1 0.999999" gives mass 0, a size column of 1 and a shape column of
        // 0.999999; the four angle and phase values are 0.
        const char* values;      // of the first three columns; the rest are 0
        bool accepted;
    };
    // Cases come in pairs around each boundary. e = 0 is accepted and e just below 0 is refused. e
    // = 1 needs a > 0, e above 1 needs a < 0, and e below 1 needs a > 0. q must be above 0. With a
    // and q, q may equal a but not exceed it, and a = 0 is refused.
    const Case cases[] = {
        {"circle", a_e, "MeanAnomaly", "0 1 0", true},
        {"e below 0", a_e, "MeanAnomaly", "0 1 -1e-300", false},
        {"ellipse near 1", a_e, "MeanAnomaly", "0 1 0.999999", true},
        {"bound radial", a_e, "MeanAnomaly", "0 1 1", true},
        {"radial with a < 0", a_e, "MeanAnomaly", "0 -1 1", false},
        {"hyperbola near 1", a_e, "MeanAnomaly", "0 -1 1.000001", true},
        {"hyperbola with a > 0", a_e, "MeanAnomaly", "0 1 1.000001", false},
        {"ellipse with a < 0", a_e, "MeanAnomaly", "0 -1 0.999999", false},
        {"smallest q", q_e, "TrueAnomaly", "0 1e-300 0.5", true},
        {"q = 0", q_e, "TrueAnomaly", "0 0 0.5", false},
        {"q below 0", q_e, "TrueAnomaly", "0 -1 0.5", false},
        {"parabola by q", q_e, "TrueAnomaly", "0 1 1", true},
        {"q = a: a circle", a_q, "MeanAnomaly", "0 2 2", true},
        {"q just above a", a_q, "MeanAnomaly", "0 2 2.000001", false},
        {"q just below a", a_q, "MeanAnomaly", "0 2 1.999999", true},
        {"a < 0 with q", a_q, "MeanAnomaly", "0 -2 1", true},
        {"a = 0 with q", a_q, "MeanAnomaly", "0 0 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string order = "InputOrder: " + c.size_shape + rest + c.phase;
        // Four zeros follow the three given values, so the line fills all seven columns.
        const std::string line = std::string(c.values) + " 0 0 0 0";
        // N = 3 leaves room for this line. A line refused for any other reason would also change
        // the exit status.
        auto lines = with_end({"M = 1", "N = 3", order.c_str(), line.c_str()});
        ChildResult r = read_array_in_child(lines.data());
        ASSERT_TRUE(r.exited);
        // On a wrong status, the child's stderr is printed to show which message came out.
        EXPECT_EQ(r.status, c.accepted ? 0 : 1) << r.err;
    }
}

// A radial orbit is placed only by a mean phase (a mean anomaly, longitude
// or latitude, or a time of periapse); its true anomaly only says which
// way the body moves. Every phase word, with a bound radial orbit.
TEST(ParticleInput, RadialOrbitTakesOnlyAMeanPhase)
{
    // The mean anomaly, mean longitude and mean latitude, and the time of periapse are accepted.
    // All three true phases are refused.
    const struct {
        const char* phase;
        bool accepted;
    } cases[] = {
        {"MeanAnomaly", true},   {"MeanLongitude", true},  {"MeanLatitude", true},
        {"TimePeriapse", true},  {"TrueAnomaly", false},   {"TrueLongitude", false},
        {"TrueLatitude", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        const std::string order = std::string("InputOrder: Mass SemiMajorAxis Eccentricity "
                                              "Inclination LongAscendNode ArgPeriapse ") +
                                  c.phase;
        // Mass 0, a = 1 and e = 1 make a bound radial orbit, with every angle 0.
        auto lines = with_end({"M = 1", "N = 3", order.c_str(), "0 1 1 0 0 0 0"});
        ChildResult r = read_array_in_child(lines.data());
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.accepted ? 0 : 1) << r.err;
    }
}

}  // namespace
