/*
 * Exercises the catalogue classes Taduanas, TTipo_transp, TUc and Ttipo_doc against a demo
 * database. Most cases run once per engine. Each case may first reshape a table with fx.exec, then
 * opens a connection, constructs one class with or without the code prefix, and checks look-ups,
 * combo fills and fields against the rows it set up. Construction reads the table, so changes made
 * afterwards through fx are not seen by an existing object. One case traces the statements issued
 * during construction; another drops a table to see it recreated.
 */
#include "TestEnv.h"
#include "WidgetText.h"
#include "dp_catalogos.h"

#include <QComboBox>
#include <QTest>

#include <memory>

namespace {

// Midnight of the given day, so the date rows differ only by day unless a time is given.
QDateTime dia(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

} // namespace

class TestCatalogos : public QObject {
    Q_OBJECT
private slots:
    void aduanasValidasEnUnaFecha_data();
    void aduanasValidasEnUnaFecha();
    void aduanasBusquedas_data() { testenv::addEngineColumn(); }
    void aduanasBusquedas();
    void aduanasConPrefijo_data() { testenv::addEngineColumn(); }
    void aduanasConPrefijo();
    void transportes_data() { testenv::addEngineColumn(); }
    void transportes();
    void transporteUnicoQuedaElegido_data() { testenv::addEngineColumn(); }
    void transporteUnicoQuedaElegido();
    void unidadesComerciales_data() { testenv::addEngineColumn(); }
    void unidadesComerciales();
    void unidadesSinTablaLaCreanUnaVez_data() { testenv::addEngineColumn(); }
    void unidadesSinTablaLaCreanUnaVez();
    void sinPrefijoLeenSuTablaUnaVez_data() { testenv::addEngineColumn(); }
    void sinPrefijoLeenSuTablaUnaVez();
    void tiposDeDocumento_data() { testenv::addEngineColumn(); }
    void tiposDeDocumento();
};

// Written by hand rather than with addEngineColumn because it adds a date and an expected outcome.
// Every row uses currentEngine, so the date cases run on one engine per run. The dates sit on and
// just outside the 2020-01-01 to 2029-12-31 validity of the office inserted below.
void TestCatalogos::aduanasValidasEnUnaFecha_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QDateTime>("fecha");
    QTest::addColumn<bool>("listada");
    const QString e = testenv::currentEngine();
    QTest::newRow("primer dia") << e << dia(2020, 1, 1) << true;
    QTest::newRow("en medio") << e << dia(2024, 6, 15) << true;
    QTest::newRow("ultimo dia") << e << dia(2029, 12, 31) << true;
    // 18:00 on the last day is still listed, so the end bound is compared by day, not by
    // timestamp.
    QTest::newRow("ultimo dia con hora")
        << e << QDateTime(QDate(2029, 12, 31), QTime(18, 0)) << true;
    QTest::newRow("dia anterior") << e << dia(2019, 12, 31) << false;
    QTest::newRow("dia siguiente") << e << dia(2030, 1, 1) << false;
}

