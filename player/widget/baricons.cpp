/*
 * Draws the bar's icons as vector shapes each time they are asked for, so no picture is stored.
 * barIcon() wraps a kind in an engine, which QIcon then calls. Its pixmap() goes through paint(),
 * which picks the colour, fits the grid to the rectangle and leaves the shape itself to
 * drawShape(). The kind is all the state an engine holds.
 */
#include "baricons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>

namespace {
// The shapes are laid out on a 24 x 24 grid, scaled to the rectangle asked for.
constexpr qreal grid = 24;

// Filled with the caller's brush and pen, so it has to come before a case switches to the line
// pen.
void drawSpeaker(QPainter &painter) {
    const QPointF cone[] = {{3, 9}, {8, 9}, {13, 4}, {13, 20}, {8, 15}, {3, 15}};
    painter.drawPolygon(cone, 6);
}

void drawCorners(QPainter &painter, bool inward) {
    // Full screen: four corners at the edges, their arms reaching in; leave full screen: four
    // corners moved in towards the middle, their arms reaching back out to the edges.
    constexpr qreal edge = 4, arm = 6, inset = 5;
    for (const int across : {1, -1})
        for (const int down : {1, -1}) {
            const QPointF atEdge(across > 0 ? edge : grid - edge, down > 0 ? edge : grid - edge);
            // On the left, outward runs from 4 to 10; inward the corner moves to 9 and its arm
            // runs back to 4.
            const QPointF corner = inward ? atEdge + QPointF(across * inset, down * inset) : atEdge;
            const qreal reach = inward ? -inset : arm;
            painter.drawLine(corner, corner + QPointF(across * reach, 0));
            painter.drawLine(corner, corner + QPointF(0, down * reach));
        }
}

void drawShape(QPainter &painter, BarIcon kind, const QColor &colour) {
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    // The width is in grid units, so lines thicken with the icon.
    QPen line(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind) {
    case BarIcon::Play: {
        const QPointF triangle[] = {{7, 4}, {7, 20}, {20, 12}};
        painter.drawPolygon(triangle, 3);
        break;
    }
    case BarIcon::Pause:
        painter.drawRect(QRectF(6, 4, 4, 16));
        painter.drawRect(QRectF(14, 4, 4, 16));
        break;
    case BarIcon::Stop:
        painter.drawRect(QRectF(5, 5, 14, 14));
        break;
    case BarIcon::Volume:
        drawSpeaker(painter);
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // Angles count in sixteenths of a degree from three o'clock: from 50 degrees below to 50
        // above, open towards the cone.
        painter.drawArc(QRectF(9, 7, 8, 10), -50 * 16, 100 * 16);
        painter.drawArc(QRectF(9, 3, 12, 18), -50 * 16, 100 * 16);
        break;
    case BarIcon::Muted:
        drawSpeaker(painter);
        painter.setPen(line);
        painter.drawLine(QPointF(15, 9), QPointF(21, 15));
        painter.drawLine(QPointF(21, 9), QPointF(15, 15));
        break;
    case BarIcon::FullScreen:
    case BarIcon::LeaveFullScreen:
        painter.setPen(line);
        drawCorners(painter, kind == BarIcon::LeaveFullScreen);
        break;
    }
}

class BarIconEngine : public QIconEngine {
public:
    explicit BarIconEngine(BarIcon kind) : kind(kind) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        // The desktop's colours, read at each drawing: a theme changed meanwhile is followed.
        const QPalette desktop = QApplication::palette();
        const QColor colour = desktop.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        // The shorter side keeps the icon square and centred: in 48 x 24 the scale is 1 and the
        // left margin 12.
        const qreal side = qMin(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Moved before scaling, so that the offset stays in the rectangle's units.
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / grid, side / grid);
        drawShape(*painter, kind, colour);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap image(size);
        // A new pixmap's content is undefined until filled.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }

    QIconEngine *clone() const override { return new BarIconEngine(kind); }

private:
    BarIcon kind;
};
} // namespace

QIcon barIcon(BarIcon kind) {
    // The icon takes ownership of the engine.
    return QIcon(new BarIconEngine(kind));
}
