// The keyword table and the word lookup: table shape, sorted index, and a
// table of lookups by exact name, abbreviation and metric prefix.
#include "options/options.h"
#include "child_process.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <strings.h>

namespace {

TEST(TagDb, IdsCountsAndContexts)
{
    // Counts the rows without contexts, which this test treats as the keyword rows.
    int keywords = 0;
    for (int i = 0; i < TAG_ROWS; i++) {
        SCOPED_TRACE(tag_db[i].name);
        // Each row's id equals its position, so tag_db[id] finds a row without a search.
        EXPECT_EQ(tag_db[i].id, i);
        // Every keyword has a handler, no value word has one.
        EXPECT_EQ(tag_db[i].handler != nullptr, tag_db[i].ncontexts == 0);
        // A keyword row has no list of accepting keywords, so its contexts pointer must be null.
        if (tag_db[i].ncontexts == 0) {
            keywords++;
            EXPECT_EQ(tag_db[i].contexts, nullptr);
            continue;
        }
        // Every accepting keyword is a keyword row.
        for (int k = 0; k < tag_db[i].ncontexts; k++)
            EXPECT_EQ(tag_db[tag_db[i].contexts[k]].ncontexts, 0);
    }
    // 61 keyword rows; with the 67 value words of the index this makes 128 rows, the last of them
    // Include at id 127.
    EXPECT_EQ(keywords, 61);
    // A few rows whose ids other layers rely on.
    EXPECT_STREQ(tag_db[55].name, "Mass");
    EXPECT_STREQ(tag_db[81].name, "JacIndex");
    EXPECT_STREQ(tag_db[89].name, "HWPs");
    EXPECT_STREQ(tag_db[91].name, "ZWPs");
    EXPECT_STREQ(tag_db[127].name, "Include");
    // True is accepted by 11 keywords, and Tfinal is the fifth keyword that accepts Steps.
    EXPECT_EQ(tag_db[tag_True].ncontexts, 11);
    EXPECT_EQ(tag_db[tag_Steps].contexts[4], tag_Tfinal);
}

TEST(TagIndex, KeywordsFirstEachGroupSortedWithoutCase)
{
    // Builds tag_index. Each test calls it itself, so none depends on another test having run
    // first.
    zrv_sort_options();
    ASSERT_EQ(tag_index.nkeywords, 61);
    ASSERT_EQ(tag_index.nvalues, 67);
    for (int i = 0; i < TAG_ROWS; i++) {
        // The first 61 index entries are the keywords and the rest are value words.
        EXPECT_EQ(tag_index.rows[i]->ncontexts == 0, i < 61) << i;
        // Skipped at i = 61, where the value group starts its own alphabetical order. Requiring
        // strictly less also means that no two names in a group are equal apart from letter case.
        if (i > 0 && i != 61) {
            EXPECT_LT(strcasecmp(tag_index.rows[i - 1]->name, tag_index.rows[i]->name), 0)
                << tag_index.rows[i]->name;
        }
    }
}

struct LookupCase {
    const char* name;
    const char* word;
    bool keywords;       // search the keyword part, else the value words
    bool unit;           // unit keyword: prefix factor wanted
    // A set, because the order of the matches is checked separately.
    std::set<std::string> matches;
    double factor;       // expected factor (unit lookups)
};

TEST(LookupTag, ExactAbbreviatedAndPrefixed)
{
    zrv_sort_options();
    const LookupCase cases[] = {
        {"case never matters", "au", false, true, {"AU"}, 1.0},
        {"keyword in lower case", "integcoord", true, false, {"IntegCoord"}, 0},
        {"unique abbreviation", "StepSizeZ", true, false, {"StepSizeZWPs"}, 0},
        {"exact beats a longer keyword", "StepSize", true, false, {"StepSize"}, 0},
        {"Out is ambiguous",
         "Out",
         true,
         false,
         {"OutputFiles", "OutputHeader", "OutputInterval", "OutputCoord",
          "OutputDigits", "OutputData", "OutputTypes", "OutputOrder"},
         0},
        {"Jac among values", "Jac", false, false, {"Jacobi", "JacIndex"}, 0},
        {"M is the keyword", "M", true, false, {"M"}, 0},
        {"m is the value word", "m", false, false, {"m"}, 0},
        {"km is metres x 1000", "km", false, true, {"m"}, 1e3},
        {"kAU", "kAU", false, true, {"AU"}, 1e3},
        {"Myr is years x 1e6", "Myr", false, true, {"yr"}, 1e6},
        {"ms is a millisecond", "ms", false, true, {"s"}, 1e-3},
        {"Ms is seconds x 1e6", "Ms", false, true, {"s"}, 1e6},
        {"pc is exact, not pico-c", "pc", false, true, {"pc"}, 1.0},
        {"h is exact", "h", false, true, {"h"}, 1.0},
        {"d is exact", "d", false, true, {"d"}, 1.0},
        {"Msun is exact", "Msun", false, true, {"Msun"}, 1.0},
        {"Km: K is no prefix", "Km", false, true, {}, 1.0},
        {"k alone", "k", false, true, {}, 1.0},
        {"unit words are not abbreviated", "Msu", false, true, {}, 1.0},
        {"unknown word", "Bogus", true, false, {}, 0},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tag_entry* const* range =
            c.keywords ? tag_index.rows : tag_index.rows + tag_index.nkeywords;
        int32_t n = c.keywords ? tag_index.nkeywords : tag_index.nvalues;
        // Sentinels that the lookup must overwrite: -1 for the count and -7.0 for the factor.
        int32_t count = -1;
        double factor = -7.0;
        const tag_entry* const* found =
            lookup_tag(&count, c.word, range, n, c.unit ? &factor : nullptr);
        ASSERT_EQ(count, (int32_t)c.matches.size());
        if (c.unit) {
            // Failed unit lookups also expect a factor of 1.0, so the factor is always written
            // when a pointer is given.
            EXPECT_EQ(factor, c.factor);
        }
        if (c.matches.empty()) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        std::set<std::string> names;
        // found points to count consecutive index entries, one for each match.
        for (int32_t k = 0; k < count; k++)
            names.insert(found[k]->name);
        EXPECT_EQ(names, c.matches);
        // The first match is the first of them in index order.
        EXPECT_TRUE(found == range || strncasecmp(found[-1]->name, c.word,
                                                  std::strlen(c.word)) != 0);
    }
}

TEST(ListCandidates, NamesInIndexOrder)
{
    zrv_sort_options();
    // Run in a child so that everything list_candidates writes to stderr is captured, and its exit
    // status checked.
    ChildResult r = run_in_child([] {
        int32_t count = 0;
        const tag_entry* const* found = lookup_tag(
            &count, "Jac", tag_index.rows + tag_index.nkeywords, tag_index.nvalues, nullptr);
        list_candidates(found, count);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    // Index order ignores case, so JacIndex (i) comes before Jacobi (o).
    EXPECT_EQ(r.err, "Possibilities are:\nJacIndex\nJacobi\n");
}

}  // namespace
