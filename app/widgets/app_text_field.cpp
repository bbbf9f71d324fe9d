/*
 * Builds a text entry from a label, a framed editor with an optional suffix, and a description.
 * The constructor chooses between a QLineEdit and a QPlainTextEdit, and the choice holds for the
 * life of the field. applyConfig() hands the owner's settings to these widgets and leaves the text
 * alone. User edits go through userEdited(), which applies the length limit and reports the
 * result, while m_programmatic marks changes made by the code so that they are not reported.
 * m_lastText holds the text as it was before the next edit.
 */
#include "app/widgets/app_text_field.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/text_length.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kFieldHeight = 36;

// The kit's field: a rounded border that turns primary while the editor
// inside has focus; the editor itself draws no frame.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(QWidget *parent) : QWidget(parent) {}
    // Null until the field's constructor sets it, hence the checks below.
    QWidget *editor = nullptr;

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = roundedPath(r, theme.controlRadius);
        p.fillPath(shape, theme.colors.background);
        // Focus changes of the editor do not repaint this widget by themselves; FocusRepaint asks
        // for that.
        const bool focused = editor && editor->hasFocus();
        p.setPen(QPen(focused ? theme.colors.primary : theme.colors.border, focused ? 1.5 : 1));
        p.drawPath(shape);
    }
    // A press on the padding or on the suffix edits the field too.
    void mousePressEvent(QMouseEvent *e) override {
        if (editor && editor->isEnabled()) editor->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(e);
    }
    bool event(QEvent *e) override {
        if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved) update();
        return QWidget::event(e);
    }
};

// Password fields show "•" for every character.
class BulletStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Repaints the frame when the editor gains or loses focus.
class FocusRepaint : public QObject {
public:
    // The editor owns the filter, so the two go together and nobody has to delete it.
    FocusRepaint(QWidget *editor, QWidget *frame) : QObject(editor), m_frame(frame) {
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) m_frame->update();
        return false;
    }

private:
    QWidget *m_frame;
};

// These guide input methods such as on-screen keyboards; they do not filter what is typed, so the
// owner can still receive other characters.
Qt::InputMethodHints hintsFor(TextInputKind kind) {
    switch (kind) {
    case TextInputKind::Number: return Qt::ImhDigitsOnly;
    case TextInputKind::SignedDecimal: return Qt::ImhFormattedNumbersOnly;
    case TextInputKind::Phone: return Qt::ImhDialableCharactersOnly;
    case TextInputKind::Email: return Qt::ImhEmailCharactersOnly;
    case TextInputKind::Url: return Qt::ImhUrlCharactersOnly;
    case TextInputKind::Text: break;
    }
    return Qt::ImhNone;
}

// An opaque editor would paint over the frame's rounded background.
void makeTransparent(QWidget *editor) {
    QPalette p = editor->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(p);
    editor->setAutoFillBackground(false);
}

}  // namespace

AppTextField::AppTextField(Config config, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(QString(), QString(), false, this)), m_frame(new FieldFrame(this)),
      m_description(new AppLabel(QString(), AppLabel::Tone::Muted, 13, QFont::Normal, this)),
      m_suffix(new AppLabel(QString(), AppLabel::Tone::Muted, 14, QFont::Normal, m_frame)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_frame);
    layout->addWidget(m_description);
    m_description->setWordWrap(true);
    auto *frameLayout = new QHBoxLayout(m_frame);
    // The suffix lets the mouse through, so a press on it reaches the frame, which focuses the
    // editor.
    frameLayout->setSpacing(6);
    // Beside the editor, not over it: the text ends where the suffix begins.
    m_suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (config.maxLines > 1) {
        m_multi = new QPlainTextEdit(m_frame);
        m_multi->setFrameShape(QFrame::NoFrame);
        makeTransparent(m_multi);
        m_multi->viewport()->setAutoFillBackground(false);
        // Tab leaves the field instead of typing a tab character.
        m_multi->setTabChangesFocus(true);
        frameLayout->setContentsMargins(8, 6, 4, 6);
        frameLayout->addWidget(m_multi);
        frameLayout->addWidget(m_suffix, 0, Qt::AlignTop);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            // textChanged also fires for setPlainText(), so without this check setText() would be
            // reported as a user edit.
            if (m_programmatic) return;
            userEdited(m_lastText, m_multi->toPlainText());
        });
        new FocusRepaint(m_multi, m_frame);
    } else {
        m_line = new QLineEdit(m_frame);
        m_line->setFrame(false);
        makeTransparent(m_line);
        // Given a style name, the proxy creates a base style of its own; given the application's
        // style object, it would take ownership of it. setStyle() does not take ownership either,
        // hence the parent.
        auto *bullet = new BulletStyle(QApplication::style()->name());
        bullet->setParent(m_line);
        m_line->setStyle(bullet);
        frameLayout->setContentsMargins(10, 0, 10, 0);
        frameLayout->addWidget(m_line);
        frameLayout->addWidget(m_suffix);
        // textEdited, never textChanged: the latter also fires on setText.
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString &now) { userEdited(m_lastText, now); });
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString &now) {
            if (m_programmatic) m_lastText = now;
        });
        // Editing complete comes before submit, and onSubmit and the text are read only
        // afterwards, so changes made by the first handler count. The multi-line editor has no
        // such connection.
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            if (m_config.onEditingComplete) {
                auto done = m_config.onEditingComplete;
                done();
            }
            if (m_config.onSubmit) {
                auto submit = m_config.onSubmit;
                submit(m_line->text());
            }
        });
        new FocusRepaint(m_line, m_frame);
    }
    static_cast<FieldFrame *>(m_frame)->editor = editor();
    // With both proxies, setting focus on the field or on its frame reaches the editor.
    m_frame->setFocusProxy(editor());
    setFocusProxy(editor());
    applyConfig(std::move(config));
}

