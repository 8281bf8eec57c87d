#pragma once

#include <QImage>
#include <QString>

namespace velkor::core {

// What the viewer needs of the main window's two panes: the picture pane
// `mapbox` and the text pane `stratBox` laid over it. The window implements
// these; tests use a fake.
class Panes
{
public:
    virtual ~Panes() = default;

    // The picture pane shows the picture at once, unscaled at its top-left.
    virtual void setMapPicture(const QImage& picture) = 0;
    // The picture pane shows no picture, only a short line saying why.
    virtual void setMapPictureProblem(const QString& problem) = 0;
    virtual void showMapbox() = 0;
    virtual void showStratBox() = 0;
    virtual void hideStratBox() = 0;
    // The whole content of the text pane; lines separated by CR LF or LF.
    virtual void setStratText(const QString& text) = 0;
    // The whole content as the user left it, lines separated by CR LF.
    virtual QString stratText() const = 0;
};

} // namespace velkor::core
