/*
 * Builds the records section and the save button, places them in the tool's workspace and keeps
 * them in step with a state object that holds the logic. A change signal queues one render(),
 * which takes a fresh view and rewrites texts, visibility and callbacks. A press starts a
 * coroutine of the state without waiting for it; when that coroutine needs an answer from the
 * user, it calls back into the prompt methods here, which open dialogs over this widget. The state
 * is created after the widgets it is drawn into and destroyed before them.
 */
#include "app/cloud/project_records.h"

#include "app/async/task_runner.h"
#include "app/cloud/account_entry.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_card.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/record_list.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/workbench_buttons.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr AppIcon kGenerateIcon{60363};  // wand
constexpr AppIcon kSaveIcon{60258};      // device-floppy
constexpr int kNameMaxLength = 120;

AppButton *sectionButton(ButtonVariant variant, QWidget *parent) {
    AppButtonConfig config;
    config.variant = variant;
    config.size = ButtonSize::Small;
    config.expand = true;
    return new AppButton(config, parent);
}

// Starts from the button's present config, so the variant, size and expand flag given at creation
// survive. An empty action replaces the old callback, which is how the name dialog turns its save
// buttons off.
void setButton(AppButton *button, const QString &label, std::function<void()> action) {
    AppButtonConfig config = button->config();
    config.label = label;
    config.onPressed = std::move(action);
    button->applyConfig(config);
}

// The name dialog: "名称" with the current record's name, "取消", and
// "另存为新记录" (over an existing record) and "保存" while the trimmed name
// is not empty.
QWidget *buildNameDialog(DialogRoute *route, const QString &title, const std::optional<CloudProject> &existing) {
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);

    // Shared by the closures below, which are made before the field and the buttons exist. If
    // setText reports a change during construction, updateValid finds both buttons still null and
    // skips them.
    struct Parts {
        AppTextField *field = nullptr;
        AppButton *copy = nullptr;
        AppButton *save = nullptr;
    };
    auto parts = std::make_shared<Parts>();
    QPointer<DialogRoute> guard(route);
    // Enter in the field comes here as well as the buttons, so the blank test is made again: a
    // name of two spaces trims to nothing and the dialog stays open. Enter stands for a plain
    // save, not for a copy. The route is held weakly, so a late call after it has gone does
    // nothing.
    auto submit = [guard, parts](bool copy) {
        if (!guard || !parts->field) return;
        const QString name = parts->field->text().trimmed();
        if (name.isEmpty()) return;
        guard->popWith(RecordNameChoice{copy, name});
    };
    auto updateValid = [parts, submit] {
        const bool valid = parts->field && !parts->field->text().trimmed().isEmpty();
        // Only the callback changes; the label is read back from the button and passed in again.
        if (parts->copy)
            setButton(parts->copy, parts->copy->config().label,
                      valid ? std::function<void()>([submit] { submit(true); }) : nullptr);
        if (parts->save)
            setButton(parts->save, parts->save->config().label,
                      valid ? std::function<void()>([submit] { submit(false); }) : nullptr);
    };

    AppTextFieldConfig field;
    field.label = QStringLiteral("名称");
    field.autofocus = true;
    field.maxLength = kNameMaxLength;
    field.onChanged = [updateValid](const QString &) { updateValid(); };
    field.onSubmit = [submit](const QString &) { submit(false); };
    parts->field = new AppTextField(field, body);
    parts->field->setText(existing ? existing->name : QString());
    layout->addWidget(parts->field);

    QList<QWidget *> actions;
    actions << dialogFooterButton(QStringLiteral("取消"), ButtonVariant::Secondary, [guard] {
        if (guard) guard->pop();
    });
    if (existing) {
        parts->copy = dialogFooterButton(QStringLiteral("另存为新记录"), ButtonVariant::Primary, nullptr);
        actions << parts->copy;
    }
    parts->save = dialogFooterButton(QStringLiteral("保存"), ButtonVariant::Primary, nullptr);
    actions << parts->save;
    // The buttons were made without a callback. This first pass switches them on when the field
    // already holds an existing record's name; for a new record it leaves them off until something
    // is typed.
    updateValid();

    AppDialogConfig config;
    config.title = QStringLiteral("保存") + title;
    config.body = body;
    config.actions = actions;
    config.closable = true;
    config.accentActions = true;
    return new AppDialog(config);
}

}  // namespace

