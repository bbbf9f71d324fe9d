#pragma once

// Small headings and labels of forms and panels.
#include <QLabel>
#include <QWidget>

// `text` at 14 px, weight 400, announced as a heading.
class SectionHeading : public QLabel {
    Q_OBJECT
public:
    explicit SectionHeading(const QString &text = {}, QWidget *parent = nullptr);
    void setHeadingText(const QString &text);
};

// The label of a form field, with the required marker ("必填" for text
// fields, "必选" for selects): the label in semibold followed by a small
// destructive badge, which assistive technology does not hear.
class FormLabel : public QWidget {
    Q_OBJECT
public:
    FormLabel(const QString &label, const QString &marker, bool required, QWidget *parent = nullptr);
    void setLabel(const QString &label, const QString &marker, bool required);

    QString label() const { return m_label; }
    bool isRequired() const { return m_required; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    QFont badgeFont() const;
    QSizeF badgeSize() const;

    QString m_label;
    QString m_marker;
    bool m_required = false;
};

// The kit's form label in vertical layout: `label` above `child`.
class FieldLabel : public QWidget {
    Q_OBJECT
public:
    FieldLabel(const QString &label, QWidget *child, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }

private:
    FormLabel *m_label;
    QWidget *m_child = nullptr;
};
