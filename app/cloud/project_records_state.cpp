/*
 * Holds one account's list of cloud records and the single local copy that waits for upload, and
 * runs save, open, sync and discard on them as coroutines. A save writes the captured work to
 * local storage first; a separate sync() then uploads it, can be repeated, and moves the finished
 * record into the list. refresh() fills the members from disk and asks the service when the stored
 * list is missing or stale. Code that resumes after an await checks that this object still exists,
 * and where the account matters that it is still signed in, before it changes members.
 */
#include "app/cloud/project_records_state.h"

#include "app/async/task_runner.h"
#include "app/cloud/record_format_error.h"
#include "app/services/cloud_error.h"
#include "app/services/json_fields.h"

#include <QHash>
#include <QtDebug>

using Json = nlohmann::ordered_json;

namespace {

const QString kHistory = QStringLiteral("history");
const QString kPending = QString::fromLatin1(RecordStorage::kPending);

// Owns its storage handle and data, so a write under way does not depend on the panel staying
// alive.
QCoro::Task<> writeHistory(RecordStorage storage, Json history) {
    co_await storage.write(kHistory, std::move(history));
}

// ---- reading the local copies back; never throws ----

std::optional<CloudProject> projectOf(const Json &object) {
    try {
        return CloudProject::fromJson(object);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The pending record's metadata, when it is one of this panel's kind with a
// usable id.
std::optional<CloudProject> pendingMetadata(const RecordStorage::Record &pending, ProjectKind kind) {
    if (!pending || !pending->is_object()) return std::nullopt;
    auto it = pending->find("project");
    if (it == pending->end()) return std::nullopt;
    std::optional<CloudProject> project = projectOf(*it);
    if (!project || project->kind != kind || project->id.isEmpty()) return std::nullopt;
    return project;
}

// One invalid character fails the whole decode instead of being skipped, so damaged content is
// neither uploaded nor opened as if it were whole. An empty string is valid and gives empty bytes.
std::optional<QByteArray> pendingBytes(const RecordStorage::Record &pending) {
    if (!pending || !pending->is_object()) return std::nullopt;
    auto it = pending->find("bytes");
    if (it == pending->end() || !it->is_string()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(it->get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

// The "id" of the pending record's "project", however broken the rest is.
std::optional<QString> pendingId(const RecordStorage::Record &pending) {
    // Looser than pendingMetadata(): the kind and the other fields are not examined.
    // discardSteps() can therefore match a copy that no longer parses with the current record.
    if (!pending || !pending->is_object()) return std::nullopt;
    auto project = pending->find("project");
    if (project == pending->end() || !project->is_object()) return std::nullopt;
    auto id = project->find("id");
    if (id == project->end() || !id->is_string()) return std::nullopt;
    return jsonfields::textOf(id->get_ref<const std::string &>());
}

struct History {
    QList<CloudProject> rows;
    std::optional<QString> cursor;
};

// A history whose rows do not all read back counts as absent: it is neither
// shown nor fresh, so the list is fetched anew.
std::optional<History> historyOf(const RecordStorage::Record &record) {
    if (!record || !record->is_object()) return std::nullopt;
    auto rows = record->find("rows");
    if (rows == record->end() || !rows->is_array()) return std::nullopt;
    History history;
    for (const Json &row : *rows) {
        std::optional<CloudProject> project = projectOf(row);
        if (!project) return std::nullopt;
        history.rows.append(*project);
    }
    // A null cursor, which cache() writes when there is no further page, leaves the field empty,
    // and the view then offers no load-more button.
    if (auto cursor = record->find("cursor"); cursor != record->end() && cursor->is_string())
        history.cursor = jsonfields::textOf(cursor->get_ref<const std::string &>());
    return history;
}

// 409 and 404 end the automatic retries in sync(), since sending the same copy again would not
// help. Anything else, such as a 503 or a lost connection, returns false and arms the retry timer.
bool isConflict(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        return e.status() == 409 || e.status() == 404;
    } catch (...) {
    }
    return false;
}

// Stands for a pending file that is there but cannot be read: it is never
// overwritten, and the user can only discard it.
RecordStorage::Record unreadablePending() {
    // A single static object, so saveSteps() can recognise it by comparing pointers. Being
    // non-null it counts as a waiting copy and blocks saving, but it has no metadata: it gives no
    // row, and sync() marks it as a conflict.
    static const RecordStorage::Record marker = std::make_shared<const Json>(Json::object());
    return marker;
}

}  // namespace

ProjectRecordsState::ProjectRecordsState(ProjectRecordsConfig config, ProjectRecordsPrompts *prompts,
                                         ProjectRecordsOptions options, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_prompts(prompts), m_options(std::move(options)) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_retryOwner) return;
        // Copied out first, as a reference into the optional would not survive the reset. sync()
        // compares the owner with the signed-in user again.
        const QString owner = *m_retryOwner;
        m_retryOwner.reset();
        startSync(owner);
    });
    subscribe();
    if (m_config.active) scheduleRefresh();
}

ProjectRecordsState::~ProjectRecordsState() {
    disconnect(m_subscription);
    m_retry.stop();
}

void ProjectRecordsState::applyConfig(ProjectRecordsConfig config) {
    const ProjectRecordsConfig old = std::exchange(m_config, std::move(config));
    // Another service or kind means other records, so everything held is dropped, as for a change
    // of account. ownerChanged() schedules its own refresh when one is due; the second branch
    // covers a panel that merely became active.
    if (old.cloud != m_config.cloud || old.kind != m_config.kind) {
        subscribe();
        ownerChanged();
    } else if (!old.active && m_config.active) {
        scheduleRefresh();
    }
    // `enabled` and `generate` change what the view offers.
    emit changed();
}

void ProjectRecordsState::subscribe() {
    // The old connection has to go, or a service that was swapped out could still clear this
    // panel's data.
    disconnect(m_subscription);
    if (m_config.cloud)
        m_subscription = connect(m_config.cloud, &CloudProjects::userIdChanged, this,
                                 &ProjectRecordsState::ownerChanged);
}

QString ProjectRecordsState::title() const {
    return m_config.kind == ProjectKind::video ? QStringLiteral("视频记录") : QStringLiteral("绘图记录");
}

std::optional<QString> ProjectRecordsState::userId() const {
    if (!m_config.cloud) return std::nullopt;
    return m_config.cloud->userId();
}

// An empty optional equals no string, so after a sign-out no owner matches and pending work for
// the old account stops at its next check.
bool ProjectRecordsState::isOwner(const QString &owner) const { return userId() == owner; }

RecordStorage ProjectRecordsState::storage(const QString &owner) const { return RecordStorage(owner, m_config.kind); }

qint64 ProjectRecordsState::now() const {
    return m_options.clock ? m_options.clock() : QDateTime::currentMSecsSinceEpoch();
}

// ------------------------------------------------------------------- view

std::optional<CloudProject> ProjectRecordsState::pendingProject() const {
    return pendingMetadata(m_pending, m_config.kind);
}

// The waiting copy comes first and replaces the list row with its id: with B waiting over rows A,
// B, C the result is B, A, C. view() relies on this order when it marks row 0 as pending.
QList<CloudProject> ProjectRecordsState::visibleRecords() const {
    QList<CloudProject> out;
    const std::optional<CloudProject> pending = pendingProject();
    if (pending) out.append(*pending);
    for (const CloudProject &row : m_rows)
        if (!pending || row.id != pending->id) out.append(row);
    return out;
}

ProjectRecordsView ProjectRecordsState::view() const {
    ProjectRecordsView view;
    view.title = title();
    view.saveLabel = m_config.generate ? QStringLiteral("生成并保存") : QStringLiteral("保存");
    view.saveToolTip = QStringLiteral("保存") + view.title;
    // Storage has one slot for a waiting copy, so a new save has to wait until that slot is free.
    // The test is on m_pending itself, so an unreadable copy, which has no row, blocks saving too.
    view.saveEnabled = !m_busy && m_config.enabled && !m_pending;
    view.emptyText = QStringLiteral("暂无") + view.title;
    // The save fields are already set at this point: a signed-out user may still press save, and
    // saveSteps() then asks for the sign-in.
    if (!userId()) {
        view.signedOut = true;
        return view;
    }

    const QList<CloudProject> records = visibleRecords();
    const bool hasPendingRow = pendingProject().has_value();
    for (qsizetype i = 0; i < records.size(); ++i) {
        ProjectRecordsRow row;
        row.record = records[i];
        row.pending = hasPendingRow && i == 0;
        row.selected = m_current && m_current->id == records[i].id;
        row.pressable = !m_busy && m_config.enabled;
        view.rows.append(row);
    }
    // A conflict outranks a running upload in the text. No button is offered during an upload;
    // afterwards a conflict can only be discarded, and any other waiting copy can be sent at once.
    if (m_pending) {
        view.status = m_conflict  ? QStringLiteral("云端已有新版，当前参数保存在本机")
                      : m_syncing ? QStringLiteral("正在同步")
                                  : QStringLiteral("待同步");
        if (!m_syncing)
            view.syncAction = m_conflict ? ProjectRecordsView::SyncAction::Discard
                                         : ProjectRecordsView::SyncAction::SyncNow;
    }
    // The order decides. A list load shows progress only while there are no rows, so loading a
    // further page under 20 rows shows no bar, whereas opening a file does.
    if ((m_loading && records.isEmpty()) || m_transferring)
        view.footer = ProjectRecordsView::Footer::Progress;
    else if (m_loadFailed)
        view.footer = ProjectRecordsView::Footer::RetryLoad;
    else if (records.isEmpty())
        view.footer = ProjectRecordsView::Footer::Empty;
    view.loadMore = m_cursor.has_value() && !m_loading && !m_busy && !m_loadFailed;
    return view;
}

// ----------------------------------------------------------- errors, runner

QString ProjectRecordsState::errorMessage(const std::exception_ptr &error) {
    const QString general = QStringLiteral("云记录操作失败，请重试。");
    if (!error) return general;
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        const QString &code = e.code();
        if (code == QLatin1String("PROJECT_VERSION_CONFLICT") || code == QLatin1String("PROJECT_KIND_CONFLICT"))
            return QStringLiteral("云端记录已更新，请重新打开或另存。");
        if (code == QLatin1String("PROJECT_NOT_FOUND")) return QStringLiteral("记录已不存在，请刷新后重试。");
        if (code == QLatin1String(CloudError::kProjectTooLarge)) return QStringLiteral("记录参数过多，无法保存。");
        // Tested after the codes, because a code names the cause more exactly than the status
        // does.
        if (e.status() == 401) return QStringLiteral("会话已失效，请重新登录。");
        return general;
    } catch (const CloudNetworkError &) {
        return QStringLiteral("网络连接失败，请重试。");
    } catch (const CloudTimeoutError &) {
        return QStringLiteral("网络连接失败，请重试。");
    } catch (const RecordFormatError &e) {
        return e.message();
    } catch (...) {
        // The client's own format failures name a technical fault, not
        // something the user can act on.
        return general;
    }
}

