// Draws the program's pictures as PNG files: the kind icons of the change
// preview (16 and 32 pixels) and the program icon for the desktop (48, 128
// and 256 pixels). The files are kept in the source tree; run this again
// after changing a drawing:
//
//   g++ -std=c++20 -fPIC tools/draw-icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw-icons
//   QT_QPA_PLATFORM=offscreen /tmp/draw-icons .

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

// Every drawing is made on a 16 x 16 grid and scaled to the size asked for.
using Drawing = std::function<void(QPainter&)>;

void contact(QPainter& p) {
    p.setPen(QPen(QColor(30, 70, 140), 0.8));
    p.setBrush(QColor(90, 140, 215));
    p.drawEllipse(QPointF(8, 5), 3.2, 3.2);
    QPainterPath body;
    body.moveTo(2, 15);
    body.cubicTo(2, 9.5, 14, 9.5, 14, 15);
    body.closeSubpath();
    p.drawPath(body);
}

void event(QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 90), 0.8));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 50, 45));
    p.drawRect(QRectF(1.9, 2.9, 12.2, 3.3));
    p.setBrush(QColor(70, 70, 70));
    p.drawRect(QRectF(4.2, 1, 1.4, 3));
    p.drawRect(QRectF(10.4, 1, 1.4, 3));
    p.setBrush(QColor(120, 120, 120));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(3.2 + col * 2.6, 7.4 + row * 2.3, 1.5, 1.4));
}

void todo(QPainter& p) {
    p.setPen(QPen(QColor(80, 80, 80), 0.9));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 3.5, 10.5, 10.5), 1.5, 1.5);
    QPainterPath tick;
    tick.moveTo(3.6, 8.6);
    tick.lineTo(6.6, 11.6);
    tick.lineTo(14.6, 2.2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 140, 60), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
}

void note(QPainter& p) {
    QPainterPath sheet;
    sheet.moveTo(2, 1.5);
    sheet.lineTo(14, 1.5);
    sheet.lineTo(14, 10.5);
    sheet.lineTo(10, 14.5);
    sheet.lineTo(2, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(170, 140, 20), 0.8));
    p.setBrush(QColor(255, 230, 110));
    p.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(14, 10.5);
    fold.lineTo(10, 10.5);
    fold.lineTo(10, 14.5);
    fold.closeSubpath();
    p.setBrush(QColor(230, 195, 60));
    p.drawPath(fold);
    p.setPen(QPen(QColor(170, 140, 60), 0.8));
    for (double y : {4.5, 6.8, 9.1})
        p.drawLine(QPointF(4, y), QPointF(12, y));
    p.drawLine(QPointF(4, 11.4), QPointF(8.5, 11.4));
}

// The program: an ORPA database (left) and a mail envelope (right) joined
// by the two arrows of a synchronization.
void program(QPainter& p) {
    QLinearGradient back(0, 0, 0, 16);
    back.setColorAt(0, QColor(60, 120, 200));
    back.setColorAt(1, QColor(25, 70, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(0.3, 0.3, 15.4, 15.4), 3, 3);

    // The database: a small cylinder.
    p.setPen(QPen(QColor(40, 40, 40), 0.35));
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(QRectF(1.6, 5.6, 4.6, 5.4));
    p.drawEllipse(QRectF(1.6, 10.0, 4.6, 2.0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(1.78, 9.5, 4.24, 1.5));
    p.setPen(QPen(QColor(40, 40, 40), 0.35));
    p.drawEllipse(QRectF(1.6, 4.6, 4.6, 2.0));

    // The envelope.
    p.setBrush(QColor(255, 225, 120));
    p.drawRect(QRectF(9.6, 5.2, 5.0, 6.0));
    QPainterPath flap;
    flap.moveTo(9.6, 5.2);
    flap.lineTo(12.1, 8.2);
    flap.lineTo(14.6, 5.2);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);

    // The arrows, one each way.
    p.setPen(QPen(Qt::white, 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(6.9, 6.6), QPointF(9.0, 6.6));
    p.drawLine(QPointF(8.2, 5.8), QPointF(9.0, 6.6));
    p.drawLine(QPointF(8.2, 7.4), QPointF(9.0, 6.6));
    p.drawLine(QPointF(9.0, 9.8), QPointF(6.9, 9.8));
    p.drawLine(QPointF(7.7, 9.0), QPointF(6.9, 9.8));
    p.drawLine(QPointF(7.7, 10.6), QPointF(6.9, 9.8));
}

bool save(const Drawing& draw, int size, const QString& path) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    draw(painter);
    painter.end();
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QDir root(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const struct {
        const char* name;
        Drawing draw;
    } kinds[] = {{"contact", contact}, {"event", event}, {"todo", todo}, {"note", note}};
    bool ok = true;
    for (const auto& kind : kinds) {
        const QString base = root.filePath(QStringLiteral("src/sync/gui/icons/") + QLatin1String(kind.name));
        ok = save(kind.draw, 16, base + QStringLiteral(".png")) && ok;
        ok = save(kind.draw, 32, base + QStringLiteral("@2x.png")) && ok;
    }
    for (int size : {48, 128, 256})
        ok = save(program, size,
                  root.filePath(QStringLiteral("packaging/icons/%1/orpa-outlook-sync.png").arg(size))) &&
             ok;
    return ok ? 0 : 1;
}
