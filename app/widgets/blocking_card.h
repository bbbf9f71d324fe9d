#pragma once

// Blocks one area of a screen while it works: a barrier in the foreground
// colour at 12 % over the area, which eats the pointer and keeps the keyboard
// focus away from the area, and in its centre a card with a spinner whose
// accessible name says what runs (announced when it changes).
#include <QPointer>
#include <QWidget>

class BusySpinner;

class BlockingCard : public QWidget {
    Q_OBJECT
public:
    // Covers `area`, following its size; hidden until blocking.
    explicit BlockingCard(QWidget *area);

    // Shows (raised over the area) or hides the card; `message` is the
    // spinner's accessible name. Hiding gives the focus back to the control
    // that had it when the card took it (the owner shows that control again
    // first).
    void setBlocking(bool blocking, const QString &message = QString());
    bool isBlocking() const { return m_blocking; }
    QString message() const;
    BusySpinner *spinner() const { return m_spinner; }
    QWidget *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void follow();
    void giveFocusBack();

    QPointer<QWidget> m_area;
    QWidget *m_card;
    BusySpinner *m_spinner;
    QPointer<QWidget> m_returnFocus;
    bool m_blocking = false;
};