void TestCatalogos::aduanasValidasEnUnaFecha() {
    QFETCH(QString, engine);
    QFETCH(QDateTime, fecha);
    QFETCH(bool, listada);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // The table is emptied so that only these two offices exist; SIN FIN has an empty end date and
    // is never expected in a dated list.
    QCOMPARE(fx.exec("ADUANA_DEPO",
                     QStringList{"delete from DUA00002",
                                 "insert into DUA00002 (codigo, nombre, desde, hasta, amparo) "
                                 "values (3, 'DECADA', '20200101', '20291231', 1)",
                                 "insert into DUA00002 (codigo, nombre, desde, hasta, amparo) "
                                 "values (5, 'SIN FIN', '20000101', '', 1)"}),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Taduanas a(db.get(), false);
    QComboBox c;
    a.cargo_combo(&c, fecha);
    QCOMPARE(testenv::comboTexts(c), listada ? QStringList{"DECADA"} : QStringList{});
    // Even a single listed office leaves the combo without a selection.
    QCOMPARE(c.currentIndex(), -1);
    // The zero date lists every office, whatever its validity.
    a.cargo_combo(&c, QDateTime());
    QCOMPARE(testenv::comboTexts(c), (QStringList{"DECADA", "SIN FIN"}));
    // 1899-12-30 at midnight counts as the zero date too and lists both offices.
    a.cargo_combo(&c, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    QCOMPARE(c.count(), 2);
}

void TestCatalogos::aduanasBusquedas() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // A second COLONIA with code 20; the demo already has one under code 2.
    QCOMPARE(fx.exec("ADUANA_DEPO", "insert into DUA00002 (codigo, nombre, desde, hasta, amparo) "
                                    "values (20, 'COLONIA', '20000101', '20991231', 0)"),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Taduanas a(db.get(), false);
    QCOMPARE(a.doy_codigo("MONTEVIDEO"), 1);
    QCOMPARE(a.doy_codigo("montevideo"), 0);
    QCOMPARE(a.doy_nombre(10), QString("AEROPUERTO DE CARRASCO"));
    QCOMPARE(a.doy_nombre(99), QString());
    // Two offices with one name: the look-up finds the first, the walk keeps the last.
    QCOMPARE(a.doy_codigo("COLONIA"), 2);
    QVERIFY(a.cargo_nombre("COLONIA"));
    QCOMPARE(a.codigo, 20);
    QVERIFY(!a.cargo_nombre("NINGUNA"));
    // A failed search leaves codigo as the last success set it.
    QCOMPARE(a.codigo, 20);
    QVERIFY(a.cargo_codigo(4));
    QCOMPARE(a.nombre, QString("FRAY BENTOS"));
    // inicializo returns true and clears both fields.
    QVERIFY(a.inicializo());
    QCOMPARE(a.codigo, 0);
    QCOMPARE(a.nombre, QString());

    QComboBox c;
    a.cargo_combo_derivado(&c, QDateTime());
    // Names come sorted, and COLONIA appears once.
    QCOMPARE(testenv::comboTexts(c),
             (QStringList{"AEROPUERTO DE CARRASCO", "COLONIA", "FRAY BENTOS", "MONTEVIDEO"}));
    a.cargo_combo_derivado(&c, dia(2024, 1, 1));
    QCOMPARE(c.count(), 4);
}

void TestCatalogos::aduanasConPrefijo() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Taduanas a(db.get(), true);
    // With the prefix, list names carry the code two digits wide, the print name stays plain, and
    // the prefixed name is accepted back as a search key.
    QCOMPARE(a.doy_nombre(1), QString("01 - MONTEVIDEO"));
    QCOMPARE(a.doy_nombre_Impr(1), QString("MONTEVIDEO"));
    QCOMPARE(a.doy_codigo("01 - MONTEVIDEO"), 1);
}

void TestCatalogos::transportes() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // FLUVIAL, code 2, gets cost 0; only the filtered fill below leaves it out.
    QCOMPARE(fx.exec("ADUANA_DEPO", "update DUA00003 set costo=0 where codigo=2"), QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TTipo_transp t(db.get(), false);
    QCOMPARE(t.doy_codigo("AEREO"), 4);
    QCOMPARE(t.doy_nombre(3), QString("TERRESTRE"));
    QCOMPARE(t.doy_nombre_Impr(3), QString("TERRESTRE"));
    QComboBox c;
    t.cargo_combo(&c, false);
    // comboEntries pairs each text with its item data, so both the codes and the order by code are
    // checked.
    QCOMPARE(testenv::comboEntries(c),
             (QStringList{"MARITIMO=1", "FLUVIAL=2", "TERRESTRE=3", "AEREO=4"}));
    QCOMPARE(c.currentIndex(), -1);
    t.cargo_combo(&c, true);
    QCOMPARE(testenv::comboEntries(c), (QStringList{"MARITIMO=1", "TERRESTRE=3", "AEREO=4"}));
    t.cargo_combo_terrestre(&c);
    QCOMPARE(testenv::comboTexts(c), QStringList{"TERRESTRE"});
    QCOMPARE(c.currentIndex(), 0);
    t.asigno_transporte_por_defecto(4);
    // The table keeps only the chosen default transport.
    QCOMPARE(fx.column("ADUANA_DEPO", "select codigo from DUA00003"), QStringList{"4"});
    // The copy keeps what it read.
    QCOMPARE(t.doy_nombre(1), QString("MARITIMO"));
}

void TestCatalogos::transporteUnicoQuedaElegido() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // Only MARITIMO is left, to see how a one-entry combo is selected.
    QCOMPARE(fx.exec("ADUANA_DEPO", "delete from DUA00003 where codigo<>1"), QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TTipo_transp t(db.get(), false);
    QComboBox c;
    t.cargo_combo(&c, false);
    QCOMPARE(testenv::comboEntries(c), QStringList{"MARITIMO=1"});
    QCOMPARE(c.currentIndex(), 0);
}

void TestCatalogos::unidadesComerciales() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TUc u(db.get(), false);
    QCOMPARE(u.doy_codigo("LITRO"), 3);
    QCOMPARE(u.doy_nombre(2), QString("KILOGRAMO"));
    QCOMPARE(u.doy_solo_nombre(5), QString("DOCENA"));
    QCOMPARE(u.doy_nombreImpr(5), QString("DOCENA"));
    // The code for the authority is answered as text; an unknown code gives an empty string.
    QCOMPARE(u.doy_codigoDNA(7), QString("07"));
    QCOMPARE(u.doy_codigoDNA(99), QString());
    QCOMPARE(u.doy_nombreImprPorCodigoDNA("05"), QString("DOCENA"));
    QCOMPARE(u.doy_nombreImprPorCodigoDNA("99"), QString());
    QComboBox c;
    u.cargo_combo(&c);
    QCOMPARE(testenv::comboTexts(c),
             (QStringList{"DOCENA", "KILOGRAMO", "LITRO", "METRO CUBICO", "UNIDAD"}));
    // Entries are sorted by name and carry the unit code as item data: KILOGRAMO at index 1 holds
    // 2.
    QCOMPARE(c.itemData(1).toInt(), 2);
    // The blank entry comes first, ahead of the sorted names.
    u.cargo_combo_mas_blanco(&c);
    QCOMPARE(testenv::comboTexts(c),
             (QStringList{"", "DOCENA", "KILOGRAMO", "LITRO", "METRO CUBICO", "UNIDAD"}));

    // With the code prefix the authority's code is shown, three digits wide.
    TUc p(db.get(), true);
    QCOMPARE(p.doy_nombre(2), QString("002 - KILOGRAMO"));
    QCOMPARE(p.doy_nombreImpr(2), QString("KILOGRAMO"));
}

