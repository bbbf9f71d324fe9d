/*
 * Loads and stores the undo and redo bindings as a small text file. parse() and format() hold the
 * file form without touching the disk, and read() and write() wrap them around the preference file
 * calls.
 */
#include "app/settings/edit_shortcut_preferences.h"

#include "app/services/preference_file.h"

EditShortcutPreferences::EditShortcutPreferences(QString folder) : m_folder(std::move(folder)) {}

QString EditShortcutPreferences::file() const {
    const QString folder = m_folder.isEmpty() ? applicationSupportFolder() : m_folder;
    return folder + QStringLiteral("/edit-shortcuts");
}

EditShortcuts EditShortcutPreferences::parse(const QString &text) {
    // Lines are taken as they are: a valid line is never mixed with a default.
    const QStringList lines = preferenceLines(text);
    // A damaged file yields both defaults, so one stored binding is never paired with a default
    // that might equal it.
    if (lines.size() != 2) return defaultEditShortcuts();
    const auto undo = decodeBinding(lines[0]);
    const auto redo = decodeBinding(lines[1]);
    // Equal bindings are refused because one key press would then match both undo and redo.
    if (!undo || !redo || *undo == *redo) return defaultEditShortcuts();
    return {*undo, *redo};
}

QByteArray EditShortcutPreferences::format(const EditShortcuts &shortcuts) {
    return (encodeBinding(shortcuts.undo) + QLatin1Char('\n') + encodeBinding(shortcuts.redo)).toUtf8();
}

QCoro::Task<EditShortcuts> EditShortcutPreferences::read() const {
    const std::optional<QString> text = co_await readPreferenceFile(file());
    // No text means there is no file yet; a read error arrives as an exception instead.
    if (!text) co_return defaultEditShortcuts();
    co_return parse(*text);
}

QCoro::Task<> EditShortcutPreferences::write(EditShortcuts shortcuts) const {
    co_await writePreferenceFile(file(), format(shortcuts));
}
