#pragma once

// The logic of the records panel that the drawing and video tools embed:
// for the signed-in account it lists the cloud records of one kind (with a
// local copy of the list), saves the tool's content through a pending local
// copy that it uploads and retries, and opens a record into the tool. The
// tool supplies its content through the callbacks of ProjectRecordsConfig;
// the panel owns only the list, the pending upload and the record ids.
//
// No widgets here: what the user is asked goes through ProjectRecordsPrompts,
// and what the panel shows is view(), which the ProjectRecords widget draws
// after every changed().
#include "app/services/cloud_project.h"
#include "app/services/cloud_projects.h"
#include "app/services/record_storage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

// What capture() hands over: the record's whole content in the tool's own
// format, and an optional hook that stores what the tool keeps locally for
// the record id (owner id, record id), run before the pending copy is written.
struct RecordCapture {
    QByteArray bytes;
    std::function<QCoro::Task<>(QString owner, QString recordId)> afterSave;
};

// The tool's side of the panel. Coroutine callbacks must be plain functions
// returning the task of a member or free coroutine (never a capturing lambda
// coroutine: its captures die at the first wait).
struct ProjectRecordsConfig {
    QPointer<CloudProjects> cloud;
    ProjectKind kind = ProjectKind::drawing;
    // The owning tool is the one shown.
    bool active = false;
    // Runs at once; throws RecordFormatError when the content cannot be saved.
    std::function<RecordCapture()> capture;
    // Replaces the tool's content with the record (owner id, metadata, bytes);
    // throws RecordFormatError and keeps the content when it cannot.
    std::function<QCoro::Task<>(QString owner, CloudProject record, QByteArray bytes)> open;
    // The tool now shows this record of this owner (it also forgets its draft id).
    std::function<void(QString owner, CloudProject record)> associate;
    // The id the tool reserves for its next new record of this owner.
    std::function<QString(QString owner)> draftId;
    // False while the tool is busy with work of its own: no action starts.
    bool enabled = true;
    // Optional: brings the content up to date before a save; false ends the
    // save silently (the tool shows its own error).
    std::function<bool()> generate;
    // Lays out the tool's whole workspace around the records section and the
    // save action, and returns it (used by the ProjectRecords widget).
    std::function<QWidget *(QWidget *recordsSection, QWidget *saveAction)> buildWorkspace;
};

// The name dialog's answer: a name (trimmed, not empty) and whether to save
// a copy ("另存为新记录").
struct RecordNameChoice {
    bool copy = false;
    QString name;
};

// What the panel asks of its user. Each wait completes on every way the
// dialog goes away (cancel, barrier, close button, disposal).
class ProjectRecordsPrompts {
public:
    virtual ~ProjectRecordsPrompts() = default;
    // The account dialog; completes when it closes.
    [[nodiscard]] virtual QCoro::Task<> signIn() = 0;
    // "保存绘图记录" / "保存视频记录"; none when cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<RecordNameChoice>>
    askName(QString title, std::optional<CloudProject> existing) = 0;
    // "打开「name」"; false when cancelled.
    [[nodiscard]] virtual QCoro::Task<bool> confirmOpen(QString name) = 0;
    // "取消待同步记录？"; false when cancelled.
    [[nodiscard]] virtual QCoro::Task<bool> confirmDiscard() = 0;
    // An error toast with this text.
    virtual void showError(QString message) = 0;
};

struct ProjectRecordsOptions {
    std::chrono::milliseconds retryInterval{30000};
    std::function<qint64()> clock;  // ms since the epoch; null: the system clock
};

// One row of the visible list.
struct ProjectRecordsRow {
    CloudProject record;
    bool pending = false;    // the pending copy (always the first row)
    bool selected = false;   // the record the tool shows
    bool pressable = false;  // opening is possible now
};

// Everything the records section and the save action show, worked out from
// the state in one place.
struct ProjectRecordsView {
    enum class SyncAction { None, SyncNow, Discard };        // "立即同步" / "取消同步"
    enum class Footer { None, Progress, RetryLoad, Empty };  // bar / "重试加载记录" / "暂无…"

    QString title;           // "绘图记录" / "视频记录"
    bool signedOut = false;  // only the heading and "登录查看记录"
    QList<ProjectRecordsRow> rows;
    QString status;  // of the pending copy; empty without one
    SyncAction syncAction = SyncAction::None;
    Footer footer = Footer::None;
    QString emptyText;      // "暂无" + title
    bool loadMore = false;  // "加载更多"
    QString saveLabel;      // "生成并保存" / "保存"
    QString saveToolTip;    // "保存" + title
    bool saveEnabled = false;
};

