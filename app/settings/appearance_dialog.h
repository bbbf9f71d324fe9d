#pragma once

// The dialog "外观": three mode cards ("跟随系统", "浅色", "深色") with a
// miniature workbench each, and eight accent swatches (the seven presets and
// "自定强调色", which opens a colour picker without opacity). Every press
// reports a new appearance to the owner at once; the dialog shows whatever
// the owner's holder holds and has no confirm button.
#include "app/settings/appearance_preferences.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class AppButton;
class AppDialog;
class AppearancePreview;
class DialogRoute;
class QWidget;

class AppearanceDialog : public QObject {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const Appearance &)>;

    // The dialog for `route`; its state lives as the route's child.
    static QWidget *build(DialogRoute *route, AppearanceHolder *holder, ChangeCallback onChange);
    static AppearanceDialog *of(const QWidget *widget);

    AppDialog *dialog() const { return m_dialog; }
    // In order: "跟随系统", "浅色", "深色".
    const QList<AppButton *> &modeCards() const { return m_cards; }
    // In order: the seven presets, then "自定强调色".
    const QList<AppButton *> &swatches() const { return m_swatches; }

    // Whether the current accent is a colour of none of the presets.
    static bool isCustomAccent(const std::optional<QColor> &accent);

private:
    AppearanceDialog(DialogRoute *route, AppearanceHolder *holder, ChangeCallback onChange);
    QWidget *buildDialog();
    AppButton *makeModeCard(AppearanceMode mode);
    AppButton *makeSwatch(const QString &label, std::optional<QColor> color, bool custom);
    void refresh();
    void change(const Appearance &value);
    [[nodiscard]] QCoro::Task<> pickAccent();
    bool shown() const;

    QPointer<DialogRoute> m_route;
    QPointer<AppearanceHolder> m_holder;
    ChangeCallback m_onChange;
    AppDialog *m_dialog = nullptr;
    QList<AppButton *> m_cards;
    QList<AppearancePreview *> m_previews;
    QList<AppButton *> m_swatches;
};
