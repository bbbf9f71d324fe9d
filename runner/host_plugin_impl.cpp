#include "runner/host_plugin_impl.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

FfmpegProcessBridge::FfmpegProcessBridge(QString program, QObject *parent)
    : QObject(parent), m_program(program.isEmpty() ? findFfmpeg() : std::move(program)) {}

FfmpegProcessBridge::~FfmpegProcessBridge() {
    for (QProcess *process : std::as_const(m_running)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

QString FfmpegProcessBridge::findFfmpeg() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (found.isEmpty()) {
        // GUI launches can carry a minimal PATH.
        found = QStandardPaths::findExecutable(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/bin")});
    }
    return found;
}

QCoro::Task<FfmpegRun> FfmpegProcessBridge::execute(QStringList arguments) {
    FfmpegRun run;
    if (m_program.isEmpty()) {
        run.logs << QStringLiteral("ffmpeg was not found");
        co_return run;
    }
    QPointer<FfmpegProcessBridge> self(this);
    auto *process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    auto logs = std::make_shared<QStringList>();
    auto pending = std::make_shared<QByteArray>();
    auto drain = [process, logs, pending](bool final) {
        pending->append(process->readAll());
        qsizetype start = 0;
        for (qsizetype i = 0; i < pending->size(); ++i) {
            const char c = pending->at(i);
            if (c == '\n' || c == '\r') {
                const QString line = QString::fromUtf8(pending->mid(start, i - start)).trimmed();
                if (!line.isEmpty()) logs->append(line);
                start = i + 1;
            }
        }
        pending->remove(0, start);
        if (final) {
            const QString line = QString::fromUtf8(*pending).trimmed();
            if (!line.isEmpty()) logs->append(line);
            pending->clear();
        }
    };
    connect(process, &QProcess::readyRead, process, [drain] { drain(false); });
    m_running.insert(process);
    process->start();
    co_await qCoro(process).waitForFinished(-1);
    drain(true);
    run.logs = *logs;
    const bool ok = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit;
    run.returnCode = ok ? process->exitCode() : -1;
    if (process->error() == QProcess::FailedToStart) run.logs << QStringLiteral("ffmpeg could not be started");
    if (self) m_running.remove(process);
    process->deleteLater();
    co_return run;
}

void FfmpegProcessBridge::cancelAll() {
    for (QProcess *process : std::as_const(m_running)) {
        process->terminate();
        QPointer<QProcess> guard(process);
        QTimer::singleShot(m_killGrace, this, [guard] {
            if (guard && guard->state() != QProcess::NotRunning) guard->kill();
        });
    }
}

QStringList fileDialogFilters(const QList<FileTypeGroup> &groups) {
    QStringList filters;
    for (const auto &group : groups) {
        QStringList patterns;
        for (const auto &ext : group.extensions) patterns << QStringLiteral("*.") + ext;
        filters << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
    }
    return filters;
}

namespace {
QCoro::Task<std::optional<QString>> runDialog(QFileDialog *dialog) {
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const auto result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return std::nullopt;
    std::optional<QString> chosen;
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) chosen = files.first();
    dialog->deleteLater();
    co_return chosen;
}
}  // namespace

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(QList<FileTypeGroup> groups) {
    auto *dialog = new QFileDialog(m_parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(fileDialogFilters(groups));
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveLocation(QList<FileTypeGroup> groups, QString initialDirectory,
                                                                QString suggestedName) {
    auto *dialog = new QFileDialog(m_parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(fileDialogFilters(groups));
    if (QFileInfo(initialDirectory).isDir()) dialog->setDirectory(initialDirectory);
    dialog->selectFile(suggestedName);
    co_return co_await runDialog(dialog);
}

namespace {
template <typename Job>
QCoro::Task<QKeychain::Error> runJob(Job *job) {
    std::unique_ptr<Job> owned(job);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

[[noreturn]] void fail(const char *what, QKeychain::Error error) {
    throw SecureStoreError(std::string(what) + " (keychain error " + std::to_string(int(error)) + ")");
}
}  // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail("Could not read the secure store", job->error());
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const auto error = co_await runJob(job);
    if (error != QKeychain::NoError) fail("Could not write the secure store", error);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const auto error = co_await runJob(job);
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) fail("Could not delete from the secure store", error);
}

HostPlugins createHostPlugins(QWidget *window) {
    HostPlugins plugins;
    plugins.ffmpeg = std::make_shared<FfmpegProcessBridge>();
    plugins.fileDialogs = std::make_shared<QtFileDialogs>(window);
    plugins.secureStore = std::make_shared<KeychainSecureStore>();
    return plugins;
}
