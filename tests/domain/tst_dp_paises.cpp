/*
 * Exercises TPaises, which reads the country table DUA00007 into an in-memory copy (Data) when
 * built, limited by an optional filter. From that copy it answers lookups by code, name,
 * two-letter code, LATU code, prefix and region, and fills combo boxes, tree widgets and a
 * completing line edit; references, one per country, live in DUA00007R. The first construction
 * adds the codigo_pais column and the reference table. The tests therefore build a first object,
 * change data through the fixture and build another to see what it reads. The widgets need an
 * application object, which QTEST_MAIN creates.
 */
#include "TestEnv.h"
#include "WidgetText.h"
#include "dp_paises.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <memory>

class TestPaises : public QObject {
    Q_OBJECT
private slots:
    void primerArranqueAgregaTablaYColumna_data() { testenv::addEngineColumn(); }
    void primerArranqueAgregaTablaYColumna();
    void listaOrdenadaYBusquedas_data() { testenv::addEngineColumn(); }
    void listaOrdenadaYBusquedas();
    void paisUnicoQuedaElegido_data() { testenv::addEngineColumn(); }
    void paisUnicoQuedaElegido();
    void codigoDeDosLetras_data() { testenv::addEngineColumn(); }
    void codigoDeDosLetras();
    void otrasColumnas_data() { testenv::addEngineColumn(); }
    void otrasColumnas();
    void referencias_data() { testenv::addEngineColumn(); }
    void referencias();
    void completaElNombre_data() { testenv::addEngineColumn(); }
    void completaElNombre();
};

void TestPaises::primerArranqueAgregaTablaYColumna() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    {
        // An empty filter reads every country.
        TPaises p(db.get(), QString());
        // The copy was read before the column was added, and the list is filled all the same.
        QVERIFY(!p.Data->FieldByName("codigo_pais").has_value());
        QComboBox c;
        p.cargo_combo(&c);
        // All seven demo countries are listed.
        QCOMPARE(c.count(), 7);
    }
    // The added column starts empty in every row, and the new reference table holds no row.
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(codigo_pais) from DUA00007"), QString("0"));
    QCOMPARE(fx.value("ADUANA_DEPO", "select count(*) from DUA00007R"), QString("0"));
    QCOMPARE(fx.exec("ADUANA_DEPO",
                     QStringList{"update DUA00007 set codigo_pais='UY' where codigo=845",
                                 "insert into DUA00007R (codigo, referencia) values (845, 'R')"}),
             QString());
    // A second start finds both and keeps what they hold.
    TPaises p(db.get(), QString());
    QVERIFY(p.Data->FieldByName("codigo_pais").has_value());
    // The second object reads codigo_pais and the reference from what the fixture wrote.
    QCOMPARE(p.doy_codigo_pais_DGI(845), QString("UY"));
    QCOMPARE(p.doy_referencia(845), QString("R"));
    // The index keeps one reference per country.
    QVERIFY(!fx.exec("ADUANA_DEPO", "insert into DUA00007R (codigo, referencia) values (845, "
                                    "'S')")
                 .isEmpty());
}

void TestPaises::listaOrdenadaYBusquedas() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TPaises p(db.get(), QString());
    QComboBox c;
    p.cargo_combo(&c);
    // Each entry pairs the shown name with the code as item data, and the list is sorted by name.
    QCOMPARE(testenv::comboEntries(c).mid(0, 3),
             (QStringList{"ARGENTINA=32", "BRASIL=76", "CHINA=156"}));
    // With several countries nothing is selected; with a single one it is.
    QCOMPARE(c.currentIndex(), -1);
    QCOMPARE(p.doy_nombre(845), QString("URUGUAY"));
    // An unknown code gives an empty name.
    QCOMPARE(p.doy_nombre(1), QString());
    // Name lookups match the stored text exactly, accents included.
    QCOMPARE(p.doy_codigo(QString::fromUtf8("ESPAÑA")), 724);
    // Case matters: "Uruguay" finds nothing and gives 0.
    QCOMPARE(p.doy_codigo("Uruguay"), 0);
    p.cargo_combo_tipo_1(&c);
    QCOMPARE(testenv::comboTexts(c), (QStringList{"ARGENTINA", "BRASIL", "PARAGUAY", "URUGUAY"}));
    // Region 2 holds only CHINA; region 0 lists all seven.
    p.cargo_combo_region(&c, 2);
    QCOMPARE(testenv::comboTexts(c), QStringList{"CHINA"});
    p.cargo_combo_region(&c, 0);
    QCOMPARE(c.count(), 7);
    // Appends without emptying.
    p.cargo_combo_latu(&c);
    QCOMPARE(c.count(), 14);
    QTreeWidget lista;
    lista.setColumnCount(2);
    // Column 0 takes the code and column 1 the name.
    p.listoCodigoDescripcion(&lista);
    QCOMPARE(lista.topLevelItemCount(), 7);
    QCOMPARE(lista.topLevelItem(0)->text(0), QString("32"));
    QCOMPARE(lista.topLevelItem(0)->text(1), QString("ARGENTINA"));

    // A filter limits the copy.
    TPaises m(db.get(), "region=1");
    m.cargo_combo(&c);
    QCOMPARE(c.count(), 4);
    // Lookups search the copy only, so a country outside the filter gives 0.
    QCOMPARE(m.doy_codigo("CHINA"), 0);
}

