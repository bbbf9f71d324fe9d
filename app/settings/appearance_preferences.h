#pragma once

// The user's appearance: a colour mode (follow the system, light or dark) and
// an accent colour (none: the theme's own). The file "appearance" in the
// application-support folder holds the mode's name and, when an accent is
// set, a second line with its ARGB value in eight lower-case hexadecimal
// digits; one line feed between them and none at the end.
#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

enum class AppearanceMode { System, Light, Dark };

struct Appearance {
    std::optional<QColor> accent;  // always opaque when set
    AppearanceMode mode = AppearanceMode::System;

    // Colours compare by their components, so a colour read from the file
    // equals the preset with the same value.
    friend bool operator==(const Appearance &a, const Appearance &b);
};

// "system", "light", "dark"
QString appearanceModeName(AppearanceMode mode);
// "跟随系统", "浅色", "深色"
QString appearanceModeLabel(AppearanceMode mode);

struct AccentPreset {
    QString label;
    std::optional<QColor> color;  // none: the theme's own primary colour ("默认")
};

// "默认", "靛蓝", "紫色", "青色", "绿色", "橙色", "玫红", in the order shown.
const QList<AccentPreset> &accentPresets();

// The shell's appearance in force; the appearance dialog listens to it.
class AppearanceHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const Appearance &value() const { return m_value; }
    void setValue(const Appearance &value);

signals:
    void changed();

private:
    Appearance m_value;
};

class AppearancePreferences {
public:
    // `folder` empty: the application-support folder.
    explicit AppearancePreferences(QString folder = {});

    QString file() const;

    // Accent none and mode System when the file is missing; throws
    // PreferenceFileError when it cannot be read.
    [[nodiscard]] QCoro::Task<Appearance> read() const;
    // Throws PreferenceFileError when the file cannot be written.
    [[nodiscard]] QCoro::Task<> write(Appearance appearance) const;

    static Appearance parse(const QString &text);
    static QByteArray format(const Appearance &appearance);

private:
    QString m_folder;
};
