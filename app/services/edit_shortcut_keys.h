#pragma once

// The undo/redo key bindings as values: what the kit's tool-screen contract
// hands the video tool and the settings read, write and edit. Header only,
// below both, so that the kit needs nothing of the settings. Their text form,
// the key table and the key events are in app/settings/edit_shortcuts.h.
//
// One binding is a logical key id plus four modifier flags. `meta` is the
// platform's primary modifier (Ctrl on Linux, Command on macOS), `control` its
// second one (Super on Linux, Control on macOS).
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
