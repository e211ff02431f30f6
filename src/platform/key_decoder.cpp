#include "platform/key_decoder.h"

#include <cstring>
#include <vector>

#include "platform/terminal_text.h"

namespace {

// One recognised sequence (the bytes after Esc) and the PC bytes it stands for.
struct KeySequence {
    std::string seq;
    uint8_t bytes[2];
    int count;
};

// PC scan codes of a key plain, with Shift, Alt and Ctrl, and its prefix byte.
struct PcKey {
    uint8_t prefix, plain, shift, alt, ctrl;
};

constexpr uint8_t GREY = 0xE0;
const PcKey UP = {GREY, 0x48, 0x48, 0x98, 0x8D};
const PcKey DOWN = {GREY, 0x50, 0x50, 0xA0, 0x91};
const PcKey RIGHT = {GREY, 0x4D, 0x4D, 0x9D, 0x74};
const PcKey LEFT = {GREY, 0x4B, 0x4B, 0x9B, 0x73};
const PcKey HOME = {GREY, 0x47, 0x47, 0x97, 0x77};
const PcKey END = {GREY, 0x4F, 0x4F, 0x9F, 0x75};
const PcKey INS = {GREY, 0x52, 0x52, 0xA2, 0x92};
const PcKey DEL = {GREY, 0x53, 0x53, 0xA3, 0x93};
const PcKey PGUP = {GREY, 0x49, 0x49, 0x99, 0x84};
const PcKey PGDN = {GREY, 0x51, 0x51, 0xA1, 0x76};
const PcKey F11 = {GREY, 0x85, 0x87, 0x8B, 0x89};
const PcKey F12 = {GREY, 0x86, 0x88, 0x8C, 0x8A};

PcKey FunctionKey(int n) // F1 to F10
{
    return {0, uint8_t(0x3B + n - 1), uint8_t(0x54 + n - 1), uint8_t(0x68 + n - 1),
            uint8_t(0x5E + n - 1)};
}

// xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl. Other combinations have no PC code.
struct Modifier {
    int param;
    uint8_t PcKey::*scan;
};
const Modifier MODIFIERS[] = {{2, &PcKey::shift}, {3, &PcKey::alt}, {5, &PcKey::ctrl}};

class SequenceTable {
public:
    SequenceTable()
    {
        const struct { char final; PcKey key; } letters[] = {
            {'A', UP}, {'B', DOWN}, {'C', RIGHT}, {'D', LEFT}, {'H', HOME}, {'F', END},
            {'P', FunctionKey(1)}, {'Q', FunctionKey(2)}, {'R', FunctionKey(3)},
            {'S', FunctionKey(4)},
        };
        for (const auto &l : letters) {
            std::string f(1, l.final);
            Add("[" + f, l.key, l.key.plain);
            Add("O" + f, l.key, l.key.plain);
            for (const auto &m : MODIFIERS) {
                Add("[1;" + std::to_string(m.param) + f, l.key, l.key.*m.scan);
                Add("O" + std::to_string(m.param) + f, l.key, l.key.*m.scan);
            }
        }
        const struct { int number; PcKey key; } tildes[] = {
            {1, HOME}, {7, HOME}, {4, END}, {8, END}, {2, INS}, {3, DEL}, {5, PGUP}, {6, PGDN},
            {11, FunctionKey(1)}, {12, FunctionKey(2)}, {13, FunctionKey(3)},
            {14, FunctionKey(4)}, {15, FunctionKey(5)}, {17, FunctionKey(6)},
            {18, FunctionKey(7)}, {19, FunctionKey(8)}, {20, FunctionKey(9)},
            {21, FunctionKey(10)}, {23, F11}, {24, F12},
        };
        for (const auto &t : tildes) {
            std::string n = "[" + std::to_string(t.number);
            Add(n + "~", t.key, t.key.plain);
            for (const auto &m : MODIFIERS)
                Add(n + ";" + std::to_string(m.param) + "~", t.key, t.key.*m.scan);
            Add(n + "^", t.key, t.key.ctrl);  // rxvt
            Add(n + "$", t.key, t.key.shift); // rxvt
        }
        // rxvt's Shift and Ctrl arrows.
        const struct { char final; PcKey key; } rxvtArrows[] = {
            {'a', UP}, {'b', DOWN}, {'c', RIGHT}, {'d', LEFT}};
        for (const auto &a : rxvtArrows) {
            Add(std::string("[") + a.final, a.key, a.key.shift);
            Add(std::string("O") + a.final, a.key, a.key.ctrl);
        }
        // The Linux console's F1 to F5.
        for (int i = 0; i < 5; ++i) {
            PcKey f = FunctionKey(i + 1);
            Add(std::string("[[") + char('A' + i), f, f.plain);
        }
        entries_.push_back({"OM", {13, 0}, 1}); // keypad Enter in application mode
        entries_.push_back({"[Z", {0, 0x0F}, 2}); // Shift-Tab
    }

