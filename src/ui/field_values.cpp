// Typed values and their text: what each DataType looks like on screen and what text it takes.
#include "ui/fields.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

// Columns the number-list field takes on screen; it also sizes the copy EditNumberList compares
// against to see whether the field was left unchanged.
constexpr int NUMBER_LIST_WIDTH = 31;
// Two letters per code with no separator: value v (1 to STATE_COUNT) sits at offset (v - 1) * 2,
// so value 1 is the first two letters.
constexpr char STATE_CODES[] =
    "AKALARAZCACTCODCDEFLGAHIIAIDILINKSKYLAMAMDMEMIMNMOMSMTNCNDNENHNJNMNVNYOHOKORPARISCSDTNTX"
    "UTVAVTWAWIWVWY";
constexpr int STATE_COUNT = 51;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// In each entry FixedPointOf gives, scale is 10 to the power fractionDigits, so the stored integer
// counts units of the last shown digit.
struct FixedPoint {
    int scale;          // 10, 100, 1000 or 10000
    int fractionDigits; // digits shown
    bool isSigned;
};

// Returns false for every type that is not fixed-point, so FormatValue and ParseValue fall through
// to their own switch.
bool FixedPointOf(int type, FixedPoint *fp)
{
    switch (type) {
    case 8: *fp = {100, 2, false}; return true;
    case 9: *fp = {100, 2, true}; return true;
    case 14: *fp = {10, 1, false}; return true;
    case 17: *fp = {10000, 4, false}; return true;
    case 18: *fp = {10, 1, true}; return true;
    case 19: *fp = {1000, 3, true}; return true;
    case 20: *fp = {1000, 3, false}; return true;
    default: return false;
    }
}

// Unsigned example with scale 100: 12345 shows as "123.45" and 5 as "0.05", because the fraction
// is zero-padded to fractionDigits.
int FormatFixed(char *text, const void *value, const FixedPoint &fp)
{
    if (!fp.isSigned) {
        uint32_t v;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(text, FORMAT_TEXT_SIZE, "%lu.%0*lu", (unsigned long)(v / uint32_t(fp.scale)),
                      fp.fractionDigits, (unsigned long)(v % uint32_t(fp.scale)));
        return 1;
    }
    int32_t v;
    std::memcpy(&v, value, sizeof v);
    // Division truncates toward zero: with scale 100, -250 gives whole -2 and fraction 50, so
    // "-2.50"; but -5 gives whole 0, which needs the sign added below.
    long whole = long(v) / fp.scale;
    // The remainder takes the sign of the dividend, so labs keeps a minus out of the fraction
    // digits.
    unsigned long fraction = (unsigned long)std::labs(long(v) % fp.scale);
    // A value between -1 and 0 keeps its sign although its whole part is 0.
    const char *sign = v < 0 && whole == 0 ? "-" : "";
    std::snprintf(text, FORMAT_TEXT_SIZE, "%s%ld.%0*lu", sign, whole, fp.fractionDigits, fraction);
    return 1;
}