// Without the code prefix the copy for printing holds what the copy for lists holds: the table
// is read once, and each copy walks its rows on its own.
void TestCatalogos::sinPrefijoLeenSuTablaUnaVez() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    QStringList statements;
    setStatementTap([&](const QString& s) { statements << s.simplified(); });
    Taduanas a(db.get(), false);
    TTipo_transp t(db.get(), false);
    TUc u(db.get(), false);
    setStatementTap({});
    // filter matches substrings, so each table must appear in exactly one recorded statement.
    for (const char* table : {"DUA00002", "DUA00003", "DUA00023"})
        QCOMPARE(statements.filter(QStringLiteral("select * from %1").arg(table)).size(), 1);

    QCOMPARE(a.doy_nombre_Impr(4), QString("FRAY BENTOS"));
    QVERIFY(a.cargo_codigo(1));
    QCOMPARE(a.nombre, QString("MONTEVIDEO"));
    QCOMPARE(a.doy_nombre_Impr(10), QString("AEROPUERTO DE CARRASCO"));
    QCOMPARE(t.doy_nombre_Impr(4), QString("AEREO"));
    QCOMPARE(u.doy_nombreImpr(5), QString("DOCENA"));
    QCOMPARE(u.doy_nombreImprPorCodigoDNA("05"), QString("DOCENA"));
    QCOMPARE(u.doy_nombre(2), QString("KILOGRAMO"));
}

// With its table dropped, TUc creates it on construction and works as an empty catalogue. A later
// start keeps the rows found there.
void TestCatalogos::unidadesSinTablaLaCreanUnaVez() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    QCOMPARE(fx.exec("ADUANA_DEPO", "drop table DUA00023"), QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    {
        TUc u(db.get(), false);
        // The data set is active with no rows, so look-ups and the combo answer empty instead of
        // failing.
        QVERIFY(u.Data->activa);
        QCOMPARE(u.Data->RecordCount(), 0);
        QCOMPARE(u.doy_codigo("UNIDAD"), 0);
        QCOMPARE(u.doy_codigoDNA(1), QString());
        QCOMPARE(u.doy_nombreImprPorCodigoDNA("01"), QString());
        QComboBox c;
        u.cargo_combo(&c);
        QCOMPARE(c.count(), 0);
    }
    // This insert succeeds only because the construction above created the table.
    QCOMPARE(fx.exec("ADUANA_DEPO", "insert into DUA00023 (codigo, nombre) values (1, 'UNIDAD')"),
             QString());
    // The next start finds the table and keeps its rows.
    TUc u(db.get(), false);
    QCOMPARE(u.doy_codigo("UNIDAD"), 1);
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(*) from DUA00023"), QString("1"));
}

void TestCatalogos::tiposDeDocumento() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Ttipo_doc t(db.get(), false);
    QCOMPARE(t.doy_codigo("RUT"), 4);
    QCOMPARE(t.doy_nombre(2), QString("CEDULA DE IDENTIDAD"));
    // The text overload finds code 0 too.
    QCOMPARE(t.doy_nombre(QString("0")), QString("NUMERO INTERNO"));
    QCOMPARE(t.doy_nombre(7), QString());
    QCOMPARE(t.doy_codigo_DGI(4), QString("2"));
    QCOMPARE(t.doy_codigo_DGI(9), QString());
    QComboBox c;
    t.cargo_combo(&c);
    QCOMPARE(testenv::comboTexts(c), (QStringList{"CEDULA DE IDENTIDAD", "NUMERO INTERNO", "RUT"}));
    // The combo without the internal number drops code 0 and selects nothing.
    t.cargo_combo_sin_interno(&c);
    QCOMPARE(testenv::comboEntries(c), (QStringList{"CEDULA DE IDENTIDAD=2", "RUT=4"}));
    QCOMPARE(c.currentIndex(), -1);
}

QTEST_MAIN(TestCatalogos)
#include "tst_dp_catalogos.moc"
