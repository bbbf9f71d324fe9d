// The shell's custom quote catalog: the copy in force, read from the local
// file while nobody is signed in and from the account otherwise, handed to
// the quotation tool through the rebuild, and the editor that saves it back.
#include "app/main/led_app.h"

#include "app/services/cloud_error.h"
#include "app/services/cloud_projects.h"
#include "app/services/json_fields.h"
#include "app/settings/quote_catalog_dialog.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_toast.h"

#include <QDebug>

#include <chrono>

// One opening of the editor: the user it was opened for and the revision its
// next save sends.
struct CustomCatalogOpening {
    std::optional<QString> userId;
    qint64 revision = 0;
};

namespace {

using Json = nlohmann::ordered_json;

struct AccountCatalog {
    CustomQuoteCatalogPtr catalog;
    qint64 revision = 0;
};

// The account's copy {"revision", "catalog"}. A reply of another shape is an
// ordinary failure, told like any other failed read or save.
AccountCatalog accountCatalogOf(const Json &reply) {
    const auto catalog = reply.is_object() ? reply.find("catalog") : reply.end();
    if (!reply.is_object() || catalog == reply.end() || !catalog->is_object())
        throw CloudFormatError("the custom catalog of the account is not an object");
    AccountCatalog copy{std::make_shared<const CustomQuoteCatalog>(*catalog), 0};
    const auto revision = reply.find("revision");
    if (revision != reply.end() && !revision->is_null()) {
        const std::optional<qint64> value = jsonfields::int64Of(*revision);
        if (!value) throw CloudFormatError("the revision of the custom catalog is not an integer");
        copy.revision = *value;
    }
    return copy;
}

}  // namespace

QCoro::Task<> LedApp::refreshCustomCatalog() {
    QPointer<LedApp> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    const std::optional<QString> user = m_cloud->userId();
    const int generation = ++m_customCatalogGeneration;
    CustomQuoteCatalogPtr catalog;
    try {
        if (user) {
            const Json reply = co_await cloud->personalQuoteCatalog(*user);
            catalog = accountCatalogOf(reply).catalog;
        } else {
            catalog = co_await readLocalCustomCatalog();
        }
    } catch (const std::exception &e) {
        // The catalog in force stays; the next account change or opening of
        // the editor reads again.
        qDebug().noquote() << "Could not sync custom quote catalog: " << e.what();
        co_return;
    }
    // A later load, opening or save, or another account, wins.
    if (!self || !cloud || generation != self->m_customCatalogGeneration || cloud->userId() != user) co_return;
    self->m_customCatalog = std::move(catalog);
    self->refresh();
}

QCoro::Task<CustomQuoteCatalogPtr> LedApp::readLocalCustomCatalog() {
    try {
        CustomQuoteCatalogPtr catalog = co_await CustomQuoteCatalog::read();
        co_return catalog;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Could not read custom quote catalog: " << e.what();
    }
    co_return CustomQuoteCatalog::empty();
}

QCoro::Task<> LedApp::openCustomCatalog() {
    QPointer<LedApp> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    const std::optional<QString> user = m_cloud->userId();
    // Read also when signed in: the local copy is offered for import.
    const CustomQuoteCatalogPtr local = co_await readLocalCustomCatalog();
    if (!self || !cloud || cloud->userId() != user) co_return;
    try {
        auto opening = std::make_shared<CustomCatalogOpening>();
        opening->userId = user;
        CustomQuoteCatalogPtr catalog = local;
        if (user) {
            const Json reply = co_await cloud->personalQuoteCatalog(*user);
            if (!self || !cloud || cloud->userId() != user) co_return;
            AccountCatalog copy = accountCatalogOf(reply);
            catalog = copy.catalog;
            opening->revision = copy.revision;
        }
        // The quotation tool works with the copy just read; a load still
        // running is dropped.
        ++m_customCatalogGeneration;
        m_customCatalog = catalog;
        refresh();

        QuoteCatalogDialogConfig config;
        config.catalog = catalog;
        config.onSave = [self, opening](CustomQuoteCatalogPtr edited) {
            return saveCustomCatalog(self, opening, std::move(edited));
        };
        if (user && !local->isEmpty()) config.localCatalog = local;
        co_await showSettingsDialog([config](DialogRoute *route) { return QuoteCatalogDialog::build(route, config); });
    } catch (const std::exception &) {
        // Told only while the same user is signed in; the menu is still open.
        if (self && cloud && cloud->userId() == user)
            showAppToast(self, QStringLiteral("无法读取账号自定义配置，请稍后重试。"), std::chrono::seconds(5), true);
    }
}

QCoro::Task<CustomQuoteCatalogPtr> LedApp::saveCustomCatalog(QPointer<LedApp> self,
                                                             std::shared_ptr<CustomCatalogOpening> opening,
                                                             CustomQuoteCatalogPtr catalog) {
    QPointer<CloudProjects> cloud = self ? self->m_cloud : nullptr;
    const std::optional<QString> user = opening->userId;
    if (!cloud || cloud->userId() != user)
        throw CloudError(409, QString::fromLatin1(CloudProjects::kCustomCatalogAccountChanged));
    CustomQuoteCatalogPtr stored = catalog;
    if (!user) {
        co_await catalog->save();
    } else {
        // Each save sends the revision the one before it got back.
        const Json reply = co_await cloud->personalQuoteCatalog(*user, catalog->writableData(), opening->revision);
        AccountCatalog copy = accountCatalogOf(reply);
        opening->revision = copy.revision;
        stored = copy.catalog;
    }
    if (self && cloud && cloud->userId() == user) {
        ++self->m_customCatalogGeneration;
        self->m_customCatalog = stored;
        self->refresh();
    }
    co_return stored;
}
