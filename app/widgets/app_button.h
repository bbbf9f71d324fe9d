#pragma once

// The kit's button: primary, secondary, outline, ghost and destructive styles
// in four sizes, with an optional leading icon, a trailing text or icon, or
// any content widget. An absent onPressed disables it. Texts are drawn as
// given: no mnemonics, no markup.
#include "app/theme/app_icons.h"
#include "app/widgets/kit_button.h"
#include "app/widgets/kit_style.h"

#include <QMargins>
#include <QPointer>

#include <functional>
#include <optional>

struct AppButtonConfig {
    QString label;
    AppIcon icon;        // before the label
    qreal iconSize = 0;  // 0: the size's default
    ButtonVariant variant = ButtonVariant::Primary;
    ButtonSize size = ButtonSize::Medium;
    std::function<void()> onPressed;  // absent: disabled
    bool expand = false;              // fill the available width
    int minWidth = 0;
    int minHeight = 0;                 // 0: the size's height
    std::optional<QColor> labelColor;  // instead of the style's foreground
    bool primaryLabel = false;         // label and icon in the theme's primary colour
    int labelWeight = QFont::Medium;
    bool alignStart = false;  // content from the left, label fills the rest
    bool wrap = false;        // the label wraps instead of eliding
    QString trailingText;     // at the right end, in the muted colour
    AppIcon trailingIcon;
    qreal trailingIconSize = 14;
    QWidget *content = nullptr;       // replaces icon and label; the button owns it
    std::optional<QMargins> padding;  // around the content
    // Squeezed below its size hint, the button gives up horizontal padding
    // down to this before its label is cut (the label stays on one line).
    std::optional<int> compactPadding;
    QString toolTip;
    QString accessibleName;        // empty: the label
    std::optional<bool> selected;  // a toggle-like button: reported to assistive technology
};

class AppButton : public KitButton {
    Q_OBJECT
public:
    using Config = AppButtonConfig;

    explicit AppButton(Config config = {}, QWidget *parent = nullptr);

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_config.wrap; }
    int heightForWidth(int width) const override;

protected:
    // The colours of the current state; WorkbenchBarButton brings its own.
    virtual ButtonColors currentColors(const Theme &theme) const;
    virtual bool drawsDisabled() const { return !isEnabled(); }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The padding at the current width (squeezed towards compactPadding).
    QMargins padding() const;
    // The padding the button asks for.
    QMargins restPadding() const;

private:
    void placeContent();
    int contentWidth() const;
    int labelWidth() const;
    QFont labelFont() const;

    Config m_config;
    QPointer<QWidget> m_content;
};
