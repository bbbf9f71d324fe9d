/*
 * Wraps Qt file dialogs and QtKeychain jobs, which report through signals, as coroutines. Each
 * call sets up a dialog or job, starts it without blocking and suspends in nextEmission until the
 * finished signal comes or the object goes away. A dialog that goes away counts as no choice,
 * while a keychain job that does so throws SecureStoreError, as other keychain errors do. A
 * missing entry is the exception: read returns nothing and remove succeeds.
 */
#include "runner/host_plugin_impl.h"

#include "app/async/next_emission.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <qt6keychain/keychain.h>

#include <memory>

// Builds one filter per group: label "Video" with mp4 and mov gives "Video (*.mp4 *.mov)".
// Extensions must come without a leading dot, since "*." is put before each.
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
    // The parent window can delete the dialog while this coroutine is suspended, so the guard is
    // checked before the pointer is used again.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    // Nothing: the dialog went away with its window, which cancels.
    const auto result = co_await nextEmission(dialog, &QDialog::finished);
    if (!result || !guard) co_return std::nullopt;
    std::optional<QString> chosen;
    const QStringList files = dialog->selectedFiles();
    // A cancelled dialog may still have a file selected, so the result code has to agree as well.
    if (*result == QDialog::Accepted && !files.isEmpty()) chosen = files.first();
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
    // A path that is not an existing directory is ignored, and the dialog keeps its own starting
    // place.
    if (QFileInfo(initialDirectory).isDir()) dialog->setDirectory(initialDirectory);
    // The dialog adds the format's extension to a name typed without one, and
    // asks before replacing the file of that full name.
    if (!groups.isEmpty() && !groups.first().extensions.isEmpty())
        dialog->setDefaultSuffix(groups.first().extensions.first());
    dialog->selectFile(suggestedName);
    co_return co_await runDialog(dialog);
}

namespace {
[[noreturn]] void fail(const char *what, QKeychain::Error error) {
    throw SecureStoreError(std::string(what) + " (keychain error " + std::to_string(int(error)) + ")");
}

// A job that went away before it finished cancels the call.
QCoro::Task<> finished(QKeychain::Job *job) {
    const auto done = co_await nextEmission(job, &QKeychain::Job::finished);
    if (!done) throw SecureStoreError("the secure store call was cancelled");
}

template <typename Job>
QCoro::Task<QKeychain::Error> runJob(Job *job) {
    // Owns the job until the coroutine ends, also when finished() throws. Auto-delete has to be
    // off, or the job would delete itself after finishing and error() would read freed memory.
    std::unique_ptr<Job> owned(job);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await finished(job);
    co_return job->error();
}
}  // namespace

// Repeats the steps of runJob because that helper frees the job before the caller resumes, and the
// text must still be read from it here.
QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await finished(job);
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
    // Deleting a key that has no entry counts as done, so a removal can be repeated.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        fail("Could not delete from the secure store", error);
}

HostPlugins createHostPlugins(QWidget *window) {
    HostPlugins plugins;
    plugins.ffmpeg = std::make_shared<FfmpegProcessBridge>();
    // The window serves only as the dialogs' parent and is held weakly, so the plugin does not
    // keep it alive.
    plugins.fileDialogs = std::make_shared<QtFileDialogs>(window);
    plugins.secureStore = std::make_shared<KeychainSecureStore>();
    return plugins;
}
