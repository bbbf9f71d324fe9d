#pragma once

// The video tool's screen. It is an empty workspace until its tool is built;
// the shell already keeps it alive in its stack and tells it whether it is
// the current tool.
#include <QPointer>
#include <QWidget>

class CloudProjects;

class ToolScreen : public QWidget {
    Q_OBJECT
public:
    ToolScreen(QString title, CloudProjects *cloud, QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    CloudProjects *cloud() const { return m_cloud; }

signals:
    void activeChanged(bool active);

private:
    CloudProjects *m_cloud = nullptr;  // owned by the shell for the whole process
    bool m_active = false;
};

class EffectScreen : public ToolScreen {
    Q_OBJECT
public:
    explicit EffectScreen(CloudProjects *cloud, QWidget *parent = nullptr);
};
