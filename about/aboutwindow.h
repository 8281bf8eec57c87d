#pragma once

#include "about/sysinfo.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace velkor::about {

// The About window `frmAbout`: title, version, what the program is for, a
// credit, OK and System Info, at a fixed layout. It is a top-level window of
// its own, without an owner, and is destroyed when it closes; the load step
// runs when it is made.
//
// In the words of the window's design: the *load step* (Load()) is what the
// window does once when it is made, before it is first shown; a *design text*
// is the caption or text a control has in the fixed layout, which the load
// step may replace before anyone sees it; to *unload* the window is to close
// it and destroy it with its controls (Qt::WA_DeleteOnClose).
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    // The client area and where its top-left corner goes on the screen.
    static constexpr QSize clientSize{382, 237};
    static constexpr QPoint clientPosition{156, 129};

    // The System Info launcher reads and starts through the services and
    // tells the user through the platform's message box.
    explicit AboutWindow(SysInfoServices services = SysInfoServices::platform());
    ~AboutWindow() override;

private:
    void createControls();
    QLabel* addLabel(const QString& name, const QRect& geometry, const QString& text, bool black);
    void addLine(int index, const QRect& geometry, const QColor& colour);

    // Event handlers: the load step and the two buttons.
    void Load();
    void cmdOKClick();
    void cmdSysInfoClick();

    SysInfoLauncher m_launcher;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdSysInfo = nullptr;
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblVersion = nullptr;
};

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
