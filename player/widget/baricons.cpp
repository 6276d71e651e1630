#include "baricons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace {
// The shapes are laid out on a 24 x 24 grid, scaled to the rectangle asked for.
constexpr qreal grid = 24;

void drawSpeaker(QPainter &painter) {
    const QPointF cone[] = {{3, 9}, {8, 9}, {13, 4}, {13, 20}, {8, 15}, {3, 15}};
    painter.drawPolygon(cone, 6);
}

void drawCorners(QPainter &painter, bool inward) {
    // Four right angles at the corners, opening towards the middle (out) or the edges (in).
    const qreal near = 4, far = 20, arm = 6;
    for (const qreal x : {near, far})
        for (const qreal y : {near, far}) {
            const qreal dx = (x == near) == inward ? -arm : arm;
            const qreal dy = (y == near) == inward ? -arm : arm;
            const QPointF corner =
                inward ? QPointF(x + (x == near ? arm : -arm), y + (y == near ? arm : -arm))
                       : QPointF(x, y);
            painter.drawLine(corner, corner + QPointF(dx, 0));
            painter.drawLine(corner, corner + QPointF(0, dy));
        }
}

void drawShape(QPainter &painter, BarIcon kind, const QColor &colour) {
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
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
        const qreal side = qMin(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / grid, side / grid);
        drawShape(*painter, kind, colour);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap image(size);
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
    return QIcon(new BarIconEngine(kind));
}
