#pragma once
// Main window: start-up sequence, status lines, balance and personal data, ledgers and
// meal planning.
#include <QDate>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/planning_model.h"
#include "core/school/balance_warning.h"
#include "core/session.h"
#include "windows/common/on_demand.h"

namespace Ui {
class MainWindow;
}
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;
namespace px {
class PagedList;
class TextGrid;
}   // namespace px
class MenuWindow;
class PupilEditor;
class StatementWindow;

class MainWindow : public QWidget, public px::AccountView {
    Q_OBJECT
public:
    explicit MainWindow(px::Session& session, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The balance's look while the planned meals exceed it: a dark red that keeps 4.5:1 on
    // the window's grey (plain red has 2.2:1).
    static QString shortfallBalanceStyle() { return QStringLiteral("color: #900000;"); }
    // The write-offs grid's amount of a waiting order stored without a charge: the price it
    // will cost, marked as expected (by a sign the grid's code page holds).
    static QString expectedAmount(const QString& price) { return QLatin1Char('~') + price; }

    // The windows the buttons open, made already.
    void setWindows(StatementWindow* statement, PupilEditor* editor, MenuWindow* menu);
    // The windows the buttons open, each made by its function when first opened.
    void makeWindowsWith(px::OnDemand<StatementWindow>::Make statement, px::OnDemand<PupilEditor>::Make editor,
                         px::OnDemand<MenuWindow>::Make menu);

    // Each time this window becomes the program's active window, everything is loaded anew:
    // the update check, the connections, the account, the ledgers and the planning boxes.
    void onActivated();
    // The part of it after the update check: from the first connection to the ledgers and the
    // planning boxes.
    // `done` runs once it has ended (also when it failed).
    void connectAndPrepare(std::function<void()> done = {});

    // Ledgers and planning. The receipts come a screenful first, the rest as the grid is
    // scrolled.
    void loadReceipts();
    const px::PagedList& receiptsList() const { return *receiptsList_; }
    // The write-offs with each planning day's boxes showing its stored order.
    void loadWriteOffs();
    // The planning boxes' lists and days, then both ledgers and the boxes showing the stored
    // orders; `done` runs once they show.
    void preparePlanning(std::function<void()> done = {});
    void onConfirmClicked();
    // The guard of a day's status box: picked from its list, and left by the focus.
    void onStatusChosen(int day);
    void onStatusLeft(int day);
    // Key handlers: true when the key was taken (no character reaches the edit part).
    bool todayMealKeyPress(QKeyEvent* e);
    bool nextDayMealKeyPress(QKeyEvent* e);
    bool todayStatusKeyPress(QKeyEvent* e);
    bool nextDayStatusKeyPress(QKeyEvent* e);

    void onMenuClicked();
    void onEditPupilClicked();
    void onStatementClicked();

    // Several pupils: the selector lists them; choosing one runs the start-up for its account
    // (its school may be another one) and remembers it for the next start. Everything the
    // windows do then acts on that pupil.
    void choosePupil(const QString& account);
    // A pupil of the selector and what this run knows of it.
    struct Pupil {
        enum State {
            NotLoaded,   // not tried in this run: shown by its number
            Loaded,   // the account was read: shown with its name
            Missing,   // the school has no live account with this number
            NoSchool,   // the directory has no school for its prefix
            Unreachable,   // its school's server did not answer
            NotNumber,   // the entry is not an account number: never tried
        };
        QString number, name;
        State state = NotLoaded;
    };
    // The account the window shows (or tries to).
    const QString& pupil() const { return chosen_; }

    // The planning of the two days whose boxes this window shows.
    const px::PlanningModel& planning() const { return planning_; }

    // AccountView
    void showStatus(const QString& text) override;
    QString status() const override;
    void showSyncLine(const QString& text) override;
    void showAccount(const px::Account& account) override;
    void showProgress() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    // The start-up after the update check; `note` stands before the connection's status.
    void prepareWithNotes(const QString& note, std::function<void()> done);
    // Whether a control that waits while the session works can be used otherwise.
    void setAvailable(QWidget* w, bool on);
    // The pupils from the settings; keeps what is known of those still listed.
    void syncPupils();
    // The selector's entries as they are known now; shown only with several pupils.
    void showPupils();
    // Shows or hides the selector; the window fits itself to the controls again.
    void placeSelector(bool shown);
    // The previous pupil's data off the window before another one is loaded.
    void clearPupil();
    // A pupil without a school or whose school did not answer: nothing of it can be used.
    void disablePupil();
    // The balance against the waiting orders of the two planning days (read with the
    // ledgers): the label turns red and a line of its own says what is lacking.
    void showShortfall(const QString& sentence);
    // The update part of every activation, on the session's thread: the probe, the caption with
    // the version, the update check. On the first activation an unreachable site ends the
    // program with its message; on a later one the check is skipped and the note given to
    // `then` says so. `then` is not called when the program has been told to end.
    struct UpdateStep;
    void checkForUpdate(std::function<void(const QString& statusNote)> then);
    bool blockKey(QComboBox* box, QKeyEvent* e, bool opensList);
    // The ledgers read on the session's thread (the receipts only when asked), the planning
    // prepared (with receipts) or reloaded from the write-offs, and the shortfall.
    struct Ledgers;
    void readLedgers(bool withReceipts, std::function<void()> done);
    void setLedgerHeaders();
    // A failed read keeps the rows shown before.
    void showReceipts(const px::school::Read<QList<px::school::Receipt>>& receipts, const QString& account, int count);
    void showWriteOffs(const px::school::Read<QList<px::school::WriteOff>>& writeOffs);
    // After a write: the write-offs again, the boxes showing what is stored, locks and snapshot.
    void reloadWriteOffs();
    // While the session works, what would start more work or change the planning takes no
    // input, and shows disabled once the wait lasts kLockShownAfterMs.
    void showBusy(bool busy);
    void showLocked();
    bool lockedInput(QObject* obj, const QEvent* ev) const;
    static constexpr int kLockShownAfterMs = 150;
    // The start-up's outcome: the selector, the messages, then the planning days and boxes.
    void started(const px::StartupOutcome& outcome, std::function<void()> done);
    // A planning day's boxes (day 0: today, 1: the next working day).
    QComboBox* mealBox(int day) const;
    QComboBox* statusBox(int day) const;
    // The boxes show the model's choices; showPlanning also its locks.
    void showChoices();
    void showPlanning();
    // What a day's boxes show now, as the user's choice.
    void forwardChoice(int day);

    px::Session& session_;
    std::unique_ptr<Ui::MainWindow> ui;
    px::PlanningModel planning_;
    px::OnDemand<StatementWindow> statementWindow_;
    px::OnDemand<PupilEditor> editor_;
    px::OnDemand<MenuWindow> menuWindow_;
    px::PagedList* receiptsList_;   // owned by the receipts grid

    QList<Pupil> pupils_;
    QString chosen_;
    bool selectorShown_ = false;
    QMap<QLabel*, QString> formTexts_;   // the personal data captions before any account
    QString shortfall_;   // the low-balance warning shown, if any
    QString savedNote_;   // the editor saved the record: said after the activation's reload
    QString balanceStyle_;   // the balance label's own colour
    // The update site answered the first activation: from then on an outage of the site skips
    // the update check instead of ending the program.
    bool updateSiteAnswered_ = false;
    // The user has been told that the account was not found (one pupil: once per run).
    bool accountMissingTold_ = false;
    bool loading_ = false;   // an activation's start-up is under way
    bool ending_ = false;   // the start-up failed: the program ends shortly
    bool busy_ = false;   // the session works: the controls of available_ take no input
    bool lockedShown_ = false;   // ... and show disabled
    QTimer* lockShown_ = nullptr;
    QMap<QWidget*, bool> available_;   // each control that waits while busy, and whether it may be used otherwise
    QPointer<QWidget> refocus_;   // the focus before the controls were disabled
};
