/*
 * Reads keystrokes from the console and turns each into a single key code. A zero or 0xE0 byte is
 * followed by a second byte that TranslateExtended maps, and any other byte passes through
 * TranslateControl. NextKey serves the type-ahead ring filled by StuffKeys before the console.
 * GetKeyEx hands each key to the first free hot-key record bound to it and keeps reading until a
 * key arrives that no handler consumes. Hot keys sit in a doubly linked list in registration
 * order; a record's busy flag stops its handler from being re-entered, and a removal made inside
 * its own handler is finished by RunHotKey.
 */
#include "ui/keyboard.h"

#include <new>

#include "platform/console.h"
#include "ui/screen.h"

bool InsertMode = true;

struct HotKey {
    HotKey *next = nullptr;
    HotKey *prev = nullptr;
    int key = 0;
    HotKeyHandler handler = nullptr;
    bool busy = false;
    bool removed = false; // removed by its own handler: freed when the handler returns
};

namespace {

// Circular buffer: readAt is the next key to serve and writeAt the next free slot, both wrapping
// modulo TYPE_AHEAD_SIZE. The indexes are equal both when the ring is empty and when it is full,
// so only count tells the two apart.
struct TypeAheadRing {
    uint8_t keys[TYPE_AHEAD_SIZE];
    int count = 0;
    int readAt = 0;
    int writeAt = 0;
};
TypeAheadRing TypeAhead;

HotKey *FirstHotKey = nullptr;
HotKey *LastHotKey = nullptr;

// Takes the record out of the list, moving FirstHotKey or LastHotKey when the record is at an end;
// the record's own links are left as they were.
void UnlinkHotKey(HotKey *h)
{
    (h->prev ? h->prev->next : FirstHotKey) = h->next;
    (h->next ? h->next->prev : LastHotKey) = h->prev;
}

int TranslateExtended(int scan)
{
    switch (scan) {
    case 0x47: return K_HOME;
    case 0x48: return K_UP;
    case 0x49: return K_PGUP;
    case 0x4B: return K_LEFT;
    case 0x4D: return K_RIGHT;
    case 0x4F: return K_END;
    case 0x50: return K_DOWN;
    case 0x51: return K_PGDN;
    case 0x52: return K_INSERT;
    case 0x53: return K_DEL;
    case 8: return 0x7F;
    default:
        // Ten consecutive codes map onto K_F1 to K_F10; for example, 0x3D gives K_F1 + 2, which is
        // K_F3. Any other byte gives 0, which ReadKey skips.
        if (scan >= 0x3B && scan <= 0x44)
            return K_F1 + scan - 0x3B;
        return 0;
    }
}

int TranslateControl(int ch)
{
    switch (ch) {
    case 1: return K_HOME;
    case 4: return K_CLEAR_TO_END;
    case 6: return K_WORD_RIGHT;
    case 7: return K_END;
    case 8: return K_BACKSPACE;
    case 18: return K_WORD_LEFT;
    case 21: return K_CLEAR_TO_START;
    case 22: return K_DEL;
    case 25: return K_CLEAR_FIELD;
    default: return ch;
    }
}

} // namespace

int ReadKey(int mode)
{
    for (;;) {
        if (CursorShown())
            GotoRC(CursorRow(), CursorCol());
        if (mode >= 0 && !ConsoleKeyWaiting())
            return 0;
        int key = ConsoleReadChar();
        if (key == 0 || key == 0xE0)
            key = TranslateExtended(ConsoleReadChar());
        else
            key = TranslateControl(key);
        if (key == K_INSERT) {
            InsertMode = !InsertMode;
            continue; // counts as no key
        }
        if (key != 0)
            return key;
        // A key without a code: polling goes on polling, waiting goes on waiting.
    }
}

int NextKey(int mode)
{
    if (TypeAhead.count > 0) {
        int key = TypeAhead.keys[TypeAhead.readAt];
        TypeAhead.readAt = (TypeAhead.readAt + 1) % TYPE_AHEAD_SIZE;
        --TypeAhead.count;
        return key;
    }
    return ReadKey(mode);
}

HotKey *FindHotKey(int key)
{
    // Busy records are skipped, so a key pressed while its own handler runs goes to another record
    // for the same key, or to the caller.
    for (HotKey *h = FirstHotKey; h; h = h->next)
        if (!h->busy && h->key == key)
            return h;
    return nullptr;
}

void RunHotKey(HotKey *hotKey, int key, int position)
{
    hotKey->busy = true;
    hotKey->handler(key, position);
    // A handler that removed its own record leaves it unlinked but still allocated; it is freed
    // only here, once the handler has returned.
    if (hotKey->removed)
        delete hotKey;
    else
        hotKey->busy = false;
}

int GetKeyEx(int mode)
{
    if (RepaintPending)
        RepaintScreen();
    for (;;) {
        int key = NextKey(mode);
        if (key == 0)
            return 0;
        HotKey *h = FindHotKey(key);
        if (!h)
            return key;
        // Position -1 tells the handler it was not called from the field editor. The loop then
        // reads again, so a consumed key never reaches the caller.
        RunHotKey(h, key, -1);
    }
}

int GetKey()
{
    return GetKeyEx(-1);
}

void StuffKeys(const char *keys)
{
    bool dropped = false;
    for (const char *p = keys; p && *p; ++p) {
        // Once the ring is full the remaining bytes are skipped rather than ending the loop, and a
        // single beep follows.
        if (TypeAhead.count >= TYPE_AHEAD_SIZE) {
            dropped = true;
            continue;
        }
        TypeAhead.keys[TypeAhead.writeAt] = uint8_t(*p);
        TypeAhead.writeAt = (TypeAhead.writeAt + 1) % TYPE_AHEAD_SIZE;
        ++TypeAhead.count;
    }
    if (dropped)
        Beep();
}

HotKey *AddHotKey(int key, HotKeyHandler handler)
{
    auto *h = new (std::nothrow) HotKey;
    if (!h)
        return nullptr;
    h->key = key;
    h->handler = handler;
    h->prev = LastHotKey;
    (LastHotKey ? LastHotKey->next : FirstHotKey) = h;
    LastHotKey = h;
    return h;
}

void RemoveHotKey(int key)
{
    // Searching from the newest end removes the latest registration for the key first.
    for (HotKey *h = LastHotKey; h; h = h->prev) {
        if (h->key == key && !h->removed) {
            UnlinkHotKey(h);
            if (h->busy)
                h->removed = true;
            else
                delete h;
            return;
        }
    }
}

void ResetKeyboard()
{
    TypeAhead = TypeAheadRing{};
    while (FirstHotKey) {
        HotKey *h = FirstHotKey;
        UnlinkHotKey(h);
        delete h;
    }
    InsertMode = true;
}

int TypeAheadCount()
{
    return TypeAhead.count;
}
