// Lookup tables copied from each engine: look-ups, pick lists and reloads after a stamp.
#include "Obj_DataSet.h"
#include "RelojDePrueba.h"
#include "TestEnv.h"
#include "WidgetText.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

namespace {

// Six rows chosen for lookup edge cases. Two rows share the name 'Siete', and code 9 is inserted
// before code 7. One code has three digits and one name holds a hyphen. 'banana' and 'Anana'
// differ in the case of their first letter. The extra column holds a null and an empty string.
const QStringList kCatalogue = {
    "create table CATPRUEBA (codigo integer, nombre varchar(40), extra varchar(10))",
    "insert into CATPRUEBA values (9, 'Siete', 'nueve')",
    "insert into CATPRUEBA values (7, 'Siete', 'siete')",
    "insert into CATPRUEBA values (123, 'Ciento', null)",
    "insert into CATPRUEBA values (5, 'Cinco-Mas', '')",
    "insert into CATPRUEBA values (4, 'banana', 'x')",
    "insert into CATPRUEBA values (6, 'Anana', 'y')",
};

} // namespace

// Each test builds a fresh empty database on the engine named by its data row, runs its own
// statements and opens a connection to it. cleanup drops both after every test function.
class tst_Obj_DataSet : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> m_fixture;
    // Connection to the fixture's database. It is always reset before the fixture, in open and in
    // cleanup, so it never outlives the database it was opened on.
    std::unique_ptr<DBConn> m_db;

    // Returns false after printing the reason when the engine's database can't be made, when any
    // statement fails, or when no connection opens. Callers wrap it in QVERIFY, so the test stops
    // there.
    bool open(const QString& engine, const QStringList& statements) {
        // The previous connection is closed first, so it is gone before a new fixture replaces the
        // database it points at.
        m_db.reset();
        m_fixture = std::make_unique<TestDb>(engine, TestDb::Empty);
        if (!m_fixture->ok()) {
            qWarning() << m_fixture->error();
            return false;
        }
        const QString err = m_fixture->exec("ADUANA_DEPO", statements);
        if (!err.isEmpty()) {
            qWarning() << err;
            return false;
        }
        // Opens by the same alias the statements were just run against.
        m_db = testenv::openConnection("ADUANA_DEPO");
        return m_db != nullptr;
    }

