#pragma once

// The drawing and video tools' screens. They are empty workspaces until their
// tools are built; the shell already keeps them alive in its stack and tells
// each whether it is the current tool.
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

class DrawingScreen : public ToolScreen {
    Q_OBJECT
public:
    explicit DrawingScreen(CloudProjects *cloud, QWidget *parent = nullptr);
};

class EffectScreen : public ToolScreen {
    Q_OBJECT
public:
    explicit EffectScreen(CloudProjects *cloud, QWidget *parent = nullptr);
};
