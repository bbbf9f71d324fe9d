#pragma once

// The main content card of a tool: the kit's card around `child`, 4 free at
// its left and `inset` at the top, right and bottom. The content is clipped
// to the card's rounded corners by a mouse-transparent overlay that paints
// the corners in the page colour behind the card, and the card's border.
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

struct WorkbenchContentConfig {
    QWidget *child = nullptr;        // taken over; a new child replaces (and deletes) the old
    qreal inset = 8;                 // the tools use 8 or 3.5
    std::optional<QColor> backdrop;  // the colour around the card; absent: the workbench sidebar colour
};

class WorkbenchContent : public QWidget {
    Q_OBJECT
public:
    using Config = WorkbenchContentConfig;

    explicit WorkbenchContent(Config config = {}, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QWidget *card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Config m_config;
    QWidget *m_card;
    QWidget *m_corners;
    QVBoxLayout *m_cardLayout;
    QPointer<QWidget> m_child;
};
