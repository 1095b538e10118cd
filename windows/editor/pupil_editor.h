#pragma once
// The editor of the pupil's personal data.
#include <QPointer>
#include <functional>
#include <memory>

#include "core/gateway.h"
#include "core/school/school.h"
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

    // The checks before a save, each asking the school once the one before has passed; `valid`
    // gets the class number to write once all have. A save under way ignores another.
    void validateRecord(const std::function<void(const QString& classNumber)>& valid);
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
    struct Typed;
    // No typed character the journal could not keep.
    bool typedSavable();
    void checkCard(const std::shared_ptr<Typed>& t, const std::function<void(const QString&)>& valid);
    void checkAddress(const std::shared_ptr<Typed>& t, const std::function<void(const QString&)>& valid);
    // A check asked of the school; `then` gets its answer.
    void lookUp(std::function<px::school::Lookup()> job, std::function<void(const px::school::Lookup&)> then);
    void stopChecking();
    // The save once the checks passed.
    void saveChecked(const QString& classNumber);
    // What the user is told when the save did not go through (`length`: the column's length,
    // looked up for a value too long).
    QString refusalText(const px::QueryOutcome& o, const px::school::Lookup& length);
    px::Session& session_;
    std::unique_ptr<Ui::PupilEditor> ui;
    void takeAddressesFrom(AddressPicker* picker);
    px::OnDemand<AddressPicker> addressPicker_;
    bool filled_ = false;   // the fields hold the record or the user's typing
    bool checking_ = false;   // the checks of a save are under way
};
