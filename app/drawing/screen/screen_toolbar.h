#pragma once

// The drawing toolbar: the four view buttons and the zoom controls at the
// left; the generation status and the records panel's save action at the
// right. The two groups stand at the two ends, 16 apart at least, and the
// right one wraps onto a second line, 8 below, when the width is short.
#include "app/widgets/two_ends_row.h"
#include "app/widgets/workbench_bar.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AppButton;
class AppIconButton;
class AppLabel;
class ChoiceButton;

namespace drawing {

class DrawingController;

class StatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(QWidget *parent = nullptr);
    void setStale(bool stale);
    QString text() const;
    bool isStale() const { return m_stale; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_stale = false;
};

class DrawingToolbar : public WorkbenchBar {
    Q_OBJECT
public:
    // `saveAction` is the records panel's save action, shown as handed in.
    DrawingToolbar(DrawingController *controller, QWidget *saveAction, QWidget *parent = nullptr);
    void refresh();

    const QList<ChoiceButton *> &viewButtons() const { return m_views; }
    AppIconButton *zoomOutButton() const { return m_zoomOut; }
    AppIconButton *zoomInButton() const { return m_zoomIn; }
    AppButton *fitButton() const { return m_fit; }
    QString zoomText() const;
    StatusBadge *status() const { return m_status; }
    TwoEndsRow *row() const { return m_row; }

private:
    QPointer<DrawingController> m_controller;
    TwoEndsRow *m_row;
    QList<ChoiceButton *> m_views;
    AppIconButton *m_zoomOut;
    AppLabel *m_zoomLabel;
    AppIconButton *m_zoomIn;
    AppButton *m_fit;
    StatusBadge *m_status;
};

}  // namespace drawing
