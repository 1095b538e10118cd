// The statement of the account's money movements, shown in the print window.
#include "core/client_state.h"
#include "core/school/school.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"
#include "windows/statement/statement_window.h"

using namespace px;

void MainWindow::onStatementClicked()
{
    if (!statementWindow_)
        return;
    // The print window shows the whole history first; a bad number leaves the lines made up
    // to it in the memo and the window hidden.
    const ClientState& s = state();
    statementWindow_->showStatementOf(QStringLiteral(" Отчет о движении средств по лицевому счету."), {s.nomer_ls, s.name, s.summa_ostatka});
    statementWindow_->bringUp(this);
}
