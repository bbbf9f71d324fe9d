#include "app/quote/screen/quote_screen.h"

#include <QLabel>
#include <QVBoxLayout>

QuoteScreen::QuoteScreen(CloudProjects *cloud, CustomQuoteCatalogPtr catalog, QuoteDrawing quoteDrawing, QWidget *parent)
    : QWidget(parent), m_cloud(cloud), m_catalog(catalog ? std::move(catalog) : CustomQuoteCatalog::empty()),
      m_quoteDrawing(std::move(quoteDrawing)) {
    setObjectName(QStringLiteral("QuoteScreen"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("报价"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void QuoteScreen::setActive(bool active) {
    if (m_active == active) return;
    m_active = active;
    emit activeChanged(active);
}

void QuoteScreen::setCustomCatalog(CustomQuoteCatalogPtr catalog) {
    m_catalog = catalog ? std::move(catalog) : CustomQuoteCatalog::empty();
}
