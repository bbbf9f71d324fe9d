/*
 * Draws the user's avatar from encoded picture bytes, falling back to an initial or an icon when
 * nothing could be decoded. applyConfig() does the decoding, so painting works from a ready image
 * and the fallback is chosen by whether that image is null. The decoded size depends on the
 * diameter and the screen's pixel ratio at that moment. An accessibility factory for the whole
 * process hides these widgets from assistive technology.
 */
#include "app/settings/account_avatar.h"

#include "app/settings/account_rules.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/kit_style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr AppIcon kUserIcon{60237};  // "user"

// Hidden from assistive technology: no name, no role, reported invisible.
class DecorationInterface : public QAccessibleWidget {
public:
    explicit DecorationInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface *decorationFactory(const QString &className, QObject *object) {
    // Qt offers the factory objects of other classes as well; returning null for those leaves them
    // to their usual interfaces.
    if (className == QLatin1String("AccountAvatar") && object && object->isWidgetType())
        return new DecorationInterface(static_cast<QWidget *>(object));
    return nullptr;
}

QImage decode(const QByteArray &bytes, int pixels) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize original = reader.size();
    if (original.isValid() && pixels > 0) {
        // Decoded straight at about the size drawn (covering the square).
        const qreal scale = qMin<qreal>(1.0, qreal(pixels) / qMin(original.width(), original.height()));
        // Pictures are only made smaller. For 28 pixels a 400 × 200 picture gets scale 28 / 200 =
        // 0.14 and is decoded at 56 × 28, so the shorter side still fills the circle. A picture
        // smaller than the circle is decoded as it is and enlarged when painted.
        if (scale < 1.0)
            reader.setScaledSize(
                QSize(qMax(1, qRound(original.width() * scale)), qMax(1, qRound(original.height() * scale))));
    }
    return reader.read();
}

}  // namespace

AccountAvatar::AccountAvatar(Config config, QWidget *parent) : QWidget(parent) {
    // The static initialiser runs once per process, so further avatars do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    applyConfig(std::move(config));
}

void AccountAvatar::applyConfig(Config config) {
    // A new size needs a new decode because the image was reduced for the old one. The null test
    // means bytes that failed to decode are tried again on each call. The comparison must come
    // before m_config is overwritten.
    const bool newPicture = config.picture != m_config.picture || config.size != m_config.size || m_picture.isNull();
    m_config = std::move(config);
    if (newPicture) {
        // Decoding is in device pixels: a diameter of 28 at ratio 1.5 asks for 42.
        const int pixels = qCeil(m_config.size * qMax<qreal>(1.0, devicePixelRatioF()));
        m_picture = m_config.picture ? decode(*m_config.picture, pixels) : QImage();
    }
    setFixedSize(sizeHint());
    update();
}

std::optional<QString> AccountAvatar::initial() const {
    if (showsPicture()) return std::nullopt;
    return account_rules::avatarInitial(m_config.name);
}

QSize AccountAvatar::sizeHint() const {
    const int side = qCeil(m_config.size);
    return {side, side};
}

void AccountAvatar::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal size = m_config.size;
    const QRectF circle(0, 0, size, size);
    QPainterPath clip;
    clip.addEllipse(circle);

    if (!m_picture.isNull()) {
        // Cover the square: crop the longer side, keep the aspect ratio.
        const QSizeF image = m_picture.size();
        // The larger factor covers the circle. An image of 168 × 84 in a circle of 84 gives
        // factors 0.5 and 1, so it is drawn 168 wide from x = -42 and loses 42 on either side.
        const qreal scale = qMax(size / image.width(), size / image.height());
        const QSizeF drawn = image * scale;
        const QRectF target((size - drawn.width()) / 2, (size - drawn.height()) / 2, drawn.width(), drawn.height());
        painter.setClipPath(clip);
        painter.drawImage(target, m_picture);
        return;
    }

    painter.fillPath(clip, theme.colors.secondary);
    if (const auto letter = initial()) {
        QFont font = uiFont(14, 700);
        // A diameter of 28 gives 11.76, rounded to 12. The lower bound is needed because QFont
        // takes only pixel sizes above zero.
        font.setPixelSize(qMax(1, qRound(initialPixelSize())));
        painter.setFont(font);
        painter.setPen(theme.colors.primary);
        painter.drawText(circle, Qt::AlignCenter, *letter);
    } else {
        paintIcon(painter, circle, kUserIcon, iconPixelSize(), theme.colors.primary);
    }
}
