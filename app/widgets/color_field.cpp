/*
 * Shows a colour as a labelled button and lets the user choose another in a dialog. A press starts
 * pick() as a coroutine that waits for the dialog and then reports the choice through onChanged.
 * The field doesn't adopt the choice itself: swatch and code change when the owner calls
 * applyConfig(). As the field may be destroyed while the dialog is open, the coroutines hold it by
 * guarded pointer.
 */
#include "app/widgets/color_field.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/color_picker.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The button's content: a filled circle in the colour, then its code.
class SwatchText : public QWidget {
public:
    explicit SwatchText(QWidget *parent = nullptr) : QWidget(parent) {}
    QColor color;
    QSize sizeHint() const override {
        return {16 + 8 + QFontMetrics(uiFont(14)).horizontalAdvance(ColorField::hexText(color)) + 2, 20};
    }
    QSize minimumSizeHint() const override { return {16 + 8 + 20, 20}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.colors.border, 1));
        p.setBrush(color);
        p.drawEllipse(QRectF(0.5, (height() - 16) / 2.0 + 0.5, 15, 15));
        const QFont f = uiFont(14);
        p.setFont(f);
        p.setPen(theme.colors.foreground);
        const qreal x = 16 + 8;
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(f).elidedText(ColorField::hexText(color), Qt::ElideRight, width() - x));
    }
};

// Runs pick() for the button, whose callback can't wait for it. Exceptions end here as a warning,
// including one thrown by onChanged, since no caller would receive them.
QCoro::Task<> runPick(QPointer<ColorField> field) {
    try {
        if (field) co_await field->pick();
    } catch (const std::exception &e) {
        qWarning("Colour picker failed: %s", e.what());
    } catch (...) {
        qWarning("Colour picker failed");
    }
}

}  // namespace

QString ColorField::hexText(const QColor &color) {
    const QRgb rgb = color.toRgb().rgb();
    // The mask drops alpha and the padding keeps leading zeros: red 0, green 10, blue 255 gives
    // "#000AFF", at whatever opacity.
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

ColorField::ColorField(Config config, QWidget *parent) : QWidget(parent) {
    auto *swatch = new SwatchText;
    AppButton::Config b;
    b.variant = ButtonVariant::Outline;
    b.content = swatch;
    b.expand = true;
    b.padding = QMargins(12, 8, 12, 8);
    b.onPressed = [this] { runPick(QPointer<ColorField>(this)); };
    m_button = new AppButton(b);
    m_field = new FieldLabel(QString(), m_button, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    applyConfig(std::move(config));
}

void ColorField::applyConfig(Config config) {
    m_config = std::move(config);
    m_field->setLabel(m_config.label);
    // The cast relies on the button's content being the SwatchText the constructor gave it;
    // another content widget would need a change here.
    auto *swatch = static_cast<SwatchText *>(m_button->config().content);
    swatch->color = m_config.color;
    swatch->updateGeometry();
    swatch->update();
    // The accessible name carries the code too, because the swatch only paints it.
    m_button->setAccessibleName(m_config.label + QLatin1Char(' ') + hexText(m_config.color));
    m_button->updateGeometry();
}

QCoro::Task<> ColorField::pick() {
    if (m_picking) co_return;  // one picker at a time
    m_picking = true;
    QPointer<ColorField> self(this);
    // Copied before the wait, so the dialog keeps the title and colour from the moment of the
    // press even if applyConfig() runs meanwhile.
    const QString title = m_config.label;
    const QColor start = m_config.color;
    std::optional<QColor> picked =
        co_await showAppDialog<QColor>(this, [title, start](DialogRoute *route) -> QWidget * {
            auto *picker = new ColorPicker({start, [route](const QColor &c) { route->popWith(c); }, true});
            picker->setFixedWidth(450);
            return new AppDialog({title, picker, {}, true, false, 280, 560});
        });
    // The field may have gone during the wait; no member may be touched before this check.
    if (!self) co_return;
    // Cleared before the callback, so that onChanged may open the picker again.
    m_picking = false;
    if (picked && m_config.onChanged) {
        // The copy stays valid if the callback replaces the configuration or deletes the field.
        auto changed = m_config.onChanged;
        changed(*picked);
    }
}
