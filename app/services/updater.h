#pragma once

// The single process-wide updater: reads the version manifest from the update
// site, downloads this platform's release and shows it to the user. It shows
// nothing itself: every outcome is an UpdateResult on result(), delivered on
// a later turn of the event loop than the step that published it, and each
// failure also leaves one "[updater]" warning line.
//
// Only https addresses are fetched (tests allow plain http on a loopback
// host), the manifest is capped in size, a body cut short is a failure, and a
// download that stalls longer than the inactivity limit fails. Nothing that
// was downloaded is ever run: installing reveals the downloaded file's folder.
#include "app/services/browser_sign_in.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

enum class UpdateStatus { Latest, Update, Downloaded, Started, Error };

// One release as the manifest describes it; empty fields where it says nothing.
struct UpdateInfo {
    QString version;
    QString downloadUrl;  // from the manifest's "linux" entry
    QString notes;

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

struct UpdateResult {
    UpdateStatus status = UpdateStatus::Latest;
    std::optional<UpdateInfo> info;  // none for Error
    QString message;                 // the file's path for Downloaded, the failure for Error
};

struct UpdaterOptions {
    QUrl manifest;           // empty: the build's update manifest
    QString downloadFolder;  // where fresh download folders are made; empty: the system's temporary folder
    qint64 maxManifestBytes = 1024 * 1024;
    std::chrono::milliseconds checkConnectLimit{15000};  // until the answer's headers arrive
    std::chrono::milliseconds downloadConnectLimit{20000};
    std::chrono::milliseconds inactivityLimit{60000};  // no byte for this long: the transfer fails
    bool allowLoopbackHttp = false;                    // tests: plain http to 127.0.0.1
    BrowserOpener opener;  // shows the downloaded file's folder; null: systemBrowserOpener()
};

class Updater : public QObject {
    Q_OBJECT
public:
    static Updater &instance();

    explicit Updater(UpdaterOptions options = {}, QObject *parent = nullptr);
    ~Updater() override;

    void setCurrentVersion(QString version) { m_currentVersion = std::move(version); }
    const QString &currentVersion() const { return m_currentVersion; }

    bool isBusy() const { return m_busy; }
    const std::optional<UpdateInfo> &latest() const { return m_latest; }

    // Called with the downloaded fraction after each chunk, when the size is known.
    std::function<void(double)> onProgress;

    // Reads the manifest. While a check or download runs it returns the
    // latest info at once without a request. Publishes Update or Latest;
    // a failure is published (as Error) only when `report` is set.
    [[nodiscard]] QCoro::Task<std::optional<UpdateInfo>> check(bool report);
    // Downloads the latest release into a fresh folder; none before a
    // successful check, while busy, or on failure.
    [[nodiscard]] QCoro::Task<std::optional<QString>> download();
    // Shows the downloaded file in its folder; false when that cannot be done.
    [[nodiscard]] QCoro::Task<bool> install(QString path);

    // No result is published after this.
    void dispose();

    // Positive when a is newer than b, 0 when equal, negative when older:
    // major, minor and patch, with anything after "+" or "-" dropped and a
    // missing or unreadable piece counted as 0.
    static int compareVersion(const QString &a, const QString &b);

    // The file name a release's download gets: "Zelvanor-Suite-Setup-" and the
    // version, plus the extension of the address's file name; none when the
    // version cannot be part of a file name.
    static std::optional<QString> downloadFileName(const QString &version, const QUrl &address);

signals:
    void result(const UpdateResult &result);

private:
    void publish(UpdateResult result);
    bool hasUpdate() const;
    bool allowed(const QUrl &url) const;

    UpdaterOptions m_options;
    QString m_currentVersion;
    bool m_busy = false;
    bool m_disposed = false;
    std::optional<UpdateInfo> m_latest;
};

Q_DECLARE_METATYPE(UpdateResult)
