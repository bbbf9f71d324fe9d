#pragma once

// The circular avatar of the signed-in user: the avatar picture, scaled to
// cover the circle; else the first user-perceived character of the name,
// upper-cased, on the theme's secondary colour; else a user icon. It is
// decoration only: the controls around it carry the labels.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

struct AccountAvatarConfig {
    std::optional<QString> name;        // the initial is drawn from it
    std::optional<QByteArray> picture;  // encoded picture bytes
    qreal size = 28;                    // the diameter
};

class AccountAvatar : public QWidget {
    Q_OBJECT
public:
    using Config = AccountAvatarConfig;

    explicit AccountAvatar(Config config = {}, QWidget *parent = nullptr);

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    // What is drawn now: the picture, else the initial, else the icon.
    bool showsPicture() const { return !m_picture.isNull(); }
    std::optional<QString> initial() const;
    // The pixel sizes of the initial (0.42 × size) and the icon (0.52 × size).
    qreal initialPixelSize() const { return 0.42 * m_config.size; }
    qreal iconPixelSize() const { return 0.52 * m_config.size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Config m_config;
    QImage m_picture;  // decoded once per change of the bytes
};
