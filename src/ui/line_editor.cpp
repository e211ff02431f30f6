// The line editor: one line of text edited in place inside a field on the screen.
#include "ui/fields.h"

#include <algorithm>
#include <cstring>

#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

// DrawFrom and Leave build a row in arrays of this size. EditLine cuts the width so a field never
// passes the last column, which keeps the width at most this.
constexpr int MAX_WIDTH = SCREEN_COLS;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAlnum(int c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class LineEditor {
public:
    // Row and column arrive 1-based and are stored 0-based for GotoRC and the screen shadow; the
    // colour is taken from the low bits of flags.
    LineEditor(char *buffer, int row, int col, int width, int fill, uint32_t flags)
        : buf_(buffer), row_(row - 1), col_(col - 1), width_(width), fill_(uint8_t(fill)),
          flags_(flags), colour_(int(flags & ATTR_COLOUR_MASK))
    {
    }

    int Run(const char *allowed, const char *terminators);

private:
    // Cell i shows the fill byte past the text and for every character of a hidden entry;
    // otherwise it shows the character itself.
    uint8_t Shown(int i) const
    {
        if (i >= len_)
            return fill_;
        return flags_ & EF_HIDDEN ? fill_ : uint8_t(buf_[i]);
    }
    // Past the text this reads as a space, which the word moves treat as a separator.
    int CharAt(int i) const { return i < len_ ? uint8_t(buf_[i]) : ' '; }
    void DrawFrom(int from);
    void PlaceCursor() { GotoRC(row_, col_ + cursor_); }
    static void RedrawAfterRepaint(void *editor);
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

// Redraws from cell from to the end of the field, so a change in the middle also refreshes
// everything it shifted, then puts the cursor back.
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

// The field lives only on the terminal while it is edited: a repaint that the terminal forces
// while a key is awaited draws it again, with the cursor in it.
void LineEditor::RedrawAfterRepaint(void *editor)
{
    static_cast<LineEditor *>(editor)->DrawFrom(0);
    static_cast<LineEditor *>(editor)->PlaceCursor();
    ShowCursor();
}

// Takes the next key, serving hot keys with the cursor's position in the field.
int LineEditor::ReadFieldKey()
{
    // The redraw callback is registered only while NextKey waits and is cleared right after, so a
    // repaint at any other time never calls into the editor.
    for (;;) {
        if (RepaintPending) {
            RepaintScreen();
            DrawFrom(0);
        }
        ShowCursor();
        PlaceCursor();
        SetLiveFieldRedraw(RedrawAfterRepaint, this);
        int key = NextKey(-1);
        SetLiveFieldRedraw(nullptr, nullptr);
        // Hot keys are matched here instead of through GetKey so the handler receives cursor_ and
        // the field is redrawn afterwards. Attributes are reset and the cursor hidden first, so
        // the handler draws from a plain state.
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
    // Moves the tail down over the deleted characters. For example, deleting 1 to 2 from "abcd"
    // gives "acd" with length 3, redrawn from cell 1.
    std::memmove(buf_ + from, buf_ + to, size_t(len_ - to));
    len_ -= to - from;
    DrawFrom(from);
}

// An allowed character. Returns false when it was refused.
bool LineEditor::TypeCharacter(int key)
{
    // Inserting with the cursor inside the text shifts the tail right. A full field beeps here
    // even when EF_QUIET is set.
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
        // The cursor may move past the text only when space is an allowed character, because
        // typing there pads the gap with spaces.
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
        // Word right skips the rest of the current word and then the separators, landing at the
        // start of the next word. Word left works the same way backwards, landing at the start of
        // a word.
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
        // With the cursor beyond the text there is nothing to delete, so Backspace only moves the
        // cursor back.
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
        // The cursor can be past the text, so the deletion stops at the length.
        int to = std::min(cursor_, len_);
        cursor_ = 0;
        DeleteRange(0, to);
        break;
    }
    default:
        // A dropped key does not count as the first key for EF_REPLACE in Run.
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
    // Without EF_PAD the rest of the buffer is zeroed, including the terminator byte at width.
    // With EF_PAD the text fills the whole width, padded with spaces.
    if (!(flags_ & EF_PAD)) {
        std::memset(buf_ + len_, 0, size_t(width_ - len_ + 1));
    } else if (!justify) {
        std::memset(buf_ + len_, ' ', size_t(width_ - len_));
        shownLen = width_;
    } else {
        // Example with width 10 and length 4: right justification shifts the text by 6, and
        // centring shifts it by 3, giving three spaces, the text and three spaces.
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
    // ScreenChars and ScreenAttrs are indexed with the 0-based row and column.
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
        // With EF_PRESET the buffer's existing contents, up to width characters, are the starting
        // text. EF_REPLACE puts the cursor at the start instead of the end.
        len_ = int(strnlen(buf_, size_t(width_)));
        cursor_ = flags_ & EF_REPLACE ? 0 : len_;
    }
    bool savedInsert = InsertMode;
    // Zero-filled fields always overwrite; the user's Insert state is restored when the edit ends.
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
            // When the first kept key is a typed character, it wipes the preset text before it
            // goes in. A cursor move counts as a kept key, so moving first keeps the text.
            if (firstKey && (flags_ & EF_PRESET) && (flags_ & EF_REPLACE)) {
                len_ = cursor_ = 0;
                DrawFrom(0);
            }
            kept = TypeCharacter(key);
            // Filling the last cell becomes Enter, which ends the edit only if Enter is among the
            // terminators.
            if ((flags_ & EF_AUTO_EXIT) && len_ >= width_)
                key = K_ENTER;
        }
        // A typed character that is also a terminator is stored before the edit ends. Terminators
        // are checked before Esc, so an Esc in the terminator class ends the edit and keeps the
        // text.
        if (InCharSet(key, &terminators_))
            break;
        if (!typed) {
            // Otherwise Esc empties the text, so Leave writes an empty buffer, and K_ESC is
            // returned.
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

} // namespace

void MakeCharSet(const char *classString, CharSet *set)
{
    std::memset(set->words, 0, sizeof set->words);
    // A 256-bit set: byte c is bit c % 16 of word c / 16, so 'A' (65) is bit 1 of word 4.
    auto add = [set](uint8_t c) { set->words[c / 16] |= uint16_t(1u << (c % 16)); };
    const auto *s = reinterpret_cast<const uint8_t *>(classString ? classString : "");
    for (size_t i = 0; s[i];) {
        // A "-" makes a range only between two characters; at the start or end of the string it is
        // literal. A reversed range such as "z-a" adds only its two ends.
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
    // Codes outside a byte, such as negative values, are never members.
    if (byte < 0 || byte > 255)
        return false;
    return set->words[byte / 16] & (1u << (byte % 16));
}

int EditLine(char *buffer, int row, int col, int width, int fill, const char *allowed,
             const char *terminators, uint32_t flags)
{
    if (RepaintPending)
        RepaintScreen();
    // Coordinates are 1-based, and the width is cut so the field ends by the last column; a field
    // placed at the last column holds one character.
    row = std::clamp(row, 1, SCREEN_ROWS);
    col = std::clamp(col, 1, SCREEN_COLS);
    width = std::clamp(width, 0, SCREEN_COLS - col + 1);
    LineEditor editor(buffer, row, col, width, fill, flags);
    return editor.Run(allowed, terminators);
}

