/*
 * Holds either a picture or a problem text, never both: each setter clears the other, resets the
 * accessible description and schedules a repaint, and paintEvent draws whichever is set inside the
 * frame's contents area.
 */
#include "ui/picturepane.h"

#include <QPainter>

namespace velkor::ui {

PicturePane::PicturePane(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
}

void PicturePane::setPicture(const QImage& picture)
{
    m_picture = picture;
    m_problem.clear();
    setAccessibleDescription(m_problem);
    update();
}

void PicturePane::setProblem(const QString& problem)
{
    // A null image makes paintEvent fall through to the text branch.
    m_picture = QImage();
    m_problem = problem;
    setAccessibleDescription(m_problem);
    update();
}

void PicturePane::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect inner = contentsRect();
    // Keeps an oversized, unscaled picture from painting over the sunken border.
    painter.setClipRect(inner);
    if (!m_picture.isNull())
        painter.drawImage(inner.topLeft(), m_picture);
    else if (!m_problem.isEmpty())
        painter.drawText(inner.adjusted(8, 8, -8, -8),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_problem);
}

} // namespace velkor::ui
