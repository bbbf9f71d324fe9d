/*
 * Keeps the desktop's colour-scheme value and emits changed() when that value moves. The first
 * isDark() starts the probe, which subscribes to the portal's change signal and sends one
 * asynchronous read; both answers pass through schemeOf into setColorScheme. isDark() does not
 * wait for the read, so it can say light at first and be corrected by a later changed().
 */
#include "app/theme/system_appearance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
constexpr uint kDark = 1;

// The portal wraps values in one or two variants depending on its version.
std::optional<uint> schemeOf(QVariant value) {
    // A signal value of 1 wrapped in one further variant takes two rounds to reach the number. The
    // bound of three stops deeper nesting, which then fails the type test and counts as no answer.
    for (int i = 0; i < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // toUInt also converts text and booleans, so the type is tested as well: the string "1"
    // converts with ok set but still gives nullopt.
    if (!ok || (value.typeId() != QMetaType::UInt && value.typeId() != QMetaType::Int)) return std::nullopt;
    return scheme;
}

class PortalListener : public QObject {
    Q_OBJECT
public slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value) {
        if (ns == QLatin1String(kNamespace) && key == QLatin1String(kKey))
            SystemAppearance::instance().setColorScheme(schemeOf(QVariant::fromValue(value)));
    }
};

}  // namespace

SystemAppearance &SystemAppearance::instance() {
    static SystemAppearance *appearance = [] {
        auto *made = new SystemAppearance;
        if (QCoreApplication::instance()) made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *appearance;
}

bool SystemAppearance::isDark() const {
    if (!m_probed) const_cast<SystemAppearance *>(this)->probePortal();
    // An empty optional never equals kDark, so an unanswered probe reads as light.
    return m_scheme == kDark;
}

void SystemAppearance::setColorScheme(std::optional<uint> scheme) {
    // A value that arrives before the first isDark() also counts as the probe, and the portal is
    // then not asked.
    m_probed = true;
    // The raw values are compared, not the dark or light outcome: going from no value to 0 emits
    // changed() although isDark() stays false.
    if (scheme == m_scheme) return;
    m_scheme = scheme;
    emit changed();
}

void SystemAppearance::probePortal() {
    // Set before the early returns, so that a missing bus is not tried again on every isDark().
    m_probed = true;
    // Only a running session bus: connecting without one may try to start a
    // bus daemon of its own.
    if (!QCoreApplication::instance() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto *listener = new PortalListener;
    listener->setParent(this);
    // Subscribing before the read leaves no gap in which a change could go unnoticed. The slot is
    // looked up by its text signature, so this string must match settingChanged.
    bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kPortalSettings),
                QStringLiteral("SettingChanged"), listener, SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kPortalSettings), QStringLiteral("Read"));
    call << QLatin1String(kNamespace) << QLatin1String(kKey);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, watcher] {
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        // On an error or after the 2000 ms timeout the stored scheme stays as it was.
        if (!reply.isError()) setColorScheme(schemeOf(QVariant::fromValue(reply.value())));
        watcher->deleteLater();
    });
}

#include "system_appearance.moc"
