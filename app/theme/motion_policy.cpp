/*
 * Decides whether interface motion is reduced, from a forced value, else the desktop's setting,
 * else no reduction. The first unforced question starts a probe of the desktop portal over D-Bus.
 * Its answer arrives later through the event loop, so early callers may still get false. After
 * that a listener keeps the stored value current.
 */
#include "app/theme/motion_policy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

std::optional<bool> g_forced;
std::optional<bool> g_platform;
bool g_probed = false;

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.gnome.desktop.interface";
constexpr char kKey[] = "enable-animations";

// The portal wraps values in one or two variants depending on its version.
std::optional<bool> animationsEnabled(QVariant value) {
    // The value passed in is itself a QDBusVariant, so a doubly wrapped answer unwraps as outer,
    // inner, bool. The limit bounds the loop, and anything that does not end as a bool gives no
    // answer.
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return std::nullopt;
}

class PortalListener : public QObject {
    Q_OBJECT
public slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value) {
        // The portal's signal reports changes to other settings too. The meaning is inverted on
        // storing: animations enabled means motion not reduced.
        if (ns == QLatin1String(kNamespace) && key == QLatin1String(kKey)) {
            if (auto enabled = animationsEnabled(QVariant::fromValue(value)))
                MotionPolicy::setPlatformReducedMotion(!*enabled);
        }
    }
};

}  // namespace

int workbenchMotionDuration(const QWidget *) {
    return MotionPolicy::reducedMotion() ? 0 : MotionPolicy::kWorkbenchDurationMs;
}

bool MotionPolicy::reducedMotion() {
    // A forced value is checked before the probe, so tests that set one do not touch the bus.
    if (g_forced) return *g_forced;
    if (!g_probed) probePlatform();
    return g_platform.value_or(false);
}

void MotionPolicy::setReducedMotionForTesting(std::optional<bool> reduced) { g_forced = reduced; }

void MotionPolicy::setPlatformReducedMotion(std::optional<bool> reduced) { g_platform = reduced; }

void MotionPolicy::probePlatform() {
    // Set before the checks, so an early return also counts as the one attempt.
    g_probed = true;
    // Only a running session bus: connecting without one may try to start a
    // bus daemon of its own.
    if (!QCoreApplication::instance() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto *listener = new PortalListener;
    listener->setParent(QCoreApplication::instance());
    // Subscribed before the current value is requested, so a change between the two steps is not
    // lost.
    bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kPortalSettings),
                QStringLiteral("SettingChanged"), listener, SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kPortalSettings), QStringLiteral("Read"));
    call << QLatin1String(kNamespace) << QLatin1String(kKey);
    // Asynchronous with a limit of 2000 ms, so painting code that asks for the policy does not
    // wait for the portal.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher] {
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        // An error leaves the stored value untouched, and the default applies.
        if (!reply.isError()) {
            if (auto enabled = animationsEnabled(QVariant::fromValue(reply.value())))
                setPlatformReducedMotion(!*enabled);
        }
        watcher->deleteLater();
    });
}

#include "motion_policy.moc"