QWidget *AppTextField::editor() const {
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_multi);
}

void AppTextField::applyConfig(Config config) {
    m_config = std::move(config);
    // A multi-line field given 1 gets 2 lines, and a single-line field given 5 stays at 1.
    m_config.maxLines = m_multi ? qMax(2, m_config.maxLines) : 1;  // the editor kind is fixed at construction
    m_label->setLabel(m_config.label, QStringLiteral("必填"), m_config.isRequired);
    m_label->setVisible(!m_config.label.isEmpty());
    m_description->setText(m_config.description);
    m_description->setVisible(!m_config.description.isEmpty());
    applyEditorConfig();
}

void AppTextField::applyEditorConfig() {
    QWidget *e = editor();
    // Has to be read before setEnabled() below changes the answer.
    const bool becomesEnabled = m_config.enabled && !e->isEnabled();
    // A focused field that is disabled would hand the focus on to the next
    // control (in a dialog the close button, which then keeps it). The
    // dialog holds it instead and gives it back to the first field later.
    if (!m_config.enabled && e->isEnabled() && window()->focusWidget() == e)
        if (DialogRoute *route = DialogRoute::of(this)) route->setFocus(Qt::OtherFocusReason);
    e->setEnabled(m_config.enabled);
    m_frame->setEnabled(m_config.enabled);
    // Waits until the editor and its frame are both enabled, since a disabled widget cannot take
    // focus.
    if (becomesEnabled)
        if (DialogRoute *route = DialogRoute::of(this)) route->focusFirstField();
    e->setInputMethodHints(hintsFor(m_config.keyboardType) |
                           (m_config.obscure ? Qt::ImhHiddenText | Qt::ImhSensitiveData : Qt::ImhNone));
    e->setAccessibleName(m_config.label);
    e->setAccessibleDescription(m_config.isRequired ? QStringLiteral("必填项") : m_config.description);
    const bool title = m_config.style == TextFieldStyle::Title;
    const QFont font = uiFont(title ? 20 : 14, title ? QFont::DemiBold : QFont::Normal);
    m_suffix->setText(m_config.suffix);
    m_suffix->setVisible(!m_config.suffix.isEmpty());
    m_suffix->setFont(uiFont(font.pixelSize()));
    if (m_line) {
        m_line->setPlaceholderText(m_config.hint);
        m_line->setEchoMode(m_config.obscure ? QLineEdit::Password : QLineEdit::Normal);
        m_line->setAlignment(m_config.textAlign | Qt::AlignVCenter);
        m_line->setFont(font);
        // A font 17 high would need 29 and gets the usual 36; one 28 high gets 40.
        m_frame->setFixedHeight(qMax(kFieldHeight, QFontMetrics(font).height() + 12));
    } else {
        m_multi->setPlaceholderText(m_config.hint);
        m_multi->setFont(font);
        const int lineHeight = QFontMetrics(m_multi->font()).lineSpacing();
        // The 12 equals the layout's top and bottom margins of 6 each. With a line spacing of 20,
        // three lines make 80; longer text scrolls.
        m_frame->setFixedHeight(lineHeight * m_config.maxLines + 12 + 8);
    }
    m_frame->update();
}

QString AppTextField::text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }

void AppTextField::setText(const QString &text) {
    // Setting the same text again would move the cursor, which would disturb typing when an owner
    // hands each reported value back.
    if (text == this->text()) return;
    m_programmatic = true;
    if (m_line)
        m_line->setText(text);
    else
        m_multi->setPlainText(text);
    // Needed for the multi-line editor, whose textChanged handler returns early here and does not
    // store the text.
    m_lastText = text;
    m_programmatic = false;
}

// `previous` is a copy on purpose: the callers pass m_lastText, which is overwritten before the
// comparison near the end. By reference the two would always match and no edit would be reported.
void AppTextField::userEdited(QString previous, QString now) {
    QString result = now;
    if (m_config.maxLength && graphemeCount(now) > *m_config.maxLength) {
        // At the limit a further keystroke is refused; a longer paste is cut.
        if (graphemeCount(previous) >= *m_config.maxLength)
            result = previous;
        else
            result = leftGraphemes(now, *m_config.maxLength);
        // Keeps the correction from coming back here as another edit through textChanged.
        m_programmatic = true;
        if (m_line) {
            // setText() puts the cursor at the end, so its place is worked out first. Typing x
            // after "ab" in a full "abcde" gives cursor 3 and one character too many, so it
            // returns to 2.
            const int cursor = qMin<int>(m_line->cursorPosition() - int(now.size() - result.size()),
                                         int(result.size()));
            m_line->setText(result);
            m_line->setCursorPosition(qMax(0, cursor));
        } else {
            m_multi->setPlainText(result);
            m_multi->moveCursor(QTextCursor::End);
        }
        m_programmatic = false;
    }
    // Stored before the handler runs, because the handler may call setText(), which stores a newer
    // text.
    m_lastText = result;
    if (result == previous) return;  // nothing changed for the owner
    if (m_config.onChanged) {
        // Copied because the handler may apply a new config and replace the function being called.
        auto changed = m_config.onChanged;
        changed(result);
    }
}

void AppTextField::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_config.autofocus && !m_autofocusDone) {
        // Autofocus happens once in the field's life; hiding and showing it again does not pull
        // the focus back.
        m_autofocusDone = true;
        // Waits for the event loop so that showing can finish first. The field may be hidden or
        // disabled by then, so both are checked again, and the call is dropped if the field is
        // destroyed.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && editor()->isEnabled()) editor()->setFocus(Qt::OtherFocusReason);
        });
    }
}
