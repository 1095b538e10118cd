// Resident memory after a full session of the program, beside the minimal Qt window
// (bench_window) at its first idle moment, same platform. The session runs in a process of
// its own that holds the program alone (bench_session_process: start-up with both ledgers of
// a busy account, the menu, the editor and the classifier of 20,000 addresses, the
// statement); this process prepares the server and runs the update site it asks.
//
// Run: bench/run session [runs]   (runs: starts of the minimal window, median)
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/program_settings.h"
#include "bench/result.h"
#include "tests/harness/testdb.h"

namespace {

// The words after `tag` on its line of a process's output; none when it has no such line.
QList<QByteArray> line_after(const QByteArray& output, const QByteArray& tag)
{
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(tag + ' '))
            return line.mid(tag.size() + 1).trimmed().split(' ');
    return {};
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The session and the minimal window alike.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    std::fprintf(stderr, "loading a busy account (6,000 receipts, 5,000 write-offs) and 20,000 classifier rows...\n");
    admin.exec(QStringLiteral(
        "USE school_t;"
        "INSERT INTO vp SET nomer_vp=1, name='Наличные';"
        "INSERT INTO nm (nomer_nm, name, del) VALUES (1,'Суп гороховый',0),(2,'Котлета',0),(3,'Компот',0),(4,'Хлеб',0),(5,'Каша',0);"
        // Three items a day for ten years back, today included.
        "INSERT INTO dm (nomer_dm, date, name, cena, nm1, nm2, nm3, del)"
        " SELECT seq, CURDATE() - INTERVAL (seq - 1) DIV 3 DAY, ELT(1 + seq MOD 3, 'Комплекс №1', 'Комплекс №2', 'Завтрак'),"
        "  80 + seq MOD 3 * 10, 1 + seq MOD 5, 2, 3, 0 FROM seq_1_to_10950;"
        "INSERT INTO dp (nomer_ls, nomer_vp, date, summa_dp, comment, del)"
        " SELECT '7001', 1, CURDATE() - INTERVAL seq MOD 3650 DAY, 100 + seq MOD 900, CONCAT('Оплата питания за ', seq MOD 28 + 1, ' число'), 0"
        " FROM seq_1_to_6000;"
        "INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)"
        " SELECT '7001', (seq MOD 3650) * 3 + 1, CURDATE() - INTERVAL seq MOD 3650 DAY, 80, 'Выполнен', 'заказ', 0 FROM seq_1_to_5000;"
        "INSERT INTO kladr_g (npunkt, street, sokr, pindex)"
        " SELECT CONCAT(ELT(1 + seq MOD 4, 'г. ', 'с. ', 'д. ', 'п. '),"
        "               ELT(1 + (seq DIV 4) MOD 10, 'Северогорск', 'Ивановка', 'Берёзовка', 'Лесной', 'Никольское',"
        "                   'Сосновка', 'Покровское', 'Заречный', 'Каменка', 'Троицкое'), '-', seq DIV 40),"
        "        ELT(1 + seq MOD 8, 'Центральная', 'Школьная', 'Садовая', 'Ленина', 'Лесная', 'Полевая', 'Мира', 'Гагарина'),"
        "        ELT(1 + seq MOD 2, 'ул', 'пер'), CAST(450000 + seq MOD 9999 AS CHAR)"
        " FROM seq_1_to_20000;"));
    QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("poldix_user.ini"));
    if (!folder.isValid() || !bench::write_program_settings(ini)) {
        std::fprintf(stderr, "cannot write the settings file\n");
        return 1;
    }
    QProcess session;
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QStringLiteral(POLDIX_SESSION_PROCESS), {ini});
    // The update site answers from this process's thread while the session runs.
    if (!session.waitForFinished(300000) || session.exitStatus() != QProcess::NormalExit || session.exitCode() != 0) {
        std::fprintf(stderr, "the session did not complete\n");
        return 1;
    }
    const QByteArray out = session.readAllStandardOutput();
    const QList<QByteArray> counts = line_after(out, "COUNTS"), rss = line_after(out, "VMRSS");
    if (counts.size() != 4 || rss.size() != 1) {
        std::fprintf(stderr, "the session printed no figures:\n%s\n", out.constData());
        return 1;
    }
    const double ours = rss[0].toDouble();

    // The minimal window at its first idle moment, as a process of its own.
    std::vector<double> bare;
    for (int i = 0; i < runs; ++i) {
        QProcess w;
        w.start(QStringLiteral(POLDIX_BENCH_WINDOW), {});
        if (!w.waitForFinished(30000) || w.exitCode() != 0) {
            std::fprintf(stderr, "bench_window failed\n");
            return 1;
        }
        const QList<QByteArray> v = line_after(w.readAllStandardOutput().replace(':', ' '), "VmRSS");
        bare.push_back(v.value(0).toDouble());
    }
    std::sort(bare.begin(), bare.end());
    const double b = bare[bare.size() / 2];
    std::printf("resident memory after a full session (%s receipts and %s write-offs shown, %s of 20,000 classifier rows listed,"
                " report of %s lines)\n",
                counts[0].constData(), counts[1].constData(), counts[2].constData(), counts[3].constData());
    std::printf("  poldix_user session: %8.1f MB\n", ours / 1024);
    std::printf("  minimal Qt window:   %8.1f MB  (median of %d)\n", b / 1024, runs);
    std::printf("  ratio:               %8.3f\n", ours / b);
    bench::result("resident memory after a full session", ours / 1024, b / 1024, "MB");
    return 0;
}