// Digits, then optionally "." and 1 to fractionDigits digits; an empty text is 0. A value that
// does not fit the stored 32 bits is refused rather than wrapped.
int ParseFixed(void *value, const char *text, const FixedPoint &fp)
{
    const char *p = text;
    bool negative = false;
    // Only signed types take a sign; on an unsigned type a leading sign fails the digit test
    // below.
    if (fp.isSigned && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // This tests the whole text, not what follows the sign: an empty text stores 0, while a lone
    // "-" goes on and is refused.
    if (!*text) {
        std::memset(value, 0, 4);
        return 1;
    }
    if (!IsDigit(*p))
        return 0;
    uint64_t whole = 0;
    while (IsDigit(*p)) {
        whole = whole * 10 + uint64_t(*p++ - '0');
        // Stopping once the whole part passes 32 bits keeps the later multiply by scale (at most
        // 10000) within 64 bits.
        if (whole > 0xFFFFFFFFull)
            return 0;
    }
    uint64_t fraction = 0;
    if (*p == '.') {
        ++p;
        int digits = 0;
        // Digits past fractionDigits stay unread, so the end-of-text test below refuses them:
        // "1.234" on a 2-digit type fails rather than rounding.
        while (IsDigit(*p) && digits < fp.fractionDigits) {
            fraction = fraction * 10 + uint64_t(*p++ - '0');
            ++digits;
        }
        if (digits == 0)
            return 0;
        // Pads a short fraction to full precision: "1.5" with 2 digits gives fraction 5, then 50,
        // so magnitude 150.
        for (; digits < fp.fractionDigits; ++digits)
            fraction *= 10;
    }
    if (*p)
        return 0;
    uint64_t magnitude = whole * uint64_t(fp.scale) + fraction;
    if (fp.isSigned) {
        // A negative value may reach 0x80000000, so the lowest 32-bit value is accepted while its
        // positive counterpart is not.
        if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
            return 0;
        // Negating in 64 bits avoids overflow when magnitude is 0x80000000.
        int32_t v = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
        std::memcpy(value, &v, sizeof v);
    } else {
        if (magnitude > 0xFFFFFFFFull)
            return 0;
        uint32_t v = uint32_t(magnitude);
        std::memcpy(value, &v, sizeof v);
    }
    return 1;
}

// Removes every character that is not a digit, in place; returns how many digits remain.
int KeepDigits(char *text)
{
    int n = 0;
    for (char *p = text; *p; ++p)
        if (IsDigit(*p))
            text[n++] = *p;
    text[n] = 0;
    return n;
}

// Reads count characters as decimal digits without checking them; callers first reduce the text
// with KeepDigits and check its length. Example: "123199" with from 2, count 2 gives 31.
uint32_t DigitsValue(const char *text, int from, int count)
{
    uint32_t v = 0;
    for (int i = from; i < from + count; ++i)
        v = v * 10 + uint32_t(text[i] - '0');
    return v;
}

void StoreU32(void *value, uint32_t v) { std::memcpy(value, &v, sizeof v); }
uint16_t LoadU16(const void *value)
{
    uint16_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}
uint32_t LoadU32(const void *value)
{
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Keeps any copy inside a FORMAT_TEXT_SIZE buffer with room for its terminator.
int TextWidth(int width) { return std::clamp(width, 0, FORMAT_TEXT_SIZE - 1); }

// Copies up to the first NUL or TextWidth(width) characters and always terminates, so the
// destination needs one byte more than the clamped width.
void StoreText(void *value, const char *text, int width)
{
    size_t n = strnlen(text, size_t(TextWidth(width)));
    std::memcpy(value, text, n);
    static_cast<char *>(value)[n] = 0;
}

// True when every character is a digit or one of others; an empty text passes.
bool AllIn(const char *text, const char *others)
{
    for (const char *p = text; *p; ++p)
        if (!IsDigit(*p) && !std::strchr(others, *p))
            return false;
    return true;
}

// Only the first non-blank character is checked; strtol then stops at the first non-digit, so
// "12abc" reads as 12.
bool StartsNumber(const char *text, bool minusToo)
{
    while (*text == ' ')
        ++text;
    return IsDigit(*text) || (minusToo && *text == '-');
}

// Days before each month in a non-leap year; DateToSeconds adds the leap day itself.
constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// February is given 29 days, so ParseValue takes day 29 of month 2 whatever the year.
constexpr int MONTH_LENGTH[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Values are joined by commas, e.g. 3, 17 and 200 give "3,17,200". snprintf returns the length it
// wanted, so once the buffer is full at reaches size and the loop ends with the text cut.
void NumberListText(char *text, size_t size, const NumberList *list)
{
    text[0] = 0;
    size_t at = 0;
    int count = std::min<int>(list->count, NUMBER_LIST_MAX);
    for (int i = 0; i < count && at < size; ++i)
        at += size_t(std::snprintf(text + at, size - at, i ? ",%u" : "%u", list->values[i]));
}

// Runs of digits are the values, anything else separates them; only the first
// NUMBER_LIST_MAX values are kept.
void ParseNumberList(NumberList *list, const char *text)
{
    NumberList parsed;
    const char *p = text;
    while (*p) {
        if (!IsDigit(*p)) {
            ++p;
            continue;
        }
        uint32_t v = 0;
        while (IsDigit(*p))
            v = (v * 10 + uint32_t(*p++ - '0')) & 0xFFFF;
        if (parsed.count < NUMBER_LIST_MAX)
            parsed.values[parsed.count++] = uint16_t(v);
    }
    *list = parsed;
}

} // namespace

// Returns 1 with text filled, or 0 when the stored value has no shown form for its type; text is
// emptied first so a refusal leaves "".
int FormatValue(char *text, void *value, int type, int width)
{
    text[0] = 0;
    FixedPoint fp;
    if (FixedPointOf(type, &fp))
        return FormatFixed(text, value, fp);
    const char *s = static_cast<const char *>(value);
    switch (type) {
    case 1: case 24: case 25: case 26:
        StoreText(text, s, width);
        return 1;
    case 2:
        std::snprintf(text, FORMAT_TEXT_SIZE, "%hu", LoadU16(value));
        return 1;
    case 3: case 4:
        std::snprintf(text, FORMAT_TEXT_SIZE, "%lu", (unsigned long)LoadU32(value));
        return 1;
    case 5:
        std::snprintf(text, FORMAT_TEXT_SIZE, "%hd", int16_t(LoadU16(value)));
        return 1;
    case 6: case 7:
        std::snprintf(text, FORMAT_TEXT_SIZE, "%ld", long(int32_t(LoadU32(value))));
        return 1;
    case 10: {
        size_t n = strnlen(s, 10);
        // Ten stored digits show as "(123)456-7890"; seven show with empty parentheses; any other
        // length is refused.
        if (n == 10)
            std::snprintf(text, FORMAT_TEXT_SIZE, "(%3.3s)%3.3s-%4.4s", s, s + 3, s + 6);
        else if (n == 7)
            std::snprintf(text, FORMAT_TEXT_SIZE, "() %3.3s-%4.4s", s, s + 3);
        else
            return 0;
        return 1;
    }
    case 11: {
        // The stored seconds count a calendar date as DateToSeconds does, without a time
        // zone, so the date is read back the same way.
        time_t t = time_t(LoadU32(value));
        tm date{};
        if (!gmtime_r(&t, &date))
            return 0;
        // Shows a two-digit year, the form ParseValue's type 11 reads back.
        std::strftime(text, FORMAT_TEXT_SIZE, "%m/%d/%y", &date);
        return 1;
    }
    case 12: {
        uint32_t v = LoadU32(value);
        // Values in the first range show as five digits and those in the second as 5-4, e.g.
        // 123456789 gives "12345-6789"; values in neither range are refused.
        if (v >= 512 && v <= 99999)
            std::snprintf(text, FORMAT_TEXT_SIZE, "%05lu", (unsigned long)v);
        else if (v >= 2097152 && v <= 999999999)
            std::snprintf(text, FORMAT_TEXT_SIZE, "%05lu-%04lu", (unsigned long)(v / 10000),
                          (unsigned long)(v % 10000));
        else
            return 0;
        return 1;
    }
    case 13: {
        int16_t v;
        std::memcpy(&v, value, sizeof v);
        if (v < 1 || v > STATE_COUNT)
            return 0;
        text[0] = STATE_CODES[(v - 1) * 2];
        text[1] = STATE_CODES[(v - 1) * 2 + 1];
        text[2] = 0;
        return 1;
    }
    case 15:
        if (strnlen(s, 9) != 9)
            return 0;
        // Exactly nine stored characters show in groups of 3, 2 and 4.
        std::snprintf(text, FORMAT_TEXT_SIZE, "%.3s-%.2s-%.4s", s, s + 3, s + 5);
        return 1;
    case 16: {
        uint32_t v = LoadU32(value);
        // Example: 123456789 gives "12-345-6789", since 123456789 / 10000 % 1000 is 345.
        std::snprintf(text, FORMAT_TEXT_SIZE, "%02lu-%03lu-%04lu", (unsigned long)(v / 10000000),
                      (unsigned long)(v / 10000 % 1000), (unsigned long)(v % 10000));
        return 1;
    }
    case 21: {
        // The value is reduced to one day and written back to the stored value, so formatting can
        // change it: 90061 becomes 3661, shown as "01:01:01" when width is 8 or more, "01:01" from
        // 5, "01" below that.
        uint32_t v = LoadU32(value) % 86400;
        StoreU32(value, v);
        int at = std::snprintf(text, FORMAT_TEXT_SIZE, "%02lu", (unsigned long)(v / 3600));
        if (width >= 5)
            at += std::snprintf(text + at, size_t(FORMAT_TEXT_SIZE - at), ":%02lu",
                                (unsigned long)(v / 60 % 60));
        if (width >= 8)
            std::snprintf(text + at, size_t(FORMAT_TEXT_SIZE - at), ":%02lu",
                          (unsigned long)(v % 60));
        return 1;
    }
    case 22: {
        uint32_t v = LoadU32(value);
        // Seven digits show as 3-4, e.g. 1234567 gives "123-4567".
        std::snprintf(text, FORMAT_TEXT_SIZE, "%03lu-%04lu", (unsigned long)(v / 10000),
                      (unsigned long)(v % 10000));
        return 1;
    }
    case 28: {
        const auto *list = static_cast<const NumberList *>(value);
        if (list->count == 0)
            std::strcpy(text, "NONE");
        else
            NumberListText(text, FORMAT_TEXT_SIZE, list);
        return 1;
    }
    default:
        return 0;
    }
}

// Returns 1 once value is stored, or 0 with value untouched. Several types strip text to its
// digits in place before checking it, so the caller's text can change even on refusal.
int ParseValue(void *value, char *text, int type, int width)
{
    FixedPoint fp;
    if (FixedPointOf(type, &fp))
        return ParseFixed(value, text, fp);
    switch (type) {
    case 1:
        // Type 1 refuses an empty text; types 24 to 26 accept one, since AllIn passes it.
        if (!*text)
            return 0;
        StoreText(value, text, width);
        return 1;
    case 24: case 25: case 26: {
        // Type 24 also allows "-", type 26 "#", "*" and "-", type 25 digits only.
        const char *others = type == 24 ? "-" : type == 26 ? "#*-" : "";
        if (!AllIn(text, others))
            return 0;
        StoreText(value, text, width);
        return 1;
    }
    case 2: case 5: {
        if (!StartsNumber(text, true))
            return 0;
        // The result keeps its low 16 bits without a range check: "-1" stores 0xFFFF.
        uint16_t v = uint16_t(std::strtol(text, nullptr, 10));
        std::memcpy(value, &v, sizeof v);
        return 1;
    }
    case 3: case 6: case 7: {
        if (!StartsNumber(text, true))
            return 0;
        // A number beyond the 32 bits stays at the nearest end rather than wrapping round to a
        // value the user never typed; the unsigned type keeps its whole range.
        long long highest = type == 3 ? UINT32_MAX : INT32_MAX;
        StoreU32(value, uint32_t(std::clamp<long long>(std::strtoll(text, nullptr, 10),
                                                       INT32_MIN, highest)));
        return 1;
    }
    // No minus sign is taken; strtoull saturates on overflow, and the min then stores UINT32_MAX.
    case 4:
        if (!StartsNumber(text, false))
            return 0;
        StoreU32(value, uint32_t(std::min<unsigned long long>(std::strtoull(text, nullptr, 10),
                                                              UINT32_MAX)));
        return 1;
    case 10: {
        int n = KeepDigits(text);
        if (n != 7 && n != 10)
            return 0;
        // The 7 or 10 digits are stored as text, so the field needs 11 bytes.
        StoreText(value, text, 10);
        return 1;
    }
    case 11: {
        if (KeepDigits(text) != 6)
            return 0;
        // Digits are taken as month, day, year: "12/31/99" becomes "123199", giving month 12, day
        // 31, year 99.
        int month = int(DigitsValue(text, 0, 2)), day = int(DigitsValue(text, 2, 2));
        int year = int(DigitsValue(text, 4, 2));
        if (month < 1 || month > 12 || day < 1 || day > MONTH_LENGTH[month - 1] || year < 89)
            return 0;
        StoreU32(value, uint32_t(DateToSeconds(0, 0, 0, day, month, year)));
        return 1;
    }
    case 12: {
        int n = KeepDigits(text);
        if (n != 5 && n != 9)
            return 0;
        // Five or nine digits stored as one number: "12345-6789" stores 123456789.
        StoreU32(value, DigitsValue(text, 0, n));
        return 1;
    }
    case 13: {
        // Exact two-character, case-sensitive match against the code table; the stored value is
        // the code's position plus 1.
        if (std::strlen(text) != 2)
            return 0;
        for (int i = 0; i < STATE_COUNT; ++i)
            if (STATE_CODES[i * 2] == text[0] && STATE_CODES[i * 2 + 1] == text[1]) {
                int16_t v = int16_t(i + 1);
                std::memcpy(value, &v, sizeof v);
                return 1;
            }
        return 0;
    }
    case 15:
        if (KeepDigits(text) != 9)
            return 0;
        StoreText(value, text, 9);
        return 1;
    case 16:
        if (KeepDigits(text) != 9)
            return 0;
        StoreU32(value, DigitsValue(text, 0, 9));
        return 1;
    case 21: {
        int n = KeepDigits(text);
        if (n != 4 && n != 6)
            return 0;
        uint32_t hours = DigitsValue(text, 0, 2), minutes = DigitsValue(text, 2, 2);
        // Seconds count only when six digits were typed and the field is at least 6 wide:
        // "13:45:30" at width 8 stores 49530, at width 5 stores 49500.
        uint32_t seconds = n == 6 && width >= 6 ? DigitsValue(text, 4, 2) : 0;
        if (hours > 23 || minutes > 59 || seconds > 59)
            return 0;
        StoreU32(value, hours * 3600 + minutes * 60 + seconds);
        return 1;
    }
    case 22:
        if (KeepDigits(text) != 7)
            return 0;
        StoreU32(value, DigitsValue(text, 0, 7));
        return 1;
    case 28:
        // Any text is accepted; characters that are not digits only separate values.
        ParseNumberList(static_cast<NumberList *>(value), text);
        return 1;
    default:
        return 0;
    }
}

// The year is taken modulo 100 and counted from 70; (yy - 69) / 4 counts the leap days of earlier
// years. Example: day 1, month 3, year 72 gives 730 + 59 days, plus 1 for the leap year, so 790
// days.
int32_t DateToSeconds(int second, int minute, int hour, int day, int month, int year)
{
    int yy = year % 100;
    // An out-of-range month is clamped so the table index stays in bounds.
    int m = std::clamp(month, 1, 12);
    int32_t days = (yy - 70) * 365 + (yy - 69) / 4 + DAYS_BEFORE_MONTH[m - 1] + day - 1;
    if (yy % 4 == 0 && m > 2)
        ++days;
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}
// Same text as FormatValue's type 28, put in a field NUMBER_LIST_WIDTH columns wide.
void ShowNumberList(int row, int col, const NumberList *list, uint32_t flags)
{
    char text[FORMAT_TEXT_SIZE];
    if (list->count == 0)
        std::strcpy(text, "NONE");
    else
        NumberListText(text, sizeof text, list);
    PutText(text, row, col, NUMBER_LIST_WIDTH, ' ', int(flags));
}

int EditNumberList(int row, int col, NumberList *list, uint32_t flags)
{
    // Capping the count first means the text and any later parse work on at most NUMBER_LIST_MAX
    // values.
    if (list->count > NUMBER_LIST_MAX)
        list->count = NUMBER_LIST_MAX;
    char text[FORMAT_TEXT_SIZE];
    NumberListText(text, sizeof text, list);
    // A list read from a file may be longer than the field shows: passing through the field
    // without a change keeps it whole rather than taking the cut text for it.
    char shown[NUMBER_LIST_WIDTH + 1] = "";
    if (flags & EF_PRESET)
        std::memcpy(shown, text, strnlen(text, NUMBER_LIST_WIDTH));
    int key = EditLine(text, row, col, NUMBER_LIST_WIDTH, ' ', "0-9, ", "\r\x1b\x8a\x8b", flags);
    bool unchanged = (flags & EF_PRESET) && std::strcmp(text, shown) == 0;
    // Escape, or an unchanged preset, leaves the list as it was; the field is then drawn again
    // from the list so the screen matches what is stored.
    if (key != K_ESC && !unchanged)
        ParseNumberList(list, text);
    ShowNumberList(row, col, list, flags);
    return key;
}

