/*
 * Applies a chosen appearance or shortcut pair to the running shell, stores it, and reads both
 * back. An appearance takes effect at once and is written afterwards through a queue, whereas a
 * shortcut pair takes effect only after its write succeeded. The restores suspend while reading,
 * so the user may choose something meanwhile; m_appearanceChanged and m_shortcutsChanged tell them
 * to drop what they read. The shell can be destroyed during a co_await, hence the QPointer to it
 * that is tested after each one.
 */
#include "app/main/led_app.h"

#include "app/async/task_runner.h"
#include "app/services/method_channel.h"
#include "app/services/preference_file.h"
#include "app/settings/appearance_dialog.h"
#include "app/settings/edit_shortcuts_dialog.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_toast.h"

#include <QDebug>

// The shell's appearance and edit-shortcut settings: applying a choice,
// saving it and restoring it at start.

void LedApp::openAppearance() {
    QPointer<LedApp> self(this);
    QPointer<AppearanceHolder> holder = m_appearance;
    runDetached(showSettingsDialog([self, holder](DialogRoute *route) {
                    return AppearanceDialog::build(route, holder, [self](const Appearance &value) {
                        if (self) self->changeAppearance(value);
                    });
                }),
                "Could not show the appearance settings: ");
}

void LedApp::changeAppearance(const Appearance &value) {
    // Leaving before the flag is set matters: picking the value already in force does not count as
    // a choice, so a restore still reading may apply the file's value.
    if (value == m_appearance->value()) return;
    m_appearanceChanged = true;
    // Read before applyAppearance, which overwrites the holder; afterwards the old mode could no
    // longer be compared.
    const AppearanceMode before = m_appearance->value().mode;
    applyAppearance(value);
    if (value.mode != before) setNativeAppearance(value.mode);
    // One save at a time, in the order of the changes: the file ends with
    // the last choice.
    m_appearanceSaves << value;
    // For two quick changes A and B, A starts the loop, which sets m_appearanceSaving before it
    // first suspends; B is then only queued, and the same loop writes it after A.
    if (!m_appearanceSaving) runDetached(saveAppearances(), "Could not save appearance: ");
}

void LedApp::applyAppearance(const Appearance &value) {
    m_appearance->setValue(value);
    refresh();
}

// A refusal by the host is only logged: the shell's own widgets have the new appearance by then
// and keep it.
void LedApp::setNativeAppearance(AppearanceMode mode) {
    const MethodResponse answer = desktopChannel().invokeHost(QStringLiteral("setAppearance"),
                                                              appearanceModeName(mode));
    if (answer.isSuccess()) return;
    const QString error = answer.kind == MethodResponse::Kind::NotImplemented ? QStringLiteral("no host handler")
                                                                              : answer.errorMessage;
    qDebug().noquote() << QStringLiteral("Could not set window appearance: ") + error;
}

QCoro::Task<> LedApp::saveAppearances() {
    QPointer<LedApp> self(this);
    m_appearanceSaving = true;
    while (self && !self->m_appearanceSaves.isEmpty()) {
        // Taken off the queue before the write, so a value that fails is not retried and the loop
        // goes on to the next.
        const Appearance value = self->m_appearanceSaves.takeFirst();
        const AppearancePreferences preferences = self->m_appearancePreferences;
        try {
            co_await preferences.write(value);
        } catch (const PreferenceFileError &e) {
            qDebug().noquote() << QStringLiteral("Could not save appearance: ") + QString::fromUtf8(e.what());
            // Only about the value still in force; a later choice has its own save.
            if (self && self->isVisible() && self->m_appearance->value() == value)
                showAppToast(self, QStringLiteral("外观设置未能保存"), std::chrono::seconds(5), true);
        }
    }
    // Nothing suspends between the last look at the queue and this reset, so no change can be
    // queued in between and left unwritten.
    if (self) self->m_appearanceSaving = false;
}

QCoro::Task<> LedApp::restoreAppearance() {
    QPointer<LedApp> self(this);
    const AppearancePreferences preferences = m_appearancePreferences;
    Appearance read;
    try {
        read = co_await preferences.read();
    } catch (const PreferenceFileError &e) {
        qDebug().noquote() << QStringLiteral("Could not read appearance: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // A choice the user made meanwhile wins.
    if (!self || self->m_appearanceChanged) co_return;
    // Bypasses changeAppearance, so the value just read is neither queued for writing nor marked
    // as the user's choice.
    self->applyAppearance(read);
    self->setNativeAppearance(read.mode);
}
void LedApp::openEditShortcuts() {
    QPointer<LedApp> self(this);
    const EditShortcuts current = m_editShortcuts;
    auto save = [self](EditShortcuts shortcuts) -> QCoro::Task<> {
        // The lambda has no co_await and so is a plain function: this throws at the call itself,
        // not through the returned task.
        if (!self) throw std::runtime_error("the shell has gone");
        return self->saveEditShortcuts(shortcuts);
    };
    runDetached(showSettingsDialog(
                    [current, save](DialogRoute *route) { return EditShortcutsDialog::build(route, current, save); }),
                "Could not show the shortcut settings: ");
}

QCoro::Task<> LedApp::saveEditShortcuts(EditShortcuts shortcuts) {
    QPointer<LedApp> self(this);
    const EditShortcutPreferences preferences = m_shortcutPreferences;
    // A failed write leaves by exception here, before the members change: the old pair stays in
    // force and a restore still running may apply its own.
    co_await preferences.write(shortcuts);
    if (!self) co_return;
    m_shortcutsChanged = true;
    m_editShortcuts = shortcuts;
    refresh();
}

QCoro::Task<> LedApp::restoreEditShortcuts() {
    QPointer<LedApp> self(this);
    const EditShortcutPreferences preferences = m_shortcutPreferences;
    EditShortcuts read;
    try {
        read = co_await preferences.read();
    } catch (const PreferenceFileError &e) {
        qDebug().noquote() << QStringLiteral("Could not read shortcuts: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // A pair the user saved meanwhile wins.
    if (!self || m_shortcutsChanged) co_return;
    m_editShortcuts = read;
    refresh();
}
