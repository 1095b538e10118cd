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
    // The lines gather here and reach the print window in one go, also when a bad number
    // stops the report: it then keeps what was made up to that point.
    const QString title = QStringLiteral(" Отчет о движении средств по лицевому счету.");
    QStringList lines;
    const auto fill = [&] { statementWindow_->setStatement(title, lines); };
    try {
        buildStatement(lines);
    } catch (...) {
        fill();
        throw;
    }
    fill();
    statementWindow_->bringUp(this);
}

void MainWindow::buildStatement(QStringList& lines)
{
    const ClientState& s = state();
    school::build_statement({s.nomer_ls, s.name, s.summa_ostatka}, lines);
}
