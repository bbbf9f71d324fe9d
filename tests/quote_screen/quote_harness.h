#pragma once

// A quotation workspace state against the fake cloud service, configured the
// way the shell does it: once at creation, again at every account change and
// tool switch. Fresh record folder and cold record cache per harness.
#include "support/async_test.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_quote_catalog.h"
#include "support/fake_quote_store.h"
#include "support/memory_secure_store.h"

#include "app/quote/screen/quote_screen.h"
#include "app/quote/screen/quote_screen_state.h"
#include "app/services/cloud_projects.h"
#include "app/services/record_storage.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// QCOMPARE cannot print JSON values; this shows the actual one on failure.
#define QCOMPARE_JSON(actual, expected) QVERIFY2((actual) == (expected), nlohmann::ordered_json(actual).dump().c_str())

namespace quotetest {

using Json = nlohmann::ordered_json;

// The path and query of the catalog call as the fake logs it.
inline QString catalogTarget() {
    return QStringLiteral("/api/v1/quote/catalog?include=variants&calculation=1&channel=production");
}

struct Notice {
    QString message;
    bool error = false;
};

class Harness {
public:
    // `root` keeps the records of an earlier harness (a restart).
    explicit Harness(std::shared_ptr<QTemporaryDir> root = {})
        : root(root ? std::move(root) : std::make_shared<QTemporaryDir>()),
          secrets(std::make_shared<testing::MemorySecureStore>()), catalog(service), quotes(service) {
        RecordStorage::setRootOverride(this->root->path());
        makeClient();
    }
    ~Harness() {
        state.reset();
        client.reset();
        RecordStorage::setRootOverride(std::nullopt);
    }

    void makeClient() {
        client = std::make_unique<CloudProjects>(testing::fakeCloudOptions(service, secrets));
        QObject::connect(client.get(), &CloudProjects::userIdChanged, client.get(), [this] { reconfigure(); });
    }

    // A new state, initialised as the shell does at its first frame.
    QuoteScreenState &open(bool shown = true) {
        state = std::make_unique<QuoteScreenState>(client.get());
        QObject::connect(state.get(), &QuoteScreenState::notice, state.get(),
                         [this](const QString &message, bool error) { notices.append({message, error}); });
        state->setHistoryLoader([this] { loads << QStringLiteral("history"); });
        // Each question takes the next queued answer; none left means "取消".
        state->setConfirmer([this](QuoteScreenState::Question question) {
            questions.append(question);
            return answered(!answers.isEmpty() && answers.takeFirst());
        });
        QObject::connect(state.get(), &QuoteScreenState::changed, state.get(), [this] {
            if (state->catalogLoadRunning && !catalogRunning) loads << QStringLiteral("catalog");
            catalogRunning = state->catalogLoadRunning;
        });
        active = shown;
        state->initialise(shown, customCatalog);
        return *state;
    }

    void reconfigure() {
        if (state) state->configure(active, customCatalog);
    }
    void setActive(bool value) {
        active = value;
        reconfigure();
    }
    void setCustomCatalog(Json data) {
        customCatalog = std::make_shared<const CustomQuoteCatalog>(std::move(data));
        reconfigure();
    }

    // A user with a saved session; signIn() restores it (the workspace then
    // hears of it through the configuration).
    QString addUser(const QString &name = QStringLiteral("alice")) {
        const QString id = service.addUser(name, QStringLiteral("secret-pass")).id;
        testing::saveSession(service, *secrets, id, QDateTime::currentMSecsSinceEpoch() + 3'600'000);
        return id;
    }
    bool signIn() { return testing::restoreSession(*client); }
    void signOut() {
        auto outcome = testing::start(client->signOut());
        (void)QTest::qWaitFor([&] { return outcome->done; }, 5000);
    }

    // A quotation screen of `size`, shown, then configured as the active tool
    // for the client's account as the shell does; `prepare` runs just before
    // that first configuration (which starts the loads).
    std::unique_ptr<QuoteScreen> showScreen(QSize size, QuoteScreen::QuoteDrawing drawing = {},
                                            const std::function<void(QuoteScreen &)> &prepare = {}) {
        auto screen = std::make_unique<QuoteScreen>(client.get(), std::move(drawing));
        screen->resize(size);
        screen->show();
        (void)QTest::qWaitForWindowExposed(screen.get());
        if (prepare) prepare(*screen);
        ToolScreenConfig config;
        config.active = true;
        config.userId = client->userId();
        screen->configure(config);
        return screen;
    }

    // Waits until no catalog load runs.
    bool settled(int timeoutMs = 5000) {
        return QTest::qWaitFor([this] { return state && !state->catalogLoadRunning && !state->busy; }, timeoutMs);
    }
    int catalogRequests() const { return service.count("GET", QStringLiteral("quote/catalog")); }

    std::shared_ptr<QTemporaryDir> root;
    std::shared_ptr<testing::MemorySecureStore> secrets;
    testing::FakeCloudService service;
    testing::FakeQuoteCatalog catalog;
    testing::FakeQuoteStore quotes;
    std::unique_ptr<CloudProjects> client;
    std::unique_ptr<QuoteScreenState> state;
    CustomQuoteCatalogPtr customCatalog = CustomQuoteCatalog::empty();
    bool active = true;
    QList<Notice> notices;
    QStringList loads;                            // "history" and "catalog" in the order they started
    QList<QuoteScreenState::Question> questions;  // every question asked, in order
    QList<bool> answers;                          // the answers still to give

private:
    static QCoro::Task<bool> answered(bool yes) { co_return yes; }
    bool catalogRunning = false;
};

// A small catalog document for the form: two indoor models of two brands
// (one with an upright variant), an outdoor model, and devices of every
// kind the form offers.
Json formCatalog();

}  // namespace quotetest
