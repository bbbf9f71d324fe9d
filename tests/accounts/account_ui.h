#pragma once

// Shared by the account dialog tests: a themed window, the fake service with
// its account endpoints, and finders for the controls of the top dialog.
#include "app/services/cloud_projects.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "support/dialog_test.h"
#include "support/fake_cloud_accounts.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/memory_secure_store.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>

namespace accountstest {

struct AccountWorld {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<testing::FakeCloudService> service;
    testing::FakeAccounts *accounts = nullptr;
    std::shared_ptr<testing::MemorySecureStore> store;
    std::unique_ptr<CloudProjects> cloud;

    AccountWorld() {
        window = std::make_unique<QWidget>();
        auto *host = new ThemeHost(appLightTheme());
        host->attach(window.get());
        window->setAutoFillBackground(true);
        window->resize(900, 720);
        service = std::make_unique<testing::FakeCloudService>();
        accounts = testing::FakeAccounts::install(*service);
        store = std::make_shared<testing::MemorySecureStore>();
        cloud = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*service, store));
    }
    ~AccountWorld() {
        window.reset();  // dialogs first: they hold pointers to the client
        cloud.reset();
        service.reset();
    }
    bool show() {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    QString savedSession() const { return store->entries.value(QString::fromLatin1(SavedSession::kKey)); }
};

// The dialog route on top, or null.
using testing::topDialog;
using testing::topRoute;
using testing::topTitle;

// A visible control of the top dialog by its accessible name.
template <typename T = QAbstractButton>
T *control(QWidget *window, const QString &name) {
    AppDialog *dialog = topDialog(window);
    if (!dialog) return nullptr;
    for (T *w : dialog->findChildren<T *>())
        if (w->accessibleName() == name && w->isVisibleTo(dialog)) return w;
    return nullptr;
}

inline QLineEdit *field(QWidget *window, const QString &label) { return control<QLineEdit>(window, label); }

// Types ASCII text as the user would (textEdited fires).
inline void type(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Every label-like text shown in the top dialog, for checks of messages.
QStringList shownTexts(QWidget *window);

}  // namespace accountstest
