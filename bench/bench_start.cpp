// Start to the main window's first frame on the screen, on the demo data, against a bare Qt
// window: each a whole process, timed from the moment it is started to the moment its window
// is exposed and its first paint flushed, which the process itself reads on the monotonic
// clock (what it does after, to exit, is left out on both sides). The program's start runs as
// the unattended start of the tests makes it. Windows need a screen: without one, the
// benchmark runs itself again on a virtual one (Xvfb).
#include "BenchTable.h"
#include "PrimerCuadro.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>

namespace {

// ms from the start of the process to the first frame it saw; raises nothing, exits on failure:
// a side that never shows its window has no time to compare.
double hastaPrimerCuadro(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("AMPARO_PRIMER_CUADRO", "1");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    const qint64 desde = primercuadro::ahoraNs();
    p.start(program, args);
    if (!p.waitForFinished(60000))
        p.kill();
    bool ok = false;
    const qint64 visto =
        QString::fromLatin1(p.readAllStandardOutput()).trimmed().section('\n', -1).toLongLong(&ok);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !ok) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAllStandardError().constData());
        std::exit(1);
    }
    return (visto - desde) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window") {
        QApplication app(argc, argv);
        QMainWindow w;
        w.show();
        const qint64 visto = primercuadro::espero(&w);
        if (visto < 0)
            return 1;
        std::printf("%lld\n", static_cast<long long>(visto));
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        QCoreApplication app(argc, argv);
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BENCH_XVFB", "1");
        x.setProcessEnvironment(env);
        x.setProcessChannelMode(QProcess::ForwardedChannels);
        x.start(QStringLiteral("xvfb-run"),
                {"-a", "-s", "-screen 0 1920x1080x24", QCoreApplication::applicationFilePath()});
        if (!x.waitForStarted()) {
            std::fprintf(stderr, "bench_start: no screen and no xvfb-run to make one\n");
            return 1;
        }
        x.waitForFinished(-1);
        return x.exitCode();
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
    const bench::Figures f = bench::alternate(
        9, [&] { return hastaPrimerCuadro(QStringLiteral(AMPARO_START_EXE), {}); },
        [&] {
            return hastaPrimerCuadro(QCoreApplication::applicationFilePath(), {"--bare-window"});
        });
    bench::row("start to the main window's first frame", engine, bench::ms(f.ours),
               bench::ms(f.anchor) + " bare Qt", f.ratio, "<= 1.5x", f.ratio <= 1.5,
               qEnvironmentVariableIsSet("BENCH_XVFB")
                   ? QStringLiteral("demo data, Xvfb")
                   : QStringLiteral("demo data, display %1").arg(qEnvironmentVariable("DISPLAY")));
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
