#pragma once

// The quotation tool's screen. The shell hands it the cloud client and the
// drawing hand-over at construction, and the custom catalog and the account
// through its configuration.
#include "app/quote/custom_quote_catalog.h"
#include "app/widgets/tool_screen.h"

#include <functional>

class CloudProjects;

class QuoteScreen : public ToolScreen {
    Q_OBJECT
public:
    // Returns the drawing hand-over record, or throws when the drawing does not validate.
    using QuoteDrawing = std::function<nlohmann::ordered_json()>;

    QuoteScreen(CloudProjects *cloud, QuoteDrawing quoteDrawing, QWidget *parent = nullptr);

    // The catalog of the last configuration; the shared empty one before any.
    CustomQuoteCatalogPtr customCatalog() const;
    CloudProjects *cloud() const { return m_cloud; }

private:
    CloudProjects *m_cloud = nullptr;
    QuoteDrawing m_quoteDrawing;
};
