#include "app/quote/screen/quote_screen.h"

#include <QLabel>
#include <QVBoxLayout>

QuoteScreen::QuoteScreen(CloudProjects *cloud, QuoteDrawing quoteDrawing, QWidget *parent)
    : ToolScreen(parent), m_cloud(cloud), m_quoteDrawing(std::move(quoteDrawing)) {
    setObjectName(QStringLiteral("QuoteScreen"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("报价"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

CustomQuoteCatalogPtr QuoteScreen::customCatalog() const {
    const CustomQuoteCatalogPtr &catalog = config().customCatalog;
    return catalog ? catalog : CustomQuoteCatalog::empty();
}
