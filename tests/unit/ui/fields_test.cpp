/*
 * Unit tests for the field layer: character-class sets, the routines that turn each numbered data
 * type to and from text, the date conversion, the single-line editor, and the typed-field, form,
 * choice and number-list editors built on it. Pure conversions run as plain tests. Anything that
 * draws or reads keys runs in the Fields fixture on the fake console. Keys go in through StuffKeys
 * or Keys, and results are read back from the shadow screen with Row and ColourAt and from the
 * terminal bytes with Output and Bells. Each editor call consumes the keys queued just before it,
 * so every test queues its keys and then makes the call that reads them.
 */
#include "ui/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "ui/fake_console.h"

namespace {

// An empty subclass gives the editor tests their own suite name while they share the fake-console
// setup and teardown.
class Fields : public FakeConsoleTest {};

// ---------------------------------------------------------------------------------------------
// Character sets

TEST(CharSet, ClassStringsHoldTheirCharactersAndRanges)
{
    // Each row gives a class string, characters it must hold and characters it must not. A dash
    // between two characters is a range, as in '0-9'. A dash first or last is literal, as in
    // '0-9-' and '-0'. The reversed '9-0' holds only its two ends, and the empty class holds
    // nothing.
    const struct { const char *cls; const char *in; const char *out; } cases[] = {
        {"0-9-", "0123456789-", "a/:"},
        {"-0", "-0", "1/"},
        {"9-0", "90", "5-"},
        {"A-Z0-9$.\\_~:", "AZ09$.\\_~:", "a-/"},
        {" -~", " ~aZ", "\x7f\x1f"},
        {"\r\x1b\x8a\x8b", "\r\x1b\x8a\x8b", "\x8c"},
        {"", "", "a"},
    };
    for (const auto &c : cases) {
        // A fresh set per case, filled by MakeCharSet, so no case inherits members of the one
        // before.
        CharSet set;
        MakeCharSet(c.cls, &set);
        // The uint8_t cast keeps bytes above 0x7f, such as those in the sixth case, from turning
        // negative on a signed char.
        for (const char *p = c.in; *p; ++p)
            EXPECT_TRUE(InCharSet(uint8_t(*p), &set)) << c.cls << " should hold " << *p;
        for (const char *p = c.out; *p; ++p)
            EXPECT_FALSE(InCharSet(uint8_t(*p), &set)) << c.cls << " should not hold " << *p;
    }
}

// ---------------------------------------------------------------------------------------------
// Values and their text

// The stored value as text for comparison: numbers in decimal, texts as they are.
std::string Stored(int type, const unsigned char *data)
{
    // memcpy reads the value out of the byte buffer with no alignment or aliasing concern. The
    // switch picks the width and sign: type 2 is unsigned 16-bit, types 5 and 13 are signed
    // 16-bit, the listed 32-bit types are signed, text types are read as C strings, and type 28 is
    // read as count:values. Any other type falls to unsigned 32-bit.
    int16_t s16;
    uint16_t u16;
    int32_t s32;
    uint32_t u32;
    switch (type) {
    case 2: std::memcpy(&u16, data, 2); return std::to_string(u16);
    case 5: case 13: std::memcpy(&s16, data, 2); return std::to_string(s16);
    case 6: case 7: case 9: case 18: case 19: std::memcpy(&s32, data, 4); return std::to_string(s32);
    case 1: case 10: case 15: case 24: case 25: case 26:
        return reinterpret_cast<const char *>(data);
    case 28: {
        NumberList list;
        std::memcpy(&list, data, sizeof list);
        std::string s = std::to_string(list.count) + ":";
        for (int i = 0; i < list.count; ++i)
            s += (i ? "," : "") + std::to_string(list.values[i]);
        return s;
    }
    default: std::memcpy(&u32, data, 4); return std::to_string(u32);
    }
}

// The expected value for a date type is the seconds DateToSeconds gives for midnight of that day.
// The parser is thus held to the same conversion that the DateToSeconds test checks against
// timegm.
std::string DateSeconds(int day, int month, int year)
{
    return std::to_string(DateToSeconds(0, 0, 0, day, month, year));
}

TEST(ParseValue, EveryDataTypeAcceptsItsFormAndRefusesTheRest)
{
    // Each row gives the type, the width, the typed text, whether ParseValue accepts it, and the
    // stored value as Stored writes it. Type 2 keeps the low 16 bits, so 65537 stores 1 and -1
    // stores 65535. Type 8 stores hundredths: '12.5' becomes 1250, while '12.' and three decimals
    // are refused. Type 28 skips empty items and keeps the first eight values, and 70000 keeps its
    // low 16 bits, 4464.
    const struct { int type; int width; const char *text; bool ok; std::string stored; } cases[] = {
        {1, 10, "hello", true, "hello"}, {1, 3, "hello", true, "hel"}, {1, 10, "", false, ""},
        {2, 5, "65537", true, "1"}, {2, 5, "-1", true, "65535"}, {2, 5, "x1", false, ""},
        {3, 10, "4000000000", true, "4000000000"}, {3, 10, "-5", true, "4294967291"},
        {4, 10, "123", true, "123"}, {4, 10, "-5", false, ""},
        {5, 6, "-32768", true, "-32768"}, {5, 6, "40000", true, "-25536"},
        {6, 11, "-123456", true, "-123456"}, {7, 11, "+77", false, ""},
        // beyond 32 bits: the nearest end, never a wrapped value
        {3, 12, "5000000000", true, "4294967295"}, {3, 12, "-3000000000", true, "2147483648"},
        {4, 12, "99999999999", true, "4294967295"},
        {6, 12, "3000000000", true, "2147483647"}, {7, 12, "-3000000000", true, "-2147483648"},
        {8, 8, "12", true, "1200"}, {8, 8, "12.5", true, "1250"}, {8, 8, "12.50", true, "1250"},
        {8, 8, "12.", false, ""}, {8, 8, "12.505", false, ""}, {8, 8, "", true, "0"},
        {8, 8, "1.2.3", false, ""}, {8, 14, "99999999999", false, ""},
        {8, 14, "42949672.96", false, ""},
        {9, 8, "-0.5", true, "-50"}, {9, 8, "+3.25", true, "325"}, {9, 8, "-", false, ""},
        {10, 13, "(555)123-4567", true, "5551234567"}, {10, 13, "123-4567", true, "1234567"},
        {10, 13, "12345", false, ""},
        {11, 8, "07/04/95", true, DateSeconds(4, 7, 95)},
        {11, 8, "02/29/96", true, DateSeconds(29, 2, 96)}, {11, 8, "02/30/96", false, ""},
        {11, 8, "13/01/95", false, ""}, {11, 8, "01/01/88", false, ""},
        {12, 10, "12345", true, "12345"}, {12, 10, "12345-6789", true, "123456789"},
        {12, 10, "1234", false, ""},
        {13, 2, "TX", true, "44"}, {13, 2, "AK", true, "1"}, {13, 2, "WY", true, "51"},
        {13, 2, "XX", false, ""},
        {14, 6, "3.7", true, "37"}, {14, 6, "3.75", false, ""},
        {15, 11, "123-45-6789", true, "123456789"}, {15, 11, "12345678", false, ""},
        {16, 11, "123-45-6789", true, "123456789"},
        {17, 8, "1.5", true, "15000"}, {17, 8, "1.23456", false, ""},
        {18, 6, "-2.5", true, "-25"},
        {19, 8, "-1.234", true, "-1234"}, {19, 8, "1.2345", false, ""},
        {20, 8, "1.5", true, "1500"}, {20, 8, "-1.5", false, ""},
        {21, 5, "01:02", true, "3720"}, {21, 8, "01:02:05", true, "3725"},
        {21, 5, "24:00", false, ""}, {21, 5, "12:60", false, ""}, {21, 5, "123", false, ""},
        {22, 8, "555-1234", true, "5551234"}, {22, 8, "55-1234", false, ""},
        {24, 8, "12-34", true, "12-34"}, {24, 8, "12a", false, ""},
        {25, 8, "", true, ""}, {25, 8, "0012", true, "0012"}, {25, 8, "1 2", false, ""},
        {26, 8, "*12#-3", true, "*12#-3"}, {26, 8, "1+2", false, ""},
        {28, 31, "1, 2,,300", true, "3:1,2,300"},
        {28, 31, "1,2,3,4,5,6,7,8,9,10", true, "8:1,2,3,4,5,6,7,8"},
        {28, 31, "70000", true, "1:4464"}, {28, 31, "", true, "0:"},
        {0, 5, "0", false, ""}, {23, 5, "1", false, ""}, {27, 5, "1", false, ""},
    };
    for (const auto &c : cases) {
        // The buffer is zeroed so that a stored text is terminated for Stored's string read.
        unsigned char data[64] = {};
        char text[FORMAT_TEXT_SIZE];
        // ParseValue gets the text in a char buffer of FORMAT_TEXT_SIZE rather than the literal
        // itself.
        std::strcpy(text, c.text);
        int ok = ParseValue(data, text, c.type, c.width);
        EXPECT_EQ(ok, c.ok ? 1 : 0) << "type " << c.type << " text '" << c.text << "'";
        // The stored bytes are compared only on success; what a refused parse leaves in data is
        // not examined.
        if (c.ok) {
            EXPECT_EQ(Stored(c.type, data), c.stored) << "type " << c.type << " '" << c.text << "'";
        }
    }
}

TEST(FormatValue, EveryDataTypeShowsItsValue)
{
    // number supplies a numeric value and textValue a text one, whichever the type stores. ok is
    // the expected return of FormatValue and shown the expected text.
    struct Case {
        int type;
        int width;
        uint32_t number;
        const char *textValue;
        int ok;
        const char *shown;
    };
    // The all-ones pattern read by type 19 is -1 thousandths, which shows as -0.001.
    const uint32_t minus1 = 0xFFFFFFFFu;
    // Type 12 zero-pads five digits, so 512 shows as 00512, and it splits nine digits 5-4; 500 and
    // 100000 are refused. Type 13 maps 44 to TX and refuses 0 and 52. Type 21 shows as much of
    // hh:mm:ss as the width allows: 3725 seconds is 1 h 2 min 5 s, giving 01, 01:02 or 01:02:05.
    const Case cases[] = {
        {1, 3, 0, "hello", 1, "hel"}, {25, 8, 0, "0012", 1, "0012"},
        {2, 5, 65535, nullptr, 1, "65535"}, {5, 6, 0xFFFF, nullptr, 1, "-1"},
        {3, 10, 4000000000u, nullptr, 1, "4000000000"}, {4, 10, 7, nullptr, 1, "7"},
        {6, 11, uint32_t(-5), nullptr, 1, "-5"}, {7, 11, uint32_t(-5), nullptr, 1, "-5"},
        {8, 8, 1250, nullptr, 1, "12.50"}, {8, 8, 5, nullptr, 1, "0.05"},
        {9, 8, uint32_t(-50), nullptr, 1, "-0.50"}, {9, 8, uint32_t(-1250), nullptr, 1, "-12.50"},
        {14, 6, 37, nullptr, 1, "3.7"}, {17, 8, 15000, nullptr, 1, "1.5000"},
        {18, 6, uint32_t(-25), nullptr, 1, "-2.5"}, {19, 8, uint32_t(-1234), nullptr, 1, "-1.234"},
        {19, 8, minus1, nullptr, 1, "-0.001"}, {20, 8, 1500, nullptr, 1, "1.500"},
        {10, 13, 0, "5551234567", 1, "(555)123-4567"}, {10, 13, 0, "1234567", 1, "() 123-4567"},
        {10, 13, 0, "12345", 0, ""},
        {12, 10, 512, nullptr, 1, "00512"}, {12, 10, 500, nullptr, 0, ""},
        {12, 10, 123456789, nullptr, 1, "12345-6789"}, {12, 10, 100000, nullptr, 0, ""},
        {13, 2, 44, nullptr, 1, "TX"}, {13, 2, 0, nullptr, 0, ""}, {13, 2, 52, nullptr, 0, ""},
        {15, 11, 0, "123456789", 1, "123-45-6789"},
        {16, 11, 123456789, nullptr, 1, "12-345-6789"},
        {21, 5, 3725, nullptr, 1, "01:02"}, {21, 8, 3725, nullptr, 1, "01:02:05"},
        {21, 2, 3725, nullptr, 1, "01"},
        {22, 8, 5551234, nullptr, 1, "555-1234"},
        {0, 5, 0, nullptr, 0, ""}, {23, 5, 0, nullptr, 0, ""},
    };
    for (const auto &c : cases) {
        unsigned char data[64] = {};
        // Text types get a C string. Types 2, 5 and 13 take the first two bytes of number, which
        // is its low half on a little-endian host. Other types take all four bytes.
        if (c.textValue)
            std::strcpy(reinterpret_cast<char *>(data), c.textValue);
        else if (c.type == 2 || c.type == 5 || c.type == 13)
            std::memcpy(data, &c.number, 2);
        else
            std::memcpy(data, &c.number, 4);
        char text[FORMAT_TEXT_SIZE];
        EXPECT_EQ(FormatValue(text, data, c.type, c.width), c.ok) << "type " << c.type;
        if (c.ok) {
            EXPECT_STREQ(text, c.shown) << "type " << c.type;
        }
    }
}

TEST(FormatValue, SpecialCases)
{
    uint32_t seconds = 90000; // more than a day: reduced and written back
    char text[FORMAT_TEXT_SIZE];
    // FormatValue gets a pointer to the value, so for type 21 it can write back 90000 mod 86400 =
    // 3600, which shows as 01:00:00.
    FormatValue(text, &seconds, 21, 8);
    EXPECT_STREQ(text, "01:00:00");
    EXPECT_EQ(seconds, 3600u);

    NumberList list;
    // The list as declared formats as NONE, the same word ShowNumberList draws for a count of
    // zero.
    FormatValue(text, &list, 28, 31);
    EXPECT_STREQ(text, "NONE");
    list.count = 3;
    list.values[0] = 1, list.values[1] = 2, list.values[2] = 300;
    FormatValue(text, &list, 28, 31);
    EXPECT_STREQ(text, "1,2,300");

    // A date round-trips: the seconds from DateToSeconds format back as mm/dd/yy.
    uint32_t date = uint32_t(DateToSeconds(0, 0, 0, 4, 7, 95));
    FormatValue(text, &date, 11, 8);
    EXPECT_STREQ(text, "07/04/95");
}

TEST(DateToSeconds, CountsFromTheStartOf1970)
{
    // The dates cover both sides of the leap days in 1972 and 1996, year ends, and one four-digit
    // year. Each is compared with timegm for midnight UTC.
    const struct { int day, month, year; } dates[] = {
        {1, 1, 70}, {1, 1, 71}, {28, 2, 72}, {1, 3, 72}, {31, 12, 72}, {29, 2, 96},
        {1, 3, 96}, {4, 7, 95}, {31, 12, 99}, {15, 6, 1989},
    };
    for (const auto &d : dates) {
        tm t{};
        t.tm_mday = d.day;
        t.tm_mon = d.month - 1;
        // tm_year counts from 1900. Taking year % 100 makes 1989 and 89 the same year, so
        // DateToSeconds must accept both forms alike.
        t.tm_year = d.year % 100;
        EXPECT_EQ(DateToSeconds(0, 0, 0, d.day, d.month, d.year), int32_t(timegm(&t)))
            << d.day << "/" << d.month << "/" << d.year;
    }
    // The first three arguments are seconds, minutes and hours, added to the day's start: 3 h, 4
    // min and 5 s make 11045.
    EXPECT_EQ(DateToSeconds(5, 4, 3, 1, 1, 70), 3 * 3600 + 4 * 60 + 5);
}

// ---------------------------------------------------------------------------------------------
// The line editor

const char ENDS[] = "\r";

// Runs EditLine on a 64-byte buffer prefilled with Z, so any byte the editor does not write stays
// visible. The field is at row 3, column 10, with '.' as the fill character and Enter as the only
// terminator. Edit queues the keys first and can report the key that ended editing.
std::string Edit(const char *start, int width, uint32_t flags, const char *keys,
                 const char *allowed = " -~", int *endKey = nullptr)
{
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    std::strcpy(buf, start);
    StuffKeys(keys);
    int key = EditLine(buf, 3, 10, width, '.', allowed, ENDS, flags);
    if (endKey)
        *endKey = key;
    // The result is bounded at the width because a padded or full field need not hold a NUL within
    // it.
    return std::string(buf, strnlen(buf, size_t(width)));
}

TEST_F(Fields, EditLineTypesUpToTheWidth)
{
    // Typing DEF after a preset ABC of width 5 stops after DE, and the refused F rings the bell
    // once.
    EXPECT_EQ(Edit("ABC", 5, EF_PRESET, "DEF\r"), "ABCDE");
    EXPECT_EQ(Bells(), 1);
    // Bells counts all output since the last ClearOutput, so the count staying at 1 shows this run
    // added no bell.
    EXPECT_EQ(Edit("ABC", 5, EF_PRESET | EF_QUIET, "DEF\r"), "ABCDE");
    EXPECT_EQ(Bells(), 1); // quiet at the end of a full field
    // In insert mode the preset text shifts right from the cursor, so only D and E fit ahead of
    // ABC.
    EXPECT_EQ(Edit("ABC", 5, EF_PRESET, "\xb1" "DEF\r"), "DEABC"); // inserting: full beeps
    // With EF_REPLACE the first typed key clears the preset text.
    EXPECT_EQ(Edit("ABC", 5, EF_PRESET | EF_REPLACE, "X\r"), "X");
    EXPECT_EQ(Edit("ABC", 5, EF_PRESET | EF_REPLACE, "\x8dX\r"), "AXBC"); // not the first key
    EXPECT_EQ(Edit("ABC", 5, 0, "X\r"), "X");                        // without preset: empty
    EXPECT_EQ(Edit("", 8, 0, "a\x8d\x8d" "b\r"), "a  b");             // the gap is spaces
    EXPECT_EQ(Edit("", 3, 0, "ab\x8d\x8d\x8d" "cd\r"), "ab");        // never past the width
    EXPECT_EQ(Edit("", 8, 0, "a\x8d\x8d" "b\r", "a-z"), "ab");        // no space: no gap
    // EF_UPPER stores typed letters in upper case.
    EXPECT_EQ(Edit("", 5, EF_UPPER, "abc\r"), "ABC");
    // Keys outside the allowed class are dropped without ending the edit.
    EXPECT_EQ(Edit("", 5, 0, "a1!b\r", "a-z"), "ab");
}

TEST_F(Fields, EditLineEditingKeys)
{
    // Each row is a key sequence applied to the preset 'hello world' and the text it must leave.
    // The rows cover inserting at the start, backspacing after stepping left, deleting at the
    // start, and clearing the field. They also cover clearing to the end or to the start after
    // stepping right five or six places, jumping by words, and keys that change nothing at either
    // end.
    const struct { const char *keys; const char *result; } cases[] = {
        {"\xb1X\r", "Xhello world"},
        {"\x8c\x8c\x8c\xb9\r", "hello wrld"},
        {"\xb1\xb8\r", "ello world"},
        {"\xb3z\r", "z"},
        {"\xb1\x8d\x8d\x8d\x8d\x8d\xb4\r", "hello"},
        {"\xb1\x8d\x8d\x8d\x8d\x8d\x8d\xb5\r", "world"},
        {"\xb1\xb6_\r", "hello _world"},
        {"\xb2\xb7_\r", "hello_ world"},
        {"\x8c\x8c\xb2!\r", "hello world!"},
        {"\xb8\r", "hello world"},              // Del at the end: nothing
        {"\xb1\x8c\xb9\r", "hello world"},      // Left and Backspace at the start: nothing
    };
    for (const auto &c : cases) {
        // ResetKeyboard runs before each case so no state from the previous case carries over.
        // This includes insert mode, which is on again after it, as the zero-fill check below
        // relies on.
        ResetKeyboard();
        EXPECT_EQ(Edit("hello world", 20, EF_PRESET, c.keys), c.result) << c.result;
    }
    // Insert turns overwriting on; the zero-fill flag overwrites and leaves InsertMode alone.
    ResetKeyboard();
    Keys("\x1b[2~\x01J\r"); // Insert, Ctrl-A (Home), J
    // Edit queues no keys here, so it reads the terminal bytes fed above. Ctrl-A reaches it as
    // Home through the terminal decoding, and with insert mode off the J overwrites the h.
    EXPECT_EQ(Edit("hello", 8, EF_PRESET, ""), "Jello");
    EXPECT_FALSE(InsertMode);
    ResetKeyboard();
    // Under EF_ZERO_FILL the J overwrites the h even though InsertMode stays on.
    EXPECT_EQ(Edit("hello", 8, EF_PRESET | EF_ZERO_FILL, "\xb1J\r"), "Jello");
    EXPECT_TRUE(InsertMode);
}

TEST_F(Fields, EditLineEndsOnTerminatorsEscAndAutoExit)
{
    int key = 0;
    // After Esc the buffer comes back empty and the ending key is K_ESC.
    EXPECT_EQ(Edit("abc", 8, EF_PRESET, "x\x1b", " -~", &key), "");
    EXPECT_EQ(key, K_ESC);
    // With EF_AUTO_EXIT, filling the width ends the edit as if Enter were pressed, and no key is
    // left queued.
    EXPECT_EQ(Edit("", 3, EF_AUTO_EXIT, "abc", " -~", &key), "abc");
    EXPECT_EQ(key, K_ENTER);
    EXPECT_EQ(TypeAheadCount(), 0);
    // Clears the output so that the bell counts below start from zero.
    ClearOutput();
    EXPECT_EQ(Edit("", 8, 0, "a\x9a" "b\r", " -~", &key), "ab"); // F10: refused, beeps
    EXPECT_EQ(Bells(), 1);
    // EF_QUIET silences the bell for the refused F10, so the count stays at one.
    EXPECT_EQ(Edit("", 8, EF_QUIET, "a\x9a\r", " -~", &key), "a");
    EXPECT_EQ(Bells(), 1);
    EXPECT_EQ(Edit("", 8, EF_BEEP | EF_QUIET, "a\r", " -~", &key), "a"); // quiet, but asked to beep
    EXPECT_EQ(Bells(), 2);
}

TEST_F(Fields, EditLineLeavesTheBufferPaddedOrTerminated)
{
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    StuffKeys("ab\r");
    // Without EF_PAD the rest of the field and one byte past it become NUL. With width 5, bytes 2
    // to 5 are zero and byte 6 keeps its Z.
    EditLine(buf, 2, 2, 5, ' ', " -~", ENDS, 0);
    EXPECT_EQ(std::string(buf, 7), std::string("ab\0\0\0\0Z", 7));

    // With EF_PAD the text is padded with the fill character to exactly the width and nothing past
    // it is written. EF_RIGHT and EF_CENTER place the text; centring 2 characters in 5 puts one
    // space before them.
    const struct { uint32_t flags; const char *padded; } cases[] = {
        {EF_PAD, "ab   Z"}, {EF_PAD | EF_RIGHT, "   abZ"}, {EF_PAD | EF_CENTER, " ab  Z"},
    };
    for (const auto &c : cases) {
        std::memset(buf, 'Z', sizeof buf);
        StuffKeys("ab\r");
        EditLine(buf, 2, 2, 5, ' ', " -~", ENDS, c.flags);
        EXPECT_EQ(std::string(buf, 6), c.padded);
        // The screen shows the same padded text, since the fill character is a space here.
        EXPECT_EQ(Row(2, 2, 5), std::string(c.padded, 5));
    }
}

TEST_F(Fields, EditLineDrawsInTheFieldColourAndHidesHiddenText)
{
    char buf[16] = "";
    StuffKeys("secret\r");
    // The colour travels in the same flags word as EF_HIDDEN.
    EditLine(buf, 6, 6, 8, '*', " -~", ENDS, EF_HIDDEN | ATTR_REVERSE);
    EXPECT_STREQ(buf, "secret");
    // Each typed character shows as the fill character, and the untyped rest of the field shows as
    // spaces.
    EXPECT_EQ(Row(6, 6, 8), "******  ");
    EXPECT_EQ(ColourAt(6, 6), ATTR_REVERSE);
    // The hidden text never reaches the terminal bytes either.
    EXPECT_EQ(Output().find("secret"), std::string::npos);
}

// NotePosition stores here the cursor position its hot key received.
int SeenPosition;
int NotePosition(int, int position)
{
    SeenPosition = position;
    return 0;
}

// Hot keys work even while a field is being edited.
TEST_F(Fields, HotKeysInAFieldGetTheCursorPosition)
{
    SeenPosition = -99;
    AddHotKey(K_F1, NotePosition);
    // The typed-ahead F1 comes after three characters, so the handler sees position 3, not the -1
    // a hot key gets outside a field.
    EXPECT_EQ(Edit("", 8, 0, "abc\x91\r"), "abc");
    EXPECT_EQ(SeenPosition, 3);
}

// This hot-key handler makes the fake console report a pending redraw, as a terminal resize would.
int SignalRedraw(int, int)
{
    FakeConsoleRedrawSignal();
    return 0;
}

std::string OutputSeen;
// Snapshots the terminal output at the moment F8 is handled, while EditLine is still running.
int NoteOutput(int, int)
{
    OutputSeen = FakeConsoleOutput();
    return 0;
}

TEST_F(Fields, AFieldBeingEditedSurvivesARepaintTheTerminalForces)
{
    // F9 stands for a resize while the field waits for a key; F8 looks at what the terminal
    // was sent by then.
    AddHotKey(K_F9, SignalRedraw);
    AddHotKey(K_F8, NoteOutput);
    char buf[16] = "";
    // The keys are fed as terminal bytes, so F9 and F8 pass through the escape decoding: two
    // digits, F9, F8, then Enter.
    Keys("77\x1b[20~\x1b[19~\r");
    EditLine(buf, 5, 10, 6, '.', "0-9", ENDS, ATTR_HIGHLIGHT);
    EXPECT_STREQ(buf, "77");
    // The last clear-screen sequence marks the start of the forced repaint.
    size_t cleared = OutputSeen.rfind("\x1b[2J");
    ASSERT_NE(cleared, std::string::npos);
    std::string afterRepaint = OutputSeen.substr(cleared);
    // The field with its text, then the cursor shown at the end of the text.
    size_t field = afterRepaint.find("\x1b[5;10H\x1b[0;93;44m77....");
    EXPECT_NE(field, std::string::npos) << afterRepaint;
    // After the field is drawn, the cursor is shown again and placed at column 12, just past the
    // two digits.
    size_t shown = afterRepaint.find("\x1b[?25h", field);
    EXPECT_NE(shown, std::string::npos) << afterRepaint;
    EXPECT_NE(afterRepaint.find("\x1b[5;12H", shown), std::string::npos) << afterRepaint;
}

// ---------------------------------------------------------------------------------------------
// Typed fields and forms

TEST_F(Fields, AcceptFieldEditsAgainAfterABadEntryWithEnter)
{
    uint32_t value = 0;
    // A type-8 field of width 8 at row 5, column 20, with no word list and no validator.
    FieldDef f{5, 20, 8, 8, &value, nullptr, nullptr, 0};
    StuffKeys("12.\r\x9a" "12.5\r"); // refused, F10 clears the message, typed again
    // A refused entry shows an error and editing starts again; the key returned is the one that
    // ended the accepted entry.
    EXPECT_EQ(AcceptField(&f, ENDS, 0), K_ENTER);
    EXPECT_EQ(value, 1250u);
    // After acceptance the field is redrawn in its formatted form, padded with spaces.
    EXPECT_EQ(Row(5, 20, 8), "12.50   ");
}

TEST_F(Fields, AcceptFieldPresetShowsTheValueAndOtherKeysMoveOn)
{
    uint16_t value = 42;
    FieldDef f{5, 20, 5, 2, &value, nullptr, nullptr, ATTR_HIGHLIGHT};
    StuffKeys("7\x8a");
    // Down is in the terminator list, so it ends the edit and is returned, and the typed value is
    // still stored.
    EXPECT_EQ(AcceptField(&f, "\r\x8a", EF_PRESET), K_DOWN);
    // With EF_PRESET the 7 is appended to the shown 42.
    EXPECT_EQ(value, 427);
    EXPECT_EQ(Row(5, 20, 5), "427  ");
    EXPECT_EQ(ColourAt(5, 20), ATTR_HIGHLIGHT);
}

TEST_F(Fields, AnOptionalFieldAcceptsAnEmptyEntry)
{
    char text[11] = "";
    FieldDef required{5, 1, 10, 1, text, nullptr, nullptr, 0};
    // The same text type written as -1 makes the field optional, so an empty entry is accepted.
    FieldDef optional{5, 1, 10, -1, text, nullptr, nullptr, 0};
    StuffKeys("\r");
    EXPECT_EQ(AcceptField(&optional, ENDS, 0), K_ENTER);
    StuffKeys("\r\x9a" "ok\r"); // required: the empty entry is refused once
    EXPECT_EQ(AcceptField(&required, ENDS, 0), K_ENTER);
    EXPECT_STREQ(text, "ok");
    // The single bell comes from the required field's error box; the optional field's empty entry
    // rang none.
    EXPECT_EQ(Bells(), 1); // the error box
}

int ValidatorCalls;
// This validator accepts values up to 10. Above that it writes 10 into the value and refuses, so
// AcceptField edits again starting from the corrected value.
int AtMostTen(void *value, int, const FieldDef *)
{
    ++ValidatorCalls;
    auto *v = static_cast<uint16_t *>(value);
    if (*v <= 10)
        return 1;
    *v = 10;
    return 0;
}

TEST_F(Fields, AValidatorCanRefuseAndCorrect)
{
    ValidatorCalls = 0;
    uint16_t value = 0;
    FieldDef f{5, 1, 5, 2, &value, nullptr, AtMostTen, 0};
    StuffKeys("99\r\r"); // refused and set to 10; edited again from 10 (preset); accepted
    EXPECT_EQ(AcceptField(&f, ENDS, EF_PRESET), K_ENTER);
    EXPECT_EQ(value, 10);
    // The validator runs once for the refused 99 and once for the accepted 10.
    EXPECT_EQ(ValidatorCalls, 2);
}

TEST_F(Fields, AcceptFieldRefusesTheTypesItCannotEdit)
{
    char text[9] = "";
    // Types 24 and 26 parse as text yet are refused as editable fields, along with types 23, 27
    // and 29.
    for (int type : {23, 24, 26, 27, 29}) {
        FieldDef f{5, 1, 8, int16_t(type), text, nullptr, nullptr, 0};
        // EXPECT_EXIT runs the block in a child process, which must exit with status 1, so the
        // exit does not end the test run.
        EXPECT_EXIT(
            {
                StuffKeys("\x9a");
                AcceptField(&f, ENDS, 0);
            },
            ::testing::ExitedWithCode(1), "")
            << type;
    }
}

TEST_F(Fields, EditFieldsWalksTheFormWithUpDownAndEnter)
{
    uint16_t a = 1, b = 2, c = 3;
    const FieldDef form[] = {
        {2, 10, 5, 2, &a, nullptr, nullptr, 0},
        {3, 10, 5, 2, &b, nullptr, nullptr, 0},
        {4, 10, 5, 2, &c, nullptr, nullptr, 0},
    };
    // Down from a, Up back to a, Enter to b, type 5 after its 2, Enter to c, Down after the last.
    StuffKeys("\x8a\x8b\r5\r\x8a");
    // From the first field, Down and Up return to it, and each Enter advances one field. Down
    // after the last field leaves the form and returns K_DOWN.
    EXPECT_EQ(EditFields(form, 0, 2, 0, "\r\x1b", EF_PRESET), K_DOWN);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 25);
    EXPECT_EQ(c, 3);
    // Without a preset a field starts empty: leaving it empty with Down shows the error (F10
    // clears it) and moves on, the value unchanged.
    StuffKeys("\x8a\x9a" "7\x8a\x1b");
    // Esc is a terminator of the whole walk and is returned at once.
    EXPECT_EQ(EditFields(form, 0, 2, 0, "\r\x1b", 0), K_ESC);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 7);
    StuffKeys("\x8b");
    // Up from the first field leaves the form and returns K_UP.
    EXPECT_EQ(EditFields(form, 0, 2, 0, "\r\x1b", EF_PRESET), K_UP);
    StuffKeys("\x8a\x1b");
    EXPECT_EQ(EditFields(form, 0, 2, 0, "\r\x1b", EF_PRESET), K_ESC);
    StuffKeys("\r\r\r");
    // Starting from the second field, two Enters walk off the end and return K_ENTER, leaving the
    // third Enter queued.
    EXPECT_EQ(EditFields(form, 0, 2, 1, "\r\x1b", EF_PRESET), K_ENTER);
    EXPECT_EQ(TypeAheadCount(), 1);
}

