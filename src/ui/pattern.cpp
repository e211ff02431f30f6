#include "ui/pattern.h"

#include <cstring>
#include <vector>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Values beyond any list item are held at this ceiling, so a long run of digits cannot overflow.
constexpr unsigned long VALUE_CEILING = 4000000000UL;

// Reads a decimal number at text[at], advancing at; false when there is no digit there.
bool ReadNumber(const char *text, size_t &at, unsigned long &value)
{
    if (!IsDigit(text[at]))
        return false;
    value = 0;
    while (IsDigit(text[at])) {
        if (value < VALUE_CEILING)
            value = value * 10 + unsigned(text[at] - '0');
        at++;
    }
    if (value > VALUE_CEILING)
        value = VALUE_CEILING;
    return true;
}

// "[...]" at pattern[at] (at on the "["): whether c is in the class. end is set past the "]";
// false with end 0 when the class is not closed.
bool ClassHas(const char *pattern, size_t at, char c, size_t &end)
{
    size_t i = at + 1;
    bool found = false;
    while (pattern[i] != ']') {
        if (pattern[i] == '\0') {
            end = 0;
            return false;
        }
        char first = pattern[i];
        if (pattern[i + 1] == '-' && pattern[i + 2] != ']' && pattern[i + 2] != '\0') {
            char last = pattern[i + 2];
            if ((unsigned char)c >= (unsigned char)first && (unsigned char)c <= (unsigned char)last)
                found = true;
            i += 3;
        } else {
            if (c == first)
                found = true;
            i++;
        }
    }
    end = i + 1;
    return found;
}

// "(...)" at pattern[at] (at on the "("): whether value lies in one of its items. end is set
// past the ")"; false with end 0 when the list is malformed.
bool ListHas(const char *pattern, size_t at, unsigned long value, size_t &end)
{
    size_t i = at + 1;
    bool found = false;
    for (;;) {
        unsigned long low, high;
        if (!ReadNumber(pattern, i, low)) {
            end = 0;
            return false;
        }
        high = low;
        if (pattern[i] == '-') {
            i++;
            if (!ReadNumber(pattern, i, high))
                high = VALUE_CEILING;
        }
        if (value >= low && value <= high)
            found = true;
        if (pattern[i] == ',') {
            i++;
            continue;
        }
        if (pattern[i] == ')') {
            end = i + 1;
            return found;
        }
        end = 0;
        return false;
    }
}

constexpr size_t MATCH_LENGTH_MAX = 1024;

class Matcher {
public:
    Matcher(const char *pattern, const char *name)
        : pattern_(pattern), name_(name), patternLength_(std::strlen(pattern)),
          nameLength_(std::strlen(name)),
          failed_((patternLength_ + 1) * (nameLength_ + 1), false)
    {
    }

    bool Match(size_t p, size_t n)
    {
        // A star tries the rest of the pattern at every place; remembering the places that
        // already failed keeps patterns with many stars from taking exponential time.
        size_t key = p * (nameLength_ + 1) + n;
        if (failed_[key])
            return false;
        bool matched = MatchHere(p, n);
        if (!matched)
            failed_[key] = true;
        return matched;
    }

private:
    bool MatchHere(size_t p, size_t n)
    {
        char token = pattern_[p];
        char c = name_[n];
        switch (token) {
        case '\0':
            return c == '\0';
        case '*':
            for (size_t k = n; k <= nameLength_; k++)
                if (Match(p + 1, k))
                    return true;
            return false;
        case '=':
            return c != '\0' && Match(p + 1, n + 1);
        case '#':
            return IsDigit(c) && Match(p + 1, n + 1);
        case '?':
            return IsLetter(c) && Match(p + 1, n + 1);
        case '[': {
            size_t end;
            return c != '\0' && ClassHas(pattern_, p, c, end) && Match(end, n + 1);
        }
        case '(': {
            size_t at = n, end;
            unsigned long value;
            return ReadNumber(name_, at, value) && ListHas(pattern_, p, value, end) &&
                   Match(end, at);
        }
        default:
            return c == token && Match(p + 1, n + 1);
        }
    }

    const char *pattern_;
    const char *name_;
    size_t patternLength_;
    size_t nameLength_;
    std::vector<bool> failed_;
};

} // namespace

int MatchPattern(const char *pattern, const char *name)
{
    if (!pattern || !name)
        return 0;
    // File names are at most 255 bytes; the bound keeps the work and the recursion small.
    if (std::strlen(pattern) > MATCH_LENGTH_MAX || std::strlen(name) > MATCH_LENGTH_MAX)
        return 0;
    Matcher matcher(pattern, name);
    return matcher.Match(0, 0) ? 1 : 0;
}
