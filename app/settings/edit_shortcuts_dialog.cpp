/*
 * Lets the user record new undo and redo keys and save them through a callback. A row press puts
 * that row into capture, and the body widget then takes focus so that its event filter sees the
 * next keys. capture() accepts or refuses each press, and accepted bindings stay in m_value until
 * save() hands them to the callback. The handlers change m_value, m_capturing, m_message or
 * m_saving and then call refresh(), which redraws the rows, message and buttons from them.
 */
#include "app/settings/edit_shortcuts_dialog.h"

#include "app/async/task_runner.h"
#include "app/settings/settings_parts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

const QString kCapturePrompt = QStringLiteral("请按下快捷键");
const QString kNeedsModifier = QStringLiteral("请同时按住 Ctrl、Super 或 Alt。");
const QString kTaken = QStringLiteral("这个快捷键已被占用。");
const QString kSaveFailed = QStringLiteral("快捷键保存失败，请重试。");

// Ctrl + "," opens the settings menu; no edit shortcut may take it.
const KeyBinding kSettingsShortcut{',', false, true, false, false};

}  // namespace

QWidget *EditShortcutsDialog::build(DialogRoute *route, EditShortcuts value, SaveCallback save) {
    // The route owns the state object as its parent, and of() finds it again as a direct child.
    auto *state = new EditShortcutsDialog(route, value, std::move(save));
    return state->buildDialog();
}

