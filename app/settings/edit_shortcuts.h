#pragma once

// The undo/redo key bindings the user can change: their text form, the key
// table and the bindings of key events. The video tool matches its keys
// against them; the shell keeps the pair and hands it on. The values
// themselves (KeyBinding, EditShortcuts) are in edit_shortcut_keys.h.
//
// The file keeps the meanings of `meta` (the platform's primary modifier) and
// `control` (its second one), so that it reads the same on every platform.
// Qt reports both platforms' primary modifier as Qt::ControlModifier and the
// second as Qt::MetaModifier.
#include "app/services/edit_shortcut_keys.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

class QKeyEvent;

// The text form of one binding: the key id, then control, meta, alt and shift
// as 1 or 0, joined by "," ("122,0,1,0,0" is primary + Z).
QString encodeBinding(const KeyBinding &binding);

// A binding from its text form, or none unless it has exactly five integer
// fields, flags of 0 or 1, a known non-modifier key and at least one of
// control, meta and alt (Shift alone does not make a shortcut).
std::optional<KeyBinding> decodeBinding(QStringView text);

// Whether `key` is an id of the key table (modifier keys are not in it).
bool isKnownKey(quint64 key);

// The key's name as a binding shows it ("Z", ",", "Esc", "F5"); empty for an
// unknown id.
QString keyLabel(quint64 key);

// The binding as the shortcut dialog shows it: the held modifiers in the
// order Ctrl, Super, Alt, Shift, then the key, joined by " + ".
QString bindingLabel(const KeyBinding &binding);

// Whether the event's key is a modifier key on its own (Shift, Ctrl, Super,
// Alt and the like), which never triggers.
bool isModifierKeyEvent(const QKeyEvent &event);

// The binding a key press makes: its key from the table (a shifted symbol
// counts as its unshifted key, so Shift + "," arriving as "<" is comma +
// Shift) and the modifiers held, the keypad flag ignored. None for a key the
// table does not know.
std::optional<KeyBinding> bindingForKeyEvent(const QKeyEvent &event);

// The same for a key given as its Qt key and the modifiers held (modifier
// keys themselves are not in the table, so they give none).
std::optional<KeyBinding> bindingForKey(int qtKey, Qt::KeyboardModifiers held);

// Whether a key press triggers `binding`: same key and exactly its modifiers,
// and not a key repeat.
bool keyEventTriggers(const QKeyEvent &event, const KeyBinding &binding);
