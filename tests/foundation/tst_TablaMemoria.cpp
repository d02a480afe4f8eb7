// The in-memory table and the copy of a query's rows into one, on both engines.
#include "QelQuery.h"
#include "TablaMemoria.h"
#include "TestEnv.h"

#include <QTest>

#include <memory>

class TestTablaMemoria : public QObject {
    Q_OBJECT
private slots:
    void copiaDeUnaConsulta_data() { testenv::addEngineColumn(); }
    // The query's varchar, integer and double precision columns must come out as ftString,
    // ftInteger and ftFloat, the types the copy gives the table's fields.
    void copiaDeUnaConsulta() {
        QFETCH(QString, engine);
        TestDb fx(engine, TestDb::Empty);
        REQUIRE_DB(fx);
        QCOMPARE(fx.exec("AMPARO", {"create table T (nombre varchar(30), cant integer, "
                                    "monto double precision, fecha date)",
                                    "insert into T values ('uno', 1, 1.5, '2023-09-28')",
                                    "insert into T values ('dos', 2, -2.25, null)"}),
                 QString());
        auto db = testenv::openConnection("AMPARO");
        QVERIFY(db);
        TQelQuery q(db.get());
        q.Abro({"select nombre, cant, monto, fecha from T", "order by cant"});
        const QList<TFieldDef> defs = q.GetFieldDefs();
        QCOMPARE(defs.size(), 4);
        QCOMPARE(defs[0].Name.toLower(), QStringLiteral("nombre"));
        QCOMPARE(defs[0].DataType, ftString);
        QCOMPARE(defs[1].DataType, ftInteger);
        QCOMPARE(defs[2].DataType, ftFloat);

        TQelMemTable t;
        t.AddFieldDef("viejo", ftString, 3); // replaced by the copy
        // The copy reads the query to its end, replaces the table's own field definitions with the
        // query's four, opens the table and leaves it on the first row.
        q.CopyToMemTable(t);
        QVERIFY(q.GetEof());
        QVERIFY(t.Active());
        QCOMPARE(t.RecordCount(), 2);
        QCOMPARE(t.FieldDefs().size(), 4);
        // Field names are matched without regard to letter case.
        QCOMPARE(t.FieldByName("NOMBRE").AsString(), QStringLiteral("uno"));
        QCOMPARE(t.FieldByName("monto").AsFloat(), 1.5);
        QCOMPARE(t.FieldByName("fecha").AsDate(), QDate(2023, 9, 28));
        t.Next();
        QCOMPARE(t.FieldByName("cant").AsInteger(), 2);
        QVERIFY(t.FieldByName("fecha").IsNull());
        t.Next();
        QVERIFY(t.Eof());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.FieldByName("otro"));
        // After the copy the query holds no dataset.
        QVERIFY(!q.GetDataset());
    }

    // Fields can be defined only while the table is closed, and rows read or added only once it is
    // open; Close drops every row.
    void tablaSinAbrir() {
        TQelMemTable t;
        t.AddFieldDef("a", ftInteger, 0);
        QVERIFY(t.Eof());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.FieldByName("a"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Append());
        t.Open();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.AddFieldDef("b", ftString, 1));
        t.Append();
        t.SetValue(0, 5);
        // Index 1 is past the table's single field, so setting it throws.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.SetValue(1, 5));
        t.Post();
        // First moves onto the posted row before it is read.
        t.First();
        QCOMPARE(t.FieldByName("A").AsInteger(), 5);
        t.Close();
        QCOMPARE(t.RecordCount(), 0);
    }
};

QTEST_MAIN(TestTablaMemoria)
#include "tst_TablaMemoria.moc"
