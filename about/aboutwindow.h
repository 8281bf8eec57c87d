#pragma once

#include "sysinfo.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace velkor::about {

// The About window `frmAbout`: title, version, what the program is for, a
// credit, OK and System Info, at a fixed layout. It is a top-level window of
// its own, without an owner, and is destroyed when it closes; the load step
// runs when it is made.
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    // The client area and where its top-left corner goes on the screen.
    static constexpr QSize clientSize{382, 237};
    static constexpr QPoint clientPosition{156, 129};

    explicit AboutWindow(SysInfoServices services = SysInfoServices::platform());
    ~AboutWindow() override;

    // Looks up the system information tool in the registry and starts it, or
    // says that it is unavailable. Never raises.
    void StartSysInfo();
    // Reads the value SubKeyRef of the key KeyName below KeyRoot into KeyVal
    // as text: a string as it is, a 32-bit number as its decimal text, any
    // other type leaves KeyVal as it was. False, with KeyVal emptied, when the
    // key or value cannot be read or the value does not fit the buffer.
    bool GetKeyValue(platform::RegKey KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                     QString& KeyVal);

    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdSysInfo() const { return m_cmdSysInfo; }

private:
    void createControls();
    QLabel* addLabel(const QString& name, const QRect& geometry, const QString& text, bool black);
    void addLine(int index, const QRect& geometry, const QColor& colour);

    // Event handlers.
    void Load();
    void cmdOKClick();
    void cmdSysInfoClick();

    SysInfoServices m_services;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdSysInfo = nullptr;
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblVersion = nullptr;
};

} // namespace velkor::about
