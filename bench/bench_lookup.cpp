// Copies a 50,000-row catalogue into a lookup table and compares the rate with the engine's
// client selecting the same rows, and with the bare ODBC reader; fills a pick list from it.
#include "BenchTable.h"
#include "Obj_DataSet.h"
#include "TestEnv.h"

#include <QApplication>
#include <QComboBox>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The catalogue is inserted as 50 multi-row statements of 1,000 rows each.
    constexpr int kRows = 50000;
    constexpr int kBatch = 1000;
    const QString engine = testenv::currentEngine();
    TestDb fixture(engine, TestDb::Empty);
    if (!fixture.ok()) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(fixture.error()));
        return 1;
    }
    QStringList st{"create table CATBENCH (codigo integer, nombre varchar(60), extra varchar(10))"};
    for (int b = 0; b < kRows; b += kBatch) {
        QStringList values;
        for (int i = b; i < b + kBatch; ++i)
            values << QString("(%1, 'Nombre de prueba %2', 'x')").arg(i).arg((i * 7919) % kRows);
        st << "insert into CATBENCH values " + values.join(',');
    }
    // The table creation and all inserts go through one exec call, and an error from any of them
    // ends the run.
    const QString err = fixture.exec("ADUANA_DEPO", st);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(err));
        return 1;
    }
    DBConn db;
    TDBParameters p;
    p.Alias = "ADUANA_DEPO";
    if (!db.Connect(p, QString())) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    TQelQuery q(&db);
    if (!qEnvironmentVariableIsSet("BENCH_NO_HEADER"))
        bench::header();
    const QStringList select{"select * from CATBENCH order by codigo"};
    // The client is built before timing, since its constructor measures the empty-script baseline
    // that client.ms subtracts.
    bench::Client client(engine, "ADUANA_DEPO", QString());
    std::unique_ptr<TQelClientDataset> kept;
    // The previous dataset is released before the clock starts, so its teardown is not counted as
    // copy time.
    const auto copy = [&] {
        kept.reset();
        return bench::timedMs(
            [&] { kept = QelDataSet->CreateDataSet("CATBENCH", &q, "codigo", false, 0, "", ""); });
    };
    // Millions of rows per second: 50,000 rows in 25 ms gives 2.00M rows/s.
    const auto rate = [](double ms) {
        return QString::number(ms > 0 ? kRows / ms / 1000.0 : 0.0, 'f', 2) + "M rows/s";
    };
    const QString anchorName = engine == QLatin1String("sqlite") ? "sqlite3" : "mariadb";
    // Rates: the ratio is ours over the anchor's, so higher is better.
    const bench::Figures f = bench::alternate(5, copy, [&] { return client.ms(select, 3); });
    // f.ratio is our time over the client's, so its inverse compares rates. For example, 30 ms
    // against 10 ms gives ratio 3, and 1/3 = 0.33 just meets the goal.
    bench::row("copy 50,000 catalogue rows (rate)", engine, rate(f.ours),
               rate(f.anchor) + " " + anchorName, 1 / f.ratio, ">= 0.33", 1 / f.ratio >= 0.33);
    const bench::Figures bare =
        bench::alternate(5, copy, [&] { return bench::bareOdbcMs("ADUANA_DEPO", select, 3); });
    bench::row("  the same, against bare ODBC (time)", engine, bench::ms(bare.ours),
               bench::ms(bare.anchor) + " odbc", bare.ratio, "<= 1.3x", bare.ratio <= 1.3);

    // A separate dataset is made outside any timing so that only the pick-list fill is measured.
    auto data = QelDataSet->CreateDataSet("CATBENCH", &q, "codigo", false, 0, "", "");
    QComboBox combo;
    const double fill = bench::timedMs([&] { QelDataSet->cargo_combo_nombre(&combo, data.get()); });
    std::printf("  (pick list of %d names filled in %.1f ms)\n", int(combo.count()), fill);
    return 0;
}
