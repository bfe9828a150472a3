// The option reader: a complete option file with its exact echo, the table of
// syntax reports over mutations of it, Include files, standard input used
// twice, and file-name templates.
#include "option_files.h"
#include "options/options.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The expected echo of the complete file. Each file read is framed by a "#" line before and after.
// Each statement is reprinted as "Name = value", with units as "1 unit" and the continued
// InputOrder joined into one line. Bare particle lines get the HWP name, and numbers are
// reprinted: the first planet, written as first_planet below, comes back with 0.0009547919384243
// and 5.2026.
const char* const giant_planets_echo =
    "#\n"
    "Integrator = Symplectic\n"
    "IntegCoord = Jacobi Kick-Drift Order2\n"
    "Corrector = Yes\n"
    "AngleUnit = 1 deg\n"
    "LengthUnit = 1 AU\n"
    "MassUnit = 1 Msun\n"
    "TimeUnit = 1 d\n"
    "M = 1.00000597682\n"
    "Tinitial = 0\n"
    "Tfinal = 36525000\n"
    "StepSize = 180\n"
    "NHWPs = 5\n"
    "InputCoord = Bodycentric\n"
    "InputOrder = Mass SemiMajorAxis Eccentricity Inclination LongAscendNode "
    "ArgPeriapse MeanAnomaly\n"
    "HWP = 0.0009547919384243 5.2026 0.04849 1.303 100.464 273.867 20.02\n"
    "HWP = 0.0002858859806661 9.55491 0.05551 2.489 113.666 339.392 317.02\n"
    "HWP = 4.366244043351e-05 19.21845 0.0463 0.773 74.006 96.999 142.238\n"
    "HWP = 5.151389020466e-05 30.11039 0.00899 1.77 131.784 273.187 256.228\n"
    "EnergyFile = energy.dat\n"
    "EnergyInterval = 3652.5\n"
    "EnergyData = Text\n"
    "#\n";

TEST(OptionFile, CompleteFileEchoAndRecord)
{
    ScratchDir dir;
    // The returned path is handed to the reader as written, so the file is read from the scratch
    // folder wherever the test runs.
    std::string path = dir.write("planets.zrv", giant_planets_file());
    zrv_options o;
    // Blanking first puts the unset markers in every field, so the reader and the later fill can
    // tell given options from missing ones.
    zrv_blank_options(&o);
    // The echo is written to the stream e, and its whole text comes back as one string for an
    // exact comparison.
    std::string echo = capture_echo(
        [&](FILE* e) { zrv_read_option_file(&o, path.c_str(), e); });
    EXPECT_EQ(echo, giant_planets_echo);
    // The fill derives counts and flags. The four HWP lines plus the implicit central body give
    // NHWPs and N of 5, and Corrector: Yes with the default Jacobi coordinates gives the two hopts
    // bits.
    zrv_fill_options(&o);
    EXPECT_EQ(o.hopts, (uint32_t)(ZRV_HOPT_CORR_TRUE | ZRV_HOPT_JACOBI));
    EXPECT_EQ(o.N, 5);
    EXPECT_EQ(o.NHWPs, 5);
    EXPECT_EQ(o.HWP_lines, 4);
    EXPECT_EQ(o.central_given, 0);  // the central body is implicit
    EXPECT_EQ(o.M, 1.00000597682);
    // AngleUnit 1 deg is stored in radians: pi/180 = 0.017453292519943295.
    EXPECT_EQ(o.AngleUnit, 0.017453292519943295);
    EXPECT_EQ(o.Tfinal, 36525000.0);
    EXPECT_STREQ(o.EnergyFile, "energy.dat");
    // EnergyData Text is stored as 0.
    EXPECT_EQ(o.EnergyData, 0);
    // Rows 1 to 4 in input order; row 0 is the central body's.
    EXPECT_EQ(o.data[1 * 7 + 1], 5.20260);
    EXPECT_EQ(o.data[4 * 7 + 6], 256.228);
    zrv_free_options(&o);
}

