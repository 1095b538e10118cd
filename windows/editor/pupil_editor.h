#pragma once
// The editor of the pupil's personal data.
#include <QPointer>
#include <memory>

#include "core/gateway.h"
#include "core/session.h"
#include "windows/common/on_demand.h"
#include "windows/common/secondary_window.h"

namespace Ui {
class PupilEditor;
}
class QComboBox;
class AddressPicker;

class PupilEditor : public px::SecondaryWindow {
    Q_OBJECT
public:
    // Not modal; the first show centres it on the desktop.
    explicit PupilEditor(px::Session& session, QWidget* parent = nullptr);
    ~PupilEditor() override;

    // The classifier that "..." opens; the address chosen there fills the address fields.
    void setAddressPicker(AddressPicker* picker);
    // The same, made by `make` when "..." is first pressed.
    void makeAddressPickerWith(px::OnDemand<AddressPicker>::Make make);

    // The fields show the session's record when the editor is opened; coming back to it from
    // the classifier or another window keeps what is typed.
    void onActivated();
    bool isFilled() const { return filled_; }
    void onSaveClicked();
    void onCancelClicked();
    void onPickAddressClicked();
    void onBenefitClicked();

    // The checks before a save; gives the class number to write.
    bool validateRecord(QString& classNumber);
    void saveRecord();
    // The address chosen in the classifier.
    void setAddress(const QString& settlement, const QString& street);

    // The column a server's refusal names ("... for column 'adr_flat' at row 1"), or empty.
    static QString refusedColumn(const QString& reason);

    // The card digits: the field's text without its comma, blanks trimmed.
    QString cardDigits() const;

protected:
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    // What the user is told when the save did not go through.
    QString refusalText(const px::QueryOutcome& o);
    px::Session& session_;
    std::unique_ptr<Ui::PupilEditor> ui;
    void takeAddressesFrom(AddressPicker* picker);
    px::OnDemand<AddressPicker> addressPicker_;
    bool filled_ = false;   // the fields hold the record or the user's typing
};