void TestPaises::paisUnicoQuedaElegido() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // Leaves URUGUAY alone in the table.
    QCOMPARE(fx.exec("ADUANA_DEPO", "delete from DUA00007 where codigo<>845"), QString());
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TPaises p(db.get(), QString());
    QComboBox c;
    p.cargo_combo(&c);
    QCOMPARE(testenv::comboEntries(c), QStringList{"URUGUAY=845"});
    // A single entry is selected at once.
    QCOMPARE(c.currentIndex(), 0);
}

void TestPaises::codigoDeDosLetras() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    { TPaises primero(db.get(), QString()); }
    // The first object, built and destroyed just above, adds the column this update fills;
    // codigo_pais takes pais for every country but 840.
    QCOMPARE(fx.exec("ADUANA_DEPO", "update DUA00007 set codigo_pais=pais where codigo<>840"),
             QString());
    TPaises p(db.get(), QString());
    QCOMPARE(p.doy_codigo_por_Codigo_Pais("AR"), 32);
    QCOMPARE(p.doy_codigo_por_Codigo_Pais("ZZ"), 0);
    // An empty code finds nothing.
    QCOMPARE(p.doy_codigo_por_Codigo_Pais(""), 0);
    QCOMPARE(p.doy_codigo_pais_DGI(76), QString("BR"));
    // doy_codigo_pais still answers "US" for 840, whose codigo_pais the update left empty, so its
    // answer does not come from that column.
    QCOMPARE(p.doy_codigo_pais(840), QString("US"));
    // An unknown code gives an empty string.
    QCOMPARE(p.doy_codigo_pais(1), QString());
    QCOMPARE(p.doy_codigo_por_Codigo_Pais_ISO("CN"), 156);
}

void TestPaises::otrasColumnas() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TPaises p(db.get(), QString());
    QCOMPARE(p.doy_nombre_latu(858), QString("URUGUAY"));
    QCOMPARE(p.doy_codigo_latu("URUGUAY"), 858);
    QCOMPARE(p.doy_cod_latu_por_cod(845), 858);
    QCOMPARE(p.doy_codigo_por_pais("BRASIL"), 76);
    QCOMPARE(p.doy_codigo_por_pais("NINGUNO"), 0);
    QCOMPARE(p.doy_codigo_por_prefijo("PY"), 600);
    QCOMPARE(p.doy_prefijo(156), QString("CN"));
    // es_oriente and es_mercosur answer by country code.
    QVERIFY(p.es_oriente(156));
    QVERIFY(!p.es_oriente(845));
    QVERIFY(p.es_mercosur(845));
    QVERIFY(!p.es_mercosur(840));
}

void TestPaises::referencias() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TPaises p(db.get(), QString());
    // A second save for the same country replaces the first reference, the one with a quote
    // included.
    p.salvo_referencia(32, "ARG'1");
    p.salvo_referencia(32, "ARG2");
    QCOMPARE(p.doy_referencia(32), QString("ARG2"));
    // The reverse lookup finds the country by its current reference; the replaced one finds
    // nothing.
    QCOMPARE(p.doy_referencia(QString("ARG2")), 32);
    QCOMPARE(p.doy_referencia(QString("ARG'1")), 0);
    p.salvo_referencia(76, "BRA");
    // An empty reference deletes the country's row, so only the row of 76 remains.
    p.salvo_referencia(32, QString());
    QCOMPARE(p.doy_referencia(32), QString());
    QCOMPARE(fx.column("ADUANA_DEPO", "select codigo from DUA00007R"), QStringList{"76"});
}

void TestPaises::completaElNombre() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("ADUANA_DEPO");
    QVERIFY(db);
    TPaises p(db.get(), QString());
    QLineEdit e;
    e.setText("PARA");
    // Pais completes the typed prefix to the first country name that starts with it and selects
    // the part it added.
    p.Pais(&e);
    QCOMPARE(e.text(), QString("PARAGUAY"));
    // The selection starts after the four typed letters and covers "GUAY".
    QCOMPARE(e.selectionStart(), 4);
    QCOMPARE(e.selectedText(), QString("GUAY"));
    e.setText("XX");
    // Text that starts no name, and empty text, are left as they are.
    p.Pais(&e);
    QCOMPARE(e.text(), QString("XX"));
    e.clear();
    p.Pais(&e);
    QCOMPARE(e.text(), QString());
}

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(TestPaises)
#include "tst_dp_paises.moc"
