#pragma once

// Segmented tabs over a list of labels. The selected tab is always `index`;
// choosing a tab calls onChanged and changes nothing by itself. Without
// onChanged the tabs ignore the pointer and take no focus. The primary
// indicator slides to a new index in 300 ms (ease-out cubic).
#include <QWidget>

#include <functional>

class QVariantAnimation;

struct WorkbenchChoiceTabsConfig {
    QStringList labels;
    int index = 0;
    std::function<void(int)> onChanged;
};

class WorkbenchChoiceTabs : public QWidget {
    Q_OBJECT
public:
    using Config = WorkbenchChoiceTabsConfig;

    explicit WorkbenchChoiceTabs(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QRectF tabRect(int index) const;
    // Where the indicator is drawn now (it slides between tabs).
    QRectF indicatorRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void request(int index);

    Config m_config;
    qreal m_indicator = 0;  // the indicator's position in tab units
    QVariantAnimation *m_animation;
    bool m_keyboardFocus = false;
};
