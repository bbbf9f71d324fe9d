#pragma once

// The undo/redo key bindings the user can change. The video tool matches its
// keys against them; the shell keeps the pair and hands it on.
//
// One binding is a logical key id plus four modifier flags. `meta` is the
// platform's primary modifier (Ctrl on Linux, Command on macOS), `control` its
// second one (Super on Linux, Control on macOS); the file keeps these meanings
// so that it reads the same on every platform.
#include <QtGlobal>

struct KeyBinding {
    quint64 key = 0;  // printable keys: the lower-case character code; others from 0x100000000
    bool control = false;
    bool meta = false;
    bool alt = false;
    bool shift = false;

    friend bool operator==(const KeyBinding &, const KeyBinding &) = default;
};

struct EditShortcuts {
    KeyBinding undo;
    KeyBinding redo;

    friend bool operator==(const EditShortcuts &, const EditShortcuts &) = default;
};

inline const EditShortcuts &defaultEditShortcuts() {
    static const EditShortcuts shortcuts{
        KeyBinding{122, false, true, false, false},  // primary + Z
        KeyBinding{122, false, true, false, true},   // primary + Shift + Z
    };
    return shortcuts;
}

// True when both bindings have the same text form (key, control, meta, alt,
// shift); the video tool asks it to know whether a binding is still its default.
inline bool matchesDefaultShortcut(const KeyBinding &a, const KeyBinding &b) { return a == b; }
