#include "runner/host_plugin_impl.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <qt6keychain/keychain.h>

#include <memory>

QStringList fileDialogFilters(const QList<FileTypeGroup> &groups) {
    QStringList filters;
    for (const auto &group : groups) {
        QStringList patterns;
        for (const auto &ext : group.extensions)
            patterns << QStringLiteral("*.") + ext;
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
    // The dialog adds the format's extension to a name typed without one, and
    // asks before replacing the file of that full name.
    if (!groups.isEmpty() && !groups.first().extensions.isEmpty())
        dialog->setDefaultSuffix(groups.first().extensions.first());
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
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        fail("Could not delete from the secure store", error);
}

HostPlugins createHostPlugins(QWidget *window) {
    HostPlugins plugins;
    plugins.ffmpeg = std::make_shared<FfmpegProcessBridge>();
    plugins.fileDialogs = std::make_shared<QtFileDialogs>(window);
    plugins.secureStore = std::make_shared<KeychainSecureStore>();
    return plugins;
}
