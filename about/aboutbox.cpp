#include "about/aboutbox.h"

#include "about/aboutwindow.h"

namespace velkor::about {

void AboutBox::Show()
{
    // Without a parent: the window is its own top-level window, owned by no
    // one and deleted when it closes.
    if (!m_window)
        m_window = new AboutWindow;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

AboutBox& aboutBox()
{
    static AboutBox box;
    return box;
}

} // namespace velkor::about
