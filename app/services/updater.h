#pragma once

// The single process-wide updater. Only its current version and its result
// stream exist so far; checking and downloading are not built yet.
#include <QObject>
#include <QString>

struct UpdateResult {
    enum class Status { UpToDate, Available, Error };
    Status status = Status::UpToDate;
    QString version;
    QString message;  // Chinese text for errors
};

class Updater : public QObject {
    Q_OBJECT
public:
    static Updater &instance();

    void setCurrentVersion(QString version) { m_currentVersion = std::move(version); }
    const QString &currentVersion() const { return m_currentVersion; }
    void dispose() {}

signals:
    void result(const UpdateResult &result);

private:
    Updater() = default;
    QString m_currentVersion;
};
