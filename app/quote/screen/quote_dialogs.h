#pragma once

// The quotation workspace's dialogs: the variant of an equipment item, a
// rate of the sheet, one line's unit price, the missing prices, and the
// receiver-card diagram, and a custom item of the quote settings. Each completes with what the dialog closed with.
#include "app/quote/screen/quote_screen_state.h"

#include <QPointer>
#include <QWidget>

namespace quotedialogs {

QCoro::Task<std::optional<QString>> chooseVariant(QPointer<QWidget> context, QString title,
                                                  QList<quote::Choice> variants);
QCoro::Task<std::optional<QString>> editField(QPointer<QWidget> context, QString title, QString text, QString hint,
                                              QuoteScreenState::FieldCheck check);
QCoro::Task<std::optional<qint64>> editAmount(QPointer<QWidget> context, QString title, QString text);
QCoro::Task<std::optional<QMap<QString, qint64>>> fillMissing(QPointer<QWidget> context, nlohmann::ordered_json lines);
// "添加配套" (no item) or "编辑配套": the confirmed custom item, none when cancelled.
QCoro::Task<std::optional<nlohmann::ordered_json>> editCustomItem(QPointer<QWidget> context,
                                                                  std::optional<nlohmann::ordered_json> item);
// "接收卡带载图" of the result as it is now; nothing without partitions.
QCoro::Task<> showReceivers(QPointer<QWidget> context, nlohmann::ordered_json screen, nlohmann::ordered_json partitions,
                            nlohmann::ordered_json ports);

}  // namespace quotedialogs