TEST_F(Fields, ChooseItemStepsThroughTheWords)
{
    // The word list ends at a null entry.
    const char *const words[] = {"NO", "YES", nullptr};
    // A letter selects a word starting with it, ignoring case. Space and Right step forward and
    // wrap, so from YES they give NO. Left from NO wraps back to YES, and an unknown key such as
    // '?' changes nothing.
    const struct { const char *keys; uint16_t start; uint16_t chosen; } cases[] = {
        {"Y\r", 0, 1}, {"YY\r", 0, 1}, {"YY \r", 0, 0}, {"N\r", 1, 0}, {"nn\r", 1, 0},
        {"\x8c\r", 0, 1}, {"\x8d\x8d\r", 0, 0}, {"?\r", 1, 1}, {"\r", 5, 1},
    };
    for (const auto &c : cases) {
        uint16_t index = c.start;
        StuffKeys(c.keys);
        EXPECT_EQ(ChooseItem(8, 8, words, &index, ENDS, 0), K_ENTER) << c.keys;
        EXPECT_EQ(index, c.chosen) << c.keys;
    }
    EXPECT_EQ(Bells(), 0); // other keys are ignored silently
    // The last case leaves YES drawn at row 8, column 8.
    EXPECT_EQ(Row(8, 8, 3), "YES");
    // An index at the list's null end shows as INVALID across the given width of 7.
    ShowChoice(8, 8, words, 2, 7, 0);
    EXPECT_EQ(Row(8, 8, 7), "INVALID");
}

