#pragma once
// The editor of the pupil's personal data.
#include <QPointer>
#include <QWidget>

#include "core/gateway.h"

namespace Ui {
class TF2;
}
class QComboBox;
class TSpr_kladr;

class TF2 : public QWidget {
    Q_OBJECT
public:
    explicit TF2(QWidget* parent = nullptr);
    ~TF2() override;

    // The main window that takes the focus back when the editor hides, and the classifier.
    void setWindows(QWidget* mainWindow, TSpr_kladr* kladr);

    void FormCreate();
    void FormActivate();
    void FormHide();
    void Button1Click();
    void Button2Click();
    void Button15Click();
    void CheckBox1Click();

    // The checks before a save; gives the class number to write.
    bool validate_record(QString& nomerVk);
    void save_record();
    // The address chosen in the classifier.
    void setAddress(const QString& settlement, const QString& street);

    // The column a server's refusal names ("... for column 'adr_flat' at row 1"), or empty.
    static QString refused_column(const QString& reason);

    // The card digits: the field's text without its comma, blanks trimmed.
    QString card_digits() const;

    Ui::TF2* form() const { return ui; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    // What the user is told when the save did not go through.
    QString refusal_text(const px::StatementOutcome& o);
    // Hides the window and hands the focus back to the main window.
    void leave();

    Ui::TF2* ui;
    QPointer<QWidget> main_;
    QPointer<TSpr_kladr> kladr_;
    bool placed_ = false;
};