EditShortcutsDialog *EditShortcutsDialog::of(const QWidget *widget) {
    DialogRoute *route = DialogRoute::of(widget);
    return route ? route->findChild<EditShortcutsDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

EditShortcutsDialog::EditShortcutsDialog(DialogRoute *route, EditShortcuts value, SaveCallback save)
    : QObject(route), m_route(route), m_saveCallback(std::move(save)), m_value(value) {
    // While a save is running the route refuses to be popped, so its outcome can still be shown
    // here.
    route->setCanPop([this] { return !m_saving; });
}

bool EditShortcutsDialog::shown() const { return m_route && !m_route->isFinished(); }

// The handler set here is replaced by refresh(), which knows whether a save is running.
AppButton *EditShortcutsDialog::makeRow(const QString &label, Row row) {
    AppButtonConfig config;
    config.label = label;
    config.variant = ButtonVariant::Ghost;
    config.alignStart = true;
    config.expand = true;
    config.minHeight = 44;
    config.accessibleName = label;
    config.onPressed = [this, row] { startCapture(row); };
    return new AppButton(config);
}

QWidget *EditShortcutsDialog::buildDialog() {
    m_body = new QWidget;
    // ClickFocus lets the body hold the keyboard focus during a capture while keeping it out of
    // the Tab order.
    m_body->setFocusPolicy(Qt::ClickFocus);
    m_body->installEventFilter(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *group = new CardSurface(10, true);
    auto *rows = new QVBoxLayout(group);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    m_undo = makeRow(QStringLiteral("撤回"), Row::Undo);
    m_redo = makeRow(QStringLiteral("重做"), Row::Redo);
    rows->addWidget(m_undo);
    rows->addWidget(new DividerLine);
    rows->addWidget(m_redo);
    column->addWidget(group);
    m_messageLine = new MessageLine(MessageLine::Kind::Error);
    column->addWidget(m_messageLine);

    AppButtonConfig reset;
    reset.label = QStringLiteral("恢复默认");
    reset.variant = ButtonVariant::Outline;
    // Reset and Save are created without handlers; refresh() connects them according to the state.
    m_reset = new AppButton(reset);
    AppButtonConfig saveConfig;
    saveConfig.label = QStringLiteral("保存");
    saveConfig.variant = ButtonVariant::Primary;
    m_saveButton = new AppButton(saveConfig);

    AppDialogConfig config;
    config.title = QStringLiteral("快捷键设置");
    config.body = m_body;
    config.actions = {m_reset, m_saveButton};
    config.closable = true;
    config.minWidth = 280;
    config.maxWidth = 400;
    m_dialog = new AppDialog(config);
    // Must come after m_dialog is set, since refresh() returns early without it.
    refresh();
    return m_dialog;
}

void EditShortcutsDialog::refresh() {
    if (!m_dialog) return;
    const auto showRow = [this](AppButton *button, Row row, const KeyBinding &binding) {
        // Starts from the button's present config, so label, size and alignment from makeRow()
        // survive and only the parts that depend on the state change.
        AppButtonConfig config = button->config();
        config.trailingText = m_capturing == row ? kCapturePrompt : bindingLabel(binding);
        config.selected = m_capturing == row;
        config.variant = m_capturing == row ? ButtonVariant::Secondary : ButtonVariant::Ghost;
        // An empty handler during a save keeps m_value from being edited while it is being stored.
        config.onPressed = m_saving ? std::function<void()>() : [this, row] { startCapture(row); };
        button->applyConfig(std::move(config));
    };
    showRow(m_undo, Row::Undo, m_value.undo);
    showRow(m_redo, Row::Redo, m_value.redo);
    m_messageLine->setMessage(m_message);

    AppButtonConfig reset = m_reset->config();
    reset.onPressed = m_saving ? std::function<void()>() : [this] { resetToDefaults(); };
    m_reset->applyConfig(std::move(reset));
    AppButtonConfig saveConfig = m_saveButton->config();
    // Save is also without a handler during a capture, so a half-finished recording has to be
    // completed or ended with Escape first.
    saveConfig.onPressed = m_saving || m_capturing ? std::function<void()>()
                                                   : [this] { runDetached(save(), "Could not save shortcuts: "); };
    m_saveButton->applyConfig(std::move(saveConfig));
    setDialogClosable(m_dialog, !m_saving);
}

// Pressing the other row during a capture simply moves the capture there; the first row keeps its
// old binding.
void EditShortcutsDialog::startCapture(Row row) {
    if (m_saving) return;
    m_capturing = row;
    m_message.reset();
    refresh();
    // Focus has to leave the pressed button, because the event filter sits on the body and sees
    // only the keys sent to it.
    m_body->setFocus(Qt::OtherFocusReason);
}

// Changes only the values in the dialog. The defaults are stored when Save is pressed.
void EditShortcutsDialog::resetToDefaults() {
    m_value = defaultEditShortcuts();
    m_capturing.reset();
    m_message.reset();
    refresh();
}

bool EditShortcutsDialog::eventFilter(QObject *watched, QEvent *event) {
    // Outside a capture the keys take their normal course.
    if (watched == m_body && m_capturing) {
        switch (event->type()) {
        // Qt sends this ahead of a key press that could be a shortcut. Once it is accepted, the
        // key arrives as an ordinary KeyPress and reaches capture().
        case QEvent::ShortcutOverride:
            // No shortcut of the window fires while a key is being captured.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return capture(event);
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Handles one key event of a running capture. It returns true on every path, so no captured key
// travels on to the dialog. A refused key leaves m_capturing set, and the user can try again at
// once.
bool EditShortcutsDialog::capture(QEvent *event) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() != QEvent::KeyPress || key->isAutoRepeat()) return true;
    // Tested before the binding lookup, so Escape ends the capture with any modifiers held,
    // although the key table contains it.
    if (key->key() == Qt::Key_Escape) {
        // Ends the capture; a message already shown stays.
        m_capturing.reset();
        refresh();
        return true;
    }
    // Holding Ctrl sends a press of its own; the capture waits for the key that follows.
    if (isModifierKeyEvent(*key)) return true;
    const std::optional<KeyBinding> candidate = bindingForKeyEvent(*key);
    if (!candidate) return true;
    // Shift alone is not enough, which is the same rule decodeBinding() applies when the file is
    // read.
    if (!candidate->control && !candidate->meta && !candidate->alt) {
        m_message = kNeedsModifier;
        refresh();
        return true;
    }
    const bool capturingUndo = m_capturing == Row::Undo;
    // Only the other row is compared. Pressing the row's present binding again is accepted and
    // ends the capture unchanged.
    const KeyBinding &other = capturingUndo ? m_value.redo : m_value.undo;
    if (*candidate == other || *candidate == kSettingsShortcut) {
        m_message = kTaken;
        refresh();
        return true;
    }
    (capturingUndo ? m_value.undo : m_value.redo) = *candidate;
    m_capturing.reset();
    m_message.reset();
    refresh();
    return true;
}

// Runs the save callback and closes the dialog with true on success. On failure the dialog stays
// open with m_value untouched, so Save can be pressed again.
QCoro::Task<> EditShortcutsDialog::save() {
    if (m_saving || m_capturing) co_return;
    // The state object can be destroyed while the callback is awaited, so after that point members
    // are reached through this pointer only.
    QPointer<EditShortcutsDialog> self(this);
    m_saving = true;
    m_message.reset();
    refresh();
    // The copy lives in the coroutine frame and keeps the callback's captures alive even if the
    // dialog goes away during the await.
    const SaveCallback callback = m_saveCallback;
    bool saved = false;
    try {
        co_await callback(m_value);
        saved = true;
    } catch (const std::exception &) {
    }
    // With the dialog gone or already finished there is nothing left to close or update.
    if (!self || !self->shown()) co_return;
    if (saved) {
        self->m_route->popWith(true);
        co_return;
    }
    // Cleared before refresh(), which then gives the buttons their handlers back and makes the
    // dialog closable again.
    self->m_saving = false;
    self->m_message = kSaveFailed;
    self->refresh();
}
