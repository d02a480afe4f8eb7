// Start to the main window shown, on the demo data, against a bare Qt window: each a whole
// process (start, window shown, exit), timed the same way. The program's start runs as the
// unattended start of the tests makes it, which ends once the main window is shown.
#include "BenchTable.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window") {
        QApplication app(argc, argv);
        QMainWindow w;
        w.show();
        QCoreApplication::processEvents();
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QString engine = testenv::currentEngine();
    TestDb fixture(engine, TestDb::Demo);
    if (!fixture.ok()) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(fixture.error()));
        return 1;
    }
    if (!qEnvironmentVariableIsSet("BENCH_NO_HEADER"))
        bench::header();
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        const double t = bench::timedMs([&] {
            p.start(program, args);
            if (!p.waitForFinished(60000))
                p.kill();
        });
        if (p.exitCode() != 0)
            std::fprintf(stderr, "%s: %s\n", qPrintable(program),
                         p.readAllStandardError().constData());
        return t;
    };
    const bench::Figures f = bench::alternate(
        9, [&] { return run(QStringLiteral(AMPARO_START_EXE), {}); },
        [&] { return run(QCoreApplication::applicationFilePath(), {"--bare-window"}); });
    bench::row("start to the main window shown (demo data)", engine, bench::ms(f.ours),
               bench::ms(f.anchor) + " bare Qt", f.ratio, "<= 1.5x", f.ratio <= 1.5);
    // The statements one start sends, counted from a start of its own after the timed ones
    // (whatever the first start of a database upgrades is done by then).
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("sentencias.txt"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("AMPARO_SENTENCIAS", list);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(AMPARO_START_EXE), {});
        p.waitForFinished(60000);
        QFile f(list);
        int count = 0;
        if (f.open(QIODevice::ReadOnly))
            count = static_cast<int>(f.readAll().count('\n'));
        std::printf("statements at start (%s): %d\n", qPrintable(engine), count);
        if (qEnvironmentVariableIsSet("BENCH_START_SENTENCIAS"))
            QFile::copy(list, qEnvironmentVariable("BENCH_START_SENTENCIAS"));
    }
    return 0;
}