class ProjectRecordsState : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kMaxRecordBytes = 8388608;

    // `prompts` must outlive the state (the ProjectRecords widget owns both).
    ProjectRecordsState(ProjectRecordsConfig config, ProjectRecordsPrompts *prompts, ProjectRecordsOptions options = {},
                        QObject *parent = nullptr);
    ~ProjectRecordsState() override;

    // A new configuration: a new client moves the subscription and starts
    // over for its user; the tool becoming active schedules a refresh.
    void applyConfig(ProjectRecordsConfig config);
    const ProjectRecordsConfig &config() const { return m_config; }

    ProjectRecordsView view() const;
    QString title() const;

    // ---- user actions; each returns when it is done (the widget detaches them) ----
    [[nodiscard]] QCoro::Task<> save();
    [[nodiscard]] QCoro::Task<> syncNow();         // "立即同步"
    [[nodiscard]] QCoro::Task<> discardPending();  // "取消同步"
    [[nodiscard]] QCoro::Task<> openRecord(CloudProject record);
    [[nodiscard]] QCoro::Task<> reload();    // "重试加载记录"
    [[nodiscard]] QCoro::Task<> loadMore();  // "加载更多"
    [[nodiscard]] QCoro::Task<> signIn();    // "登录查看记录"
    // The refresh that activation schedules, run at once.
    [[nodiscard]] QCoro::Task<> refresh();

    // The toast text for a failure of a user action.
    static QString errorMessage(const std::exception_ptr &error);

    // ---- state, for the view and for tests ----
    const QList<CloudProject> &rows() const { return m_rows; }
    const std::optional<CloudProject> &current() const { return m_current; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    const std::optional<QString> &reservedId() const { return m_reservedId; }
    const RecordStorage::Record &pending() const { return m_pending; }
    bool syncing() const { return m_syncing; }
    bool conflict() const { return m_conflict; }
    bool retryArmed() const { return m_retry.isActive(); }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool transferring() const { return m_transferring; }
    bool loadFailed() const { return m_loadFailed; }
    quint64 generation() const { return m_generation; }

    // The records listed now: the pending record first, then every row whose
    // id differs from it. Never throws.
    QList<CloudProject> visibleRecords() const;
    // The pending record's metadata, when it can be read back.
    std::optional<CloudProject> pendingProject() const;

signals:
    // Something the view shows may have changed; the widget redraws once per turn.
    void changed();

private:
    using Action = std::function<QCoro::Task<>()>;

    [[nodiscard]] QCoro::Task<> run(Action action);
    [[nodiscard]] QCoro::Task<> saveSteps();
    [[nodiscard]] QCoro::Task<> discardSteps();
    [[nodiscard]] QCoro::Task<> openSteps(CloudProject record);
    [[nodiscard]] QCoro::Task<> sync(QString owner);
    [[nodiscard]] QCoro::Task<> list(bool append);
    template <typename Make>
    auto transfer(Make make) -> decltype(make());

    void scheduleRefresh();
    void ownerChanged();
    void subscribe();
    void cache(const QString &owner);
    void armRetry(const QString &owner);
    void startSync(const QString &owner);
    void showError(const std::exception_ptr &error);
    void setPending(RecordStorage::Record pending);

    bool isOwner(const QString &owner) const;
    std::optional<QString> userId() const;
    RecordStorage storage(const QString &owner) const;
    qint64 now() const;

    ProjectRecordsConfig m_config;
    ProjectRecordsPrompts *m_prompts;
    ProjectRecordsOptions m_options;
    QMetaObject::Connection m_subscription;

    QList<CloudProject> m_rows;
    std::optional<CloudProject> m_current;
    std::optional<QString> m_cursor;
    std::optional<QString> m_reservedId;
    RecordStorage::Record m_pending;
    bool m_syncing = false;
    bool m_conflict = false;
    QTimer m_retry;
    std::optional<QString> m_retryOwner;
    bool m_loading = false;
    bool m_busy = false;
    bool m_transferring = false;
    bool m_loadFailed = false;
    quint64 m_generation = 0;

    // Raised whenever the tool is given other content through this panel
    // (an open). The pending copy remembers the value at which the tool last
    // showed its content; its upload becomes the tool's record only while
    // the two still agree, however long the copy waited for its upload.
    quint64 m_contentGeneration = 0;
    quint64 m_pendingContentGeneration = 0;
    // An upload that succeeded but whose pending copy could not be deleted:
    // only the deletion is retried, never the upload with its stale base.
    struct Uploaded {
        QString owner;
        RecordStorage::Record pending;
        CloudProject stored;
    };
    std::optional<Uploaded> m_uploaded;
};
