#pragma once

// The quotation tool's screen. An empty workspace until the tool is built; the
// shell already hands it the cloud client, the custom catalog and the drawing
// hand-over.
#include "app/quote/custom_quote_catalog.h"

#include <QWidget>

#include <functional>

class CloudProjects;

class QuoteScreen : public QWidget {
    Q_OBJECT
public:
    // Returns the drawing hand-over record, or throws when the drawing does not validate.
    using QuoteDrawing = std::function<nlohmann::ordered_json()>;

    QuoteScreen(CloudProjects *cloud, CustomQuoteCatalogPtr catalog, QuoteDrawing quoteDrawing, QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setCustomCatalog(CustomQuoteCatalogPtr catalog);
    const CustomQuoteCatalogPtr &customCatalog() const { return m_catalog; }
    CloudProjects *cloud() const { return m_cloud; }

signals:
    void activeChanged(bool active);

private:
    CloudProjects *m_cloud = nullptr;
    CustomQuoteCatalogPtr m_catalog;
    QuoteDrawing m_quoteDrawing;
    bool m_active = false;
};
