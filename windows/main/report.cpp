// The statement of the account's money movements, shown in the print window.
#include <QLabel>
#include <QPlainTextEdit>

#include "core/client_state.h"
#include "core/school/school.h"
#include "core/ui_support.h"
#include "ui_print_unit.h"
#include "windows/main/main_unit.h"
#include "windows/print/print_unit.h"

using namespace px;

void TF1::Button11Click()
{
    if (!f3_)
        return;
    Ui::Tf3* out = f3_->form();
    out->Label1->setText(QStringLiteral(" Отчет о движении средств по лицевому счету."));
    out->Memo1->clear();

    // The lines gather here and reach the memo in one go, also when a bad number stops the
    // report: the memo then keeps what was made up to that point.
    QStringList lines;
    const auto fill = [&] { out->Memo1->setPlainText(lines.join(QLatin1Char('\n'))); };
    try {
        build_report(lines);
    } catch (...) {
        fill();
        throw;
    }
    fill();
    f3_->showReport(this);
}

void TF1::build_report(QStringList& lines)
{
    const ClientState& s = state();
    school::build_statement({s.nomer_ls, s.name, s.summa_ostatka}, lines);
}
