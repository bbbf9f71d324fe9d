/*
 * Shows a tool's page as a centred plain-text title and announces through a signal when the page
 * becomes active or inactive.
 */
#include "app/main/tool_screens.h"

#include <QLabel>
#include <QVBoxLayout>

ToolScreen::ToolScreen(QString title, CloudProjects *cloud, QWidget *parent) : QWidget(parent), m_cloud(cloud) {
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
}

void ToolScreen::setActive(bool active) {
    // A repeated call with the same state emits nothing, so listeners hear only real changes.
    if (m_active == active) return;
    m_active = active;
    emit activeChanged(active);
}

EffectScreen::EffectScreen(CloudProjects *cloud, QWidget *parent) : ToolScreen(QStringLiteral("视频工具"), cloud, parent) {
    setObjectName(QStringLiteral("EffectScreen"));
}
