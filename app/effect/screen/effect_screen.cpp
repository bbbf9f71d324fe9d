#include "app/effect/screen/effect_screen.h"

#include <QLabel>
#include <QVBoxLayout>

EffectScreen::EffectScreen(CloudProjects *cloud, QWidget *parent) : ToolScreen(parent), m_cloud(cloud) {
    setObjectName(QStringLiteral("EffectScreen"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("视频工具"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
}
