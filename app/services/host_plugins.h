#pragma once

// The three services the desktop host registers for the library: the FFmpeg
// bridge, the native file dialogs and the secure key-value store. The library
// reaches host code only through these and the desktop channel; tests hand in
// fakes through registerHostPlugins().
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

struct FfmpegRun {
    int returnCode = -1;  // 0 means success; a crash, kill or failure to start is non-zero
    QStringList logs;     // the run's log lines, in order, empty lines dropped
};

class FfmpegBridge {
public:
    virtual ~FfmpegBridge() = default;
    // Runs ffmpeg with this argument list (never a command text) and waits for it.
    [[nodiscard]] virtual QCoro::Task<FfmpegRun> execute(QStringList arguments) = 0;
    // Ends every run in progress; their execute() calls complete with a non-zero code.
    virtual void cancelAll() = 0;
};

struct FileTypeGroup {
    QString label;
    QStringList extensions;  // without dots
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file's path, or none when the user cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups) = 0;
    // The chosen save location, or none when the user cancelled. Writes nothing.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>>
    saveLocation(QList<FileTypeGroup> groups, QString initialDirectory, QString suggestedName) = 0;
};

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value per key in the platform's credential store. Failures (store
// unavailable, access denied) throw SecureStoreError; a missing entry is none.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<> write(QString key, QString value) = 0;
    [[nodiscard]] virtual QCoro::Task<> remove(QString key) = 0;
};

struct HostPlugins {
    std::shared_ptr<FfmpegBridge> ffmpeg;
    std::shared_ptr<FileDialogs> fileDialogs;
    std::shared_ptr<SecureStore> secureStore;
};

// Process-wide registry, filled by the host before the library's entry point.
void registerHostPlugins(HostPlugins plugins);
const HostPlugins &hostPlugins();
