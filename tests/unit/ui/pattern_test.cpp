#include "ui/pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PatternCase {
    const char *pattern;
    const char *name;
    int expected;
};

class MatchPatternTable : public testing::TestWithParam<PatternCase> {};

TEST_P(MatchPatternTable, MatchesWholeNameAgainstWholePattern)
{
    const PatternCase &c = GetParam();
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.expected)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

const PatternCase CASES[] = {
    // Literal characters, case counts, both ends anchored.
    {"A.TLK", "A.TLK", 1},
    {"A.TLK", "a.tlk", 0},
    {"A.TLK", "A.TLKX", 0},
    {"A.TLK", "A.TL", 0},
    {"", "", 1},
    {"", "A", 0},
    // "=" any one character, "#" a digit, "?" a letter.
    {"F=.STP", "FX.STP", 1},
    {"F=.STP", "F.STP", 0},
    {"F#", "F7", 1},
    {"F#", "FA", 0},
    {"F?", "Fq", 1},
    {"F?", "F1", 0},
    {"F?", "F_", 0},
    // Stars: any run, the empty one included; several stars.
    {"*.TLK", ".TLK", 1},
    {"*.TLK", "PLANT.TLK", 1},
    {"*.TLK", "PLANT.TLK.BAK", 0},
    {"*", "", 1},
    {"*A*B*C", "XAYBZC", 1},
    {"*A*B*C", "XAYCZB", 0},
    {"*.*", "NOEXT", 0},
    // Classes with characters and ranges; a hyphen before "]" or first is itself.
    {"[ABC]1", "B1", 1},
    {"[ABC]1", "D1", 0},
    {"[A-C]#", "C9", 1},
    {"[A-C]#", "D9", 0},
    {"[0-9X-]", "-", 1},
    {"[0-9X-]", "X", 1},
    {"[-A]", "-", 1},
    {"[A-C", "A", 0},
    {"[]", "A", 0},
    // Number lists: items n, n-m and n-; the name needs a digit there.
    {"F(1-3,7)", "F2", 1},
    {"F(1-3,7)", "F7", 1},
    {"F(1-3,7)", "F5", 0},
    {"F(10-)", "F123", 1},
    {"F(10-)", "F9", 0},
    {"F(10-)", "F", 0},
    {"F(10-)", "FA", 0},
    {"F(5).X", "F05.X", 1},
    {"F(1-3)X", "F12X", 0},
    {"F(99999999999999999999-)", "F99999999999999999999999", 1},
    {"F(1-3", "F2", 0},
    {"F()", "F2", 0},
    {"F(1,)", "F1", 0},
    {"*(7).TLK", "PLC17.TLK", 1},
};

INSTANTIATE_TEST_SUITE_P(Forms, MatchPatternTable, testing::ValuesIn(CASES));

TEST(MatchPattern, ManyStarsAgainstALongNameFinishQuickly)
{
    std::string pattern(60, '*');
    pattern += "B";
    std::string name(250, 'A');
    EXPECT_EQ(MatchPattern(pattern.c_str(), name.c_str()), 0);
    name.back() = 'B';
    EXPECT_EQ(MatchPattern(pattern.c_str(), name.c_str()), 1);
}

TEST(MatchPattern, NullOrOverlongInputDoesNotMatch)
{
    EXPECT_EQ(MatchPattern(nullptr, "A"), 0);
    EXPECT_EQ(MatchPattern("A", nullptr), 0);
    std::string huge(5000, 'A');
    EXPECT_EQ(MatchPattern("*", huge.c_str()), 0);
}

} // namespace
