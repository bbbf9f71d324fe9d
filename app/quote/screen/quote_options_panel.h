#pragma once

// The quote settings: the section "可选及配套" with its switch, one card per
// fixed service (quantity, unit price, notes), one card per custom item and
// "添加自定义项". Every control writes straight into the state; refresh()
// shows what the state holds without disturbing a field being typed in.
#include <QMap>
#include <QWidget>

#include <nlohmann/json.hpp>

class AppButton;
class AppLabel;
class AppTextField;
class AppSwitch;
class QVBoxLayout;
class QuoteScreenState;
namespace quote {
struct FixedService;
}

class QuoteOptionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuoteOptionsPanel(QuoteScreenState *state, QWidget *parent = nullptr);
    void refresh();

    AppSwitch *sectionSwitch() const { return m_section; }
    // The insert switch of an item id ("fixed-" + service id, or a custom item's id).
    AppSwitch *insertSwitch(const QString &itemId) const { return m_inserts.value(itemId); }
    AppButton *addButton() const { return m_add; }
    QWidget *card(const QString &id) const;

private:
    struct ServiceCard {
        QWidget *card = nullptr;
        AppTextField *quantity = nullptr;
        AppTextField *price = nullptr;
        AppLabel *priceError = nullptr;
        AppTextField *notes = nullptr;
    };
    void buildServiceCard(const quote::FixedService &service);
    AppSwitch *insertOption(const QString &itemId, const QString &name);
    void rebuildCustomCards();
    QWidget *customCard(const nlohmann::ordered_json &item);

    QuoteScreenState *m_state;
    AppSwitch *m_section;
    QWidget *m_cards;
    QVBoxLayout *m_customColumn;
    AppButton *m_add;
    QMap<QString, ServiceCard> m_services;
    QMap<QString, AppSwitch *> m_inserts;
    QList<QWidget *> m_customCards;
    nlohmann::ordered_json m_shownItems;
    bool m_shownLocked = false;
};
