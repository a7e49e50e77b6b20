/*
 * Shows a caption of tagged text with word wrap in a widget and reacts to its links. Painting, hit
 * testing and height queries each lay out the caption afresh with DT_WORDBREAK, the widget's font
 * and line spacing, and the widget as the measuring device. Painting and hit testing also share
 * the same rectangle, so a link is found where it is drawn. Mouse moves switch the cursor over
 * links, and a left-button release on a link emits urlClicked and then calls the handler or opens
 * the URL.
 */
#include "tagged_text/gui/tagtext.h"

#include "platform/platform.h"
#include "tagged_text/gui/drawtext.h"

#include <QMouseEvent>
#include <QPainter>

TTagText::TTagText(QWidget* parent) : QWidget(parent) {
    // Tracking delivers move events without a pressed button, so the cursor can change over links.
    setMouseTracking(true);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets layouts ask how tall the wrapped caption is at a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TTagText::setCaption(const QString& caption) {
    if (caption == FCaption) return;
    FCaption = caption;
    // The caption changes the needed height, so the geometry is refreshed; a URL colour change
    // only needs a repaint.
    updateGeometry();
    update();
}

void TTagText::setLineSpacing(int spacing) {
    if (spacing == FLineSpacing) return;
    FLineSpacing = spacing;
    updateGeometry();
    update();
}

void TTagText::setURLColor(TColor color) {
    if (color == FURLColor) return;
    FURLColor = color;
    update();
}

QString TTagText::linkAt(const QPoint& pos) const {
    return TaggedLinkAt(font(), FCaption, rect(), DT_WORDBREAK, pos, FLineSpacing,
                        const_cast<TTagText*>(this));
}

int TTagText::textHeight(int width) const {
    return MeasureTaggedText(font(), FCaption, width, DT_WORDBREAK, FLineSpacing,
                             const_cast<TTagText*>(this));
}

int TTagText::heightForWidth(int width) const {
    return textHeight(width);
}

QSize TTagText::sizeHint() const {
    // Before the widget has a width, 200 px is used to estimate the height.
    const int w = width() > 0 ? width() : 200;
    return QSize(w, textHeight(w));
}

void TTagText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    DrawTaggedText(&painter, FCaption, rect(), DT_WORDBREAK, FURLColor, FLineSpacing);
}

void TTagText::mouseMoveEvent(QMouseEvent* event) {
    if (linkAt(event->position().toPoint()).isEmpty())
        unsetCursor();
    else
        setCursor(FJumpCursor);
    QWidget::mouseMoveEvent(event);
}

void TTagText::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void TTagText::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release over a link acts. The signal always fires before the handler or
    // the shell opens the link.
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QString url = linkAt(event->position().toPoint());
    if (url.isEmpty()) return;
    Q_EMIT urlClicked(url);
    if (FOnURLClick)
        FOnURLClick(this, url);
    else
        platform::shell().openDocument(url);
}
