#pragma once

// What the custom-catalog editor lists and how one entry of it is added,
// edited or deleted, without widgets: the editor and its entry dialog only
// show these values, so every field rule is tested here.
#include "app/quote/custom_quote_catalog.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// The editor's tabs, in their order.
enum class CatalogKind { Module, Load, Control, Power };

inline constexpr CatalogKind kCatalogKinds[] = {CatalogKind::Module, CatalogKind::Load, CatalogKind::Control,
                                                CatalogKind::Power};

// "模组型号", "电源带载数量", "控制系统品牌", "开关电源".
QString catalogKindLabel(CatalogKind kind);
// "模组", "电源带载", "控制系统", "开关电源".
QString catalogKindCaption(CatalogKind kind);
// The control tab takes receivers and processors, module and power their own
// kind, and the load tab no item.
bool catalogKindIncludes(CatalogKind kind, const CustomQuoteCatalog::Json &item);

// One listed line of a tab: what its row shows and what edit and delete act on.
struct CatalogEntry {
    QString title;
    std::optional<QString> detail;
    CustomQuoteCatalog::Json items = CustomQuoteCatalog::Json::array();
    std::optional<qint64> tier;
};

QList<CatalogEntry> catalogEntries(const CustomQuoteCatalog &catalog, CatalogKind kind);

// The catalog without the entry's items, their variants, its tier, and the
// brands that no remaining item uses.
CustomQuoteCatalog catalogWithoutEntry(const CustomQuoteCatalog &catalog, const CatalogEntry &entry);

// One row of the entry dialog's form.
struct CatalogFormRow {
    enum class Type { Text, Numeric, ProductType, ControlMode, Divider };
    Type type;
    QString label;
};

QList<CatalogFormRow> catalogFormRows(CatalogKind kind);

// The values of the entry dialog's form: one text per field label, the
// module's product type and the processor's control mode.
struct CatalogEntryForm {
    QHash<QString, QString> texts;
    QString productType = QStringLiteral("indoor");
    QString controlMode = QStringLiteral("sync");
};

// The choices of the two selects, as (value, shown text).
QList<std::pair<QString, QString>> catalogProductTypes();
QList<std::pair<QString, QString>> catalogControlModes();

// The form filled from the entry being edited; the empty form when adding.
CatalogEntryForm catalogEntryForm(const CustomQuoteCatalog &catalog, const std::optional<CatalogEntry> &entry);

// A fresh id for a row made on this device: "local-" and a new record id.
QString newLocalCatalogId();

// The first check that failed: its text, and the label of the field it read.
struct CatalogEntryFailure {
    QString message;
    QString field;
};

// The new catalog for the entry as the form holds it, or the first check
// that failed.
using CatalogEntryResult = std::variant<CustomQuoteCatalog, CatalogEntryFailure>;
CatalogEntryResult buildCatalogEntry(const CustomQuoteCatalog &catalog, CatalogKind kind,
                                     const std::optional<CatalogEntry> &entry, const CatalogEntryForm &form,
                                     const std::function<QString()> &newId = newLocalCatalogId);
