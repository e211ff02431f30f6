#include "ui/fields.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

namespace {

constexpr int MAX_FIELDS = 150;
constexpr int NUMBER_LIST_WIDTH = 31;
constexpr int MAX_WIDTH = SCREEN_COLS;
constexpr char STATE_CODES[] =
    "AKALARAZCACTCODCDEFLGAHIIAIDILINKSKYLAMAMDMEMIMNMOMSMTNCNDNENHNJNMNVNYOHOKORPARISCSDTNTX"
    "UTVAVTWAWIWVWY";
constexpr int STATE_COUNT = 51;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAlnum(int c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---------------------------------------------------------------------------------------------
// The line editor

class LineEditor {
public:
    LineEditor(char *buffer, int row, int col, int width, int fill, uint32_t flags)
        : buf_(buffer), row_(row - 1), col_(col - 1), width_(width), fill_(uint8_t(fill)),
          flags_(flags), colour_(int(flags & ATTR_COLOUR_MASK))
    {
    }

    int Run(const char *allowed, const char *terminators);

private:
    uint8_t Shown(int i) const
    {
        if (i >= len_)
            return fill_;
        return flags_ & EF_HIDDEN ? fill_ : uint8_t(buf_[i]);
    }
    int CharAt(int i) const { return i < len_ ? uint8_t(buf_[i]) : ' '; }
    void DrawFrom(int from);
    void PlaceCursor() { GotoRC(row_, col_ + cursor_); }
    int ReadFieldKey();
    bool TypeCharacter(int key);
    bool EditingKey(int key);
    void DeleteRange(int from, int to);
    void Leave();

    char *buf_;
    int row_, col_, width_;
    uint8_t fill_;
    uint32_t flags_;
    int colour_;
    int len_ = 0;
    int cursor_ = 0;
    CharSet allowed_{}, terminators_{};
};

void LineEditor::DrawFrom(int from)
{
    if (from >= width_)
        return;
    uint8_t cells[MAX_WIDTH];
    for (int i = from; i < width_; ++i)
        cells[i] = Shown(i);
    GotoRC(row_, col_ + from);
    SetAttr(colour_);
    WriteRun(cells + from, width_ - from);
    PlaceCursor();
}

// Takes the next key, serving hot keys with the cursor's position in the field.
int LineEditor::ReadFieldKey()
{
    for (;;) {
        if (RepaintPending) {
            RepaintScreen();
            DrawFrom(0);
        }
        ShowCursor();
        PlaceCursor();
        int key = NextKey(-1);
        HotKey *h = FindHotKey(key);
        if (!h)
            return key;
        ResetAttr();
        HideCursor();
        RunHotKey(h, key, cursor_);
        if (RepaintPending)
            RepaintScreen();
        DrawFrom(0); // the handler may have drawn over the field
    }
}

void LineEditor::DeleteRange(int from, int to)
{
    std::memmove(buf_ + from, buf_ + to, size_t(len_ - to));
    len_ -= to - from;
    DrawFrom(from);
}

// An allowed character. Returns false when it was refused.
bool LineEditor::TypeCharacter(int key)
{
    if (cursor_ < len_ && InsertMode) {
        if (len_ >= width_) {
            Beep();
            return false;
        }
        std::memmove(buf_ + cursor_ + 1, buf_ + cursor_, size_t(len_ - cursor_));
        buf_[cursor_] = char(key);
        ++len_;
        DrawFrom(cursor_);
        ++cursor_;
    } else if (cursor_ < len_) {
        buf_[cursor_] = char(key);
        DrawFrom(cursor_);
        ++cursor_;
    } else if (len_ < width_ && cursor_ < width_) {
        int oldLen = len_;
        std::memset(buf_ + len_, ' ', size_t(cursor_ - len_));
        buf_[cursor_] = char(key);
        len_ = cursor_ + 1;
        DrawFrom(oldLen);
        ++cursor_;
    } else {
        if (!(flags_ & EF_QUIET))
            Beep();
        return false;
    }
    return true;
}

// An editing key. Returns false when it was dropped.
bool LineEditor::EditingKey(int key)
{
    switch (key) {
    case K_LEFT:
        cursor_ = std::max(cursor_ - 1, 0);
        break;
    case K_RIGHT:
        if (cursor_ < len_ || (InCharSet(' ', &allowed_) && cursor_ < width_))
            ++cursor_;
        break;
    case K_HOME:
        cursor_ = 0;
        break;
    case K_END:
        cursor_ = len_;
        break;
    case K_WORD_RIGHT:
        while (cursor_ < len_ && IsAlnum(CharAt(cursor_)))
            ++cursor_;
        while (cursor_ < len_ && !IsAlnum(CharAt(cursor_)))
            ++cursor_;
        break;
    case K_WORD_LEFT:
        while (cursor_ > 0 && IsAlnum(CharAt(cursor_ - 1)))
            --cursor_;
        while (cursor_ > 0 && !IsAlnum(CharAt(cursor_ - 1)))
            --cursor_;
        break;
    case K_BACKSPACE:
        if (cursor_ > len_) {
            --cursor_;
        } else if (cursor_ > 0) {
            --cursor_;
            DeleteRange(cursor_, cursor_ + 1);
        }
        break;
    case K_DEL:
        if (cursor_ < len_)
            DeleteRange(cursor_, cursor_ + 1);
        break;
    case K_CLEAR_FIELD:
        len_ = 0;
        cursor_ = 0;
        DrawFrom(0);
        break;
    case K_CLEAR_TO_END:
        if (cursor_ < len_) {
            len_ = cursor_;
            DrawFrom(cursor_);
        }
        break;
    case K_CLEAR_TO_START: {
        int to = std::min(cursor_, len_);
        cursor_ = 0;
        DeleteRange(0, to);
        break;
    }
    default:
        if (!(flags_ & EF_QUIET))
            Beep();
        return false;
    }
    return true;
}

void LineEditor::Leave()
{
    uint32_t justify = flags_ & (EF_CENTER | EF_RIGHT);
    int shownLen = len_;
    if (!(flags_ & EF_PAD)) {
        std::memset(buf_ + len_, 0, size_t(width_ - len_ + 1));
    } else if (!justify) {
        std::memset(buf_ + len_, ' ', size_t(width_ - len_));
        shownLen = width_;
    } else {
        int shift = width_ - len_;
        if (justify & EF_CENTER)
            shift /= 2;
        std::memmove(buf_ + shift, buf_, size_t(len_));
        std::memset(buf_, ' ', size_t(shift));
        std::memset(buf_ + shift + len_, ' ', size_t(width_ - shift - len_));
        shownLen = width_;
    }
    // The shadow and the console take the final text, then spaces. A hidden text stays hidden
    // there too: the shadow is what repaints and print-outs show.
    uint8_t cells[MAX_WIDTH];
    for (int i = 0; i < width_; ++i)
        cells[i] = i < shownLen ? (flags_ & EF_HIDDEN ? fill_ : uint8_t(buf_[i])) : ' ';
    std::memcpy(&ScreenChars[row_][col_], cells, size_t(width_));
    std::memset(&ScreenAttrs[row_][col_], colour_, size_t(width_));
    GotoRC(row_, col_);
    SetAttr(colour_);
    WriteRun(cells, width_);
    HideCursor();
    ResetAttr();
}

int LineEditor::Run(const char *allowed, const char *terminators)
{
    MakeCharSet(allowed, &allowed_);
    MakeCharSet(terminators, &terminators_);
    if (flags_ & EF_BEEP)
        Beep();
    if (flags_ & EF_PRESET) {
        len_ = int(strnlen(buf_, size_t(width_)));
        cursor_ = flags_ & EF_REPLACE ? 0 : len_;
    }
    bool savedInsert = InsertMode;
    if (flags_ & EF_ZERO_FILL)
        InsertMode = false;
    DrawFrom(0);

    bool firstKey = true;
    int key;
    for (;;) {
        key = ReadFieldKey();
        if ((flags_ & EF_UPPER) && key >= 'a' && key <= 'z')
            key = key - 'a' + 'A';
        bool typed = InCharSet(key, &allowed_);
        bool kept = true;
        if (typed) {
            if (firstKey && (flags_ & EF_PRESET) && (flags_ & EF_REPLACE)) {
                len_ = cursor_ = 0;
                DrawFrom(0);
            }
            kept = TypeCharacter(key);
            if ((flags_ & EF_AUTO_EXIT) && len_ >= width_)
                key = K_ENTER;
        }
        if (InCharSet(key, &terminators_))
            break;
        if (!typed) {
            if (key == K_ESC) {
                len_ = 0;
                break;
            }
            kept = EditingKey(key);
        }
        if (kept)
            firstKey = false;
    }
    Leave();
    if (flags_ & EF_ZERO_FILL)
        InsertMode = savedInsert;
    return key;
}

// ---------------------------------------------------------------------------------------------
// Values and their text

// The allowed characters of each type for AcceptField; nullptr for the types it refuses.
const char *AllowedClass(int type)
{
    switch (type) {
    case 1: return " -~";
    case 2: case 3: case 4: case 25: return "0-9";
    case 5: case 6: case 7: return "0-9+-";
    case 8: case 14: case 17: case 20: return "0-9.";
    case 9: case 18: case 19: return "0-9+.-";
    case 10: case 15: case 16: case 22: return " 0-9()-";
    case 11: return "0-9/";
    case 12: return "0-9-";
    case 13: return "A-Z";
    case 21: return "0-9:";
    case 28: return "0-9, ";
    default: return nullptr;
    }
}

// Scale and fraction digits of the fixed-point types.
struct FixedPoint {
    int scale;          // 10, 100, 1000 or 10000
    int fractionDigits; // digits shown
    bool isSigned;
};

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
    long whole = long(v) / fp.scale;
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
    if (fp.isSigned && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (!*text) {
        std::memset(value, 0, 4);
        return 1;
    }
    if (!IsDigit(*p))
        return 0;
    uint64_t whole = 0;
    while (IsDigit(*p)) {
        whole = whole * 10 + uint64_t(*p++ - '0');
        if (whole > 0xFFFFFFFFull)
            return 0;
    }
    uint64_t fraction = 0;
    if (*p == '.') {
        ++p;
        int digits = 0;
        while (IsDigit(*p) && digits < fp.fractionDigits) {
            fraction = fraction * 10 + uint64_t(*p++ - '0');
            ++digits;
        }
        if (digits == 0)
            return 0;
        for (; digits < fp.fractionDigits; ++digits)
            fraction *= 10;
    }
    if (*p)
        return 0;
    uint64_t magnitude = whole * uint64_t(fp.scale) + fraction;
    if (fp.isSigned) {
        if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
            return 0;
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

uint32_t DigitsValue(const char *text, int from, int count)
{
    uint32_t v = 0;
    for (int i = from; i < from + count; ++i)
        v = v * 10 + uint32_t(text[i] - '0');
    return v;
}

void StoreU32(void *value, uint32_t v) { std::memcpy(value, &v, sizeof v); }
uint32_t LoadU32(const void *value)
{
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

int TextWidth(int width) { return std::clamp(width, 0, FORMAT_TEXT_SIZE - 1); }

void StoreText(void *value, const char *text, int width)
{
    size_t n = strnlen(text, size_t(TextWidth(width)));
    std::memcpy(value, text, n);
    static_cast<char *>(value)[n] = 0;
}

bool AllIn(const char *text, const char *others)
{
    for (const char *p = text; *p; ++p)
        if (!IsDigit(*p) && !std::strchr(others, *p))
            return false;
    return true;
}

bool StartsNumber(const char *text, bool minusToo)
{
    while (*text == ' ')
        ++text;
    return IsDigit(*text) || (minusToo && *text == '-');
}

constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int MONTH_LENGTH[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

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

int WordCount(const char *const *words)
{
    int n = 0;
    while (words && words[n])
        ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void MakeCharSet(const char *classString, CharSet *set)
{
    std::memset(set->words, 0, sizeof set->words);
    auto add = [set](uint8_t c) { set->words[c / 16] |= uint16_t(1u << (c % 16)); };
    const auto *s = reinterpret_cast<const uint8_t *>(classString ? classString : "");
    for (size_t i = 0; s[i];) {
        if (s[i + 1] == '-' && s[i + 2]) {
            uint8_t from = s[i], to = s[i + 2];
            if (from <= to)
                for (int c = from; c <= to; ++c)
                    add(uint8_t(c));
            else {
                add(from);
                add(to);
            }
            i += 3;
        } else {
            add(s[i++]);
        }
    }
}

bool InCharSet(int byte, const CharSet *set)
{
    if (byte < 0 || byte > 255)
        return false;
    return set->words[byte / 16] & (1u << (byte % 16));
}

int EditLine(char *buffer, int row, int col, int width, int fill, const char *allowed,
             const char *terminators, uint32_t flags)
{
    if (RepaintPending)
        RepaintScreen();
    row = std::clamp(row, 1, SCREEN_ROWS);
    col = std::clamp(col, 1, SCREEN_COLS);
    width = std::clamp(width, 0, SCREEN_COLS - col + 1);
    LineEditor editor(buffer, row, col, width, fill, flags);
    return editor.Run(allowed, terminators);
}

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
    case 2: {
        uint16_t v;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(text, FORMAT_TEXT_SIZE, "%hu", v);
        return 1;
    }
    case 3: case 4:
        std::snprintf(text, FORMAT_TEXT_SIZE, "%lu", (unsigned long)LoadU32(value));
        return 1;
    case 5: {
        int16_t v;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(text, FORMAT_TEXT_SIZE, "%hd", v);
        return 1;
    }
    case 6: case 7: {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        std::snprintf(text, FORMAT_TEXT_SIZE, "%ld", long(v));
        return 1;
    }
    case 10: {
        size_t n = strnlen(s, 10);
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
        std::strftime(text, FORMAT_TEXT_SIZE, "%m/%d/%y", &date);
        return 1;
    }
    case 12: {
        uint32_t v = LoadU32(value);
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
        std::snprintf(text, FORMAT_TEXT_SIZE, "%.3s-%.2s-%.4s", s, s + 3, s + 5);
        return 1;
    case 16: {
        uint32_t v = LoadU32(value);
        std::snprintf(text, FORMAT_TEXT_SIZE, "%02lu-%03lu-%04lu", (unsigned long)(v / 10000000),
                      (unsigned long)(v / 10000 % 1000), (unsigned long)(v % 10000));
        return 1;
    }
    case 21: {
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

int ParseValue(void *value, char *text, int type, int width)
{
    FixedPoint fp;
    if (FixedPointOf(type, &fp))
        return ParseFixed(value, text, fp);
    switch (type) {
    case 1:
        if (!*text)
            return 0;
        StoreText(value, text, width);
        return 1;
    case 24: case 25: case 26: {
        const char *others = type == 24 ? "-" : type == 26 ? "#*-" : "";
        if (!AllIn(text, others))
            return 0;
        StoreText(value, text, width);
        return 1;
    }
    case 2: case 5: {
        if (!StartsNumber(text, true))
            return 0;
        uint16_t v = uint16_t(std::strtol(text, nullptr, 10));
        std::memcpy(value, &v, sizeof v);
        return 1;
    }
    case 3: case 6: case 7: {
        if (!StartsNumber(text, true))
            return 0;
        StoreU32(value, uint32_t(std::strtol(text, nullptr, 10)));
        return 1;
    }
    case 4:
        if (!StartsNumber(text, false))
            return 0;
        StoreU32(value, uint32_t(std::strtoul(text, nullptr, 10)));
        return 1;
    case 10: {
        int n = KeepDigits(text);
        if (n != 7 && n != 10)
            return 0;
        StoreText(value, text, 10);
        return 1;
    }
    case 11: {
        if (KeepDigits(text) != 6)
            return 0;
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
        StoreU32(value, DigitsValue(text, 0, n));
        return 1;
    }
    case 13: {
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
        ParseNumberList(static_cast<NumberList *>(value), text);
        return 1;
    default:
        return 0;
    }
}

int32_t DateToSeconds(int second, int minute, int hour, int day, int month, int year)
{
    int yy = year % 100;
    int m = std::clamp(month, 1, 12);
    int32_t days = (yy - 70) * 365 + (yy - 69) / 4 + DAYS_BEFORE_MONTH[m - 1] + day - 1;
    if (yy % 4 == 0 && m > 2)
        ++days;
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

void ShowChoice(int row, int col, const char *const *words, int index, int width, uint32_t flags)
{
    const char *word = index >= 0 && index < WordCount(words) ? words[index] : "INVALID";
    PutText(word, row, col, width, ' ', int(flags));
}

int ChooseItem(int row, int col, const char *const *words, uint16_t *index,
               const char *terminators, uint32_t flags)
{
    int n = WordCount(words);
    if (n == 0)
        return K_ESC;
    int w = 0;
    for (int i = 0; i < n; ++i)
        w = std::max(w, int(std::strlen(words[i])));
    CharSet terms;
    MakeCharSet(terminators, &terms);
    int i = *index % n;
    for (;;) {
        PutText(words[i], row, col, w, ' ', ATTR_REVERSE);
        int key = GetKey();
        if (key == ' ' || key == K_RIGHT)
            i = (i + 1) % n;
        else if (key == K_LEFT)
            i = (i + n - 1) % n;
        else if (std::strchr("+YySs", key) && key)
            i = std::min(i + 1, n - 1);
        else if (std::strchr("-Nn", key) && key)
            i = std::max(i - 1, 0);
        else if (InCharSet(key, &terms)) {
            PutText(words[i], row, col, w, ' ', int(flags));
            *index = uint16_t(i);
            return key;
        }
    }
}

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
    if (list->count > NUMBER_LIST_MAX)
        list->count = NUMBER_LIST_MAX;
    char text[FORMAT_TEXT_SIZE];
    NumberListText(text, sizeof text, list);
    int key = EditLine(text, row, col, NUMBER_LIST_WIDTH, ' ', "0-9, ", "\r\x1b\x8a\x8b", flags);
    if (key != K_ESC)
        ParseNumberList(list, text);
    ShowNumberList(row, col, list, flags);
    return key;
}

void ShowField(const FieldDef *field, uint32_t flags)
{
    flags |= field->flags;
    int type = std::abs(field->type);
    if (type == DT_CHOICE) {
        uint16_t index;
        std::memcpy(&index, field->data, sizeof index);
        ShowChoice(field->row, field->col, field->choices, index, field->width, flags);
        return;
    }
    if (type == DT_NUMBER_LIST) {
        ShowNumberList(field->row, field->col, static_cast<const NumberList *>(field->data), flags);
        return;
    }
    char text[FORMAT_TEXT_SIZE];
    if (!FormatValue(text, field->data, type, field->width))
        text[0] = 0;
    PutText(text, field->row, field->col, field->width, flags & EF_ZERO_FILL ? '0' : ' ',
            int(flags));
}

void ShowFields(const FieldDef *fields, int first, int last, uint32_t flags)
{
    for (int i = first; i <= last; ++i)
        ShowField(&fields[i], flags);
}

int AcceptField(const FieldDef *field, const char *terminators, uint32_t flags)
{
    flags |= field->flags;
    int type = std::abs(field->type);
    if (type == DT_CHOICE)
        return ChooseItem(field->row, field->col, field->choices,
                          static_cast<uint16_t *>(field->data), terminators, flags);
    const char *allowed = AllowedClass(type);
    if (!allowed) {
        ShowErrorBox("Illegal DataType code passed to AcceptField");
        std::exit(0);
    }
    if (type == 13)
        flags |= EF_UPPER;
    int width = std::clamp<int>(field->width, 0, FORMAT_TEXT_SIZE - 1);
    char text[FORMAT_TEXT_SIZE];
    int key;
    for (;;) {
        std::memset(text, 0, sizeof text);
        if ((flags & EF_PRESET) && !FormatValue(text, field->data, type, field->width))
            text[0] = 0;
        if (type == DT_NUMBER_LIST)
            key = EditNumberList(field->row, field->col, static_cast<NumberList *>(field->data),
                                 flags);
        else
            key = EditLine(text, field->row, field->col, width, '.', allowed, terminators, flags);
        bool ok = type == DT_NUMBER_LIST ||
                  ParseValue(field->data, text, type, field->width);
        if (field->type < 0 && type != DT_NUMBER_LIST && text[0] == 0) {
            ok = true;
        } else if (!ok && key != K_ESC) {
            ShowErrorBox("Unacceptable format of data");
        } else if (ok && key != K_ESC && field->validator) {
            ok = field->validator(field->data, field->width, field) != 0;
        }
        if (key != K_ENTER || ok)
            break;
    }
    if (type == DT_NUMBER_LIST) {
        ShowNumberList(field->row, field->col, static_cast<NumberList *>(field->data), flags);
    } else {
        char shown[FORMAT_TEXT_SIZE];
        if (FormatValue(shown, field->data, type, field->width))
            std::memcpy(text, shown, sizeof text); // otherwise left as typed
        PutText(text, field->row, field->col, field->width, flags & EF_ZERO_FILL ? '0' : ' ',
                int(flags));
    }
    return key;
}

int EditFields(const FieldDef *fields, int first, int last, int start, const char *terminators,
               uint32_t flags)
{
    first = std::clamp(first, 0, MAX_FIELDS - 1);
    last = std::clamp(last, first, MAX_FIELDS - 1);
    uint32_t fieldFlags[MAX_FIELDS];
    for (int i = first; i <= last; ++i)
        fieldFlags[i] = flags;
    char terms[FORMAT_TEXT_SIZE];
    std::snprintf(terms, sizeof terms, "%s\x8a\x8b", terminators ? terminators : "");

    int i = std::clamp(start, first, last);
    for (;;) {
        int key = AcceptField(&fields[i], terms, fieldFlags[i]);
        if (key != K_ESC)
            fieldFlags[i] |= EF_PRESET;
        if (key == K_DOWN || key == K_ENTER) {
            if (i >= last)
                return key;
            ++i;
        } else if (key == K_UP) {
            if (i <= first)
                return K_UP;
            --i;
        } else {
            return key;
        }
    }
}

void ShowLabels(const LabelDef *labels)
{
    for (const LabelDef *l = labels; l && l->text; ++l)
        PutText(l->text, l->row, l->col, 0, ' ', l->attr);
}
