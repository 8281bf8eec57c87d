#include "about/aboutwindow.h"

#include "platform/identity.h"
#include "platform/widgets/messagebox.h"

#include <QLabel>
#include <QPushButton>

namespace velkor::about {

AboutWindow::AboutWindow(SysInfoServices services)
    : m_launcher(std::move(services), [](const QString& text) { platform::messageBox(text); })
{
    setObjectName(QStringLiteral("frmAbout"));
    // A fixed dialog frame with a close box only. A tool window gets no
    // taskbar entry; it still counts as one of the program's windows, so the
    // program goes on running while it is open.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_QuitOnClose, true);
    setAttribute(Qt::WA_DeleteOnClose);
    // The design caption; the load step replaces it.
    setWindowTitle(QStringLiteral("About MyApp"));
    // Its stored place, not centred on anything: geometry is the client area.
    setGeometry(QRect(clientPosition, clientSize));
    setFixedSize(clientSize);
    createControls();
    Load();
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::createControls()
{
    // In stored order, which is also the order the controls are stacked in.
    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(283, 175, 84, 23);
    m_cmdOK->setDefault(true);
    connect(m_cmdOK, &QPushButton::clicked, this, &AboutWindow::cmdOKClick);

    m_cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_cmdSysInfo->setGeometry(284, 205, 83, 23);
    connect(m_cmdSysInfo, &QPushButton::clicked, this, &AboutWindow::cmdSysInfoClick);

    // An etched separator: a grey line with a wider white one just below.
    addLine(1, QRect(6, 163, 371, 1), QColor(128, 128, 128));
    addLabel(QStringLiteral("lblDescription"), QRect(70, 75, 259, 78),
             QStringLiteral("A little program to view tactics and maps of the different maps in "
                            "Battlefield 1942. When playing you can shift maps with + and - on the "
                            "numerical kb and mode with * on the same."),
             true);
    // Design texts (the title here, the version below): the load step replaces both.
    m_lblTitle = addLabel(QStringLiteral("lblTitle"), QRect(70, 16, 259, 32),
                          QStringLiteral("Velkor"), true);
    addLine(0, QRect(7, 164, 370, 2), QColor(255, 255, 255));
    m_lblVersion = addLabel(QStringLiteral("lblVersion"), QRect(70, 52, 259, 15),
                            QStringLiteral("Version 0.1Alpha"), false);
    addLabel(QStringLiteral("lblDisclaimer"), QRect(17, 175, 258, 55),
             QStringLiteral("Many thanks to the author of the annotated maps for letting this "
                            "program show them."),
             true);

    m_cmdOK->setFocus();
}

QLabel* AboutWindow::addLabel(const QString& name, const QRect& geometry, const QString& text,
                              bool black)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    if (black) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    return label;
}

void AboutWindow::addLine(int index, const QRect& geometry, const QColor& colour)
{
    // Both lines are members of one control array, told apart by their index.
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setProperty("index", index);
    line->setGeometry(geometry);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
}

void AboutWindow::Load()
{
    const platform::Identity& id = platform::identity();
    setWindowTitle(QStringLiteral("About ") + id.title);
    m_lblVersion->setText(QStringLiteral("Version ") + QString::number(id.major) +
                          QLatin1Char('.') + QString::number(id.minor) + QLatin1Char('.') +
                          QString::number(id.revision));
    m_lblTitle->setText(id.title);
}

void AboutWindow::cmdOKClick()
{
    // Unloads the window: closing it destroys it (Qt::WA_DeleteOnClose).
    close();
}

void AboutWindow::cmdSysInfoClick()
{
    m_launcher.StartSysInfo();
}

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
