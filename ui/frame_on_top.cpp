/*
** A list's frame drawn over what the list shows. See frame_on_top.h.
*/
#include "frame_on_top.h"

#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

/* A see-through child of the frame, above its other children, that paints
   the frame's lines and nothing else. */
class FrameLines : public QWidget {
public:
    explicit FrameLines(QFrame *frame) : QWidget(frame), frame_(frame)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(frame->rect());
        frame->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == frame_ && event->type() == QEvent::Resize)
            setGeometry(frame_->rect());
        else if (watched == frame_ && event->type() == QEvent::ChildAdded)
            raise(); // children made later (a header, scroll bars) stay beneath
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        // What the frame paints for itself (its shape, lines and shadow),
        // drawn one image pixel a window pixel and with its inside cleared...
        QStyleOptionFrame option;
        option.initFrom(frame_);
        option.rect = frame_->frameRect();
        option.frameShape = frame_->frameShape();
        option.lineWidth = frame_->lineWidth();
        option.midLineWidth = frame_->midLineWidth();
        if (frame_->frameShadow() == QFrame::Sunken)
            option.state |= QStyle::State_Sunken;
        else if (frame_->frameShadow() == QFrame::Raised)
            option.state |= QStyle::State_Raised;
        QImage lines(frame_->size(), QImage::Format_ARGB32_Premultiplied);
        lines.fill(Qt::transparent);
        {
            QPainter painter(&lines);
            frame_->style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, frame_);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(frame_->contentsRect(), Qt::transparent);
        }
        // ...then scaled without smoothing: each line covers whole screen
        // pixels inside the frame's edge (a line drawn at the scale itself
        // can fall half a pixel inwards, under the viewport).
        QPainter(this).drawImage(rect(), lines);
    }

private:
    QFrame *frame_; /* the frame whose lines are drawn */
};

} // namespace

void KeepFrameOnTop(QFrame *frame)
{
    new FrameLines(frame);
}
