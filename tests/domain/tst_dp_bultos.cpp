/*
 * Exercises Tbultos against a demo database, once per engine listed by testenv::addEngineColumn.
 * Each case builds the demo with TestDb, often edits tables with fx.exec before or between
 * constructions, opens its own connection and constructs Tbultos. It then compares what the object
 * answers or lists with direct queries through fx. Constructing Tbultos does schema work: the
 * references table, the "uc" column and an index. Several cases therefore construct it twice, or
 * pre-shape tables, to see what a first, a resumed and a later start each change. RecordingDialogs
 * collects any error dialog, and every case expects that list to stay empty.
 */
#include "RecordingDialogs.h"
#include "TestEnv.h"
#include "WidgetText.h"
#include "dp_bultos.h"

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Ordering by code and then reference gives one fixed row order, so codes that appear twice
// compare the same on every engine.
const char* kReferencias =
    "select codigo, referencia from bultos_referencias order by codigo, referencia";

} // namespace

// Each slot has a _data twin that only adds the engine column, so QTest runs every case once per
// engine.
class TestBultos : public QObject {
    Q_OBJECT
private slots:
    void primerArranqueCompletaElEsquema_data() { testenv::addEngineColumn(); }
    void primerArranqueCompletaElEsquema();
    void arranqueInterrumpidoSeCompleta_data() { testenv::addEngineColumn(); }
    void arranqueInterrumpidoSeCompleta();
    void segundoArranqueNoRehaceNada_data() { testenv::addEngineColumn(); }
    void segundoArranqueNoRehaceNada();
    void ampliacionNuncaAchica_data() { testenv::addEngineColumn(); }
    void ampliacionNuncaAchica();
    void busquedasYListas_data() { testenv::addEngineColumn(); }
    void busquedasYListas();
    void codigosExternos_data() { testenv::addEngineColumn(); }
    void codigosExternos();
    void referencias_data() { testenv::addEngineColumn(); }
    void referencias();
};

void TestBultos::primerArranqueCompletaElEsquema() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // Inserted before the first construction: a second CAJ row with another external code, a
    // CAJ/CT pair the demo also yields, and a bulk type with no external code.
    QCOMPARE(fx.exec("ADUANA_DEPO",
                     QStringList{"insert into DUA00016 (codigo, nombre, cod_externo, granel) "
                                 "values ('CAJ', 'CAJAS', 'CT', 0)",
                                 "insert into DUA00016 (codigo, nombre, cod_externo, granel) "
                                 "values ('CAJ', 'CAJAS', 'BX', 0)",
                                 "insert into DUA00016 (codigo, nombre, granel) "
                                 "values ('SUE', 'SUELTO', 1)"}),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    Tbultos b(db.get(), false);
    QCOMPARE(dialogs.errors, QStringList());
    // The query only works once the constructor has added "uc"; count(uc) skips nulls, so "0"
    // means no row holds a value in it yet.
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(uc) from DUA00016"), QString("0"));
    // One reference per package type and external code, a repeated pair once, a type without
    // external code with an empty one.
    QCOMPARE(fx.column("ADUANA_DEPO", kReferencias),
             (QStringList{"BUL", "CAJ", "CAJ", "CNT", "GRA", "PAL", "SUE", "TAM"}));
    // CT is reached through two rows yet listed once, while BX from the extra row is listed too.
    QCOMPARE(fx.column("ADUANA_DEPO", "select referencia from bultos_referencias where "
                                      "codigo='CAJ' order by referencia"),
             (QStringList{"BX", "CT"}));
    QCOMPARE(fx.value("ADUANA_DEPO", "select referencia from bultos_referencias where "
                                     "codigo='SUE'"),
             QString(""));
    // The copies are read after the schema work and carry the new column.
    QVERIFY(b.Data->FieldByName("uc").has_value());
    // Both copies are checked, because a copy read before the column existed would lack the field.
    QVERIFY(b.DataImp->FieldByName("uc").has_value());
}

// A first start that made the references table and stopped before its fill was committed:
// the next start fills it and adds the index.
void TestBultos::arranqueInterrumpidoSeCompleta() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // An empty references table with the same columns and no index is what an interrupted first
    // start leaves behind.
    QCOMPARE(fx.exec("ADUANA_DEPO",
                     "create table bultos_referencias(codigo varchar(50), referencia varchar(50))"),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    Tbultos b(db.get(), false);
    QCOMPARE(dialogs.errors, QStringList());
    // Six codes, one for each demo package type.
    QCOMPARE(fx.column("ADUANA_DEPO", kReferencias),
             (QStringList{"BUL", "CAJ", "CNT", "GRA", "PAL", "TAM"}));
    // After the resumed start, storing PAL/PX is expected to be rejected with EDatabaseError.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, b.salvoReferencia("PAL", "PX"));
}

