#pragma once

// The user's own quote catalog: one JSON map of brands, items, variants and
// load tiers. The shell replaces the object as a whole on every change, and
// the quotation tool notices a change by the object's identity. Every
// operation leaves the catalog as it is and returns a new map or catalog;
// nothing here validates rows (the engine does, on the subset it receives).
#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

class CustomQuoteCatalog;
using CustomQuoteCatalogPtr = std::shared_ptr<const CustomQuoteCatalog>;

// A failed read or save of the local catalog file. A missing file is no
// failure (it reads as the empty catalog).
class CustomQuoteCatalogError : public std::runtime_error {
public:
    enum class Kind { FileSystem, Format };
    CustomQuoteCatalogError(Kind kind, const std::string &message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class CustomQuoteCatalog {
public:
    using Json = nlohmann::ordered_json;

    CustomQuoteCatalog() = default;
    // Data that is not a JSON object reads as an empty map.
    explicit CustomQuoteCatalog(Json data);

    const Json &data() const { return m_data; }

    // One shared empty catalog.
    static CustomQuoteCatalogPtr empty();

    // The lists under their keys. A missing, null or non-list value reads as
    // empty, and a row that is not an object is left out.
    Json brands() const;
    Json items() const;
    Json variants() const;
    // The integers under "loadTiers"; other entries are left out.
    std::vector<std::int64_t> loadTiers() const;
    // `value` as a list of rows, as brands() reads its list.
    static Json rows(const Json &value);

    // No items and no load tiers; brands and variants do not count.
    bool isEmpty() const;
    // The four lists, in the order brands, items, variants, loadTiers, and
    // nothing else: what the account stores.
    Json writableData() const;
    // `publicCatalog` with this catalog's brands appended to "brands", its
    // modules to "models" and its other items to "options", each item
    // carrying its own variants under "variants".
    Json merge(const Json &publicCatalog) const;
    // The union of both catalogs: rows keep the place of their first
    // appearance and take the last row under their key (brands and items by
    // "id", variants by "sku"); tiers sorted and unique.
    CustomQuoteCatalog including(const CustomQuoteCatalog &other) const;
    // The subset one quote needs: the selected module, the items of the
    // control and power brands, their brands and their variants; null when
    // no custom item is selected. An absent selection matches rows whose
    // field is absent or null.
    Json forSelection(const std::optional<QString> &moduleSku, const std::optional<QString> &controlBrandId,
                      const std::optional<QString> &powerBrandId) const;
    // Every item id and every load tier of `other` is present here.
    bool contains(const CustomQuoteCatalog &other) const;
    // Whether two forSelection results are the same subset, compared by
    // their calculation hash. A subset the hash refuses (a real number, too
    // deep a nesting) counts as changed; nothing is thrown.
    static bool sameSelection(const Json &a, const Json &b);

    // The local file: "custom-quote-catalog.json" in the application-support
    // folder.
    static QString filePath();
    // The stored catalog, or the empty catalog when there is no file. Fails
    // with CustomQuoteCatalogError: FileSystem when the file cannot be read,
    // Format when it is no JSON object.
    [[nodiscard]] static QCoro::Task<CustomQuoteCatalogPtr> read();
    // Replaces the file with the whole data map (every key, not only the
    // writable ones). Fails with CustomQuoteCatalogError (FileSystem); the
    // previous file then stays as it was.
    [[nodiscard]] QCoro::Task<> save() const;

private:
    Json m_data = Json::object();
};

// Reading catalog rows, shared by the catalog and its editor.
namespace catalogrows {

// The member `key` of a row; a missing member (or a row that is no object)
// reads as null, so that "no selection" and "no field" compare equal as
// plain values do.
const CustomQuoteCatalog::Json &field(const CustomQuoteCatalog::Json &row, const char *key);
// A hashable stand-in for a JSON value; equal values give equal keys. Never
// throws, even on text that is not UTF-8.
std::string keyOf(const CustomQuoteCatalog::Json &value);

}  // namespace catalogrows
