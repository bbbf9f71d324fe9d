/*
 * Builds modal forms as coroutines that suspend until the dialog closes and then hand back its
 * value. Each returns at once if its context widget is already gone, and the dialogs that yield a
 * value give nullopt when cancelled. A builder lambda creates the body and its buttons; the
 * confirm handlers validate first and call popWith only when the input passes, so a rejected value
 * leaves the dialog open with its error shown. State that handlers need after the builder has
 * returned is held in shared pointers or captured by value.
 */
#include "app/quote/screen/quote_dialogs.h"

#include "app/quote/screen/quote_input_text.h"
#include "app/quote/sheet/receiver_diagram.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/check_row.h"
#include "app/widgets/app_popover.h"  // SelectField::menu() needs the whole type
#include "app/widgets/select_field.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

using Json = nlohmann::ordered_json;

namespace quotedialogs {

namespace {

AppButton *button(const QString &label, ButtonVariant variant, std::function<void()> onPressed) {
    AppButtonConfig config;
    config.label = label;
    config.variant = variant;
    config.onPressed = std::move(onPressed);
    return new AppButton(config);
}

AppDialog *dialog(const QString &title, QWidget *body, QList<QWidget *> actions, int maxWidth = 420) {
    AppDialogConfig config;
    config.title = title;
    config.body = body;
    config.actions = std::move(actions);
    config.closable = true;
    config.minWidth = 280;
    config.maxWidth = maxWidth;
    return new AppDialog(config);
}

// One field with its error line under it.
struct CheckedField {
    AppTextField *field = nullptr;
    AppLabel *error = nullptr;
    // Does two jobs: it updates the error line and returns true when there is no message. Callers
    // use the result as their permission to go on, and a passing check also clears an error left
    // by an earlier attempt.
    bool show(const std::optional<QString> &message) const {
        error->setText(message.value_or(QString()));
        error->setVisible(message.has_value());
        return !message;
    }
};

// Takes the config by value and overrides its keyboard type and length limit, so whatever a caller
// sets for these two is lost. The field goes into the column before its error label, which stays
// hidden until show() receives a message.
CheckedField checkedField(QWidget *parent, QVBoxLayout *column, AppTextFieldConfig config) {
    CheckedField out;
    config.keyboardType = TextInputKind::Number;
    config.maxLength = 20;
    out.field = new AppTextField(config, parent);
    out.error = new AppLabel(QString(), AppLabel::Tone::Error, 13, QFont::Normal, parent);
    out.error->setTextFormat(Qt::PlainText);
    out.error->hide();
    column->addWidget(out.field);
    column->addWidget(out.error);
    return out;
}

// editAmount passes false because it must end up with a price; fillMissing passes true and
// afterwards skips the blank texts itself.
std::optional<QString> priceProblem(const QString &text, bool allowEmpty) {
    return allowEmpty ? QuoteScreenState::servicePriceError(text) : QuoteScreenState::customPriceError(text);
}

}  // namespace

QCoro::Task<std::optional<QString>> chooseVariant(QPointer<QWidget> context, QString title,
                                                  QList<quote::Choice> variants) {
    // The QPointer turns null when the widget is destroyed, which can happen before this coroutine
    // gets to run. The other arguments are taken by value because the frame outlives the caller's
    // expression while the dialog is open.
    if (!context) co_return std::nullopt;
    std::optional<QString> sku = co_await showAppDialog<QString>(
        context,
        [title, variants](DialogRoute *route) -> QWidget * {
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            for (const quote::Choice &variant : variants) {
                // Copied for the press handler, which runs long after this loop and must not refer
                // to the loop variable.
                const QString value = variant.value;
                AppButton *choice = button(variant.label, ButtonVariant::Outline,
                                           [route, value] { route->popWith(value); });
                // button() has no parameter for expanding, so the finished button's config is read
                // back, changed and applied again.
                AppButtonConfig config = choice->config();
                config.expand = true;
                choice->applyConfig(config);
                column->addWidget(choice);
            }
            return dialog(title, body,
                          {button(QStringLiteral("取消"), ButtonVariant::Secondary, [route] { route->pop(); })});
        },
        true);
    co_return sku;
}

QCoro::Task<std::optional<QString>> editField(QPointer<QWidget> context, QString title, QString text, QString hint,
                                              QuoteScreenState::FieldCheck check) {
    if (!context) co_return std::nullopt;
    std::optional<QString> answer = co_await showAppDialog<QString>(
        context,
        [title, text, hint, check](DialogRoute *route) -> QWidget * {
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            AppTextFieldConfig config;
            config.hint = hint;
            config.autofocus = true;
            // Breaks a circular need: confirm has to be in the config before the field is built,
            // yet it must reach that field. It captures this still empty holder, which is filled
            // right after construction. Until then both pointers are null, so confirm must not run
            // earlier.
            const auto shared = std::make_shared<CheckedField>();
            const auto confirm = [route, shared, check] {
                // The trimmed text is both what gets checked and what is returned, so the caller
                // receives exactly the value that passed.
                const QString value = shared->field->text().trimmed();
                if (shared->show(check(value))) route->popWith(value);
            };
            // Submitting from the keyboard takes the same route as the confirm button, including
            // the check.
            config.onSubmit = [confirm](const QString &) { confirm(); };
            *shared = checkedField(body, column, config);
            shared->field->setText(text);
            shared->field->lineEdit()->setAccessibleName(title);
            return dialog(title, body,
                          {button(QStringLiteral("取消"), ButtonVariant::Outline, [route] { route->pop(); }),
                           button(QStringLiteral("确定"), ButtonVariant::Primary, confirm)});
        },
        true);
    co_return answer;
}

QCoro::Task<std::optional<qint64>> editAmount(QPointer<QWidget> context, QString title, QString text) {
    if (!context) co_return std::nullopt;
    std::optional<qint64> answer = co_await showAppDialog<qint64>(
        context,
        [title, text](DialogRoute *route) -> QWidget * {
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            AppTextFieldConfig config;
            config.autofocus = true;
            config.suffix = QStringLiteral("元");
            const auto shared = std::make_shared<CheckedField>();
            // Uses the same late-filled holder as editField. The text is converted with priceFen
            // only after the price check has passed, so the conversion never sees rejected input.
            const auto confirm = [route, shared] {
                const QString value = shared->field->text();
                if (shared->show(priceProblem(value, false))) route->popWith(quote::priceFen(value));
            };
            config.onSubmit = [confirm](const QString &) { confirm(); };
            *shared = checkedField(body, column, config);
            shared->field->setText(text);
            shared->field->lineEdit()->setAccessibleName(QStringLiteral("未税单价，单位元"));
            return dialog(title, body,
                          {button(QStringLiteral("恢复目录价"), ButtonVariant::Ghost,
                                  [route] { route->popWith(QuoteScreenState::kRestoreCatalogPrice); }),
                           button(QStringLiteral("取消"), ButtonVariant::Secondary, [route] { route->pop(); }),
                           button(QStringLiteral("确定"), ButtonVariant::Primary, confirm)});
        },
        true);
    co_return answer;
}

QCoro::Task<std::optional<QMap<QString, qint64>>> fillMissing(QPointer<QWidget> context, Json lines) {
    if (!context) co_return std::nullopt;
    using Prices = QMap<QString, qint64>;
    std::optional<Prices> answer = co_await showAppDialog<Prices>(
        context,
        [lines](DialogRoute *route) -> QWidget * {
            auto *body = new QWidget;
            body->setFixedWidth(500);
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            // Pairs each line's key with its field in display order. It is shared because the
            // apply handler still needs the list after the builder has returned.
            auto fields = std::make_shared<QList<std::pair<QString, CheckedField>>>();
            for (const Json &line : lines) {
                const QString key = quote::textAt(line, "lineKey").value_or(QString());
                // A line without a name is labelled with its key, so the user can still tell the
                // fields apart.
                QString label = quote::textAt(line, "name").value_or(key);
                if (key == QStringLiteral("spares")) label += QStringLiteral("（备品）");
                AppTextFieldConfig config;
                config.label = label;
                config.suffix = QStringLiteral("元/") + quote::textAt(line, "unit").value_or(QString());
                fields->append({key, checkedField(body, column, config)});
            }
            // Blank fields that pass the check are left out of the map instead of being stored as
            // zero. With "12" for line A and nothing for line B, the answer holds only A. If every
            // field is blank the answer is an empty map, which differs from the nullopt of a
            // cancelled dialog.
            const auto apply = [route, fields] {
                Prices prices;
                bool valid = true;
                // The loop does not stop at the first bad field, so every field's error line is
                // refreshed in one press. One failure is enough to keep the dialog open, and the
                // prices collected so far are dropped with the local map.
                for (const auto &[key, field] : *fields) {
                    const QString text = field.field->text();
                    if (!field.show(priceProblem(text, true)))
                        valid = false;
                    else if (!text.trimmed().isEmpty())
                        prices.insert(key, quote::priceFen(text));
                }
                if (valid) route->popWith(prices);
            };
            return dialog(QStringLiteral("填写缺少的未税单价"), body,
                          {button(QStringLiteral("取消"), ButtonVariant::Secondary, [route] { route->pop(); }),
                           button(QStringLiteral("应用"), ButtonVariant::Primary, apply)},
                          560);
        },
        true);
    co_return answer;
}

QCoro::Task<> showReceivers(QPointer<QWidget> context, Json screen, Json partitions, Json ports) {
    // A value that is not an array is treated like an empty one: no dialog opens and the task
    // completes.
    if (!context || !partitions.is_array() || partitions.empty()) co_return;
    (void)co_await showAppDialog<bool>(
        context,
        [screen, partitions, ports](DialogRoute *route) -> QWidget * {
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            // The diagram is resized with the viewport, so with the horizontal bar switched off it
            // has to fit the width and scrolls only vertically.
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setMinimumHeight(320);
            // Partitions were checked above, but ports may still be something other than an array;
            // an empty array then takes their place. The scroll area becomes the owner of the
            // diagram.
            scroll->setWidget(new ReceiverDiagram({screen, partitions, ports.is_array() ? ports : Json::array()}));
            return dialog(QStringLiteral("接收卡带载图"), scroll,
                          {button(QStringLiteral("关闭"), ButtonVariant::Secondary, [route] { route->pop(); })}, 560);
        },
        true);
}

QCoro::Task<std::optional<Json>> editCustomItem(QPointer<QWidget> context, std::optional<Json> item) {
    if (!context) co_return std::nullopt;
    // Carried unchanged to customItemFrom, so an edited item can keep its identity; it is nullopt
    // for a new item or one without a text id.
    const std::optional<QString> id = item ? quote::textAt(*item, "id") : std::nullopt;
    const QuoteScreenState::CustomItemForm preset = QuoteScreenState::customItemForm(item);
    const QString title = item ? QStringLiteral("编辑配套") : QStringLiteral("添加配套");
    std::optional<Json> answer = co_await showAppDialog<Json>(
        context,
        [title, id, preset](DialogRoute *route) -> QWidget * {
            auto *body = new QWidget;
            body->setFixedWidth(380);
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            // A working copy shared by the handlers. The check row and the unit list write to it
            // as soon as they change, while the text fields are copied in at confirmation.
            // Cancelling discards it and leaves the preset untouched.
            const auto form = std::make_shared<QuoteScreenState::CustomItemForm>(preset);
            // Adds the field to the column as it creates it, so the order of the calls is the
            // order on screen.
            const auto textField = [body, column](const QString &label, const QString &text, int maxLength) {
                AppTextFieldConfig config;
                config.label = label;
                config.maxLength = maxLength;
                auto *field = new AppTextField(config, body);
                field->setText(text);
                field->lineEdit()->setAccessibleName(label);
                column->addWidget(field);
                return field;
            };
            AppTextField *name = textField(QStringLiteral("名称"), form->name, 120);
            // Created early, with empty configs, because the check row's handler captures both
            // pointers. They are configured and added to the column only after the check row,
            // which keeps them below it on screen.
            auto *quantity = new AppTextField(AppTextFieldConfig{}, body);
            auto *unit = new SelectField(SelectFieldConfig{}, body);
            CheckRowConfig byArea;
            byArea.label = QStringLiteral("按显示面积计量");
            byArea.value = form->byArea;
            byArea.onChanged = [form, quantity, unit](bool on) {
                form->byArea = on;
                quantity->setVisible(!on);
                unit->setVisible(!on);
            };
            column->addWidget(new CheckRow(byArea, body));
            AppTextFieldConfig quantityConfig;
            quantityConfig.label = QStringLiteral("数量");
            quantityConfig.keyboardType = TextInputKind::Number;
            quantityConfig.maxLength = 20;
            quantity->applyConfig(quantityConfig);
            quantity->setText(form->quantity);
            quantity->lineEdit()->setAccessibleName(QStringLiteral("数量"));
            column->addWidget(quantity);
            SelectFieldConfig unitConfig;
            unitConfig.label = QStringLiteral("单位");
            for (const QString &choice : QuoteScreenState::customUnits())
                unitConfig.options.append({QVariant(choice), choice, {}});
            unitConfig.value = QVariant(form->unit);
            // Stores the choice in the form and re-applies the field's config with the new value,
            // so that the config and the form stay in step.
            unitConfig.onChanged = [form, unit](const QVariant &value) {
                form->unit = value.toString();
                SelectFieldConfig shown = unit->config();
                shown.value = value;
                unit->applyConfig(shown);
            };
            unit->applyConfig(unitConfig);
            column->addWidget(unit);
            // Sets the starting visibility from the preset; the check row's handler covers later
            // changes. Hiding the quantity field does not clear it, so switching back brings the
            // typed number back.
            quantity->setVisible(!form->byArea);
            unit->setVisible(!form->byArea);
            AppTextField *notes = textField(QStringLiteral("备注"), form->notes, 240);
            AppTextFieldConfig priceConfig;
            priceConfig.label = QStringLiteral("未税基价");
            priceConfig.suffix = QStringLiteral("元");
            // Can be filled at once, unlike in editField, because this config has no submit
            // handler that needs the field beforehand.
            const auto price = std::make_shared<CheckedField>(checkedField(body, column, priceConfig));
            price->field->setText(form->price);
            price->field->lineEdit()->setAccessibleName(QStringLiteral("未税基价，单位元"));
            auto *error = new AppLabel(QString(), AppLabel::Tone::Error, 13, QFont::Normal, body);
            error->setTextFormat(Qt::PlainText);
            error->setWordWrap(true);
            error->hide();
            column->addWidget(error);
            // The texts are read at confirmation, whichever way they were typed.
            const auto confirm = [route, form, name, quantity, notes, price, error, id] {
                form->name = name->text();
                form->quantity = quantity->text();
                form->notes = notes->text();
                if (const std::optional<QString> problem = QuoteScreenState::customItemError(*form)) {
                    error->setText(*problem);
                    error->show();
                    return;
                }
                error->hide();
                form->price = price->field->text();
                if (!price->show(QuoteScreenState::customPriceError(form->price))) return;
                route->popWith(QuoteScreenState::customItemFrom(*form, id));
            };
            return dialog(title, body,
                          {button(QStringLiteral("取消"), ButtonVariant::Secondary, [route] { route->pop(); }),
                           button(QStringLiteral("确定"), ButtonVariant::Primary, confirm)},
                          560);
        },
        true);
    co_return answer;
}

}  // namespace quotedialogs