private slots:
    // QTest runs this after each test function, failed ones included, so no connection or database
    // carries over to the next data row.
    void cleanup() {
        m_db.reset();
        m_fixture.reset();
    }

    // Gives the test one data row per engine, which is why every test starts by fetching "engine".
    void copyAndLookups_data() { testenv::addEngineColumn(); }
    void copyAndLookups() {
        QFETCH(QString, engine);
        QVERIFY(open(engine, kCatalogue));
        TQelQuery q(m_db.get());
        // With the prefix flag off and no filter, the copy holds every row ordered by codigo, as
        // the expected query text below shows.
        auto d = QelDataSet->CreateDataSet("CATPRUEBA", &q, "codigo", false, 0, "", "");
        QVERIFY(d->activa);
        // The built query selects all columns and puts the order clause on a second line.
        QCOMPARE(d->Query, QString("select * from CATPRUEBA\norder by codigo"));
        // Column names are expected upper-case on every engine, although the table was created in
        // lower case.
        QCOMPARE(d->FieldNames(), (QStringList{"CODIGO", "NOMBRE", "EXTRA"}));
        QCOMPARE(d->campos.count(), 3);
        QCOMPARE(d->campos.get_item(1)->Nombre, QString("NOMBRE"));
        QCOMPARE(d->RecordCount(), 6);

        // Both rows named 'Siete' match. In codigo order 7 comes before 9, so the first hit wins
        // even though 9 was inserted first.
        QCOMPARE(QelDataSet->doy_codigo("Siete", d.get()), 7); // first in the copy's order
        QCOMPARE(QelDataSet->doy_codigo_String("Ciento", d.get()), QString("123"));
        // 'siete' exists only as an extra value, so the name search finds nothing and returns 0.
        // An empty name gives 0 as well.
        QCOMPARE(QelDataSet->doy_codigo("siete", d.get()), 0); // exact comparison
        QCOMPARE(QelDataSet->doy_codigo("", d.get()), 0);
        QCOMPARE(QelDataSet->doy_nombre(123, d.get()), QString("Ciento"));
        QCOMPARE(QelDataSet->doy_nombre("5", d.get()), QString("Cinco-Mas"));
        // A code with no row gives an empty string through both the integer and the string
        // overloads.
        QCOMPARE(QelDataSet->doy_nombre(999, d.get()), QString());
        QCOMPARE(QelDataSet->doy_nombre("999", d.get()), QString());
        // Finds the row whose first named column equals the value and returns the second column.
        // Searching nombre for 'Siete' takes the first row in order, code 7, so the result is
        // 'siete'.
        QCOMPARE(QelDataSet->Doy_Valor_Str("codigo", "extra", 9, d.get()), QString("nueve"));
        QCOMPARE(QelDataSet->Doy_Valor_Str("nombre", "extra", "Siete", d.get()), QString("siete"));
        QCOMPARE(QelDataSet->Doy_Valor_Int("nombre", "codigo", "Ciento", d.get()), 123);
        // When no row has code 8, the integer variant falls back to 0.
        QCOMPARE(QelDataSet->Doy_Valor_Int("codigo", "codigo", 8, d.get()), 0);

        // The copy's own walk, as the catalogues do it.
        d->First();
        QStringList names;
        // Eof turns true after Next moves past the last row, so the walk below visits all six
        // rows.
        while (!d->Eof()) {
            // The field name is matched without regard to case: 'Nombre' finds the upper-cased
            // NOMBRE column.
            names << d->FieldByName("Nombre")->AsString();
            d->Next();
        }
        QCOMPARE(names.size(), 6);
        // An unknown field name yields a null field instead of an exception.
        QVERIFY(!d->FieldByName("nada"));
        // Renames the column in the copy, after which later lookups must use the new name.
        QVERIFY(QelDataSet->Cambio_Nombre_Campo("extra", "otro", d.get()));
        QCOMPARE(QelDataSet->Doy_Valor_Str("codigo", "otro", 7, d.get()), QString("siete"));
    }

    void codePrefix_data() { testenv::addEngineColumn(); }
    void codePrefix() {
        QFETCH(QString, engine);
        QStringList st = kCatalogue;
        // Adds a second table whose name column is called moneda, not nombre.
        st << "create table MONPRUEBA (codigo integer, moneda varchar(10))"
           << "insert into MONPRUEBA values (2, 'USD')";
        QVERIFY(open(engine, st));
        TQelQuery q(m_db.get());
        // With the prefix on and width 2, codes shorter than two digits are zero-padded ("07").
        // Longer codes stay as they are ("123"). Width 0 pads nothing ("7").
        auto w2 = QelDataSet->CreateDataSet("CATPRUEBA", &q, "codigo", true, 2, "", "");
        auto w0 = QelDataSet->CreateDataSet("CATPRUEBA", &q, "codigo", true, 0, "", "codigo");
        QCOMPARE(QelDataSet->doy_nombre(7, w2.get()), QString("07 - Siete"));
        QCOMPARE(QelDataSet->doy_nombre(123, w2.get()), QString("123 - Ciento"));
        QCOMPARE(QelDataSet->doy_nombre(7, w0.get()), QString("7 - Siete"));
        // With the prefix on, text up to the first hyphen is dropped and the rest is trimmed
        // before comparing. "07 - Siete" and "cualquier cosa-Siete" both reduce to "Siete". "05 -
        // Cinco-Mas" reduces to "Cinco-Mas".
        QCOMPARE(QelDataSet->doy_codigo("07 - Siete", w2.get()), 7);
        QCOMPARE(QelDataSet->doy_codigo("cualquier cosa-Siete", w2.get()), 7);
        QCOMPARE(QelDataSet->doy_codigo("05 - Cinco-Mas", w2.get()), 5);
        QCOMPARE(QelDataSet->doy_codigo("Cinco-Mas", w2.get()), 0); // compared as "Mas"
        // This copy has no order column and its value column is moneda, yet the prefix still
        // appears in the returned value: "2 - USD".
        auto mon = QelDataSet->CreateDataSet("MONPRUEBA", &q, "", true, 0, "", "");
        QCOMPARE(QelDataSet->Doy_Valor_Str("codigo", "moneda", 2, mon.get()), QString("2 - USD"));
    }

    void pickLists_data() { testenv::addEngineColumn(); }
    void pickLists() {
        QFETCH(QString, engine);
        QVERIFY(open(engine, kCatalogue));
        TQelQuery q(m_db.get());
        auto d = QelDataSet->CreateDataSet("CATPRUEBA", &q, "codigo", false, 0, "", "");
        QComboBox combo;
        // A stale item shows that loading replaces whatever the combo held before.
        combo.addItem("viejo");
        QelDataSet->cargo_combo_nombre(&combo, d.get());
        // Items are sorted by name regardless of case ('banana' lands between 'Anana' and
        // 'Ciento'), not in codigo order. Each item carries its code as item data.
        QCOMPARE(testenv::comboTexts(combo),
                 (QStringList{"Anana", "banana", "Ciento", "Cinco-Mas", "Siete", "Siete"}));
        // With several items nothing is selected. With a single row, as further down, the item is
        // selected at index 0.
        QCOMPARE(combo.currentIndex(), -1);
        QCOMPARE(combo.itemData(2).toInt(), 123);
        QCOMPARE(combo.itemData(4).toInt(), 7); // equal names keep the copy's order
        QCOMPARE(combo.itemData(5).toInt(), 9);
        QelDataSet->cargo_combo_codigo(&combo, d.get());
        // Codes are loaded as text and sorted as strings, so "123" precedes "4".
        QCOMPARE(testenv::comboTexts(combo), (QStringList{"123", "4", "5", "6", "7", "9"}));

        // The filter is a plain SQL condition that narrows the copy to one row.
        auto one = QelDataSet->CreateDataSet("CATPRUEBA", &q, "", false, 0, "codigo = 123", "");
        QelDataSet->cargo_combo_nombre(&combo, one.get());
        QCOMPARE(testenv::comboTexts(combo), QStringList{"Ciento"});
        QCOMPARE(combo.currentIndex(), 0);
    }

    // Every row makes an item whatever the type of its code column.
    void codeColumnTypes_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("attached");
        // Rows are added for the current engine only. Each row gives the code column's type, the
        // literal inserted and the item data expected back.
        for (const QString& e : {testenv::currentEngine()}) {
            const QByteArray n = e.toLatin1();
            QTest::newRow(n + " char") << e << "char(3)"
                                       << "'001'" << QVariant(QString("001"));
            QTest::newRow(n + " varchar") << e << "varchar(5)"
                                          << "'AB'" << QVariant(QString("AB"));
            QTest::newRow(n + " smallint") << e << "smallint"
                                           << "12" << QVariant(12);
            // 9000000000 does not fit 32 bits, so the item data must keep a 64-bit value.
            QTest::newRow(n + " bigint") << e << "bigint"
                                         << "9000000000" << QVariant(qlonglong(9000000000LL));
            // The decimal literal 3.50 is expected back as the text "3.5".
            QTest::newRow(n + " decimal") << e << "decimal(10,2)"
                                          << "3.50" << QVariant(QString("3.5"));
        }
    }
    void codeColumnTypes() {
        QFETCH(QString, engine);
        QFETCH(QString, type);
        QFETCH(QString, code);
        QFETCH(QVariant, attached);
        QVERIFY(
            open(engine, {QString("create table TIPOS (codigo %1, nombre varchar(20))").arg(type),
                          QString("insert into TIPOS values (%1, 'Uno')").arg(code)}));
        TQelQuery q(m_db.get());
        auto d = QelDataSet->CreateDataSet("TIPOS", &q, "", false, 0, "", "");
        QComboBox combo;
        QelDataSet->cargo_combo_nombre(&combo, d.get());
        QCOMPARE(testenv::comboTexts(combo), QStringList{"Uno"});
        QVariant got = combo.itemData(0);
        // Text expectations are compared after trimming, since fixed-width char columns may come
        // back padded. Numbers are compared as 64-bit integers.
        if (attached.typeId() == QMetaType::QString)
            QCOMPARE(got.toString().trimmed(), attached.toString());
        else
            QCOMPARE(got.toLongLong(), attached.toLongLong());
        // The string lookup must find the row whatever type its code column has.
        QVERIFY(!QelDataSet->doy_codigo_String("Uno", d.get()).isEmpty());
    }

    void missingTable_data() { testenv::addEngineColumn(); }
    void missingTable() {
        QFETCH(QString, engine);
        // No statements are run, so the table named below does not exist.
        QVERIFY(open(engine, {}));
        TQelQuery q(m_db.get());
        auto d = QelDataSet->CreateDataSet("NOEXISTE", &q, "codigo", false, 0, "", "");
        // A failed load leaves the copy inactive instead of throwing. Lookups then return 0 or
        // empty, and loading a combo leaves its items untouched.
        QVERIFY(!d->activa);
        QCOMPARE(d->RecordCount(), 0);
        QCOMPARE(QelDataSet->doy_codigo("x", d.get()), 0);
        QCOMPARE(QelDataSet->doy_nombre("1", d.get()), QString());
        QComboBox combo;
        combo.addItem("queda");
        QelDataSet->cargo_combo_nombre(&combo, d.get());
        QCOMPARE(testenv::comboTexts(combo), QStringList{"queda"});
        // Only walking the inactive copy raises an exception.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, d->First());
    }

    void emptyTable_data() { testenv::addEngineColumn(); }
    void emptyTable() {
        QFETCH(QString, engine);
        // The table exists but has no rows: the copy is still active and knows its columns, and
        // lookups return 0.
        QVERIFY(open(engine, {"create table VACIA (codigo integer, nombre varchar(20))"}));
        TQelQuery q(m_db.get());
        auto d = QelDataSet->CreateDataSet("VACIA", &q, "", false, 0, "", "");
        QVERIFY(d->activa);
        QCOMPARE(d->FieldNames(), (QStringList{"CODIGO", "NOMBRE"}));
        QCOMPARE(QelDataSet->doy_codigo("x", d.get()), 0);
    }

    // A copy reloads only when its table was stamped after it last looked.
    void reloadAfterStamp_data() { testenv::addEngineColumn(); }
    void reloadAfterStamp() {
        QFETCH(QString, engine);
        // The clock that stamps are taken from. avanzo moves it forward, so two stamps in one run
        // can't share a millisecond.
        RelojDePrueba reloj;
        QVERIFY(open(engine, kCatalogue));
        TQelQuery cons(m_db.get());
        // This query checks stamps; the plain query further down does not.
        cons.SetValidarUpdate(true);
        auto d = QelDataSet->CreateDataSet("CATPRUEBA", &cons, "codigo", false, 0, "", "");
        // The first questions of a query object record the table's stamp.
        for (int i = 0; i < 3; ++i)
            QelDataSet->doy_nombre("7", d.get());
        // An insert run straight through the fixture writes no stamp, so the copy still lacks code
        // 50.
        QCOMPARE(m_fixture->exec("ADUANA_DEPO", "insert into CATPRUEBA values (50, 'Nuevo', '')"),
                 QString());
        QCOMPARE(QelDataSet->doy_nombre("50", d.get()), QString()); // not stamped: no reload

        reloj.avanzo(5); // the next stamp must be a later millisecond
        TQelQuery other(m_db.get());
        other.SetValidarUpdate(true);
        // An update through a stamping query stamps CATPRUEBA, even though it touches a different
        // row. The next lookup on d therefore reloads and finds 'Nuevo'.
        other.GetSql() << "update CATPRUEBA set extra = 'z' where codigo = 4";
        other.ExecSQL();
        QCOMPARE(QelDataSet->doy_nombre("50", d.get()), QString("Nuevo"));

        // Without stamping the copy keeps its rows for the whole run.
        TQelQuery plain(m_db.get());
        // Loaded after the insert, so p already holds code 50.
        auto p = QelDataSet->CreateDataSet("CATPRUEBA", &plain, "", false, 0, "", "");
        // Code 50 is deleted, and then a new stamp is written. d reloads and loses 'Nuevo', while
        // p, built on a non-stamping query, still shows it.
        QCOMPARE(m_fixture->exec("ADUANA_DEPO", "delete from CATPRUEBA where codigo = 50"),
                 QString());
        reloj.avanzo(5);
        other.GetSql().clear();
        other.GetSql() << "update CATPRUEBA set extra = 'w' where codigo = 4";
        other.ExecSQL();
        QComboBox combo;
        QelDataSet->cargo_combo_nombre(&combo, p.get());
        QVERIFY(testenv::comboTexts(combo).contains("Nuevo"));
        QelDataSet->cargo_combo_nombre(&combo, d.get());
        QVERIFY(!testenv::comboTexts(combo).contains("Nuevo"));
    }
};

QTEST_MAIN(tst_Obj_DataSet)
#include "tst_Obj_DataSet.moc"
