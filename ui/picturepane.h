#pragma once

#include <QFrame>
#include <QImage>
#include <QString>

namespace velkor::ui {

// The picture pane `mapbox`: a sunken 2-pixel border around an inner area in
// which the picture is drawn unscaled from the top-left corner and clipped at
// the edges. When a picture cannot be loaded it shows a short line saying why
// instead, never a stale picture; the line is also its accessible
// description, which screen readers read out.
class PicturePane : public QFrame
{
    Q_OBJECT

public:
    explicit PicturePane(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    void setProblem(const QString& problem);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QString m_problem;
};

} // namespace velkor::ui
