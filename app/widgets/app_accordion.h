#pragma once

// One collapsible section whose open state belongs to its owner: a click on
// the heading (title over a muted subtitle) calls onExpandedChanged with the
// requested state; the section opens exactly while `expanded` is true. A
// divider closes it.
#include <QPointer>
#include <QWidget>

#include <functional>

class AppLabel;
class QAbstractButton;
class QVBoxLayout;

struct AppAccordionConfig {
    QString title;
    QString subtitle;
    QWidget *child = nullptr;  // taken over; a new child replaces (and deletes) the old
    bool expanded = false;
    std::function<void(bool)> onExpandedChanged;
};

class AppAccordion : public QWidget {
    Q_OBJECT
public:
    using Config = AppAccordionConfig;

    explicit AppAccordion(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QAbstractButton *heading() const { return m_heading; }
    bool isBodyShown() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Config m_config;
    QAbstractButton *m_heading;
    AppLabel *m_title;
    AppLabel *m_subtitle;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_child;
};
