#pragma once

// What every tool screen shares with the shell. The shell keeps the three
// screens alive in its stack and, from its one rebuild, hands each the values
// it needs through configure(): whether it is the tool shown, the signed-in
// account, and for the quotation tool the custom catalog, for the video tool
// the edit shortcuts. A screen reacts to the difference between the old and
// the new values in configChanged(); it does not listen to the account itself.
#include "app/services/edit_shortcut_keys.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class CustomQuoteCatalog;
using CustomQuoteCatalogPtr = std::shared_ptr<const CustomQuoteCatalog>;

struct ToolScreenConfig {
    bool active = false;
    std::optional<QString> userId;        // the signed-in account, none when signed out
    CustomQuoteCatalogPtr customCatalog;  // replaced as a whole on every change: compare pointers
    EditShortcuts editShortcuts = defaultEditShortcuts();

    friend bool operator==(const ToolScreenConfig &, const ToolScreenConfig &) = default;
};

class ToolScreen : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool isActive() const { return m_config.active; }
    const ToolScreenConfig &config() const { return m_config; }

    // The shell's one call per rebuild. Nothing happens when the values are
    // the ones the screen has; otherwise the screen takes them, hears about
    // the change in configChanged(), emits configured() and, when the active
    // flag changed, activeChanged().
    void configure(const ToolScreenConfig &next);

signals:
    // After configure() took new values and configChanged() ran.
    void configured();
    void activeChanged(bool active);

protected:
    virtual void configChanged(const ToolScreenConfig &old) { Q_UNUSED(old) }

private:
    ToolScreenConfig m_config;
};