TEST_F(Fields, NumberListsHoldAtMostEightValues)
{
    NumberList list;
    list.count = 2;
    list.values[0] = 1;
    list.values[1] = 2;
    // Clears the preset text and types ten values with mixed separators. Empty items are skipped
    // and only the first eight values are kept.
    StuffKeys("\xb3" "10, 20 30,,40,50,60,70,80,90\r");
    EXPECT_EQ(EditNumberList(9, 1, &list, EF_PRESET), K_ENTER);
    ASSERT_EQ(list.count, 8);
    EXPECT_EQ(list.values[7], 80);
    // The list is redrawn comma-separated and padded with spaces to 31 columns.
    EXPECT_EQ(Row(9, 1, 31), "10,20,30,40,50,60,70,80        ");

    StuffKeys("\xb3" "5\x1b");
    EXPECT_EQ(EditNumberList(9, 1, &list, EF_PRESET), K_ESC);
    EXPECT_EQ(list.count, 8); // Esc keeps the list

    list.count = 0;
    // A count of zero draws the word NONE.
    ShowNumberList(9, 1, &list, 0);
    EXPECT_EQ(Row(9, 1, 5), "NONE ");

    // Eight five-digit values do not fit the 31 columns: passing through keeps them all, a
    // change takes what the field shows.
    for (int i = 0; i < 8; ++i)
        list.values[i] = uint16_t(60000 + i);
    list.count = 8;
    StuffKeys("\x8a");
    // Leaving with Down and no change keeps all eight values, though the field cannot show them
    // all.
    EXPECT_EQ(EditNumberList(9, 1, &list, EF_PRESET), K_DOWN);
    ASSERT_EQ(list.count, 8);
    EXPECT_EQ(list.values[7], 60007);
    StuffKeys("\xb2\xb9\r"); // End, Backspace: "...,60004,6" becomes "...,60004,"
    EXPECT_EQ(EditNumberList(9, 1, &list, EF_PRESET), K_ENTER);
    // The visible text held five whole values and a cut-off 6. With the 6 erased, the parsed list
    // holds five values, ending at 60004.
    ASSERT_EQ(list.count, 5);
    EXPECT_EQ(list.values[4], 60004);
}

