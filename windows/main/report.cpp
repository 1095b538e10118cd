// The statement of the account's money movements, shown in the print window.
#include "core/client_state.h"
#include "core/school/school.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_unit.h"
#include "windows/print/print_unit.h"

using namespace px;

void TF1::Button11Click()
{
    if (!f3_)
        return;
    // The lines gather here and reach the print window in one go, also when a bad number
    // stops the report: it then keeps what was made up to that point.
    const QString title = QStringLiteral(" Отчет о движении средств по лицевому счету.");
    QStringList lines;
    const auto fill = [&] { f3_->setReport(title, lines); };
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
