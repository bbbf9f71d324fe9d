#pragma once

// The host's implementations of the library's plugins on this platform.
#include "app/services/host_plugins.h"
#include "runner/ffmpeg_process_bridge.h"

#include <QPointer>
#include <QWidget>

class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget *parent) : m_parent(parent) {}
    [[nodiscard]] QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>>
    saveLocation(QList<FileTypeGroup> groups, QString initialDirectory, QString suggestedName) override;

private:
    QPointer<QWidget> m_parent;
};

// The platform credential store (Secret Service). The plaintext fallback stays
// off: without a running store, every call fails instead of writing the secret
// to a file.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Orvanel")) : m_service(std::move(service)) {}
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    [[nodiscard]] QCoro::Task<> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

// Name filters for QFileDialog from our type groups.
QStringList fileDialogFilters(const QList<FileTypeGroup> &groups);

HostPlugins createHostPlugins(QWidget *window);