// The first construction sits in its own block so it is finished before the tables are edited and
// the second start is traced.
void TestBultos::segundoArranqueNoRehaceNada() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    { Tbultos b(db.get(), false); }
    QCOMPARE(fx.exec("ADUANA_DEPO", QStringList{"delete from bultos_referencias where "
                                                "codigo='PAL'",
                                                "update DUA00016 set uc=1 where codigo='CAJ'"}),
             QString());
    QStringList statements;
    // Statements are simplified so that whitespace differences don't stop the exact count below
    // from matching; the tap is cleared right after construction so later queries aren't recorded.
    setStatementTap([&](const QString& s) { statements << s.simplified(); });
    Tbultos b(db.get(), false);
    setStatementTap({});
    QCOMPARE(dialogs.errors, QStringList());
    // Without the code prefix both copies come from one read of the table.
    QCOMPARE(statements.count(QStringLiteral("select * from DUA00016")), 1);
    // Both name look-ups answer from that single read.
    QCOMPARE(b.doy_nombre_Impr(QStringLiteral("PAL")), QString("PALLETS"));
    QCOMPARE(b.doy_nombre(QStringLiteral("PAL")), QString("PALLETS"));
    // Five is the six first-start references minus PAL's, so the second start neither refills the
    // table nor restores the deleted pair.
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(*) from bultos_referencias"), QString("5"));
    // The value set between starts survives, so the column is not reset on a later start.
    QCOMPARE(fx.value("ADUANA_DEPO", "select uc from DUA00016 where codigo='CAJ'"), QString("1"));
    // The unique index is there: a pair cannot be stored twice.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, b.salvoReferencia("CAJ", "CT"));
}

// A 120-character external code must come through two starts unshortened, and the column must not
// be narrowed.
void TestBultos::ampliacionNuncaAchica() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    const QString largo = QString("X").repeated(120);
    // MariaDB gets the column widened to 150 first so the long value can be stored.
    if (fx.isMariaDb())
        QCOMPARE(fx.exec("ADUANA_DEPO", "alter table DUA00016 modify cod_externo varchar(150)"),
                 QString());
    QCOMPARE(fx.exec("ADUANA_DEPO",
                     "update DUA00016 set cod_externo='" + largo + "' where codigo='PAL'"),
             QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    { Tbultos b(db.get(), false); }
    Tbultos b(db.get(), false);
    QCOMPARE(dialogs.errors, QStringList());
    QCOMPARE(fx.value("ADUANA_DEPO", "select cod_externo from DUA00016 where codigo='PAL'"), largo);
    QCOMPARE(b.doy_codigo_ext("PALLETS"), largo);
    // Only on MariaDB is the declared width read from information_schema, and it must still be
    // 150.
    if (fx.isMariaDb())
        QCOMPARE(fx.value("ADUANA_DEPO",
                          "select CHARACTER_MAXIMUM_LENGTH from information_schema.COLUMNS where "
                          "TABLE_SCHEMA=DATABASE() and TABLE_NAME='DUA00016' and "
                          "COLUMN_NAME='cod_externo'"),
                 QString("150"));
}

// After the first start, PAL and TAM get uc 1, BUL gets 0, CNT gets 2, and the rest keep no value.
void TestBultos::busquedasYListas() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    { Tbultos primero(db.get(), false); }
    QCOMPARE(fx.exec("ADUANA_DEPO", QStringList{"update DUA00016 set uc=1 where codigo in "
                                                "('PAL', 'TAM')",
                                                "update DUA00016 set uc=0 where codigo='BUL'",
                                                "update DUA00016 set uc=2 where codigo='CNT'"}),
             QString());
    Tbultos b(db.get(), false);
    QCOMPARE(b.doy_nombre("GRA"), QString("GRANEL"));
    // Look-ups are case-sensitive: a lower-case code finds nothing.
    QCOMPARE(b.doy_nombre("gra"), QString());
    QCOMPARE(b.doy_nombre_Impr("TAM"), QString("TAMBORES"));
    QCOMPARE(b.doy_codigo("PALLETS"), QString("PAL"));
    QCOMPARE(b.doy_codigo("NADA"), QString());
    QVERIFY(b.es_granel("GRA"));
    QVERIFY(!b.es_granel("CAJ"));
    QVERIFY(!b.es_granel("XYZ"));
    QVERIFY(b.existe("CNT"));
    QVERIFY(!b.existe("cnt"));

    // The same combo is reused for every list, and each expected list is exact, so each fill
    // replaces what was there.
    QComboBox c;
    b.cargo_combo_nombre(&c, true);
    QCOMPARE(testenv::comboTexts(c), (QStringList{"PALLETS", "TAMBORES"}));
    // Two entries leave nothing selected.
    QCOMPARE(c.currentIndex(), -1);
    // An empty "uc" counts as 0; any value but 0 and 1 is never listed.
    b.cargo_combo_nombre(&c, false);
    QCOMPARE(testenv::comboTexts(c), (QStringList{"BULTOS", "CAJAS", "GRANEL"}));
    b.cargo_combo_codigo(&c, false);
    QCOMPARE(testenv::comboTexts(c), (QStringList{"BUL", "CAJ", "GRA"}));
    // b would still list its old rows, so a new Tbultos is built to see these changes.
    QCOMPARE(fx.exec("ADUANA_DEPO", "update DUA00016 set uc=1 where codigo='TAM'"), QString());
    QCOMPARE(fx.exec("ADUANA_DEPO", "update DUA00016 set uc=0 where codigo='PAL'"), QString());
    Tbultos otro(db.get(), false);
    otro.cargo_combo_codigo(&c, true);
    QCOMPARE(testenv::comboTexts(c), QStringList{"TAM"});
    // With a single entry, that entry is selected.
    QCOMPARE(c.currentIndex(), 0);
}

