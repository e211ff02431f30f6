// Turns what a terminal sends for keys into the PC console's key stream: ordinary characters
// as themselves, extended keys as a prefix byte (0, or 0xE0 for the grey keys) and the PC scan
// code. The keyboard layer and the terminal emulator read that stream.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
constexpr int ESC_PAUSE_MS = 25;
// How long a sequence already begun waits for its end before it counts as broken. Longer than
// the Esc pause: over a slow remote link the parts of one key may arrive apart.
constexpr int SEQUENCE_PAUSE_MS = 250;

class KeyDecoder {
public:
    // Decodes one input byte; any completed key goes to the output.
    void Feed(uint8_t byte);
    // The input paused: a waiting lone Esc becomes the Esc key, a partial sequence is dropped.
    void Timeout();
    // A sequence is partly read and more bytes (or the pause) will settle it.
    bool Partial() const { return state_ != State::Ground || utf8Need_ != 0; }
    // The pause after which Timeout() should be called, for what is partly read now.
    int PauseMs() const { return state_ == State::Esc ? ESC_PAUSE_MS : SEQUENCE_PAUSE_MS; }

    bool HasOutput() const { return !out_.empty(); }
    uint8_t Take();
    void Reset();

    // Input bytes above 0x7F are UTF-8 when set, Latin-1 otherwise.
    void SetUtf8(bool utf8) { utf8_ = utf8; }

private:
    enum class State { Ground, Esc, Csi, CsiBracket, Ss3, Skip };

    void Plain(uint8_t byte);
    void Unicode(uint32_t codepoint);
    void Complete();
    void Collect(uint8_t byte);
    void Restart(uint8_t byte);

    State state_ = State::Ground;
    std::string seq_;
    bool utf8_ = true;
    int utf8Need_ = 0;
    uint32_t utf8Code_ = 0;
    std::deque<uint8_t> out_;
};
