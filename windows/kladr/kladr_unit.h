#pragma once
// The address classifier that fills the editor's address.
#include <QPointer>
#include <QWidget>

namespace Ui {
class TSpr_kladr;
}
class TF2;

class TSpr_kladr : public QWidget {
    Q_OBJECT
public:
    explicit TSpr_kladr(QWidget* parent = nullptr);
    ~TSpr_kladr() override;

    // The editor that receives the chosen address and takes the focus back.
    void setEditor(TF2* editor);

    void FormActivate();
    void kladr_search();
    void kladr_choose();
    void strGridDblClick();
    void Button1Click();

    Ui::TSpr_kladr* form() const { return ui; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Hides the window and hands the focus back to the editor.
    void leave();

    Ui::TSpr_kladr* ui;
    QPointer<TF2> editor_;
};
