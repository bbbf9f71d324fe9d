#pragma once

// The dialog "快捷键设置": the undo and redo rows, each showing its binding.
// Pressing a row captures the next key press as its new binding; "恢复默认"
// puts the defaults back in the dialog; "保存" hands the pair to the owner's
// save callback and closes once it is saved. A failed save keeps the dialog
// open with the edited pair.
#include "app/settings/edit_shortcuts.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AppButton;
class AppDialog;
class DialogRoute;
class MessageLine;
class QWidget;

class EditShortcutsDialog : public QObject {
    Q_OBJECT
public:
    // Completes when the pair is saved; throws when it could not be.
    using SaveCallback = std::function<QCoro::Task<>(EditShortcuts)>;
    enum class Row { Undo, Redo };

    // The dialog for `route`; its state lives as the route's child.
    static QWidget *build(DialogRoute *route, EditShortcuts value, SaveCallback save);
    static EditShortcutsDialog *of(const QWidget *widget);

    const EditShortcuts &value() const { return m_value; }
    std::optional<Row> capturing() const { return m_capturing; }
    bool isSaving() const { return m_saving; }
    std::optional<QString> message() const { return m_message; }

    AppDialog *dialog() const { return m_dialog; }
    AppButton *rowButton(Row row) const { return row == Row::Undo ? m_undo : m_redo; }
    AppButton *resetButton() const { return m_reset; }
    AppButton *saveButton() const { return m_saveButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    EditShortcutsDialog(DialogRoute *route, EditShortcuts value, SaveCallback save);
    QWidget *buildDialog();
    AppButton *makeRow(const QString &label, Row row);
    void refresh();
    void startCapture(Row row);
    bool capture(QEvent *event);
    void resetToDefaults();
    [[nodiscard]] QCoro::Task<> save();
    bool shown() const;

    QPointer<DialogRoute> m_route;
    SaveCallback m_saveCallback;
    EditShortcuts m_value;
    std::optional<Row> m_capturing;
    bool m_saving = false;
    std::optional<QString> m_message;

    AppDialog *m_dialog = nullptr;
    QWidget *m_body = nullptr;  // takes the keyboard focus while a row captures
    AppButton *m_undo = nullptr;
    AppButton *m_redo = nullptr;
    MessageLine *m_messageLine = nullptr;
    AppButton *m_reset = nullptr;
    AppButton *m_saveButton = nullptr;
};
