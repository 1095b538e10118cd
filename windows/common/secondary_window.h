#pragma once
// What every window opened from another one shares: it belongs to the main window (one task
// bar entry, closed with it), it is placed once on its first show and stays where the user
// moves it afterwards, Escape closes it as its close box does, and closing it gives the
// activation back to the window it was opened from. A hidden window keeps no picture of
// itself: its next show paints it anew.
#include <QPointer>
#include <QWidget>

namespace px {

class SecondaryWindow : public QWidget {
    Q_OBJECT
public:
    // Where the first show puts the window.
    enum class Placement {
        ScreenCentre,   // centred on the desktop
        OverOpener,   // centred over the window it was opened from
        AsDesigned,   // where the form puts it (moved by the constructor)
    };

    // Makes `owner` the window's owner, so the window system keeps it above its owner and
    // ends it with the owner.
    void setOwner(QWidget* owner);
    // Shows the window (placed on the first show), raises and activates it; `opener` gets
    // the activation back when the window closes.
    void bringUp(QWidget* opener = nullptr);
    QWidget* opener() const { return opener_; }

    void setVisible(bool visible) override;

protected:
    explicit SecondaryWindow(Placement placement, QWidget* parent = nullptr);
    void showEvent(QShowEvent* e) override;
    // Called when the window has been closed or hidden (not minimised): lets go of what only
    // its next show would need again.
    virtual void releaseWhileHidden() { }

private:
    Placement placement_;
    bool placed_ = false;
    QPointer<QWidget> opener_;
};

}   // namespace px