// Stores external codes that contain a quote and checks that they are read back exactly. It then
// checks searches by part of an external code and a duplicate CAJ row added behind the object's
// back.
void TestBultos::codigosExternos() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tbultos b(db.get(), false);
    QCOMPARE(b.doy_codigo_ext("CAJAS"), QString("CT"));
    QCOMPARE(b.doy_codigo_ext("NADA"), QString());
    b.grabo_cod_ext("BUL", "PK'2");
    QCOMPARE(b.doy_codigo_ext("BULTOS"), QString("PK'2"));
    // "K'" is only part of "PK'2", so this search matches a fragment of the external code.
    QCOMPARE(b.doy_Codigo_por_Cod_externo("K'"), QString("BUL"));
    QCOMPARE(b.doy_Codigo_por_Cod_externo("QQ"), QString());
    // Another package type whose external code is this one's code, never itself.
    b.grabo_cod_ext("TAM", "PAL");
    QCOMPARE(b.doy_nombre_ext("PAL"), QString("TAMBORES"));
    b.grabo_cod_ext("PAL", "PAL");
    b.grabo_cod_ext("TAM", "DR");
    QCOMPARE(b.doy_nombre_ext("PAL"), QString());
    QVERIFY(!b.EstaDuplicado("CAJ"));
    QCOMPARE(fx.exec("ADUANA_DEPO", "insert into DUA00016 (codigo, nombre, cod_externo, granel) "
                                    "values ('CAJ', 'CAJAS', 'BX', 0)"),
             QString());
    // The row inserted after construction is seen, so EstaDuplicado looks at the table rather than
    // at the copy.
    QVERIFY(b.EstaDuplicado("CAJ"));
    // Only the CAJ row with BX is removed; the one with CT stays.
    b.Elimino("CAJ", "BX");
    QCOMPARE(fx.column("ADUANA_DEPO", "select cod_externo from DUA00016 where codigo='CAJ'"),
             QStringList{"CT"});

    QTreeWidget lv;
    lv.setColumnCount(3);
    b.CargoLv(&lv);
    // The first row shows the external code stored above, so CargoLv reads the table as it is now.
    QCOMPARE(testenv::rowTexts(lv).value(0), QString("BUL|PK'2|BULTOS"));
    QCOMPARE(lv.topLevelItemCount(), 6);
    QTreeWidget lista;
    lista.setColumnCount(2);
    b.listoCodigoDescripcion(&lista);
    QCOMPARE(testenv::rowTexts(lista).first(), QString("BUL|BULTOS"));
    b.listoCodigoDescripcion(&lista);
    // Twelve is two calls of six rows each: listoCodigoDescripcion appends without clearing.
    QCOMPARE(lista.topLevelItemCount(), 12);
}

// Adds, finds, lists and removes references, including one whose text holds a quote.
void TestBultos::referencias() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    Tbultos b(db.get(), false);
    QVERIFY(b.existeReferencia("CAJ", "CT"));
    QVERIFY(!b.existeReferencia("CAJ", "PK"));
    b.salvoReferencia("CAJ", "CAJA'S");
    QVERIFY(b.existeReferencia("CAJ", "CAJA'S"));
    QCOMPARE(b.doyCodigoPorReferencia("CAJA'S"), QString("CAJ"));
    QCOMPARE(b.doyCodigoPorReferencia("NINGUNA"), QString());
    QTreeWidget lista;
    lista.setColumnCount(3);
    b.listoReferencias(&lista, "CAJ");
    QStringList refs = testenv::rowTexts(lista);
    // Sorted before comparing, so the order in which the two rows come back does not matter.
    refs.sort();
    QCOMPARE(refs, (QStringList{"CAJAS|CAJ|CAJA'S", "CAJAS|CAJ|CT"}));
    QCOMPARE(lista.topLevelItemCount(), 2);
    b.listoReferencias(&lista, QString());
    // Seven is the six first-start references plus the one saved above, not nine, so this call
    // replaced the two earlier rows.
    QCOMPARE(lista.topLevelItemCount(), 7);
    QCOMPARE(testenv::rowTexts(lista).first().section('|', 0, 1), QString("BULTOS|BUL"));
    b.eliminoReferencia("CAJ", "CAJA'S");
    QVERIFY(!b.existeReferencia("CAJ", "CAJA'S"));
    // Back to the six references the first start wrote.
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(*) from bultos_referencias"), QString("6"));
}

QTEST_MAIN(TestBultos)
#include "tst_dp_bultos.moc"
