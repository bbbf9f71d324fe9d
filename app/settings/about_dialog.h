#pragma once

// About: the product's icon, name and version, a button that opens the
// website and the update button, which reads "正在检查更新" or "正在下载"
// (disabled) while the shell checks or downloads, with a progress bar below.
#include "app/services/browser_sign_in.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class AppButton;
class AppDialog;
class DialogRoute;
class QProgressBar;
class QWidget;

struct UpdateProgress {
    bool busy = false;               // a check or a download started by the shell is running
    std::optional<double> progress;  // none while checking; the downloaded fraction while downloading

    friend bool operator==(const UpdateProgress &, const UpdateProgress &) = default;
};

// The shell's update progress; About listens to it.
class UpdateProgressHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const UpdateProgress &value() const { return m_value; }
    void setValue(const UpdateProgress &value);

signals:
    void changed();

private:
    UpdateProgress m_value;
};

struct AboutDialogConfig {
    QString version;
    QPointer<UpdateProgressHolder> progress;
    std::function<void()> onCheckUpdate;
    QUrl homePage;         // empty: the build's website
    BrowserOpener opener;  // null: systemBrowserOpener()
};

class AppAboutDialog : public QObject {
    Q_OBJECT
public:
    // The dialog for `route`; its state lives as the route's child.
    static QWidget *build(DialogRoute *route, AboutDialogConfig config);
    static AppAboutDialog *of(const QWidget *widget);

    AppDialog *dialog() const { return m_dialog; }
    AppButton *updateButton() const { return m_update; }
    AppButton *websiteButton() const { return m_website; }
    QProgressBar *progressBar() const { return m_bar; }

private:
    AppAboutDialog(DialogRoute *route, AboutDialogConfig config);
    QWidget *buildDialog();
    void refresh();
    [[nodiscard]] QCoro::Task<> openWebsite();

    QPointer<DialogRoute> m_route;
    AboutDialogConfig m_config;
    AppDialog *m_dialog = nullptr;
    AppButton *m_update = nullptr;
    AppButton *m_website = nullptr;
    QProgressBar *m_bar = nullptr;
};
