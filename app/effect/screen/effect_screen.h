#pragma once

// The video tool's screen. The shell keeps it alive in its stack and hands it
// the account and the edit shortcuts through its configuration.
#include "app/widgets/tool_screen.h"

class CloudProjects;

class EffectScreen : public ToolScreen {
    Q_OBJECT
public:
    explicit EffectScreen(CloudProjects *cloud, QWidget *parent = nullptr);

    CloudProjects *cloud() const { return m_cloud; }

private:
    CloudProjects *m_cloud = nullptr;  // owned by the shell for the whole process
};