// file with logical line `line` replaced by text (or, with line 0, text
// appended).
std::string mutate(const std::string& file, int line, const std::string& text)
{
    if (line == 0)
        return file + text + "\n";
    // Logical lines: the InputOrder statement (15) spans two physical lines.
    std::vector<std::string> lines;
    // Each physical line is cut with its newline, so the pieces join back into the same text.
    size_t start = 0;
    while (start < file.size()) {
        size_t end = file.find('\n', start);
        std::string physical = file.substr(start, end - start + 1);
        // A piece whose character before the newline is a backslash continues onto the next
        // physical line, so the next piece is added to it. This keeps indices equal to the
        // reader's logical line numbers, with the two-line InputOrder counted once.
        if (!lines.empty() && lines.back().size() >= 2 &&
            lines.back()[lines.back().size() - 2] == '\\')
            lines.back() += physical;
        else
            lines.push_back(physical);
        start = end + 1;
    }
    // Logical lines count from 1, and the replacement gets its own newline.
    lines[(size_t)line - 1] = text + "\n";
    std::string out;
    for (const std::string& l : lines)
        out += l;
    return out;
}

// One mutation of the complete file, with the exact standard error the reader prints before it
// exits with status.
struct ReportCase {
    const char* name;
    int line;          // logical line of the complete file replaced; 0 appends line 23
    std::string text;  // the new statement
    std::string err;   // exact standard error
    // Exit status of the child process; it is 1 for every case in the table below.
    int status;
    int line2 = 0;     // a second replacement, when not 0
    std::string text2 = "";
};

// Two cases below quote this line in their report instead of the mutated one, and give an option
// name in brackets in place of a file and line.
const std::string first_planet =
    "9.547919384243e-4  5.20260 0.04849 1.303 100.464 273.867  20.020";

