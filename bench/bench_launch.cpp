// Program start to the first idle main window: the real poldix_user started as a process of
// its own from a program folder whose settings point at the bench server and at a quiet
// update site, beside the minimal Qt window (bench_window) and beside the main window's form
// alone, built from its .ui file with no logic (bench_forms), each started the same way. All end
// at their first idle moment after the main window's activation (POLDIX_EXIT_WHEN_IDLE=1);
// the time runs from fork to the end of the process. Median of the runs.
//
// Run: bench/run launch [runs]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/program_settings.h"
#include "bench/result.h"
#include "tests/harness/testdb.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Starts the program with its output in `log`, waits for it; milliseconds from the fork to
// its end, or a negative value when it did not end with status 0.
double launch(const QString& exe, const QString& log)
{
    const QByteArray path = QFile::encodeName(exe), logPath = QFile::encodeName(log);
    QElapsedTimer e;
    e.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return -1;
    // A start that fails waits for its message box to be answered: given up after a minute.
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && e.elapsed() < 60000)
        usleep(500);
    const double ms = double(e.nsecsElapsed()) / 1e6;
    if (done != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    // A pupil of some months: receipts and orders fill both grids.
    admin.exec(QStringLiteral("USE school_t; INSERT INTO vp VALUES (1,'Наличные',0);"
                              "INSERT INTO dm (nomer_dm,date,name,cena,nm1) VALUES (1,CURDATE(),'Комплекс №1',80.00,1);"
                              "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,comment,del)"
                              " SELECT '7001',1,CURDATE() - INTERVAL seq*3 DAY,500.00,'Оплата',0 FROM seq_0_to_59;"
                              "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,comment,del)"
                              " SELECT '7001',1,CURDATE(),80.00,'Выполнен','заказ',0 FROM seq_0_to_59;"));

    // A program folder of its own: the settings are read from beside the executable. The
    // update site runs in this process (its own thread) and publishes nothing.
    QTemporaryDir folder;
    const QString exe = folder.filePath(QStringLiteral("poldix_user"));
    if (!folder.isValid() || !QFile::copy(QStringLiteral(POLDIX_EXE), exe)) {
        std::fprintf(stderr, "cannot make the program folder\n");
        return 1;
    }
    if (!bench::write_program_settings(folder.filePath(QStringLiteral("poldix_user.ini"))))
        return 1;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("POLDIX_EXIT_WHEN_IDLE", "1");
    const QString window = QStringLiteral(POLDIX_BENCH_WINDOW), log = folder.filePath(QStringLiteral("output.log"));
    const QString forms = QStringLiteral(POLDIX_BENCH_FORMS);
    std::vector<double> ours, bare, formsOnly;
    // One start of each first, so that both meet warm file caches.
    for (int i = -1; i < runs; ++i) {
        const double o = launch(exe, log);
        if (o < 0) {
            QFile out(log);
            out.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "poldix_user did not reach an idle window:\n%s\n", out.readAll().constData());
            return 1;
        }
        const double b = launch(window, log);
        if (b < 0) {
            std::fprintf(stderr, "bench_window failed\n");
            return 1;
        }
        const double f = launch(forms, log);
        if (f < 0) {
            std::fprintf(stderr, "bench_forms failed\n");
            return 1;
        }
        if (i >= 0) {
            ours.push_back(o);
            bare.push_back(b);
            formsOnly.push_back(f);
        }
    }
    const double o = median(ours), b = median(bare);
    std::printf("program start to the first idle main window, %d runs (median)\n", runs);
    std::printf("  poldix_user:        %8.1f ms  (best %.1f)\n", o, *std::min_element(ours.begin(), ours.end()));
    std::printf("  minimal Qt window:  %8.1f ms  (best %.1f)\n", b, *std::min_element(bare.begin(), bare.end()));
    std::printf("  ratio:              %8.3f\n", o / b);
    const double f = median(formsOnly);
    std::printf("  the same form, no logic: %8.1f ms  (best %.1f), ratio %.3f\n", f, *std::min_element(formsOnly.begin(), formsOnly.end()), o / f);
    bench::result("program start to first idle window", o, b, "ms");
    bench::result("program start to first idle window, beside the same form without logic", o, f, "ms");
    return 0;
}