ProjectRecords::ProjectRecords(Config config, ProjectRecordsOptions options, QWidget *parent) : QWidget(parent) {
    m_section = new QWidget;
    auto *column = new QVBoxLayout(m_section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_heading = new SectionHeading(QString(), m_section);
    m_signIn = sectionButton(ButtonVariant::Outline, m_section);
    m_list = new RecordList(kListMaxHeight, m_section);
    m_status = new AppLabel(QString(), AppLabel::Tone::Muted, 12, QFont::Normal, m_section);
    m_status->setWordWrap(true);
    m_sync = sectionButton(ButtonVariant::Ghost, m_section);
    m_progress = new AppProgressBar(m_section);
    m_progress->setValue(std::nullopt);
    m_progress->setAccessibleName(QStringLiteral("正在处理云记录"));
    m_retry = sectionButton(ButtonVariant::Outline, m_section);
    m_empty = new AppLabel(QString(), AppLabel::Tone::Muted, 13, QFont::Normal, m_section);
    m_loadMore = sectionButton(ButtonVariant::Ghost, m_section);
    for (QWidget *part :
         {static_cast<QWidget *>(m_heading), static_cast<QWidget *>(m_signIn), static_cast<QWidget *>(m_list),
          static_cast<QWidget *>(m_status), static_cast<QWidget *>(m_sync), static_cast<QWidget *>(m_progress),
          static_cast<QWidget *>(m_retry), static_cast<QWidget *>(m_empty), static_cast<QWidget *>(m_loadMore)})
        column->addWidget(part);

    m_save = new WorkbenchPrimaryAction({});

    // All widgets that render() writes to exist by now. The config is copied here, not moved,
    // because buildWorkspace is still read from it further down. This widget is passed twice: as
    // the one who answers prompts and as the QObject parent.
    m_state = new ProjectRecordsState(config, this, std::move(options), this);
    connect(m_state, &ProjectRecordsState::changed, this, &ProjectRecords::scheduleRender);
    render();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tool lays out its whole workspace around the two parts; without a
    // layout callback the section stands above the save action.
    if (config.buildWorkspace) m_workspace = config.buildWorkspace(m_section, m_save);
    // A callback that returned null gets the plain layout too.
    if (!m_workspace) {
        m_workspace = new QWidget;
        auto *fallback = new QVBoxLayout(m_workspace);
        fallback->setContentsMargins(0, 0, 0, 0);
        fallback->addWidget(m_section);
        fallback->addWidget(m_save, 0, Qt::AlignLeft);
        fallback->addStretch(1);
    }
    layout->addWidget(m_workspace);
}

// Deleting a child QObject takes it out of its parent's list, so the base destructor does not
// delete the state a second time.
ProjectRecords::~ProjectRecords() {
    // The state goes first: its waits must find the panel gone, not half torn down.
    delete m_state;
    // render() tests this pointer and stops when it is null.
    m_state = nullptr;
}

// The redraw comes from the changed signal that the state emits at the end. The workspace stays as
// built: buildWorkspace is not called again for a new config.
void ProjectRecords::applyConfig(Config config) { m_state->applyConfig(std::move(config)); }

void ProjectRecords::start(QCoro::Task<> task) { runDetached(std::move(task), "Records panel action failed: "); }

// Three changes in one turn give one draw: the first raises the flag and queues the timer, the
// other two return at once. render() lowers the flag, so after a direct call the queued one finds
// nothing to do unless a newer change raised it again.
void ProjectRecords::scheduleRender() {
    if (m_renderQueued) return;
    m_renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_renderQueued) render();
    });
}

