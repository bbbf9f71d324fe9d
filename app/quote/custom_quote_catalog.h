#pragma once

// The user's own quote catalog: one JSON map of brands, items, variants and
// load tiers. The shell replaces the object as a whole on every change, and
// the quotation tool notices a change by the object's identity.
#include <nlohmann/json.hpp>

#include <memory>

class CustomQuoteCatalog {
public:
    CustomQuoteCatalog() = default;
    explicit CustomQuoteCatalog(nlohmann::ordered_json data) : m_data(std::move(data)) {}

    const nlohmann::ordered_json &data() const { return m_data; }

    // One shared empty catalog.
    static std::shared_ptr<const CustomQuoteCatalog> empty() {
        static const auto instance = std::make_shared<const CustomQuoteCatalog>();
        return instance;
    }

private:
    nlohmann::ordered_json m_data = nlohmann::ordered_json::object();
};

using CustomQuoteCatalogPtr = std::shared_ptr<const CustomQuoteCatalog>;
