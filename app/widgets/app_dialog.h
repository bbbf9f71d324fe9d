#pragma once

// Modal dialogs without nested event loops.
//
//   auto color = co_await showAppDialog<QColor>(this, [](DialogRoute *route) {
//       return new AppDialog({QStringLiteral("颜色"), body, {}});
//   });
//
// The builder makes the dialog's content (normally an AppDialog) for the
// route; buttons close it with route->pop(value). The task completes with the
// value, or none when the dialog closes without one (close button, barrier,
// Esc, or its window going away).
#include "app/async/next_emission.h"
#include "app/theme/theme.h"
#include "app/widgets/app_overlay.h"
#include "app/widgets/kit_style.h"

#include <QCoroTask>

#include <any>
#include <functional>
#include <memory>
#include <optional>

class AppButton;
class AppIconButton;
class QLabel;
class QScrollArea;

// What a dialog closed with; outlives the dialog so a waiting coroutine
// always resumes.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::any value;  // empty: closed without a value

    template <typename T>
    std::optional<T> valueAs() const {
        if (const T *v = std::any_cast<T>(&value)) return *v;
        return std::nullopt;
    }

    void complete(std::any v);

signals:
    void finished();
};

// The modal route of one dialog: a full-window overlay that darkens the page
// (black at the theme's barrier opacity times the entry animation), centres
// the content within the theme's insets, keeps Tab inside it and closes on
// Esc and, when dismissible, on a click on the barrier.
class DialogRoute : public AppOverlay {
    Q_OBJECT
public:
    DialogRoute(QWidget *context, bool barrierDismissible);
    ~DialogRoute() override;

    // Closes without a value; false when the route refused (canPop).
    bool pop();
    // Closes with a value (always: a value comes from the dialog itself).
    template <typename T>
    void popWith(T value) {
        close(std::any(std::move(value)));
    }

    // Asked before every dismissal without a value (close button, barrier,
    // Esc, pop()); false keeps the dialog open, e.g. while a request runs.
    void setCanPop(std::function<bool()> canPop) { m_canPop = std::move(canPop); }
    bool barrierDismissible() const { return m_barrierDismissible; }

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    std::shared_ptr<DialogOutcome> outcome() const { return m_outcome; }

    // The route nearest above `widget`.
    static DialogRoute *of(const QWidget *widget);

    // While the route itself holds the focus (no field inside could take it
    // when it opened, e.g. all were disabled during a first read), gives it
    // to the first text entry. Fields call it when they become enabled.
    void focusFirstField();

    // The entry animation value, 0 → 1.
    qreal animationValue() const { return m_animation; }
    // Where the content sits in the route (window) coordinates.
    QRect contentGeometry() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void windowResized() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void close(std::any value);
    void placeContent();

    std::shared_ptr<DialogOutcome> m_outcome = std::make_shared<DialogOutcome>();
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_previousFocus;
    FocusPlace m_previousPlace;
    std::function<bool()> m_canPop;
    bool m_barrierDismissible;
    qreal m_animation = 1;
    QImage m_shadow;
    QPointF m_shadowOrigin;
    QSize m_shadowSize;
    DialogStyle m_shadowStyle;
};

// Opens a dialog and returns its outcome at once (for callers that are not
// coroutines). With no context it returns a finished outcome without a value.
std::shared_ptr<DialogOutcome> openAppDialog(QWidget *context, std::function<QWidget *(DialogRoute *)> builder,
                                             bool barrierDismissible = true);

template <typename T>
QCoro::Task<std::optional<T>> showAppDialog(QWidget *context, std::function<QWidget *(DialogRoute *)> builder,
                                            bool barrierDismissible = true) {
    std::shared_ptr<DialogOutcome> outcome = openAppDialog(context, std::move(builder), barrierDismissible);
    if (!outcome->done) {
        const auto finished = co_await nextEmission(outcome.get(), &DialogOutcome::finished);
        if (!finished) co_return std::nullopt;  // gone without an outcome: dismissed
    }
    co_return outcome->valueAs<T>();
}

struct AppDialogConfig {
    QString title;
    QWidget *body = nullptr;     // scrolls when the dialog would be too tall
    QList<QWidget *> actions;    // footer buttons in order; empty: no footer
    bool closable = true;        // the close button works (it is always shown)
    bool accentActions = false;  // false: primary footer buttons get the dark solid fill
    int minWidth = 280;
    int maxWidth = 560;
};

// The standard dialog: heading (title and the close button "关闭弹窗"),
// scrolling body, and the footer: a right-aligned row (each button at least
// 76 wide, 12 apart) when the window is at least 640 wide, else the buttons
// stacked at full width; a row that does not fit stacks right-aligned.
class AppDialog : public QWidget {
    Q_OBJECT
public:
    using Config = AppDialogConfig;

    explicit AppDialog(Config config, QWidget *parent = nullptr);

    const Config &config() const { return m_config; }
    QLabel *titleLabel() const { return m_title; }
    AppIconButton *closeButton() const { return m_close; }
    QScrollArea *bodyArea() const { return m_scroll; }
    QWidget *footer() const { return m_footer; }

    // How the footer lays out now.
    enum class FooterMode { None, Row, StackedRight, StackedFull };
    FooterMode footerMode() const;
    // Lays the footer out again for the current window width.
    void relayoutFooter();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Config m_config;
    QLabel *m_title;
    AppIconButton *m_close;
    QScrollArea *m_scroll;
    QWidget *m_footer = nullptr;
};

// A footer button of the given style.
AppButton *dialogFooterButton(const QString &label, ButtonVariant variant, std::function<void()> action);
// A dialog's plain text body, as wide as one line of it up to 400, so the
// dialog grows to fit it instead of wrapping it at its narrowest width.
QWidget *dialogText(const QString &text);

// A question with two answers: "no" closes with false, "yes" with true.
struct ConfirmDialogConfig {
    QString title;
    QString text;
    QString noLabel = QStringLiteral("取消");
    ButtonVariant noVariant = ButtonVariant::Outline;
    QString yesLabel;
    ButtonVariant yesVariant = ButtonVariant::Primary;
};
QWidget *buildConfirmDialog(DialogRoute *route, const ConfirmDialogConfig &config);
// True only when "yes" was chosen; closing the dialog any other way is no.
QCoro::Task<bool> askConfirm(QWidget *context, ConfirmDialogConfig config);
