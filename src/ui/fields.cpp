// Typed fields, forms of them, choice lists and labels.
#include "ui/fields.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

namespace {

// Upper bound on the indexes EditFields accepts. Its per-field flag array has this many entries,
// so first and last are clamped below it.
constexpr int MAX_FIELDS = 150;

// The allowed characters of each type for AcceptField; nullptr for the types it refuses.
const char *AllowedClass(int type)
{
    // Classes use MakeCharSet syntax, where a "-" between two characters makes a range and a
    // trailing "-" is literal, so "0-9+-" allows digits, plus and minus. Types 0, 24 and 26 give
    // nullptr; AcceptField handles type 0 before it asks.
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
int WordCount(const char *const *words)
{
    // Counts entries up to the terminating nullptr; a null list counts as 0.
    int n = 0;
    while (words && words[n])
        ++n;
    return n;
}

} // namespace

void ShowChoice(int row, int col, const char *const *words, int index, int width, uint32_t flags)
{
    // An index outside the list shows "INVALID" instead of reading past the words.
    const char *word = index >= 0 && index < WordCount(words) ? words[index] : "INVALID";
    PutText(word, row, col, width, ' ', int(flags));
}

int ChooseItem(int row, int col, const char *const *words, uint16_t *index,
               const char *terminators, uint32_t flags)
{
    int n = WordCount(words);
    // An empty list returns Esc and leaves the index untouched.
    if (n == 0)
        return K_ESC;
    int w = 0;
    for (int i = 0; i < n; ++i)
        w = std::max(w, int(std::strlen(words[i])));
    CharSet terms;
    MakeCharSet(terminators, &terms);
    // A stored index beyond the list wraps: with three words, an index of 4 starts at word 1.
    int i = *index % n;
    for (;;) {
        PutText(words[i], row, col, w, ' ', ATTR_REVERSE);
        int key = GetKey();
        // Space and the arrows wrap round, while "+", "Y", "S" and "-", "N" stop at the ends. With
        // three words at index 2, Right goes to 0 but "+" stays at 2. Any other key that is not a
        // terminator is ignored.
        if (key == ' ' || key == K_RIGHT)
            i = (i + 1) % n;
        else if (key == K_LEFT)
            i = (i + n - 1) % n;
        else if (std::strchr("+YySs", key) && key)
            i = std::min(i + 1, n - 1);
        else if (std::strchr("-Nn", key) && key)
            i = std::max(i - 1, 0);
        else if (InCharSet(key, &terms)) {
            // Redrawing with the caller's flags removes the reverse video of the selection.
            PutText(words[i], row, col, w, ' ', int(flags));
            *index = uint16_t(i);
            return key;
        }
    }
}
void ShowField(const FieldDef *field, uint32_t flags)
{
    flags |= field->flags;
    // A negative type only means an empty entry is allowed, so display uses its absolute value.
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
    // Zero-filled fields pad with '0' instead of spaces.
    PutText(text, field->row, field->col, field->width, flags & EF_ZERO_FILL ? '0' : ' ',
            int(flags));
}

void ShowFields(const FieldDef *fields, int first, int last, uint32_t flags)
{
    // Both ends of the range are inclusive.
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
        // A form built wrong: the program cannot go on, and its exit status says it failed.
        ShowErrorBox("Illegal DataType code passed to AcceptField");
        std::exit(EXIT_FAILURE);
    }
    // Type 13 folds typed letters to upper case, matching its "A-Z" class.
    if (type == 13)
        flags |= EF_UPPER;
    // Keeps the editor inside text. The field's own width still goes to FormatValue and
    // ParseValue.
    int width = std::clamp<int>(field->width, 0, FORMAT_TEXT_SIZE - 1);
    char text[FORMAT_TEXT_SIZE];
    int key;
    for (;;) {
        // The buffer is cleared on each pass, so without EF_PRESET a retry starts from an empty
        // line.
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
        // An empty entry in an empty-allowed field is accepted whatever ParseValue returned, and
        // no validator runs.
        if (field->type < 0 && type != DT_NUMBER_LIST && text[0] == 0) {
            ok = true;
        } else if (!ok && key != K_ESC) {
            ShowErrorBox("Unacceptable format of data");
        } else if (ok && key != K_ESC && field->validator) {
            // The validator runs only on a value that parsed and not after Esc; a zero result
            // rejects the value.
            ok = field->validator(field->data, field->width, field) != 0;
        }
        // Only Enter retries a rejected value. Down, Up, Esc or any other terminator leaves the
        // field whatever was typed.
        if (key != K_ENTER || ok)
            break;
    }
    if (type == DT_NUMBER_LIST) {
        ShowNumberList(field->row, field->col, static_cast<NumberList *>(field->data), flags);
    } else {
        char shown[FORMAT_TEXT_SIZE];
        // Shows the stored value in its formatted form when it formats; otherwise the typed text
        // stays on screen.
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
    // Flags start as the caller's. Once a field is left by any key but Esc, EF_PRESET is added, so
    // returning to it shows the current value instead of an empty line.
    for (int i = first; i <= last; ++i)
        fieldFlags[i] = flags;
    // Down and Up go first: after the caller's class a trailing "-" would make them a range.
    char terms[FORMAT_TEXT_SIZE];
    std::snprintf(terms, sizeof terms, "\x8a\x8b%s", terminators ? terminators : "");

    int i = std::clamp(start, first, last);
    for (;;) {
        int key = AcceptField(&fields[i], terms, fieldFlags[i]);
        if (key != K_ESC)
            fieldFlags[i] |= EF_PRESET;
        // Example with first 0 and last 2: Enter on field 0 moves to field 1, Enter on field 2
        // returns K_ENTER, and Up on field 0 returns K_UP. Any other terminator, Esc included,
        // returns at once.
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
    // The list ends at the first entry whose text is null; a null list draws nothing.
    for (const LabelDef *l = labels; l && l->text; ++l)
        PutText(l->text, l->row, l->col, 0, ' ', l->attr);
}
