#pragma once

// A label that shows tagged text (tagged_text/texttags.h) with word wrap and
// clickable links.
//
//   auto* label = new TTagText(dialog);
//   label->setCaption(QStringLiteral("See <a href=\"https://example.org\">the site</a>."));
//   label->setURLColor(clHighlight);           // default pure blue
//   label->setLineSpacing(2);                  // the default
//   label->FOnURLClick = [](TTagText*, const QString& url) { ... };
//   label->setFixedHeight(label->heightForWidth(label->width()));
//
// A click on a link calls FOnURLClick; without a handler the link is opened
// with the desktop (platform::shell().openDocument). urlClicked is emitted for
// every click on a link either way. The text is drawn in the widget's font and
// foreground colour over whatever is behind it (no background is filled).

#include "tagged_text/tagcolors.h"

#include <QCursor>
#include <QString>
#include <QWidget>
#include <functional>

class TTagText : public QWidget {
    Q_OBJECT

public:
    explicit TTagText(QWidget* parent = nullptr);

    QString caption() const { return FCaption; }
    void setCaption(const QString& caption);
    int lineSpacing() const { return FLineSpacing; }
    void setLineSpacing(int spacing);
    TColor urlColor() const { return FURLColor; }
    void setURLColor(TColor color);

    // Called with the control and the URL of a clicked link.
    std::function<void(TTagText*, const QString&)> FOnURLClick;
    // Shown while the pointer is over a link.
    QCursor FJumpCursor{Qt::PointingHandCursor};

    // The URL under a point of the control, or empty.
    QString linkAt(const QPoint& pos) const;
    // The height the caption needs at a width.
    int textHeight(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void urlClicked(const QString& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString FCaption;
    int FLineSpacing = 2;
    TColor FURLColor = clBlue;
};
