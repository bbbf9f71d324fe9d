#pragma once

// The receiver-card diagram: how the screen's module grid is divided among
// the receiver cards and which network port of the video processor feeds
// each card. A caption, the partition picture (one rectangle per card,
// numbered, coloured by port) and a legend with one entry per port.
//
// ReceiverDiagramModel is the drawing model, free of widgets;
// ReceiverDiagram paints it. Neither keeps state beyond what it is given.
#include "app/quote/sheet/painted_accessibility.h"

#include <nlohmann/json.hpp>

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct ReceiverDiagramConfig {
    // The result's "screen" map: "cols", "rows" (the module grid) and, when
    // known, "widthPx", "heightPx".
    nlohmann::ordered_json screen = nlohmann::ordered_json::object();
    // The control plan's "partitions": {"col", "row", "cols", "rows"} per
    // receiver card, in receiver-number order (receiver n is entry n - 1).
    nlohmann::ordered_json partitions = nlohmann::ordered_json::array();
    // The control plan's "ports": {"port", "receivers", "pixels"} per port.
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
};

// The six port colours, port p at position (p - 1) modulo 6 (never negative).
QColor receiverPortColor(std::int64_t port);

class ReceiverDiagramModel {
public:
    explicit ReceiverDiagramModel(const ReceiverDiagramConfig &config = {});

    // "N 列 × M 行 · K 张接收卡 · P 个网口".
    const QString &caption() const { return m_caption; }

    // False when the grid has no columns or no rows, or the picture would have
    // no height ("heightPx" 0, "widthPx" 0): no picture is drawn then.
    bool hasPicture() const { return m_hasPicture; }
    // ("widthPx", else "cols") ÷ ("heightPx", else "rows"); 0 without a picture.
    double aspectRatio() const { return m_aspect; }
    // As wide as `availableWidth` but at most 340 × the aspect ratio, and
    // that width ÷ the aspect ratio high; empty without a picture.
    QSizeF pictureSize(qreal availableWidth) const;

    struct Cell {
        int receiver = 0;       // from 1
        std::int64_t port = 1;  // the port that feeds it (1 when none lists it)
        QColor color;
        QRectF rect;               // in picture coordinates
        bool showsNumber = false;  // at least 25 × 16
    };
    // The partitions laid out on a picture of `size`; partitions with
    // malformed or empty extents are left out. Empty without a picture.
    std::vector<Cell> cells(QSizeF size) const;

    struct LegendEntry {
        QColor color;
        QString text;  // "网口 p · n 张 · x px"
    };
    const std::vector<LegendEntry> &legend() const { return m_legend; }

    // The port a receiver is listed under (the later port wins), else none.
    std::optional<std::int64_t> portOf(int receiver) const;

private:
    int m_cols = 0;
    int m_rows = 0;
    bool m_hasPicture = false;
    double m_aspect = 0;
    QString m_caption;
    nlohmann::ordered_json m_partitions;
    std::map<std::int64_t, std::int64_t> m_portOf;
    std::vector<LegendEntry> m_legend;
};

class ReceiverDiagram : public QWidget, public PaintedAccessibleSource {
    Q_OBJECT
public:
    using Config = ReceiverDiagramConfig;

    explicit ReceiverDiagram(Config config = {}, QWidget *parent = nullptr);
    ~ReceiverDiagram() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }
    const ReceiverDiagramModel &model() const { return m_model; }

    // Where the picture is drawn at the current width; empty without one.
    QRectF pictureRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role paintedAccessibleRole() const override { return QAccessible::Grouping; }
    QList<PaintedAccessibleItem> paintedAccessibleItems() const override;
    quint64 paintedAccessibleRevision() const override { return m_revision; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Placed {
        QRectF caption;
        QRectF picture;
        struct Entry {
            QRectF swatch;
            QRectF text;
        };
        std::vector<Entry> legend;
        qreal height = 0;
    };
    Placed place(qreal width) const;

    Config m_config;
    ReceiverDiagramModel m_model;
    quint64 m_revision = 1;
};
