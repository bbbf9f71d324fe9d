#pragma once

// The records panel that the drawing and video tools embed. It builds its
// records section (heading, list, sync status and buttons) and the tool's
// save action, hands both to the tool's buildWorkspace callback, and shows
// what that returns: one ProjectRecords stands for the whole tool screen.
// The logic lives in ProjectRecordsState; this widget draws its view() after
// every change (once per turn) and answers its prompts with the kit's
// dialogs and toasts.
#include "app/cloud/project_records_state.h"

#include <QPointer>
#include <QWidget>

class AppButton;
class AppLabel;
class AppProgressBar;
class RecordList;
class SectionHeading;
class WorkbenchPrimaryAction;

class ProjectRecords : public QWidget, private ProjectRecordsPrompts {
    Q_OBJECT
public:
    using Config = ProjectRecordsConfig;

    static constexpr int kListMaxHeight = 192;

    explicit ProjectRecords(Config config, ProjectRecordsOptions options = {}, QWidget *parent = nullptr);
    ~ProjectRecords() override;

    void applyConfig(Config config);
    const Config &config() const { return m_state->config(); }
    ProjectRecordsState *state() const { return m_state; }

    // The two parts handed to buildWorkspace, and what it returned.
    QWidget *recordsSection() const { return m_section; }
    WorkbenchPrimaryAction *saveAction() const { return m_save; }
    QWidget *workspace() const { return m_workspace; }

    // The section's parts, for the tools' layouts and for tests.
    SectionHeading *heading() const { return m_heading; }
    AppButton *signInButton() const { return m_signIn; }
    RecordList *recordList() const { return m_list; }
    AppLabel *statusLabel() const { return m_status; }
    AppButton *syncButton() const { return m_sync; }
    AppProgressBar *progressBar() const { return m_progress; }
    AppButton *retryButton() const { return m_retry; }
    AppLabel *emptyLabel() const { return m_empty; }
    AppButton *loadMoreButton() const { return m_loadMore; }

    // Draws the state now instead of on the next turn.
    void render();

private:
    // ---- ProjectRecordsPrompts ----
    [[nodiscard]] QCoro::Task<> signIn() override;
    [[nodiscard]] QCoro::Task<std::optional<RecordNameChoice>> askName(QString title,
                                                                       std::optional<CloudProject> existing) override;
    [[nodiscard]] QCoro::Task<bool> confirmOpen(QString name) override;
    [[nodiscard]] QCoro::Task<bool> confirmDiscard() override;
    void showError(QString message) override;

    void scheduleRender();
    // Runs a user action of the state without waiting for it.
    void start(QCoro::Task<> task);

    ProjectRecordsState *m_state = nullptr;
    QWidget *m_section;
    SectionHeading *m_heading;
    AppButton *m_signIn;
    RecordList *m_list;
    AppLabel *m_status;
    AppButton *m_sync;
    AppProgressBar *m_progress;
    AppButton *m_retry;
    AppLabel *m_empty;
    AppButton *m_loadMore;
    WorkbenchPrimaryAction *m_save;
    QPointer<QWidget> m_workspace;
    bool m_renderQueued = false;
};
