/*
 * Turns an appearance into the text of a small preference file and back, and holds the value in
 * force. read() loads the file and hands its text to parse(); write() stores what format()
 * returns; both take the path from file(). Parsing is lenient: an unknown mode becomes System and
 * a malformed accent becomes none, so damaged text still gives a usable value.
 */
#include "app/settings/appearance_preferences.h"

#include "app/services/preference_file.h"

#include <QRegularExpression>

bool operator==(const Appearance &a, const Appearance &b) {
    // Past this line both accents are set or both are empty, so testing a.accent alone is enough
    // before b.accent is read.
    if (a.mode != b.mode || a.accent.has_value() != b.accent.has_value()) return false;
    return !a.accent || a.accent->rgba() == b.accent->rgba();
}

QString appearanceModeName(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::Light: return QStringLiteral("light");
    case AppearanceMode::Dark: return QStringLiteral("dark");
    case AppearanceMode::System: break;
    }
    return QStringLiteral("system");
}

QString appearanceModeLabel(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::Light: return QStringLiteral("浅色");
    case AppearanceMode::Dark: return QStringLiteral("深色");
    case AppearanceMode::System: break;
    }
    return QStringLiteral("跟随系统");
}

const QList<AccentPreset> &accentPresets() {
    static const QList<AccentPreset> presets{
        {QStringLiteral("默认"), std::nullopt},
        {QStringLiteral("靛蓝"), QColor::fromRgba(0xFF4063C7)},
        {QStringLiteral("紫色"), QColor::fromRgba(0xFF8652BE)},
        {QStringLiteral("青色"), QColor::fromRgba(0xFF178789)},
        {QStringLiteral("绿色"), QColor::fromRgba(0xFF39824D)},
        {QStringLiteral("橙色"), QColor::fromRgba(0xFFE16D34)},
        {QStringLiteral("玫红"), QColor::fromRgba(0xFFC84164)},
    };
    return presets;
}

void AppearanceHolder::setValue(const Appearance &value) {
    // An equal value returns before the signal, so a listener that sets the same value again
    // starts no loop.
    if (value == m_value) return;
    m_value = value;
    emit changed();
}

AppearancePreferences::AppearancePreferences(QString folder) : m_folder(std::move(folder)) {}

QString AppearancePreferences::file() const {
    const QString folder = m_folder.isEmpty() ? applicationSupportFolder() : m_folder;
    return folder + QStringLiteral("/appearance");
}

Appearance AppearancePreferences::parse(const QString &text) {
    const QStringList lines = preferenceLines(text);
    Appearance appearance;
    const QString first = lines.isEmpty() ? QString() : lines[0].trimmed();
    if (first == QLatin1String("light"))
        appearance.mode = AppearanceMode::Light;
    else if (first == QLatin1String("dark"))
        appearance.mode = AppearanceMode::Dark;
    // Anchored at both ends, so exactly eight digits pass and toUInt() below cannot overflow 32
    // bits.
    static const QRegularExpression argb(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{8}")));
    if (lines.size() >= 2) {
        const QString second = lines[1].trimmed();
        if (argb.match(second).hasMatch()) {
            // Only the colour counts: an accent is always opaque.
            const QRgb rgb = second.toUInt(nullptr, 16) & 0xFFFFFFu;
            // The line "80c84164" gives 0xC84164, then 0xFFC84164, which equals the last preset.
            appearance.accent = QColor::fromRgb(rgb | 0xFF000000u);
        }
    }
    return appearance;
}

QByteArray AppearancePreferences::format(const Appearance &appearance) {
    QString text = appearanceModeName(appearance.mode);
    if (appearance.accent)
        text += QLatin1Char('\n') + QStringLiteral("%1").arg(appearance.accent->rgba(), 8, 16, QLatin1Char('0'));
    return text.toUtf8();
}

QCoro::Task<Appearance> AppearancePreferences::read() const {
    const std::optional<QString> text = co_await readPreferenceFile(file());
    if (!text) co_return Appearance{};
    co_return parse(*text);
}

// The appearance is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<> AppearancePreferences::write(Appearance appearance) const {
    co_await writePreferenceFile(file(), format(appearance));
}
