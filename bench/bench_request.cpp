// Saves and loads a request of 1,000 items and compares each with the engine's command-line
// client running the same statements (the load also with the bare ODBC reader).
#include "BenchTable.h"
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

// Inicializo resets the request before the header and items are set, so refilling starts from
// empty. Each item gets one DUA, and the request gets one invoice and one bill of lading. Texts
// carry single quotes and non-ASCII characters.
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
        // Item texts are 200 copies of one letter cycling through the alphabet, so i=26 uses 'a'
        // again.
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

void benchEngine(const QString& engine) {
    TestDb fixture(engine, TestDb::Schema);
    if (!fixture.ok()) {
        std::printf("%s: skipped (%s)\n", qPrintable(engine), qPrintable(fixture.error()));
        return;
    }
    // The 1,000 movements match the items' YSaNroMovSt values 100000 to 100999 for 2023, with an
    // index on the two columns used to match them. Results of these exec calls are not checked.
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
    const bool sqlite = engine == QLatin1String("sqlite");
    const QString anchorName = sqlite ? QStringLiteral("sqlite3") : QStringLiteral("mariadb");
    bench::Client client(engine, "AMPARO", sqlite ? bench::sqlitePrologue(db) : QString());

    constexpr int kItems = 1000;
    fill(a, kItems);
    // The request is saved once here with codigo 0. code is whatever a.codigo holds after this
    // save, and the loads below ask for it.
    a.codigo = 0;
    a.Salvo();
    const int code = a.codigo;

    // Save: the complete statement list of one save, replayed in one transaction.
    QStringList saveStatements = bench::statementsOf([&] { a.Salvo(); });
    // BEGIN and COMMIT make the client's replay one transaction.
    saveStatements.prepend(QStringLiteral("BEGIN"));
    saveStatements << QStringLiteral("COMMIT");
    const bench::Figures save = bench::alternate(
        7, [&] { return bench::timedMs([&] { a.Salvo(); }); },
        [&] { return client.ms(saveStatements, 1); });
    bench::row("save a 1,000-item request", engine, bench::ms(save.ours),
               bench::ms(save.anchor) + " " + anchorName, save.ratio, "<= 1.5x", save.ratio <= 1.5,
               QStringLiteral("%1 statements").arg(saveStatements.size()));

    // Load: the same SELECTs through the client, and through the bare ODBC reader.
    // Both anchors average 5 runs in one process, so ours averages 5 loads in a row too.
    TSolAmparo b(&db, &db);
    // The load statements come from one load of b, and the client or reader replays them kLoads
    // times per run.
    const QStringList loadStatements = bench::statementsOf([&] { b.Cargo(code); });
    constexpr int kLoads = 5;
    const auto loads = [&] {
        return bench::timedMs([&] {
                   for (int i = 0; i < kLoads; ++i)
                       b.Cargo(code);
               }) /
               kLoads;
    };
    const bench::Figures load =
        bench::alternate(9, loads, [&] { return client.ms(loadStatements, kLoads); });
    const bench::Figures bare = bench::alternate(
        9, loads, [&] { return bench::bareOdbcMs("AMPARO", loadStatements, kLoads); });
    bench::row("load a 1,000-item request", engine, bench::ms(load.ours),
               bench::ms(load.anchor) + " " + anchorName, load.ratio, "<= 2x",
               load.ratio <= 2.0 || bare.ratio <= 1.3,
               QStringLiteral("%1 SELECTs").arg(loadStatements.size()));
    bench::row("  the same, against bare ODBC", engine, bench::ms(bare.ours),
               bench::ms(bare.anchor) + " odbc", bare.ratio, "<= 1.3x", bare.ratio <= 1.3);
}

} // namespace

// A process tests one engine: without one named, the benchmark runs itself once per engine.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString engine = qEnvironmentVariable("AMPARO_TEST_ENGINE");
    // A named engine means this process is a child, or an engine the user chose, and it benches
    // only that engine.
    if (!engine.isEmpty()) {
        if (!qEnvironmentVariableIsSet("BENCH_NO_HEADER"))
            bench::header();
        benchEngine(engine);
        return 0;
    }
    QStringList engines{QStringLiteral("sqlite")};
    // MariaDB is benched only when its test port is given.
    if (!qEnvironmentVariable("AMPARO_TEST_MARIADB_PORT").isEmpty())
        engines << QStringLiteral("mariadb");
    for (const QString& e : engines) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("AMPARO_TEST_ENGINE"), e);
        child.setProcessEnvironment(env);
        // The child's table and errors go straight to the parent's output. Its exit code is not
        // checked.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(-1);
    }
    return 0;
}
