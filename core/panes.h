#pragma once

#include "platform/lineends.h"

#include <QImage>
#include <QString>

#include <functional>

namespace velkor::core {

using platform::isLineBreak;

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
    // Grey words the text pane shows while it is empty, which are no part
    // of its content; an empty text shows none.
    virtual void setStratPlaceholder(const QString& words) = 0;
    // The whole content as the user left it, every line with its own line
    // end (CR LF for lines the user broke).
    virtual QString stratText() const = 0;
    // Whether the user changed the content since it was last set, or last
    // marked unchanged; undoing every change counts as none.
    virtual bool stratModified() const = 0;
    // The content as it is now counts as unchanged.
    virtual void setStratUnmodified() = 0;
    // The window's mark that unsaved notes exist: its title's.
    virtual void setUnsavedMark(bool unsaved) = 0;
    // A line the text pane shows above the notes, about them, until the
    // next one; an empty text shows none.
    virtual void setStratNotice(const QString& notice) = 0;
    // Runs work, which may wait on the disk for a while, and returns when it
    // ends: meanwhile the window stays painted, shows a busy cursor and takes
    // no input. An exception work raises comes out here.
    virtual void whileBusy(const std::function<void()>& work) = 0;
    // Tells the user something and waits until they have read it: the plain
    // OK-only message box of the window.
    virtual void tell(const QString& text) = 0;
    // Asks the user a question and waits for the answer: the window's
    // message box with Yes and No, No the default. True for Yes.
    virtual bool ask(const QString& question) = 0;
};

} // namespace velkor::core
