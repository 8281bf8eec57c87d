#pragma once

#include "core/panes.h"
#include "core/viewer.h"

#include "platform/unsavednotes.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <memory>

class QMenu;
class QTimer;

namespace velkor::os {
class KeyState;
}

namespace velkor::ui {

class PicturePane;
class TextPane;

// The main window `velkor`: the picture pane with the text pane laid over it,
// the keypad timer and the menu bar, at a fixed layout. It holds the viewer
// state and routes menu clicks and timer ticks to it.
class MainWindow : public QMainWindow, private core::Panes
{
    Q_OBJECT

public:
    // Client area below the menu bar, and the panes' fixed geometry in it.
    static constexpr QSize clientSize{519, 618};
    static constexpr QRect mapboxGeometry{0, 0, 516, 624};
    static constexpr QRect stratBoxGeometry{0, 0, 513, 617}; // in mapbox's inner area

    // How long typing must pause before the edits are kept on disk, and the
    // longest edits wait to be kept while the typing goes on.
    static constexpr int keepPause = 1000;

    // Builds the window hidden and runs its load step (Viewer::Load: what the
    // window does once when it is made, before it is first shown). The key
    // source is the desktop-wide one; tests pass their own, and may keep
    // unsaved notes in a folder of their own.
    explicit MainWindow(std::unique_ptr<os::KeyState> keys, const QString& unsavedFolder = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the viewer asks of the window that is also asked of it directly.
    //
    // Runs work that may wait on the disk, such as a save, and returns when
    // it has ended: meanwhile the window stays painted, shows the busy
    // cursor and takes no input (platform::runWhileBusy). The keypad waits
    // as under a dialog, and edits due to be kept are kept as the work
    // begins. An exception work raises comes out here.
    void whileBusy(const std::function<void()>& work) override;
    // A line the text pane shows above the notes, about them, until the next
    // one; an empty text shows none.
    void setStratNotice(const QString& notice) override;

protected:
    // Closing keeps every unsaved edit on disk and asks nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    void createPanes();
    void createTimer();
    void createKeeping();
    void createMenus();
    QMenu* addMenu(QMenu* parent, const QString& caption, const QString& name);
    QAction* addItem(QMenu* menu, const QString& caption, const QString& name);

    // Event handlers.
    void keytimerTimer();
    void saveClick();
    void mapModeClick();
    void aboutClick();
    void stratBoxEdited();

    // core::Panes
    void setMapPicture(const QImage& picture) override;
    void setMapPictureProblem(const QString& problem) override;
    void showMapbox() override;
    void showStratBox() override;
    void hideStratBox() override;
    void setStratText(const QString& text) override;
    void setStratPlaceholder(const QString& words) override;
    QString stratText() const override;
    bool stratModified() const override;
    void setStratUnmodified() override;
    void setUnsavedMark(bool unsaved) override;
    void tell(const QString& text) override;
    bool ask(const QString& question) override;

    PicturePane* m_mapbox = nullptr;
    TextPane* m_stratBox = nullptr;
    QTimer* m_keytimer = nullptr;
    QTimer* m_keepTimer = nullptr;
    QElapsedTimer m_firstUnkept;
    // Set while whileBusy() runs work.
    bool m_busy = false;
    // Set once the user was told that their unsaved notes cannot be kept:
    // closing again then closes.
    bool m_closeUnkept = false;
    std::unique_ptr<os::KeyState> m_keys;
    std::unique_ptr<platform::UnsavedNotesStore> m_unsaved;
    core::Viewer m_viewer{*this, *m_unsaved};
    // Ends before the viewer and the store it keeps with.
    std::shared_ptr<void> m_keptAtTheEnd;
};

} // namespace velkor::ui
