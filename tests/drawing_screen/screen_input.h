#pragma once

// Typing into the drawing screen's fields as the user does.
#include "app/widgets/app_text_field.h"
#include "app/widgets/number_field.h"

#include <QLineEdit>
#include <QTest>

namespace screentest {

// Replaces the field's text with `text`, key by key.
inline void typeInto(NumberField *field, const QString &text) {
    QLineEdit *edit = field->field()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

}  // namespace screentest