TEST_F(Fields, ShowFieldsAndLabelsDrawValues)
{
    const char *const words[] = {"OFF", "ON", nullptr};
    uint16_t choice = 1;
    uint32_t zip = 512;
    // Type 0 with a word list shows the chosen word. Type 12 with EF_ZERO_FILL and PT_RIGHT shows
    // 512 as 00000512 across 8 columns.
    const FieldDef form[] = {
        {1, 1, 4, 0, &choice, words, nullptr, 0},
        {2, 1, 8, 12, &zip, nullptr, nullptr, EF_ZERO_FILL | PT_RIGHT},
    };
    // ShowFields draws fields 0 through 1 in the given colour without reading any keys.
    ShowFields(form, 0, 1, ATTR_HIGHLIGHT);
    EXPECT_EQ(Row(1, 1, 4), "ON  ");
    EXPECT_EQ(ColourAt(1, 1), ATTR_HIGHLIGHT);
    EXPECT_EQ(Row(2, 1, 8), "00000512");
    // The label list ends at an entry with null text.
    const LabelDef labels[] = {{3, 2, "Port:", ATTR_REVERSE}, {4, 2, "Baud:", 0}, {0, 0, nullptr, 0}};
    ShowLabels(labels);
    EXPECT_EQ(Row(3, 2, 5), "Port:");
    EXPECT_EQ(ColourAt(3, 2), ATTR_REVERSE);
    EXPECT_EQ(Row(4, 2, 5), "Baud:");
}

} // namespace
