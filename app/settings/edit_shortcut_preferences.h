#pragma once

// The file "edit-shortcuts" in the application-support folder: two lines
// (undo, then redo) in the bindings' text form, one line feed between them
// and none at the end.
#include "app/settings/edit_shortcuts.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class EditShortcutPreferences {
public:
    // `folder` empty: the application-support folder.
    explicit EditShortcutPreferences(QString folder = {});

    QString file() const;

    // The pair in the file; the defaults when the file is missing or its
    // content is not exactly two different valid bindings. Throws
    // PreferenceFileError when the file cannot be read.
    [[nodiscard]] QCoro::Task<EditShortcuts> read() const;
    // Throws PreferenceFileError when the file cannot be written.
    [[nodiscard]] QCoro::Task<> write(EditShortcuts shortcuts) const;

    static EditShortcuts parse(const QString &text);
    static QByteArray format(const EditShortcuts &shortcuts);

private:
    QString m_folder;
};