void ProjectRecords::render() {
    m_renderQueued = false;
    if (!m_state) return;
    const ProjectRecordsView view = m_state->view();

    m_heading->setHeadingText(view.title);
    m_signIn->setVisible(view.signedOut);
    setButton(m_signIn, QStringLiteral("登录查看记录"), [this] { start(m_state->signIn()); });

    QList<std::pair<QString, RecordListRowConfig>> rows;
    // Signed out, the list stays empty, and the emptiness test below then hides it.
    if (!view.signedOut) {
        for (const ProjectRecordsRow &row : view.rows) {
            RecordListRowConfig config;
            config.name = row.record.name;
            if (row.record.updatedAt) config.time = QDateTime::fromMSecsSinceEpoch(*row.record.updatedAt);
            config.selected = row.selected;
            if (row.pressable) {
                // The callback needs a record of its own, since the view it comes from dies at the
                // end of render().
                const CloudProject record = row.record;
                config.onPressed = [this, record] { start(m_state->openRecord(record)); };
            }
            rows.append({row.record.id, config});
        }
    }
    m_list->setRows(rows);
    m_list->setVisible(!rows.isEmpty());

    m_status->setText(view.status);
    m_status->setVisible(!view.signedOut && !view.status.isEmpty());
    // With None the old label and callback stay on the button; the visibility set below is what
    // takes it out of use.
    switch (view.syncAction) {
    case ProjectRecordsView::SyncAction::SyncNow:
        setButton(m_sync, QStringLiteral("立即同步"), [this] { start(m_state->syncNow()); });
        break;
    case ProjectRecordsView::SyncAction::Discard:
        setButton(m_sync, QStringLiteral("取消同步"), [this] { start(m_state->discardPending()); });
        break;
    case ProjectRecordsView::SyncAction::None: break;
    }
    m_sync->setVisible(!view.signedOut && view.syncAction != ProjectRecordsView::SyncAction::None);

    // The footer is a single value, so at most one of the progress bar, the retry button and the
    // empty text shows. The load-more button has its own flag and can stand beside them.
    m_progress->setVisible(!view.signedOut && view.footer == ProjectRecordsView::Footer::Progress);
    setButton(m_retry, QStringLiteral("重试加载记录"), [this] { start(m_state->reload()); });
    m_retry->setVisible(!view.signedOut && view.footer == ProjectRecordsView::Footer::RetryLoad);
    m_empty->setText(view.emptyText);
    m_empty->setVisible(!view.signedOut && view.footer == ProjectRecordsView::Footer::Empty);
    setButton(m_loadMore, QStringLiteral("加载更多"), [this] { start(m_state->loadMore()); });
    m_loadMore->setVisible(!view.signedOut && view.loadMore);

    WorkbenchPrimaryActionConfig save;
    save.label = view.saveLabel;
    save.icon = m_state->config().generate ? kGenerateIcon : kSaveIcon;
    // The config is new at each draw, so a save that is not allowed simply carries no callback.
    if (view.saveEnabled) save.onPressed = [this] { start(m_state->save()); };
    m_save->applyAction(save);
    m_save->setToolTip(plainToolTip(view.saveToolTip));
}

// ------------------------------------------------------------------ prompts

QCoro::Task<> ProjectRecords::signIn() { co_await showAccountDialog(this); }

// The parameters are taken by value because the coroutine frame must own them while the dialog is
// open. An empty result means that no name was chosen, and the save then ends without writing
// anything.
QCoro::Task<std::optional<RecordNameChoice>> ProjectRecords::askName(QString title,
                                                                     std::optional<CloudProject> existing) {
    std::optional<RecordNameChoice> choice = co_await showAppDialog<RecordNameChoice>(
        this, [title, existing](DialogRoute *route) { return buildNameDialog(route, title, existing); });
    co_return choice;
}

QCoro::Task<bool> ProjectRecords::confirmOpen(QString name) {
    ConfirmDialogConfig confirm;
    confirm.title = QStringLiteral("打开「") + name + QStringLiteral("」");
    confirm.text = QStringLiteral("当前编辑内容将被替换，未保存的改动会丢失。");
    confirm.noVariant = ButtonVariant::Secondary;
    confirm.yesLabel = QStringLiteral("打开");
    const bool yes = co_await askConfirm(this, std::move(confirm));
    co_return yes;
}

QCoro::Task<bool> ProjectRecords::confirmDiscard() {
    ConfirmDialogConfig confirm;
    confirm.title = QStringLiteral("取消待同步记录？");
    confirm.text = QStringLiteral("这份本地记录将被删除。打开的编辑内容仍可另存。");
    confirm.noLabel = QStringLiteral("保留");
    confirm.yesLabel = QStringLiteral("删除本地记录");
    confirm.yesVariant = ButtonVariant::Destructive;
    const bool yes = co_await askConfirm(this, std::move(confirm));
    co_return yes;
}

void ProjectRecords::showError(QString message) { showAppToast(this, message, std::chrono::seconds(5), true); }