    const KeySequence *Find(const std::string &seq) const
    {
        for (const auto &e : entries_)
            if (e.seq == seq)
                return &e;
        return nullptr;
    }

private:
    void Add(const std::string &seq, const PcKey &key, uint8_t scan)
    {
        entries_.push_back({seq, {key.prefix, scan}, 2});
    }

    std::vector<KeySequence> entries_;
};

const SequenceTable &Sequences()
{
    static const SequenceTable table;
    return table;
}

constexpr size_t LONGEST_SEQUENCE = 16;

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

} // namespace

uint8_t KeyDecoder::Take()
{
    uint8_t b = out_.front();
    out_.pop_front();
    return b;
}

void KeyDecoder::Reset()
{
    state_ = State::Ground;
    seq_.clear();
    utf8Need_ = 0;
    out_.clear();
}

void KeyDecoder::Timeout()
{
    if (state_ == State::Esc)
        out_.push_back(27);
    state_ = State::Ground;
    seq_.clear();
    utf8Need_ = 0;
}

void KeyDecoder::Complete()
{
    if (const KeySequence *k = Sequences().Find(seq_))
        out_.insert(out_.end(), k->bytes, k->bytes + k->count);
    state_ = State::Ground;
    seq_.clear();
}

void KeyDecoder::Feed(uint8_t b)
{
    switch (state_) {
    case State::Ground:
        if (b == 27)
            state_ = State::Esc;
        else
            Plain(b);
        return;
    case State::Esc:
        if (b == '[' || b == 'O') {
            seq_.assign(1, char(b));
            state_ = b == '[' ? State::Csi : State::Ss3;
        } else if (b == 27) {
            out_.push_back(27); // Esc pressed twice: the first is a key of its own
        } else {
            state_ = State::Ground; // Alt with a key: the PC gives no code for it
            if (b < 0x20 || b == 0x7F)
                Plain(b);
        }
        return;
    case State::Csi:
        if (seq_ == "[" && b == '[') {
            seq_ += char(b);
            state_ = State::CsiBracket;
        } else if (IsParameter(b) && !(b == '$' && seq_.size() > 1)) {
            Collect(b);
        } else if (IsFinal(b) || b == '$') {
            seq_ += char(b);
            Complete();
        } else {
            Restart(b);
        }
        return;
    case State::CsiBracket:
        seq_ += char(b);
        Complete();
        return;
    case State::Ss3:
        if ((b >= '0' && b <= '9') || b == ';') {
            Collect(b);
        } else if (IsFinal(b)) {
            seq_ += char(b);
            Complete();
        } else {
            Restart(b);
        }
        return;
    case State::Skip:
        // An over-long sequence is dropped up to and including its final byte.
        if (IsFinal(b)) {
            state_ = State::Ground;
            seq_.clear();
        } else if (!IsParameter(b)) {
            Restart(b);
        }
        return;
    }
}

// One more parameter byte of a sequence; an over-long one is skipped to its end.
void KeyDecoder::Collect(uint8_t b)
{
    seq_ += char(b);
    if (seq_.size() > LONGEST_SEQUENCE)
        state_ = State::Skip;
}

// A byte that cannot go on the sequence breaks it: the sequence is dropped and the byte taken
// afresh.
void KeyDecoder::Restart(uint8_t b)
{
    state_ = State::Ground;
    seq_.clear();
    Feed(b);
}

void KeyDecoder::Plain(uint8_t b)
{
    if (b >= 0x80) {
        if (!utf8_) {
            Unicode(b);
        } else if (utf8Need_ > 0 && (b & 0xC0) == 0x80) {
            utf8Code_ = (utf8Code_ << 6) | (b & 0x3F);
            if (--utf8Need_ == 0)
                Unicode(utf8Code_);
        } else if ((b & 0xE0) == 0xC0) {
            utf8Code_ = b & 0x1F;
            utf8Need_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
            utf8Code_ = b & 0x0F;
            utf8Need_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
            utf8Code_ = b & 0x07;
            utf8Need_ = 3;
        } else {
            utf8Need_ = 0; // a stray continuation byte
        }
        return;
    }
    utf8Need_ = 0;
    if (b == 0x7F)
        out_.push_back(8); // Backspace, as the PC gives it
    else if (b != 0)       // a typed 0 would read as an extended-key prefix
        out_.push_back(b);
}

void KeyDecoder::Unicode(uint32_t codepoint)
{
    int c = UnicodeToCp437(codepoint);
    // 0xE0 would read as the grey-key prefix, so that character cannot be typed.
    if (c > 0 && c != 0xE0)
        out_.push_back(uint8_t(c));
}
