#include "shell/card_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace vm {

QImage card_icon_image() {
    QImage image(32, 32, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5f, 0x63, 0x68));
    p.drawRoundedRect(QRectF(0, 0, 32, 32), 6, 6);

    const QColor card_red(0xd3, 0x2f, 0x2f);
    const QColor edge(0x8e, 0x1b, 0x1b);
    // The back card, tilted to the left behind the front one.
    p.save();
    p.translate(12, 17);
    p.rotate(-14);
    p.setPen(QPen(edge, 1));
    p.setBrush(card_red.darker(115));
    p.drawRoundedRect(QRectF(-7, -10, 14, 20), 2, 2);
    p.restore();

    // The front card with its heart.
    p.save();
    p.translate(19, 16);
    p.rotate(8);
    p.setPen(QPen(edge, 1));
    p.setBrush(card_red);
    p.drawRoundedRect(QRectF(-7, -10, 14, 20), 2, 2);
    QPainterPath heart;
    heart.moveTo(0, 5);
    heart.cubicTo(-7, 0, -4, -6, 0, -2.5);
    heart.cubicTo(4, -6, 7, 0, 0, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(heart);
    p.restore();

    p.end();
    return image;
}

}  // namespace vm
