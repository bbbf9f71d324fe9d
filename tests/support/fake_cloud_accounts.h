#pragma once

// The session and account endpoints of the fake cloud service: password
// sign-in and registration, SMS sign-in, password reset by SMS, the profile,
// the avatar, the password and the recovery phone. SMS challenges are kept
// here with the code they expect; scripted failures use the service's
// fault() on these routes as on any other.
#include "support/fake_cloud_service.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace testing {

class FakeAccounts : public QObject {
    Q_OBJECT

public:
    struct Challenge {
        QString id;
        QString purpose;  // "login", "reset" or "bind"
        QString phone;
        QString code;
        bool used = false;
    };

    // Installs the routes on `service` and lives as long as it.
    static FakeAccounts *install(FakeCloudService &service);

    // The code that the next challenges expect.
    QString smsCode = QStringLiteral("123456");
    // The expiry that sign-ins hand out; none: an hour from now.
    std::optional<qint64> sessionExpiry;

    const QList<Challenge> &challenges() const { return m_challenges; }
    FakeCloudService::User *userNamed(const QString &username);
    // The session answer for a user, with a freshly issued token.
    FakeCloudService::Json sessionAnswer(const QString &userId);

private:
    explicit FakeAccounts(FakeCloudService &service);
    void installRoutes();
    FakeCloudService::Json newChallenge(const QString &purpose, const QString &phone);
    // The challenge that `body` completes, marked used; none when the id,
    // purpose, phone or code does not match.
    Challenge *completes(const FakeCloudService::Json &body, const QString &purpose);

    FakeCloudService &m_service;
    QList<Challenge> m_challenges;
    int m_nextChallenge = 1;
};

}  // namespace testing