void ProjectRecordsState::showError(const std::exception_ptr &error) {
    if (m_prompts) m_prompts->showError(errorMessage(error));
}

QCoro::Task<> ProjectRecordsState::run(Action action) {
    // m_busy is both the lock and what the view shows. It is raised before the first await, so a
    // second press in the same turn already returns here.
    if (m_busy || !m_config.enabled) co_return;
    QPointer<ProjectRecordsState> self(this);
    m_busy = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // If the object was destroyed during the action, its failure is dropped as well, since there
    // is no one left to show it to. Otherwise the failure ends here as a message and is not thrown
    // on to the caller.
    if (!self) co_return;
    if (failure) showError(failure);
    m_busy = false;
    emit changed();
}

// Runs one coroutine with the progress flag raised and passes its value or failure on. The failure
// is held until the flag is down again, then rethrown for run() to report.
template <typename Make>
auto ProjectRecordsState::transfer(Make make) -> decltype(make()) {
    using T = typename decltype(make())::value_type;
    QPointer<ProjectRecordsState> self(this);
    m_transferring = true;
    emit changed();
    std::exception_ptr failure;
    // A void result cannot be stored, so a bool takes its place and is never returned.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await make();
            result = true;
        } else {
            result = co_await make();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the flag depends on the object. The value or failure is handed on even when the panel
    // has gone, so callers have to test their own pointer afterwards.
    if (self) {
        m_transferring = false;
        emit changed();
    }
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

// ---------------------------------------------------------------- actions

QCoro::Task<> ProjectRecordsState::save() {
    co_await run([this] { return saveSteps(); });
}

QCoro::Task<> ProjectRecordsState::discardPending() {
    co_await run([this] { return discardSteps(); });
}

QCoro::Task<> ProjectRecordsState::openRecord(CloudProject record) {
    co_await run([this, record] { return openSteps(record); });
}

// Does not pass through run(), so a busy panel does not hold it back; m_syncing inside sync()
// prevents two uploads at once. The list calls below work the same way with m_loading.
QCoro::Task<> ProjectRecordsState::syncNow() {
    const std::optional<QString> owner = userId();
    if (!owner) co_return;
    co_await sync(*owner);
}

QCoro::Task<> ProjectRecordsState::reload() { co_await list(false); }

QCoro::Task<> ProjectRecordsState::loadMore() { co_await list(true); }

QCoro::Task<> ProjectRecordsState::signIn() {
    if (m_prompts) co_await m_prompts->signIn();
}

void ProjectRecordsState::startSync(const QString &owner) {
    runDetached(sync(owner), "Could not upload the pending record: ");
}

// ---------------------------------------------------------- refresh, list

void ProjectRecordsState::scheduleRefresh() {
    // After the current frame: the tool has been laid out and shown by then.
    QTimer::singleShot(0, this, [this] {
        // Tested again because the config may have changed between scheduling and this turn.
        if (m_config.active) runDetached(refresh(), "Could not refresh the records: ");
    });
}

QCoro::Task<> ProjectRecordsState::refresh() {
    QPointer<ProjectRecordsState> self(this);
    const QPointer<CloudProjects> cloud = m_config.cloud;
    if (!cloud) co_return;
    const std::optional<QString> owner = cloud->userId();
    if (!owner) {
        // A restore that signs the user in comes back through ownerChanged.
        try {
            co_await cloud->restore();
        } catch (const std::exception &e) {
            qDebug("Could not restore the cloud session: %s", e.what());
        }
        co_return;
    }

    const RecordStorage store = storage(*owner);
    const RecordStorage::Record history = co_await store.read(kHistory);
    RecordStorage::Record pending = co_await store.read(kPending);
    // No content although the file exists means a damaged copy, not a missing one. Treating it as
    // missing would let the next save overwrite it.
    if (!pending && store.exists(kPending)) pending = unreadablePending();
    if (!self || !isOwner(*owner)) co_return;

    const std::optional<History> stored = historyOf(history);
    // Rows already in memory are kept. The stored list only fills an empty one, and brings the
    // cursor that belongs to it.
    if (m_rows.isEmpty() && stored) {
        m_rows = stored->rows;
        m_cursor = stored->cursor;
    }
    setPending(pending);
    emit changed();
    if (m_pending) startSync(*owner);
    if (!stored || !RecordStorage::fresh(history, now())) co_await list(false);
}

QCoro::Task<> ProjectRecordsState::list(bool append) {
    const QPointer<CloudProjects> cloud = m_config.cloud;
    const std::optional<QString> owner = userId();
    if (!owner || m_loading) co_return;
    QPointer<ProjectRecordsState> self(this);
    // Identifies this request. If it gets number 5 and a change of account or a finished upload
    // makes the counter 6, the answer is ignored, and so is the clean-up at the end: whoever
    // raised the counter has already lowered m_loading.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_loadFailed = false;
    emit changed();

    // Without append the first page is requested and replaces the rows; with it the page after the
    // cursor is added to them.
    const std::optional<QString> after = append ? m_cursor : std::nullopt;
    const ProjectKind kind = m_config.kind;
    bool failed = false;
    try {
        ProjectPage page = co_await cloud->list(after, kind);
        if (self && isOwner(*owner) && generation == m_generation) {
            QList<CloudProject> merged;
            QHash<QString, qsizetype> at;
            auto put = [&](const CloudProject &record) {
                // With rows A, B and a page holding a newer B and C, the result is A, new B, C. A
                // record that moved between pages therefore shows once.
                if (auto it = at.constFind(record.id); it != at.cend()) {
                    merged[*it] = record;  // the earlier place, the newer data
                } else {
                    at.insert(record.id, merged.size());
                    merged.append(record);
                }
            };
            if (append)
                for (const CloudProject &row : m_rows)
                    put(row);
            for (const CloudProject &record : page.projects)
                if (record.kind == kind) put(record);
            m_rows = merged;
            m_cursor = page.nextCursor;
            emit changed();
            cache(*owner);
        }
    } catch (const std::exception &e) {
        failed = true;
        qDebug("Could not list the cloud records: %s", e.what());
    }
    if (self && generation == m_generation) {
        // With rows on screen a failure is only logged. The cursor is untouched, so the user can
        // press load-more again; the retry button is for an empty list.
        if (failed) m_loadFailed = m_rows.isEmpty();
        m_loading = false;
        emit changed();
    }
}

// The JSON is complete before the write starts, so later changes to the rows cannot mix into it. A
// failed write goes to the detached failure handler and leaves the list in memory as it is.
void ProjectRecordsState::cache(const QString &owner) {
    Json rows = Json::array();
    for (const CloudProject &row : m_rows)
        rows.push_back(row.toJson());
    Json history = Json::object();
    history["time"] = now();
    history["rows"] = std::move(rows);
    history["cursor"] = m_cursor ? Json(m_cursor->toStdString()) : Json(nullptr);
    runDetached(writeHistory(storage(owner), std::move(history)), "Could not write the record list: ");
}

void ProjectRecordsState::ownerChanged() {
    m_retry.stop();
    m_retryOwner.reset();
    // Makes the answer of a list request still on its way outdated, so the old account's rows
    // cannot land in the new account's list.
    ++m_generation;
    m_rows.clear();
    m_pending.reset();
    m_current.reset();
    m_cursor.reset();
    m_reservedId.reset();
    m_conflict = false;
    m_loadFailed = false;
    // The outdated list() no longer lowers this flag, so it has to happen here. m_busy, m_syncing
    // and m_transferring are left alone: the coroutines that raised them are still running and
    // lower them at their end.
    m_loading = false;
    emit changed();
    if (m_config.active && userId()) scheduleRefresh();
}

// --------------------------------------------------------------- save road

QCoro::Task<> ProjectRecordsState::saveSteps() {
    QPointer<ProjectRecordsState> self(this);
    // A generating tool does its work first, and a false result ends the save without a message.
    if (m_config.generate && !m_config.generate()) co_return;
    // The callback above is the tool's code and may have closed the panel.
    if (!self) co_return;
    if (!userId()) {
        if (m_prompts) co_await m_prompts->signIn();
        if (!self) co_return;
    }
    const std::optional<QString> signedIn = userId();
    if (!m_config.enabled || !signedIn) co_return;
    const QString owner = *signedIn;
    const ProjectKind kind = m_config.kind;

    // Fixed before the dialog opens, so the choice between saving over and copying applies to the
    // record whose name was shown, even if m_current changes meanwhile.
    const std::optional<CloudProject> remembered = m_current;
    std::optional<RecordNameChoice> choice;
    if (m_prompts) choice = co_await m_prompts->askName(title(), remembered);
    if (!choice || !self || !isOwner(owner) || !m_config.enabled) co_return;
    const QString name = choice->name.trimmed();
    if (name.isEmpty()) co_return;

    if (!m_config.capture) throw RecordFormatError(QStringLiteral("云记录操作失败，请重试。"));
    // Taken only after the name is confirmed, so it holds the content as it stands then. The size
    // is checked before anything is written; exactly kMaxRecordBytes still passes.
    RecordCapture captured = m_config.capture();
    if (captured.bytes.size() > kMaxRecordBytes) throw CloudError::projectTooLarge();
    const std::optional<CloudProject> base = choice->copy ? std::nullopt : remembered;

    // A waiting copy may have been read in while the dialogs were open, for example by the refresh
    // after a sign-in. It keeps the slot.
    if (m_pending) co_return;
    const RecordStorage store = storage(owner);
    RecordStorage::Record stored = co_await store.read(kPending);
    if (!stored && store.exists(kPending)) stored = unreadablePending();
    if (!self || !isOwner(owner)) co_return;
    if (stored) {
        // A copy waits on disk that this panel had not read yet: it is never
        // overwritten; it shows as waiting and its upload starts.
        if (!m_pending) {
            setPending(stored);
            emit changed();
            startSync(owner);
        }
        // Thrown so that run() shows an error. A readable copy ends the save quietly instead,
        // because its upload has just been started.
        if (stored == unreadablePending()) throw RecordStorageError("the pending record cannot be read");
        co_return;
    }

    QString id;
    // Saving over a record keeps its id. Otherwise an id reserved by an earlier attempt that did
    // not finish is used again, so repeating the save does not create a second record. A copy of
    // an existing record gets a new id rather than the tool's draft id, which is for work that has
    // no record yet.
    if (base) {
        id = base->id;
    } else if (m_reservedId) {
        id = *m_reservedId;
    } else {
        id = remembered ? CloudProject::newId() : (m_config.draftId ? m_config.draftId(owner) : CloudProject::newId());
        m_reservedId = id;
    }

    CloudProject record;
    record.id = id;
    record.name = name;
    record.formatVersion = 1;
    // The version this work is based on: 7 for a record opened at 7, and 0 for a new record or a
    // copy.
    record.fileVersion = base ? base->fileVersion : 0;
    record.kind = kind;
    record.updatedAt = now();

    // The tool has stored its part for this id once afterSave completes, so
    // the pending copy follows even when the panel has gone away meanwhile.
    if (captured.afterSave) co_await captured.afterSave(owner, id);

    Json pending = Json::object();
    // JSON strings cannot carry arbitrary bytes, so the content goes in as base64; pendingBytes()
    // turns it back.
    pending["project"] = record.toJson();
    pending["bytes"] = captured.bytes.toBase64().toStdString();
    // Written even if the panel went away meanwhile: the work is kept.
    RecordStorage::Record written = co_await store.write(kPending, std::move(pending));
    if (!self || !isOwner(owner)) co_return;
    // sync() and openSteps() compare this handle by pointer to tell whether the waiting copy is
    // still the same one.
    setPending(written);
    emit changed();
    startSync(owner);
}

QCoro::Task<> ProjectRecordsState::sync(QString owner) {
    // One upload at a time, and none after a conflict until the copy is discarded or the account
    // changes.
    if (!m_pending || m_syncing || m_conflict || !isOwner(owner)) co_return;
    QPointer<ProjectRecordsState> self(this);
    m_syncing = true;
    m_retry.stop();
    m_retryOwner.reset();
    emit changed();

    // Local copies, because the members and the config can change during the upload; the result
    // has to be judged against what was really sent.
    const RecordStorage::Record pending = m_pending;
    const ProjectKind kind = m_config.kind;
    const QPointer<CloudProjects> cloud = m_config.cloud;
    const std::optional<CloudProject> project = pendingMetadata(pending, kind);
    const std::optional<QByteArray> bytes = pendingBytes(pending);
    if (!project || !bytes) {
        // Nothing can be sent from this copy; retrying would never end. It
        // waits for the user to discard it.
        m_conflict = true;
        m_syncing = false;
        emit changed();
        co_return;
    }

    std::optional<CloudProject> stored;
    // Matches when an earlier round uploaded this same copy but could not clear the local file.
    // Only the clearing is then repeated, and the service is not sent the record twice.
    if (m_uploaded && m_uploaded->owner == owner && m_uploaded->pending == pending) stored = m_uploaded->stored;
    std::exception_ptr failure;
    try {
        if (!stored) {
            CloudProject answer = co_await cloud->save(*project, *bytes);
            stored = answer;
            if (self) self->m_uploaded = Uploaded{owner, pending, answer};
        }
        const RecordStorage store(owner, kind);
        // Cleared only after the service has answered, so a failed upload leaves the work on disk.
        co_await store.clearPending();
        if (self) self->m_uploaded.reset();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    // When the account changed meanwhile, neither branch runs: the members now belong to someone
    // else.
    if (!failure && isOwner(owner)) {
        // The tool is tied to the uploaded record only while it still shows
        // that content; after opening another record it keeps that one.
        const bool stillShown = m_pending == pending && m_pendingContentGeneration == m_contentGeneration;
        ++m_generation;  // a list result still on its way is older than this
        m_loading = false;
        m_pending.reset();
        m_reservedId.reset();
        // Example: the copy was noted at content generation 3. Opening another record raises the
        // counter to 4, the two no longer match, and the current record stays the opened one.
        if (stillShown) m_current = *stored;
        // The uploaded record goes to the top and its older row drops out: rows A, B, C become B,
        // A, C after B is sent.
        QList<CloudProject> rows{*stored};
        for (const CloudProject &row : m_rows)
            if (row.id != stored->id) rows.append(row);
        m_rows = rows;
        emit changed();
        if (stillShown && m_config.associate) m_config.associate(owner, *stored);
        // The associate callback is the tool's code and may have destroyed this object.
        if (!self) co_return;
        cache(owner);
    } else if (failure && isOwner(owner)) {
        if (isConflict(failure))
            m_conflict = true;
        else
            armRetry(owner);
    }
    // Lowered only once the outcome is settled, so a handler of the signals above cannot start a
    // second upload in between.
    m_syncing = false;
    emit changed();

    // The account changed while this upload ran: the new account's copy,
    // read meanwhile, could not start and goes now.
    const std::optional<QString> signedIn = userId();
    if (signedIn && *signedIn != owner && m_pending && !m_conflict && !m_retry.isActive()) startSync(*signedIn);
}

// Compares handles, not contents, and has to do so before the move below. Setting the same copy
// again keeps its earlier generation.
void ProjectRecordsState::setPending(RecordStorage::Record pending) {
    // A copy first seen now counts as the content the tool shows.
    if (pending != m_pending) m_pendingContentGeneration = m_contentGeneration;
    m_pending = std::move(pending);
}

// The timer fires once, and a further failure arms it again, so attempts go on at this interval
// until one succeeds, meets a conflict or the account changes. The start of any upload cancels a
// waiting retry.
void ProjectRecordsState::armRetry(const QString &owner) {
    m_retryOwner = owner;
    m_retry.start(m_options.retryInterval);
}

QCoro::Task<> ProjectRecordsState::discardSteps() {
    QPointer<ProjectRecordsState> self(this);
    const std::optional<QString> signedIn = userId();
    if (!signedIn || !m_pending) co_return;
    const QString owner = *signedIn;
    bool confirmed = false;
    if (m_prompts) confirmed = co_await m_prompts->confirmDiscard();
    if (!confirmed || !self || !isOwner(owner)) co_return;

    // Read before the copy is dropped, as it is needed below to recognise the current record.
    const std::optional<QString> removedId = pendingId(m_pending);
    const RecordStorage store = storage(owner);
    co_await store.clearPending();
    if (!self || !isOwner(owner)) co_return;
    m_pending.reset();
    m_conflict = false;
    // If the tool shows the discarded record, the tie to it is cut and the next save makes a new
    // record.
    if (m_current && removedId && m_current->id == *removedId) m_current.reset();
    m_reservedId.reset();
    m_uploaded.reset();
    emit changed();
    // The local copy may have hidden the service's version of the record, so the list is fetched
    // again.
    co_await list(false);
}

// -------------------------------------------------------------------- open

QCoro::Task<> ProjectRecordsState::openSteps(CloudProject record) {
    QPointer<ProjectRecordsState> self(this);
    const std::optional<QString> signedIn = userId();
    if (!signedIn) co_return;
    const QString owner = *signedIn;
    const QPointer<CloudProjects> cloud = m_config.cloud;
    const ProjectKind kind = m_config.kind;

    QByteArray bytes;
    CloudProject metadata;
    const RecordStorage::Record pending = m_pending;
    const std::optional<CloudProject> pendingRecord = pendingMetadata(pending, kind);
    const bool fromPending = pendingRecord && pendingRecord->id == record.id;
    if (fromPending) {
        // The local copy is the newest content of this record: nothing is fetched.
        const std::optional<QByteArray> decoded = pendingBytes(pending);
        if (!decoded) throw RecordFormatError(QStringLiteral("当前版本无法打开此记录。"));
        bytes = *decoded;
        metadata = record;
    } else {
        const QString id = record.id;
        ProjectFile file = co_await transfer([cloud, id, kind] {
            // Raised while transfer() calls this lambda inside its try block, so the progress flag
            // is still lowered.
            if (!cloud) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
            return cloud->open(id, kind);
        });
        bytes = std::move(file.bytes);
        metadata = std::move(file.project);
    }
    if (!self || !isOwner(owner) || !m_config.enabled) co_return;
    // saveSteps() writes format version 1. Anything else is refused before the user is asked and
    // before the tool's content is touched.
    if (metadata.kind != kind || metadata.formatVersion != 1)
        throw RecordFormatError(QStringLiteral("当前版本无法打开此记录。"));

    // Asked only after the record has been fetched, so a failed download leaves the current work
    // alone. Without a prompts object the answer stays no and nothing is opened.
    bool confirmed = false;
    if (m_prompts) confirmed = co_await m_prompts->confirmOpen(record.name);
    if (!confirmed || !self || !isOwner(owner) || !m_config.enabled) co_return;

    // Copied, because applyConfig() may replace the config while the tool is loading the record.
    auto openInTool = m_config.open;
    if (openInTool) {
        co_await transfer([openInTool, owner, metadata, bytes] { return openInTool(owner, metadata, bytes); });
    }
    if (!self || !isOwner(owner)) co_return;
    // From here on, an upload of content shown earlier no longer becomes the current record.
    ++m_contentGeneration;
    // Opening the pending copy shows its content again: its upload may then
    // become the tool's record.
    if (fromPending && pending == m_pending) m_pendingContentGeneration = m_contentGeneration;
    // Example: the copy was sent with version 7 and the service answered with 8. The metadata
    // taken from the copy still says 7, so the listed row replaces it.
    if (fromPending && pending != m_pending) {
        // The copy was uploaded meanwhile: the tool shows the version now on
        // the service, and the next save must go over that one.
        for (const CloudProject &row : m_rows)
            if (row.id == metadata.id) {
                metadata = row;
                break;
            }
    }
    m_current = metadata;
    // The reserved id belonged to the work that was just replaced.
    m_reservedId.reset();
    emit changed();
    if (m_config.associate) m_config.associate(owner, metadata);
}
