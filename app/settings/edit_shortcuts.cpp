/*
 * Translates key bindings between four forms: Qt key events, numeric key ids with modifier flags,
 * the stored text and the label shown to the user. Key presses pass through bindingForKey(), which
 * maps the Qt key to an id and the Qt modifiers to the flags, and the result is compared field by
 * field with a stored binding. Decoding accepts only ids from the same key table, so a stored
 * binding has a label and can be produced by a key press.
 */
#include "app/settings/edit_shortcuts.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace {

// The key table. Ids live in the "edit-shortcuts" file and must never be
// renumbered:
// - a key that types a character has that character's code in lower case
//   (letters 97-122, digits 48-57, space 32 and the unshifted punctuation of
//   the US layout: ` - = [ ] \ ; ' , . /);
// - other keys have kSpecial plus a fixed code: Backspace 0x08, Tab 0x09,
//   Enter 0x0D, Escape 0x1B, Delete 0x7F, the arrows Down 0x301, Left 0x302,
//   Right 0x303, Up 0x304, End 0x305, Home 0x306, Page Down 0x307, Page Up
//   0x308, Insert 0x407 and F1-F12 0x801-0x80C.
constexpr quint64 kSpecial = 0x100000000ULL;

// `code` is stored without kSpecial; each lookup adds it, which keeps these ids clear of the
// character codes.
struct SpecialKey {
    int qtKey;
    quint64 code;
    const char *label;
};

// Return and the keypad's Enter share code 0x0D, so either key triggers a binding made with the
// other. The array size has to follow the number of rows.
constexpr std::array<SpecialKey, 27> kSpecialKeys{{
    {Qt::Key_Backspace, 0x08, "Backspace"},
    {Qt::Key_Tab, 0x09, "Tab"},
    {Qt::Key_Return, 0x0D, "Enter"},
    {Qt::Key_Enter, 0x0D, "Enter"},
    {Qt::Key_Escape, 0x1B, "Esc"},
    {Qt::Key_Delete, 0x7F, "Delete"},
    {Qt::Key_Down, 0x301, "Down"},
    {Qt::Key_Left, 0x302, "Left"},
    {Qt::Key_Right, 0x303, "Right"},
    {Qt::Key_Up, 0x304, "Up"},
    {Qt::Key_End, 0x305, "End"},
    {Qt::Key_Home, 0x306, "Home"},
    {Qt::Key_PageDown, 0x307, "PageDown"},
    {Qt::Key_PageUp, 0x308, "PageUp"},
    {Qt::Key_Insert, 0x407, "Insert"},
    {Qt::Key_F1, 0x801, "F1"},
    {Qt::Key_F2, 0x802, "F2"},
    {Qt::Key_F3, 0x803, "F3"},
    {Qt::Key_F4, 0x804, "F4"},
    {Qt::Key_F5, 0x805, "F5"},
    {Qt::Key_F6, 0x806, "F6"},
    {Qt::Key_F7, 0x807, "F7"},
    {Qt::Key_F8, 0x808, "F8"},
    {Qt::Key_F9, 0x809, "F9"},
    {Qt::Key_F10, 0x80A, "F10"},
    {Qt::Key_F11, 0x80B, "F11"},
    {Qt::Key_F12, 0x80C, "F12"},
}};

constexpr char kPunctuation[] = "`-=[]\\;',./";
// With Shift the US layout types these in place of the keys below them.
constexpr char kShifted[] = "~!@#$%^&*()_+{}|:\"<>?";
// Paired with kShifted by index, so both strings must keep the same length and order: "<" is at
// index 18 there and "," is at index 18 here.
constexpr char kUnshifted[] = "`1234567890-=[]\\;',./";

// Upper-case letters are not ids: 'A' (65) fails while 'a' (97) passes.
bool isPrintableId(quint64 key) {
    if (key >= 'a' && key <= 'z') return true;
    if (key >= '0' && key <= '9') return true;
    if (key == ' ') return true;
    for (const char *c = kPunctuation; *c; ++c)
        if (key == static_cast<quint64>(*c)) return true;
    return false;
}

// Turns a Qt key into a table id. Named keys are looked up first because their Qt values lie
// beyond the character range that the later steps accept. Letters are shifted to lower case, so
// Qt::Key_Z gives 122 with or without Shift.
std::optional<quint64> keyIdForQtKey(int qtKey, bool shift) {
    for (const SpecialKey &special : kSpecialKeys)
        if (special.qtKey == qtKey) return kSpecial + special.code;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<quint64>(qtKey - Qt::Key_A + 'a');
    // The range is checked before the cast to char, which would otherwise cut a large key value
    // down to an unrelated character.
    if (qtKey <= 0 || qtKey > 0x7e) return std::nullopt;
    char symbol = static_cast<char>(qtKey);
    // Only Shift folds a symbol to its base key: "!" with Shift becomes "1", while "!" without
    // Shift stays as it is and is then refused by isPrintableId().
    if (shift) {
        for (int i = 0; kShifted[i]; ++i)
            if (kShifted[i] == symbol) {
                symbol = kUnshifted[i];
                break;
            }
    }
    const auto id = static_cast<quint64>(static_cast<unsigned char>(symbol));
    if (isPrintableId(id)) return id;
    return std::nullopt;
}

