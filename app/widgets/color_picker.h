#pragma once

// The colour picker panel: the grid of primary swatches, the tonal palette
// of the chosen colour ("色调色板"), an optional opacity slider, and the
// confirm button "确定". Picks change only the working colour (which a new
// `color` from the owner does not reset); "确定" reports it. Ctrl+C copies
// the colour as "#RRGGBB", Ctrl+V takes "#RRGGBB" or "#AARRGGBB".
#include <QColor>
#include <QWidget>

#include <functional>

class SideButton;
class QGridLayout;

struct ColorPickerConfig {
    QColor color;  // where the panel starts
    std::function<void(const QColor &)> onConfirm;
    bool showOpacity = false;
};

class ColorPicker : public QWidget {
    Q_OBJECT
public:
    using Config = ColorPickerConfig;

    explicit ColorPicker(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QColor workingColor() const { return m_working; }

    // The swatches in order (primary grid, then the tonal palette); each has
    // the colour as its accessible name ("#RRGGBB").
    QList<QWidget *> primarySwatches() const { return m_primary; }
    QList<QWidget *> toneSwatches() const { return m_tones; }
    QWidget *opacitySlider() const { return m_opacity; }
    SideButton *confirmButton() const { return m_confirm; }

    // The tonal palette of a colour: tones 0, 10, 20 … 90, 95, 99, 100 with
    // its hue and chroma kept where the sRGB gamut allows.
    static QList<QColor> tonalPalette(const QColor &color);
    static QList<QColor> primaryColors();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setWorking(const QColor &color, bool fromSwatch);
    void rebuildTones();
    void refresh();

    Config m_config;
    QColor m_working;
    QColor m_paletteSource;
    QList<QWidget *> m_primary;
    QList<QWidget *> m_tones;
    QWidget *m_tonesBox;
    QGridLayout *m_toneGrid;
    QWidget *m_opacity;
    QWidget *m_preview;
    SideButton *m_confirm;
};
