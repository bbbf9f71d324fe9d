#pragma once

// A labelled text field whose change callback fires for the user's edits
// only: typing, pasting, deleting, input-method commits. Text set by the
// program (setText) never calls onChanged, nor do cursor moves, nor a
// keystroke refused at maxLength. maxLength counts user-perceived characters.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppLabel;
class FormLabel;
class QLineEdit;
class QPlainTextEdit;

enum class TextInputKind { Text, Number, SignedDecimal, Phone, Email, Url };

// The size of the field's text: the forms' 14 px, or 20 px semibold for a
// document's title edited in place.
enum class TextFieldStyle { Form, Title };

struct AppTextFieldConfig {
    QString label;        // empty: no label
    QString hint;         // placeholder while empty
    QString description;  // help text below the field
    QString suffix;       // muted text at the end inside the field (a unit); never part of text()
    bool enabled = true;
    bool isRequired = false;  // adds the marker "必填" to the label
    bool autofocus = false;
    bool obscure = false;  // "•" for every character (passwords)
    TextInputKind keyboardType = TextInputKind::Text;
    Qt::Alignment textAlign = Qt::AlignLeft;
    TextFieldStyle style = TextFieldStyle::Form;
    int maxLines = 1;              // more than 1: a multi-line editor of that many lines
    std::optional<int> maxLength;  // in user-perceived characters
    std::function<void(const QString &)> onChanged;
    std::function<void(const QString &)> onSubmit;
    std::function<void()> onEditingComplete;
};

class AppTextField : public QWidget {
    Q_OBJECT
public:
    using Config = AppTextFieldConfig;

    explicit AppTextField(Config config, QWidget *parent = nullptr);

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QString text() const;
    // Sets the text as the program: onChanged does not fire. Does nothing
    // when the text is the same (a set resets cursor and undo).
    void setText(const QString &text);

    // The editor: a line edit for single-line fields, else a plain-text edit.
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textEdit() const { return m_multi; }
    QWidget *editor() const;
    FormLabel *formLabel() const { return m_label; }
    AppLabel *descriptionLabel() const { return m_description; }
    AppLabel *suffixLabel() const { return m_suffix; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void userEdited(QString previous, QString now);
    void applyEditorConfig();

    Config m_config;
    FormLabel *m_label;
    QWidget *m_frame;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_multi = nullptr;
    AppLabel *m_description;
    AppLabel *m_suffix;
    QString m_lastText;  // the text before the edit being reported
    bool m_programmatic = false;
    bool m_autofocusDone = false;
};
