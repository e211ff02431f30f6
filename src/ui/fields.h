// Text entry and forms: the line editor, typed fields described by FieldDef, forms walked with
// Up, Down and Enter, choice lists and short number lists.
#pragma once
#include <cstdint>

#include "ui/number_list.h"

// EditLine flags; bits 0 to 2 are the field's colour code, 0x20 and 0x40 centre or
// right-justify the text when EF_PAD is set.
constexpr uint32_t EF_CENTER = 0x20;
constexpr uint32_t EF_RIGHT = 0x40;
constexpr uint32_t EF_PAD = 0x80;
constexpr uint32_t EF_HIDDEN = 0x100;
constexpr uint32_t EF_PRESET = 0x200;
constexpr uint32_t EF_AUTO_EXIT = 0x400;
constexpr uint32_t EF_REPLACE = 0x800;
constexpr uint32_t EF_UPPER = 0x1000;
constexpr uint32_t EF_BEEP = 0x2000;
constexpr uint32_t EF_QUIET = 0x4000;
constexpr uint32_t EF_ZERO_FILL = 0x10000;

// DataType codes: what a field's data points to and how it is shown. A negative code is the
// type of its absolute value that also accepts an empty entry.
enum DataType : int16_t {
    DT_CHOICE = 0,          // uint16_t index into the choice words
    DT_TEXT = 1,            // char[width + 1], not empty
    DT_UINT16 = 2,          // uint16_t
    DT_UINT32 = 3,          // uint32_t
    DT_ULONG = 4,           // uint32_t
    DT_INT16 = 5,           // int16_t
    DT_INT32 = 6,           // int32_t
    DT_LONG = 7,            // int32_t
    DT_HUNDREDTHS = 8,      // uint32_t, hundredths
    DT_SHUNDREDTHS = 9,     // int32_t, hundredths
    DT_PHONE = 10,          // char[11]: 10 (or 7) digits
    DT_DATE = 11,           // uint32_t seconds since 1970 (a calendar date)
    DT_ZIP = 12,            // uint32_t: 5 or 9 digit postal code
    DT_STATE = 13,          // int16_t 1 to 51: two-letter state code
    DT_TENTHS = 14,         // uint32_t, tenths
    DT_SSN_TEXT = 15,       // char[10]: 9 digits
    DT_SSN = 16,            // uint32_t: 9 digits
    DT_TEN_THOUSANDTHS = 17, // uint32_t, ten-thousandths
    DT_STENTHS = 18,        // int32_t, tenths
    DT_STHOUSANDTHS = 19,   // int32_t, thousandths
    DT_THOUSANDTHS = 20,    // uint32_t, thousandths
    DT_TIME = 21,           // uint32_t seconds since midnight
    DT_PHONE7 = 22,         // uint32_t: 7 digits
    DT_DIGITS_DASH = 24,    // text of digits and "-" (not editable with AcceptField)
    DT_DIGITS = 25,         // text of digits, may be empty
    DT_DIAL = 26,           // text of digits, "#", "*" and "-" (not editable with AcceptField)
    DT_NUMBER_LIST = 28,    // NumberList
};

struct FieldDef;
// Called with the value's address, the field width and the field; non-zero accepts the value.
// It may show its own message and correct the value.
using FieldValidator = int (*)(void *value, int width, const FieldDef *field);

struct FieldDef {
    int16_t row;
    int16_t col;
    int16_t width;
    int16_t type;                      // a DataType, negative when empty is allowed
    void *data;
    const char *const *choices;        // DT_CHOICE: the words, ending with nullptr
    FieldValidator validator;          // other types: optional
    uint32_t flags;                    // EditLine flags ORed into the caller's
};

struct LabelDef {
    int16_t row;
    int16_t col;
    const char *text;                  // nullptr ends a list
    int attr;
};

struct CharSet {
    uint16_t words[16];
};

// Builds a set from a class string: characters stand for themselves, "a-z" for a range.
void MakeCharSet(const char *classString, CharSet *set);
bool InCharSet(int byte, const CharSet *set);

// Edits buffer (at least width + 1 bytes) in place at row, col; only characters of the allowed
// class are typed; a key of the terminator class ends the edit and is returned.
int EditLine(char *buffer, int row, int col, int width, int fill, const char *allowed,
             const char *terminators, uint32_t flags);

int AcceptField(const FieldDef *field, const char *terminators, uint32_t flags);
void ShowField(const FieldDef *field, uint32_t flags);
void ShowFields(const FieldDef *fields, int first, int last, uint32_t flags);
int EditFields(const FieldDef *fields, int first, int last, int start, const char *terminators,
               uint32_t flags);
void ShowLabels(const LabelDef *labels);

int ChooseItem(int row, int col, const char *const *words, uint16_t *index,
               const char *terminators, uint32_t flags);
void ShowChoice(int row, int col, const char *const *words, int index, int width, uint32_t flags);

int EditNumberList(int row, int col, NumberList *list, uint32_t flags);
void ShowNumberList(int row, int col, const NumberList *list, uint32_t flags);

// Longest text FormatValue produces for any type (text types: their width).
constexpr int FORMAT_TEXT_SIZE = 136;

// Writes the value as text (at most FORMAT_TEXT_SIZE bytes with the terminator); 1 when it
// could, 0 when the value cannot be shown in its type.
int FormatValue(char *text, void *value, int type, int width);
// Stores the value the text gives; 1 when the text is acceptable. Some types remove the
// non-digits from the text in place.
int ParseValue(void *value, char *text, int type, int width);

// Seconds from 1 January 1970 to the moment, the year taken as 19YY.
int32_t DateToSeconds(int second, int minute, int hour, int day, int month, int year);
