#pragma once

// An icon-only button whose tooltip is also its accessible name. With a
// `selected` flag it is a toggle that shows its state (secondary style and the
// primary colour when selected, ghost style and the muted colour otherwise);
// the owner flips the flag, a click only runs onPressed. A new icon
// cross-fades in over the workbench motion duration.
#include "app/theme/app_icons.h"
#include "app/widgets/kit_button.h"
#include "app/widgets/kit_style.h"


#include <functional>
#include <optional>

class QVariantAnimation;

struct AppIconButtonConfig {
    AppIcon icon;
    QString tooltip;
    std::function<void()> onPressed;  // absent: disabled
    std::optional<bool> selected;     // absent: a plain button
    ButtonSize size = ButtonSize::Small;
    std::optional<qreal> iconSize;  // absent: the size's default
};

class AppIconButton : public KitButton {
    Q_OBJECT
public:
    using Config = AppIconButtonConfig;

    explicit AppIconButton(Config config = {}, QWidget *parent = nullptr);

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The glyph colour the button draws now (for tests and previews).
    QColor iconColor() const;
    // 0 → 1 while the cross-fade to the current icon runs; 1 at rest.
    qreal crossFadeProgress() const { return m_fade; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Config m_config;
    AppIcon m_previousIcon;
    qreal m_fade = 1;
    QVariantAnimation *m_animation = nullptr;
};
