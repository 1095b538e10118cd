#pragma once
// Main window: start-up sequence, status lines, balance and personal data, ledgers and
// meal planning.
#include <QDate>
#include <QWidget>
#include <optional>

#include "core/connect.h"

namespace Ui {
class TF1;
}
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
namespace px {
class TextGrid;
}
class TF4;
class TF2;
class Tf3;

class TF1 : public QWidget, public px::AccountView {
    Q_OBJECT
public:
    explicit TF1(QWidget* parent = nullptr);
    ~TF1() override;

    // The windows the buttons show (created after this one).
    void setWindows(Tf3* f3, TF2* f2, TF4* f4);

    // The start-up sequence, run each time this window becomes the program's active window.
    void FormActivate();
    // The part of it after the update check: from the first connection to the ledgers and the
    // planning boxes.
    void connectAndPrepare();
    void FormHide() { }

    // Ledgers and planning.
    void load_receipts();
    void load_write_offs();
    void prepare_planning();
    void Button2Click();
    void st0Change();
    void st1Change();
    void st0Exit();
    void st1Exit();
    // Key handlers: true when the key was taken (no character reaches the edit part).
    bool edt_kompl0KeyPress(QKeyEvent* e);
    bool edt_kompl1KeyPress(QKeyEvent* e);
    bool st0KeyPress(QKeyEvent* e);
    bool st1KeyPress(QKeyEvent* e);

    void Button1Click();
    void Button10Click();
    void Button11Click();

    // AccountView
    void setLabel(const QString& objectName, const QString& text) override;
    QString label(const QString& objectName) const override;
    void showProgress() override;

    Ui::TF1* form() const { return ui; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    // The update part of every activation: the probe, the caption with the version, the update
    // check. On the first activation an unreachable site ends the program with its message; on
    // a later one the check is skipped and `statusNote` says so. False when the program has been
    // told to end.
    bool updateSteps(QString& statusNote);
    void statusChange(QComboBox* st, const QString& snapshot);
    void statusExit(QComboBox* st, const QString& snapshot);
    bool blockKey(QComboBox* box, QKeyEvent* e, bool opensList);
    // Enables the planning boxes, locks the served days and takes the snapshot.
    void lockAndSnapshot();
    // Reloads the write-offs with the boxes showing what is stored, then lock and snapshot.
    void reloadWriteOffs();
    // Writes one planning day; false when the confirmation must stop here.
    bool confirmDay(int day);
    // The statement of movements, line by line; a bad number throws, leaving what was made.
    void build_report(QStringList& lines);

    // A day's choice changed on screen but not yet confirmed, and the stored order it was
    // made over: kept across a reload while that order stays as it was.
    struct UnconfirmedChoice {
        QDate date;
        QString storedKompl, storedStatus, kompl, status;
    };
    void keepUnconfirmedChoices(std::optional<UnconfirmedChoice> (&choices)[2]);
    void restoreUnconfirmedChoices(const std::optional<UnconfirmedChoice> (&choices)[2]);

    Ui::TF1* ui;
    QDate snapshotDates_[2];   // the days the planning snapshot belongs to
    Tf3* f3_ = nullptr;
    TF2* f2_ = nullptr;
    TF4* f4_ = nullptr;
};
