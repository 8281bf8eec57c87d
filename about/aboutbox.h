#pragma once

#include <QPointer>

namespace velkor::about {

class AboutWindow;

// The program's one About window object. The window is destroyed when it is
// closed, so "not loaded" is simply no window: showing it then makes and
// loads a fresh one, and showing it while it is open only brings it to the
// front.
class AboutBox
{
public:
    // Shows the window modeless and without an owner, loading it first if
    // it is not loaded.
    void Show();

private:
    QPointer<AboutWindow> m_window;
};

// The program-wide slot of Help > About, made on first use.
AboutBox& aboutBox();

} // namespace velkor::about
