// Saves and loads requests of 10, 100 and 1,000 items on each engine and compares the save
// with the engine's own command-line client running the same statements in one transaction.
#include "Objetos.h"
#include "TestEnv.h"
#include "ob_Amparo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kRepeticiones = 5;

double bestMs(const std::function<void()>& work) {
    double best = 1e18;
    for (int i = 0; i < kRepeticiones; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

void fill(TSolAmparo& a, int items) {
    a.Inicializo();
    a.estado = 9;
    a.nombre = QStringLiteral("Banco de pruebas");
    a.YSaCerOri = QStringLiteral("CO-2023-000123");
    a.YSaNomEnEm = QStringLiteral("Cámara de Comercio 'Exterior'");
    a.YSaFecIngre = QDate(2023, 9, 28);
    for (int i = 0; i < items; ++i) {
        TAmparoItem* it = a.AmparoItems.Add();
        it->YSAITEM = i + 1;
        it->YSADenCom = QString(200, QChar('a' + i % 26));
        it->YSADenCom1 = QString(120, QChar(0xF1));
        it->YSaCntUni = 10 + i;
        it->YSaTipUni = QStringLiteral("CAJ");
        it->YSaFobDol = 1000.25 + i;
        it->YSaNCM = QStringLiteral("8471.30.12.00");
        it->YSaAnoMovSt = 2023;
        it->YSaNroMovSt = 100000 + i;
        it->YSaAcu = QStringLiteral("Decisión 'CMC' 01/09");
        it->Operacion = QStringLiteral("S");
        TAmparoItemDua* d = it->Duas.Add();
        d->aduana = 1;
        d->Ano = 2023;
        d->Numero = 500000 + i;
        d->Item = 1;
    }
    TAmparoFactura* f = a.Facturas.Add();
    f->YSaFacNro = QStringLiteral("A-0001");
    TAmparoConocimiento* c = a.Conocimientos.Add();
    c->YSaCoTpoTra = 1;
    c->YSaCoOri = QStringLiteral("BL-1");
}

// Runs a script with the engine's client; the time of a script that does nothing is
// subtracted, so that only the statements count.
double clientMs(const QString& engine, const QString& script) {
    QString program;
    QStringList args;
    QString header;
    if (engine == QLatin1String("sqlite")) {
        program = QStringLiteral("sqlite3");
        args << testenv::dataSourceEntry("AMPARO", "Database");
        header = QStringLiteral(".bail on\n");
    } else {
        program = QStringLiteral("mariadb");
        args << "--no-defaults"
             << "--protocol=tcp"
             << "-h127.0.0.1"
             << "-P" + qEnvironmentVariable("AMPARO_TEST_MARIADB_PORT") << "-uroot"
             << testenv::dataSourceEntry("AMPARO", "DATABASE");
        header =
            QStringLiteral("SET SESSION sql_mode=CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\n");
    }
    const QString path = QDir::tempPath() + "/bench_request_" + engine + ".sql";
    const auto run = [&](const QString& body) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1.0;
        f.write((header + "BEGIN;\n" + body + "COMMIT;\n").toUtf8());
        f.close();
        return bestMs([&] {
            QProcess p;
            p.setStandardInputFile(path);
            p.start(program, args);
            p.waitForFinished(-1);
            if (p.exitCode() != 0)
                std::fprintf(stderr, "%s: %s\n", qPrintable(program),
                             p.readAllStandardError().constData());
        });
    };
    const double empty = run(QString());
    const double full = run(script);
    return full - empty;
}

void benchEngine(const QString& engine) {
    TestDb fixture(engine, TestDb::Schema);
    if (!fixture.ok()) {
        std::printf("%s: skipped (%s)\n", qPrintable(engine), qPrintable(fixture.error()));
        return;
    }
    fixture.exec("AMPARO", {"create table if not exists CARGA001 (movimiento integer, ano_mov "
                            "integer, amparo integer, tipobulto varchar(3))",
                            "create index CARGA001BENCH on CARGA001 (movimiento, ano_mov)"});
    QStringList movements;
    for (int i = 0; i < 1000; ++i)
        movements << QStringLiteral("insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                    "(%1, 2023, 0)")
                         .arg(100000 + i);
    fixture.exec("AMPARO", movements);

    DBConn db;
    TDBParameters p;
    p.Alias = QStringLiteral("AMPARO");
    if (!db.Connect(p, QString())) {
        std::printf("%s: no connection\n", qPrintable(engine));
        return;
    }
    TSolAmparo a(&db, &db);
    nro_deposito = 12;
    std::printf("%-7s %6s %12s %12s %12s %12s %7s\n", "engine", "items", "new save ms", "save ms",
                "client ms", "load ms", "ratio");
    for (int items : {10, 100, 1000}) {
        fill(a, items);
        const double nuevo = bestMs([&] {
            a.codigo = 0;
            a.Salvo();
        });
        const int code = a.codigo;
        const double guardo = bestMs([&] { a.Salvo(); });

        // The statements of one more save, for the client to replay.
        LogsQuerys.clear();
        a.cons->log = true;
        a.cons_depo->log = true;
        a.Salvo();
        a.cons->log = false;
        a.cons_depo->log = false;
        QString script =
            "select movimiento, ano from AMP00002\nwhere codigo=" + QString::number(code) + ";\n";
        for (int i = 1; i < LogsQuerys.size(); i += 2)
            script += LogsQuerys[i] + ";\n";
        const double client = clientMs(engine, script);

        TSolAmparo b(&db, &db);
        const double carga = bestMs([&] { b.Cargo(code); });
        std::printf("%-7s %6d %12.2f %12.2f %12.2f %12.2f %7.2f\n", qPrintable(engine), items,
                    nuevo, guardo, client, carga, client > 0 ? guardo / client : 0.0);
    }
}

} // namespace

// A process tests one engine: without one named, the benchmark runs itself once per engine.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString engine = qEnvironmentVariable("AMPARO_TEST_ENGINE");
    if (!engine.isEmpty()) {
        benchEngine(engine);
        return 0;
    }
    QStringList engines{QStringLiteral("sqlite")};
    if (!qEnvironmentVariable("AMPARO_TEST_MARIADB_PORT").isEmpty())
        engines << QStringLiteral("mariadb");
    for (const QString& e : engines) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("AMPARO_TEST_ENGINE"), e);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(-1);
    }
    return 0;
}