TEST(OptionFile, SyntaxReports)
{
    // "Step", 75 spaces and "Size" put the second name at character 80. The report shows only the
    // first 72 characters, "Step" and 68 spaces, then "...", and adds the char position.
    const std::string long_name = "Step" + std::string(75, ' ') + "Size = 1";
    // Thirty-three Mass tags give "Too many tags". Its quoted statement is also cut at 72
    // characters: "OutputOrder:" and twelve " Mass".
    std::string mass33 = "OutputOrder:";
    for (int k = 0; k < 33; k++)
        mass33 += " Mass";
    // A report quotes the statement after ">", then names the error with the file and logical
    // line. Some add the unknown value and its possible completions. Some quote the statement
    // reprinted as "Name = values", where a flag shows as <DBL>.
    const ReportCase cases[] = {
        {"empty name", 12, ": 180", ">: 180 \nZRV Syntax Error: Empty name. [run.zrv, line 12]\n", 1},
        {"multiple names: the first colon wins over an earlier equals sign", 20,
         "EnergyFile = out:%d",
         ">EnergyFile = out:%d \n------------^\n"
         "ZRV Syntax Error: Multiple names. [run.zrv, line 20]\n", 1},
        {"multiple names beyond the shown part", 12, long_name,
         ">Step" + std::string(68, ' ') + "...\n"
         "ZRV Syntax Error: Multiple names. [run.zrv, line 12, char 80]\n", 1},
        {"empty value", 12, "StepSize =", ">StepSize = \nZRV Syntax Error: Empty value. [run.zrv, line 12]\n", 1},
        {"33 values", 0, mass33,
         ">OutputOrder:" + [] { std::string s; for (int k = 0; k < 12; k++) s += " Mass"; return s; }() +
             "...\nZRV Syntax Error: Too many tags. [run.zrv, line 23]\n", 1},
        {"malformed number", 12, "StepSize = 1e-3x",
         ">StepSize = 1e-3x \nZRV Syntax Error: Malformed number: 1e-3x. [run.zrv, line 12]\n", 1},
        {"malformed number shows 40 characters of the token", 12,
         "StepSize = 1" + std::string(50, 'x'),
         ">StepSize = 1" + std::string(50, 'x') + " \nZRV Syntax Error: Malformed number: 1" +
             std::string(39, 'x') + ". [run.zrv, line 12]\n", 1},
        {"ambiguous name", 12, "Out = 3",
         ">Out = 3 \nZRV Syntax Error: Name unknown/indeterminate. [run.zrv, line 12]\n"
         "Possibilities are:\nOutputCoord\nOutputData\nOutputDigits\nOutputFiles\n"
         "OutputHeader\nOutputInterval\nOutputOrder\nOutputTypes\n", 1},
        {"unknown name", 12, "StepWidth = 3",
         ">StepWidth = 3 \nZRV Syntax Error: Name unknown/indeterminate. [run.zrv, line 12]\n", 1},
        {"a bare Jacobi names four keywords", 14, "Jacobi",
         ">Jacobi \nZRV Syntax Error: Name unknown/indeterminate. [run.zrv, line 14]\n", 1},
        {"a word and numbers without a keyword", 12, "180 fast",
         ">180 fast \nZRV Syntax Error: Name unknown/indeterminate. [run.zrv, line 12]\n", 1},
        {"unknown value among several", 8, "TimeUnit: 365.25 * d",
         ">TimeUnit: 365.25 * d \nZRV Syntax Error: Value unknown/indeterminate. "
         "[run.zrv, line 8]\nUnknown value: *\n", 1},
        {"ambiguous value with its candidates", 3, "IntegCoord: Jacobi Kick-Drift O",
         ">IntegCoord: Jacobi Kick-Drift O \nZRV Syntax Error: Value unknown/indeterminate. "
         "[run.zrv, line 3]\nUnknown value: O\nPossibilities are:\nOrder2\nOrder4\nOrder6\n", 1},
        {"sole unknown value", 7, "MassUnit: Msu",
         ">MassUnit: Msu \nZRV Syntax Error: Value unknown/indeterminate. [run.zrv, line 7]\n", 1},
        {"value not allowed", 22, "EnergyData = Float Steps",
         ">EnergyData = Float Steps \nZRV Syntax Error: Value not allowed. [run.zrv, line 22]\n"
         "Steps is not allowed with EnergyData.\n", 1},
        {"a prefixed word that is another unit", 7, "MassUnit: Ms",
         ">MassUnit: Ms \nZRV Syntax Error: Value not allowed. [run.zrv, line 7]\n"
         "s is not allowed with MassUnit.\n", 1},
        {"too many values for a file name", 20, "EnergyFile = a b",
         ">EnergyFile = a b \nZRV Syntax Error: Too many values. [run.zrv, line 20]\n", 1},
        {"invalid template", 0, "StateFiles = s%ld",
         ">StateFiles = s%ld \nZRV Syntax Error: Invalid %-format (not in [cdouxXP]). "
         "[run.zrv, line 23]\n", 1},
        {"multiple definition", 0, "StepSize = 1",
         ">StepSize = 1 \nZRV Syntax Error: Multiple definition. [run.zrv, line 23]\n", 1},
        {"values inconsistent, re-printed with values", 14, "InputCoord: Barycentric Jacobi",
         ">InputCoord = Barycentric Jacobi\n"
         "ZRV Syntax Error: Values inconsistent/incomplete. [run.zrv, line 14]\n", 1},
        {"values inconsistent, re-printed without numbers", 4, "Corrector: 1",
         ">Corrector = 1\nZRV Syntax Error: Values inconsistent/incomplete. [run.zrv, line 4]\n", 1},
        {"boolean re-printed with <DBL>", 0, "TipToe: 1",
         ">TipToe = <DBL>\nZRV Syntax Error: Values inconsistent/incomplete. [run.zrv, line 23]\n", 1},
        {"coordinate system not defined", 3, "IntegCoord: Drift-Kick",
         ">IntegCoord: Drift-Kick \nZRV Syntax Error: Coordinate system not defined. "
         "[run.zrv, line 3]\n", 1},
        {"particle counts inconsistent", 13, "N = 1",
         ">" + first_planet + " \nZRV Syntax Error: Particle count(s) missing/inconsistent. [N]\n", 1},
        {"input order not specified", 15, "# no input order",
         ">" + first_planet + " \nZRV Syntax Error: Input order not specified. [run.zrv, line 16]\n", 1},
        {"input order refused", 15, "InputOrder: Mass x1 x2 x3 v1 v2 v3 Time",
         ">InputOrder = Mass x1 x2 x3 v1 v2 v3 Time\n"
         "ZRV Syntax Error: Values inconsistent/incomplete. [run.zrv, line 15]\n", 1},
        {"too few values on a particle line", 16, "1e-3 5.2 0.05 1.3 100 273",
         ">1e-3 5.2 0.05 1.3 100 273 \nZRV Syntax Error: Too few values. [HWP]\n", 1},
        {"too many values on a particle line", 16, "HWP = 1e-3 5.2 0.05 1.3 100 273 20 1",
         ">HWP = 1e-3 5.2 0.05 1.3 100 273 20 1 \nZRV Syntax Error: Too many values. [HWP]\n", 1},
        {"too many particles", 0, "1e-9 40 0.1 1 1 1 1",
         ">1e-9 40 0.1 1 1 1 1 \nZRV Syntax Error: Too many particles. [HWP]\n", 1},
        {"particle count not specified", 0, "LWP = 1e-9 40 0.1 1 1 1 1",
         ">LWP = 1e-9 40 0.1 1 1 1 1 \nZRV Syntax Error: Particle count not specified. [NLWPs]\n", 1},
        {"impossible elements: a hyperbola with a positive axis", 16,
         "1e-3 5.2 1.5 1.3 100 273 20",
         ">1e-3 5.2 1.5 1.3 100 273 20 \nZRV Syntax Error: Values inconsistent/incomplete. [HWP]\n", 1},
        {"a particle value that is not finite", 16, "1e-3 nan 0.05 1.3 100 273 20",
         ">1e-3 nan 0.05 1.3 100 273 20 \nZRV Syntax Error: Values inconsistent/incomplete. [HWP]\n", 1},
        {"missing StepSize", 12, "# no step",
         "ZRV Syntax Error: Required option not defined. [StepSize]\n", 1},
        {"missing TimeUnit and StepSize: the later one is named", 12, "# no step",
         "ZRV Syntax Error: Required option not defined. [TimeUnit]\n", 1, 8, "# no unit"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so each child reads only its own run.zrv.
        ScratchDir dir;
        std::string file = mutate(giant_planets_file(), c.line, c.text);
        if (c.line2 != 0)
            file = mutate(file, c.line2, c.text2);
        dir.write("run.zrv", file);
        // A syntax error ends the reading process, so the reader runs in a child whose exit status
        // and standard error are collected.
        ChildResult r = read_file_in_child(dir, "run.zrv");
        // If the child did not exit normally, status and err say nothing, so the case stops here.
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(OptionFile, IncludeEchoesNestedFiles)
{
    ScratchDir dir;
    // Names are taken as they stand, relative to the working folder.
    std::string times = dir.write("times.zrv", "TimeUnit: yr   # Julian years\n");
    // units.zrv includes times.zrv between its own two statements, so times' echo must appear
    // between LengthUnit and MassUnit.
    std::string units =
        dir.write("units.zrv", "LengthUnit: AU\nInclude: " + times + "\nMassUnit: Msun\n");
    std::string angles = dir.write("angles.zrv", "AngleUnit: rad\n");
    // One Include statement names two files, which are read in the order given.
    std::string main = dir.write("main.zrv", "StepSize = 0.5\n"
                                             "Include: " + units + " " + angles + "\n"
                                             "M = 1\n");
    zrv_options o;
    zrv_blank_options(&o);
    std::string echo = capture_echo(
        [&](FILE* e) { zrv_read_option_file(&o, main.c_str(), e); });
    // Each file read, nested or not, adds its own "#" before and after its statements. The Include
    // statements themselves are not echoed.
    EXPECT_EQ(echo, "#\n"
                    "StepSize = 0.5\n"
                    "#\n"
                    "LengthUnit = 1 AU\n"
                    "#\n"
                    "TimeUnit = 1 yr\n"
                    "#\n"
                    "MassUnit = 1 Msun\n"
                    "#\n"
                    "#\n"
                    "AngleUnit = 1 rad\n"
                    "#\n"
                    "M = 1\n"
                    "#\n");
    // yr is stored as 365.25, the Julian year in days.
    EXPECT_EQ(o.TimeUnit, 365.25);
    EXPECT_EQ(o.MassUnit, 1.0);
    EXPECT_EQ(o.M, 1.0);
    zrv_free_options(&o);
}

TEST(OptionFile, IncludeRefusals)
{
    ScratchDir dir;
    dir.write("self.zrv", "# a file that includes itself\nInclude: self.zrv\n");
    // A chain of 64 nested files is read; the 65th Include is refused.
    for (int k = 0; k < 65; k++)
        dir.write("chain" + std::to_string(k) + ".zrv",
                  "Include: chain" + std::to_string(k + 1) + ".zrv\n");
    // Reaching chain65 shows up as its malformed number report, which shows the whole chain was
    // followed.
    dir.write("chain65.zrv", "StepSize = 1x\n");  // reached: its report shows it
    struct Case {
        const char* name;
        const char* file;
        std::string err;
        int status;
    };
    // From chain0, the Include in chain64 is the 65th and is refused. From chain1 it is only the
    // 64th, so chain65 is read. A missing file is an OS error whose exit status is errno, here
    // ENOENT, and its text comes from strerror.
    const Case cases[] = {
        {"self inclusion", "self.zrv",
         ">Include: self.zrv \nZRV Syntax Error: Include nested too deeply. [self.zrv, line 2]\n", 1},
        {"65 levels", "chain0.zrv",
         ">Include: chain65.zrv \nZRV Syntax Error: Include nested too deeply. "
         "[chain64.zrv, line 1]\n", 1},
        {"64 levels", "chain1.zrv",
         ">StepSize = 1x \nZRV Syntax Error: Malformed number: 1x. [chain65.zrv, line 1]\n", 1},
        {"a missing file", "none.zrv",
         "OS Error: " + std::string(std::strerror(ENOENT)) + " in read_options().  [none.zrv]\n",
         ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = read_file_in_child(dir, c.file, false);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// Reads the given option files in a child whose standard input is a file
// holding stdin_text; the child writes the echo to its standard output.
ChildResult read_with_stdin(const ScratchDir& dir, const std::string& stdin_text,
                            const std::vector<std::string>& files)
{
    // The standard input text is first written to a file in the scratch folder.
    std::string input = dir.write("stdin.txt", stdin_text);
    return run_in_child([&] {
        // In the child, that file becomes descriptor 0 and the scratch folder becomes the working
        // folder. "-" then reads the text, and relative names such as later.zrv resolve there. Any
        // failure exits with 99, which no case expects.
        int fd = open(input.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0 || chdir(dir.path.c_str()) != 0)
            std::exit(99);
        zrv_options o;
        zrv_blank_options(&o);
        // All files go into one record and echo to standard output, so out holds the echoes
        // followed by the summary line.
        for (const std::string& f : files)
            zrv_read_option_file(&o, f.c_str(), stdout);
        // The summary shows which values the reads set; %g prints 2 and 3 without decimals.
        std::printf("StepSize %g M %g\n", o.StepSize, o.M);
        zrv_free_options(&o);
    });
}

TEST(OptionFile, StandardInputTwice)
{
    ScratchDir dir;
    // "-" twice: the second read finds the end of input, not a closed stream.
    ChildResult twice = read_with_stdin(dir, "StepSize = 2\nM = 3\n", {"-", "-"});
    ASSERT_TRUE(twice.exited);
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(twice.err, "");
    // The second "-" adds only an empty frame, "#\n#\n", since the first read used up all the
    // input.
    EXPECT_EQ(twice.out, "#\nStepSize = 2\nM = 3\n#\n#\n#\nStepSize 2 M 3\n");

    // Include of "-" while reading standard input reads the rest of it.
    ChildResult nested = read_with_stdin(dir, "StepSize = 2\nInclude: -\nM = 3\n", {"-"});
    ASSERT_TRUE(nested.exited);
    EXPECT_EQ(nested.status, 0);
    EXPECT_EQ(nested.out, "#\nStepSize = 2\n#\nM = 3\n#\n#\nStepSize 2 M 3\n");

    // A file that includes "-" after standard input was read.
    dir.write("later.zrv", "Include: -\nM = 4\n");
    // later.zrv's Include of "-" finds standard input already at its end and echoes an empty
    // frame. Its M = 4 then still applies.
    ChildResult later = read_with_stdin(dir, "StepSize = 2\n", {"-", "later.zrv"});
    ASSERT_TRUE(later.exited);
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.out, "#\nStepSize = 2\n#\n#\n#\n#\nM = 4\n#\nStepSize 2 M 4\n");
}

TEST(OptionFile, EmptyFileSetsNothing)
{
    ScratchDir dir;
    std::string path = dir.write("empty.zrv", "");
    zrv_options o;
    zrv_blank_options(&o);
    EXPECT_EQ(capture_echo([&](FILE* e) { zrv_read_option_file(&o, path.c_str(), e); }),
              "#\n#\n");
    // The echo is just the empty frame, and StepSize keeps the unset marker from blanking.
    EXPECT_EQ(o.StepSize, unset_double);
}

// A file-name statement and the text its field holds after reading, with %P replaced by the
// process id and %d added where the field needs one.
struct TemplateCase {
    const char* statement;
    std::string stored;  // empty: refused
};

TEST(OptionFile, FileNameTemplates)
{
    // Accepted cases are read in this process, so %P becomes getpid().
    const std::string pid = std::to_string(getpid());
    // OutputFiles and StateFiles get %d appended when they have no conversion ("%%" is a literal
    // percent). SaveFiles and EnergyFile do not. UserInitFile is stored as written. A width of at
    // most 255 is kept, while 256, 0300, precision, the - flag, a lone or unfinished %, a width on
    // %P, a second conversion and letters outside [cdouxXP] are refused.
    const TemplateCase cases[] = {
        {"OutputFiles = body%P", "body" + pid + "%d"},
        {"OutputFiles = %P%d", pid + "%d"},  // the scan goes on right after the digits
        {"OutputFiles = a%Pb%P", "a" + pid + "b" + pid + "%d"},
        {"OutputFiles = out%05d.dat", "out%05d.dat"},
        {"OutputFiles = out%255x", "out%255x"},
        {"OutputFiles = 100%%", "100%%%d"},
        {"StateFiles = s", "s%d"},
        {"SaveFiles = save", "save"},
        {"EnergyFile = e%P", "e" + pid},
        {"UserInitFile = init%ld", "init%ld"},  // not a template: kept as written
        {"OutputFiles = out%0300d", ""},
        {"OutputFiles = out%256d", ""},
        {"OutputFiles = %d%d", ""},

        {"OutputFiles = %.3d", ""},
        {"OutputFiles = out%", ""},
        {"OutputFiles = out%05", ""},
        {"OutputFiles = out%-5d", ""},
        {"OutputFiles = out%5P", ""},
        {"StateFiles = s%ld", ""},
        {"StateFiles = s%n", ""},
        {"SaveFiles = s%s", ""},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.statement);
        // A null pointer ends the array of statements.
        const char* lines[] = {c.statement, nullptr};
        // A refused template ends the process, so it runs in a child. Its report has no file and
        // line, since the statement comes from an array.
        if (c.stored.empty()) {
            ChildResult r = read_array_in_child(lines);
            ASSERT_TRUE(r.exited);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, ">" + std::string(c.statement) +
                                 "\nZRV Syntax Error: Invalid %-format (not in [cdouxXP]).\n");
            continue;
        }
        zrv_options o;
        std::string echo = read_array(&o, lines);
        // The echo shows the text as written, before %P is replaced.
        EXPECT_EQ(echo, "#\n" + std::string(c.statement) + "\n#\n");
        // Each case sets one of these fields, and the loop keeps the text of whichever is not
        // null.
        const char* fields[] = {o.OutputFiles, o.StateFiles, o.SaveFiles, o.EnergyFile,
                                o.UserInitFile};
        std::string stored;
        for (const char* f : fields)
            if (f)
                stored = f;
        EXPECT_EQ(stored, c.stored);
        zrv_free_options(&o);
    }
}

TEST(OptionFile, StarTemplatesNeverReachAField)
{
    // The first value ends at "*", so a template with a star is two values.
    for (const char* statement : {"OutputFiles = %*d", "OutputFiles = %.*d"}) {
        SCOPED_TRACE(statement);
        const char* lines[] = {statement, nullptr};
        // Each statement splits at "*" into two values, and a file name takes only one. The report
        // is therefore "Too many values", and the template check never sees the star.
        ChildResult r = read_array_in_child(lines);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, ">" + std::string(statement) + "\nZRV Syntax Error: Too many values.\n");
    }
}

TEST(OptionFile, LaterFileStatementWins)
{
    const char* lines[] = {"OutputFiles = first%d", "OutputFiles = second%d", nullptr};
    zrv_options o;
    // Unlike StepSize, whose second statement is a multiple definition, a second file-name
    // statement replaces the first.
    read_array(&o, lines);
    EXPECT_STREQ(o.OutputFiles, "second%d");
    zrv_free_options(&o);
}

}  // namespace