// Compares the whole text, so "01", "true" or an empty field gives none.
std::optional<int> flag(const QString &field) {
    if (field == QLatin1String("0")) return 0;
    if (field == QLatin1String("1")) return 1;
    return std::nullopt;
}

}  // namespace

QString encodeBinding(const KeyBinding &binding) {
    const auto bit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // The field order must match decodeBinding(). Primary + Shift + F5 has the id 0x100000000 +
    // 0x805 = 4294969349 and is written as "4294969349,0,1,0,1".
    return QStringList{QString::number(binding.key), bit(binding.control), bit(binding.meta), bit(binding.alt),
                       bit(binding.shift)}
        .join(QLatin1Char(','));
}

std::optional<KeyBinding> decodeBinding(QStringView text) {
    const QStringList fields = text.toString().split(QLatin1Char(','));
    if (fields.size() != 5) return std::nullopt;
    // toULongLong() alone would also take a sign or surrounding spaces. Twenty digits is the
    // length of the largest 64-bit value, but a number of that length can still overflow, which is
    // why `ok` is checked too.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,20}")));
    if (!digits.match(fields[0]).hasMatch()) return std::nullopt;
    bool ok = false;
    const quint64 key = fields[0].toULongLong(&ok);
    if (!ok || !isKnownKey(key)) return std::nullopt;
    std::array<int, 4> flags{};
    // Field 0 is the key, so flag i is in field i + 1.
    for (int i = 0; i < 4; ++i) {
        const auto value = flag(fields[i + 1]);
        if (!value) return std::nullopt;
        flags[static_cast<size_t>(i)] = *value;
    }
    KeyBinding binding{key, flags[0] == 1, flags[1] == 1, flags[2] == 1, flags[3] == 1};
    if (!binding.control && !binding.meta && !binding.alt) return std::nullopt;
    return binding;
}

bool isKnownKey(quint64 key) {
    if (isPrintableId(key)) return true;
    for (const SpecialKey &special : kSpecialKeys)
        if (key == kSpecial + special.code) return true;
    return false;
}

QString keyLabel(quint64 key) {
    // Space is a printable id, but its character would show as a blank label.
    if (key == ' ') return QStringLiteral("Space");
    if (isPrintableId(key)) return QString(QChar(static_cast<char16_t>(key))).toUpper();
    for (const SpecialKey &special : kSpecialKeys)
        if (key == kSpecial + special.code) return QString::fromLatin1(special.label);
    return {};
}

QString bindingLabel(const KeyBinding &binding) {
    QStringList parts;
    // The names follow the flags' meaning: meta is the primary modifier and shows as "Ctrl",
    // control is the second and shows as "Super".
    if (binding.meta) parts << QStringLiteral("Ctrl");
    if (binding.control) parts << QStringLiteral("Super");
    if (binding.alt) parts << QStringLiteral("Alt");
    if (binding.shift) parts << QStringLiteral("Shift");
    parts << keyLabel(binding.key);
    return parts.join(QStringLiteral(" + "));
}

bool isModifierKeyEvent(const QKeyEvent &event) {
    switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
    }
}

std::optional<KeyBinding> bindingForKeyEvent(const QKeyEvent &event) {
    if (isModifierKeyEvent(event)) return std::nullopt;
    return bindingForKey(event.key(), event.modifiers());
}

std::optional<KeyBinding> bindingForKey(int qtKey, Qt::KeyboardModifiers held) {
    // Without the keypad flag, a digit on the keypad makes the same binding as that digit in the
    // top row.
    const Qt::KeyboardModifiers modifiers = held & ~Qt::KeypadModifier;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const auto key = keyIdForQtKey(qtKey, shift);
    if (!key) return std::nullopt;
    // The two modifiers cross over here: Qt::MetaModifier fills `control` and Qt::ControlModifier
    // fills `meta`. Swapping them back would change what stored files mean.
    return KeyBinding{*key, modifiers.testFlag(Qt::MetaModifier), modifiers.testFlag(Qt::ControlModifier),
                      modifiers.testFlag(Qt::AltModifier), shift};
}

bool keyEventTriggers(const QKeyEvent &event, const KeyBinding &binding) {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    const auto pressed = bindingForKeyEvent(event);
    // The comparison covers the modifiers too, so primary + Shift + Z does not trigger a binding
    // of primary + Z.
    return pressed && *pressed == binding;
}
