// Copies a 50,000-row catalogue into a lookup table and fills a pick list from it.
#include "Obj_DataSet.h"
#include "TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
    QComboBox combo;

    QElapsedTimer t;
    t.start();
    auto copy = QelDataSet->CreateDataSet("CATBENCH", &q, "codigo", false, 0, "", "");
    const qint64 copyMs = t.restart();
    QelDataSet->cargo_combo_nombre(&combo, copy.get());
    const qint64 fillMs = t.elapsed();
    if (copy->RecordCount() != kRows || combo.count() != kRows) {
        std::fprintf(stderr, "wrong counts: %d rows, %d items\n", copy->RecordCount(),
                     combo.count());
        return 1;
    }
    auto rate = [](qint64 ms) { return ms > 0 ? kRows * 1000.0 / ms : 0.0; };
    std::printf("lookup copy (%s): %d rows in %lld ms, %.0f rows/s\n", qPrintable(engine), kRows,
                copyMs, rate(copyMs));
    std::printf("pick list fill: %d rows in %lld ms, %.0f rows/s\n", kRows, fillMs, rate(fillMs));
    std::printf("copy + pick list: %.0f rows/s\n", rate(copyMs + fillMs));
    return 0;
}
