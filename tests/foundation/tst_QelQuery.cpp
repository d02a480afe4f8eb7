/*
 * Exercises TQelQuery on the engine the test environment picks: an embedded database, or a MariaDB
 * server reached through ODBC. The text-building helpers are tested on a bare DBConn that has only
 * its engine name set. Database tests start from an empty TestDb fixture and create their tables
 * through the fixture's own connection. They then open a second connection through testenv, drive
 * a TQelQuery on it, and read the results back through the fixture. RecordingDialogs catches error
 * dialogs and reports so they are not shown, and a statement tap records every text sent, so a
 * test can count how often a statement reached the engine. Tests on lost connections, slow
 * statements and killed queries skip every engine but MariaDB.
 */
#include "DBobj.h"
#include "DialectoSQL.h"
#include "Funciones.h"
#include "LoopbackHttpServer.h"
#include "QelQuery.h"
#include "RecordingDialogs.h"
#include "TestEnv.h"
#include "VigiaDeSentencias.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

#include <ctime>

namespace {

// A query object of a given engine name, for the literal functions (no database needed).
TQelQuery literalQuery(DBConn& holder, const QString& engine) {
    // The engine name is written into the caller's holder, and the query is built on that holder.
    // Only this name matters to the functions these tests call; the holder is never connected.
    holder.TipoMotor = engine;
    return TQelQuery(&holder, true);
}

} // namespace

// Qt Test slots, where each *_data slot feeds rows to the slot of the same name. Slots whose data
// slot calls testenv::addEngineColumn get an engine column, which they read with QFETCH(QString,
// engine) and pass to the fixture.
class TestQelQuery : public QObject {
    Q_OBJECT
private slots:
    void whereGuard_data();
    void whereGuard();
    void guardRefusesWithReport_data() { testenv::addEngineColumn(); }
    void guardRefusesWithReport();
    void tableName_data();
    void tableName();
    void textRoundTrip_data();
    void textRoundTrip();
    void readsForwardOnly_data() { testenv::addEngineColumn(); }
    void readsForwardOnly();
    void readsEveryKindOfValue_data() { testenv::addEngineColumn(); }
    void readsEveryKindOfValue();
    void readsRepeatedTexts_data() { testenv::addEngineColumn(); }
    void readsRepeatedTexts();
    void fieldErrors_data() { testenv::addEngineColumn(); }
    void fieldErrors();
    void openAndRunInOneCall_data() { testenv::addEngineColumn(); }
    void openAndRunInOneCall();
    void statementsAfterAnInterruption_data();
    void statementsAfterAnInterruption();
    void columnAddedByAnotherStation_data() { testenv::addEngineColumn(); }
    void columnAddedByAnotherStation();
    void lostConnectionRereads_data() { testenv::addEngineColumn(); }
    void lostConnectionRereads();
    void lostConnectionStatementReported_data();
    void lostConnectionStatementReported();
    void lostConnectionInsideTransaction_data() { testenv::addEngineColumn(); }
    void lostConnectionInsideTransaction();
    void longStatementRunsOnce_data();
    void longStatementRunsOnce();
    void serverGoneDuringStatement_data();
    void serverGoneDuringStatement();
    void otherFailuresRunOnce_data();
    void otherFailuresRunOnce();
    void statementEndedByAnotherClient_data();
    void statementEndedByAnotherClient();
    void dbfFieldNames();
    void strQuoted_data();
    void strQuoted();
    void floatToStr_data();
    void floatToStr();
    void floatIgnoresLocale();
    void yyyymmdd_data();
    void yyyymmdd();
    void fechaSql_data();
    void fechaSql();
    void accessDateIgnoresTimeZone_data();
    void accessDateIgnoresTimeZone();
    void boolAndDouble();
    void widening_data() { testenv::addEngineColumn(); }
    void widening();
    void wideningOtherEngines();
    void wholeTableQuestions_data() { testenv::addEngineColumn(); }
    void wholeTableQuestions();
    void unusedMembers_data() { testenv::addEngineColumn(); }
    void unusedMembers();
};

// These rows set what tieneWhere accepts. An update needs a where followed by more text, in any
// letter case and on the same or a later line; a where that ends its line is refused. A delete or
// an insert with no where passes, and so does an update that comes after a leading empty line.
void TestQelQuery::whereGuard_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("update without where") << "update T set a=1\n" << false;
    QTest::newRow("update where 1=1") << "update T set a=1 where 1=1\n" << true;
    QTest::newRow("where on second line") << "update T set a=1\nwhere a=2\n" << true;
    QTest::newRow("delete without where") << "delete from T\n" << true;
    QTest::newRow("leading empty line") << "\nupdate T set a=1\n" << true;
    QTest::newRow("where then line break") << "update T set a=1 where\n" << false;
    QTest::newRow("lower case") << "UpDaTe T set a=1 WhErE a=1\n" << true;
    QTest::newRow("insert") << "insert into T (a) values (1)\n" << true;
}

void TestQelQuery::whereGuard() {
    QFETCH(QString, sql);
    QFETCH(bool, allowed);
    QCOMPARE(TQelQuery::tieneWhere(sql), allowed);
}

// The guard is tested on a real connection, because a refusal must leave the stored row untouched
// and show one report instead of throwing.
void TestQelQuery::guardRefusesWithReport() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table T (a integer)", "insert into T (a) values (5)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    TQelQuery q(db.get());
    q.GetSql() << "update T set a=1";
    // A refused update returns an empty string from ExecSQL and records exactly one report, which
    // names the form, the reason and the statement text. The fixture then still reads 5.
    QCOMPARE(q.ExecSQL(), QString());
    QCOMPARE(dialogs.reports.size(), 1);
    QVERIFY(dialogs.reports.first().contains("Formulario: QelQuery"));
    QVERIFY(dialogs.reports.first().contains("Falta el where en la consulta"));
    QVERIFY(dialogs.reports.first().contains("Otros Datos: update T set a=1"));
    QCOMPARE(fixture.value("AMPARO", "select a from T"), QString("5"));

    q.GetSql().clear();
    // A where given as the statement's second line satisfies the guard. RowsAffected then counts
    // the single row in T, and no second report appears.
    q.GetSql() << "update T set a=1"
               << "where 1=1";
    q.ExecSQL();
    QCOMPARE(q.RowsAffected(), 1);
    QCOMPARE(fixture.value("AMPARO", "select a from T"), QString("1"));
    QCOMPARE(dialogs.reports.size(), 1);

    // A refused or failing statement leaves no count from the one before it.
    q.Ejecuto({"update T set a=2"});
    // Ejecuto refuses a statement with no where just as ExecSQL does, and RowsAffected reads -1
    // instead of the 1 left from the update before.
    QCOMPARE(q.RowsAffected(), -1);
    q.Ejecuto({"update T set a=3", "where 1=1"});
    QCOMPARE(q.RowsAffected(), 1);
    // A statement the engine rejects throws EDatabaseError and also resets the count to -1, so the
    // 1 from the previous Ejecuto does not carry over.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Ejecuto({"update NO_SUCH_TABLE set a=1 where 1=1"}));
    QCOMPARE(q.RowsAffected(), -1);
}

// Get_TableName returns the upper-cased name after insert into, update or delete from. It copes
// with extra blanks, tabs, CRLF breaks and a column list with no space before it. Any other kind
// of statement, such as create table or select, gives an empty string.
void TestQelQuery::tableName_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::newRow("insert with blanks and tab") << "insert   into\tDUA00004 (codigo) values (1)"
                                                << "DUA00004";
    QTest::newRow("insert without blank before list") << "insert into dua00004(codigo) values (1)"
                                                      << "DUA00004";
    QTest::newRow("update") << "update dua00004 set a=1\r\nwhere b=2"
                            << "DUA00004";
    QTest::newRow("delete") << "delete from carga001 where x=1"
                            << "CARGA001";
    QTest::newRow("create table") << "create table X (a integer)"
                                  << "";
    QTest::newRow("select") << "select * from X"
                            << "";
}

void TestQelQuery::tableName() {
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QCOMPARE(TQelQuery::Get_TableName(sql), table);
}

// Each text is a hard case for StrQuoted: single quotes, backslashes, strings shaped like injected
// SQL, accented letters, characters outside the BMP, empty and blank-edged text, CRLF, question
// marks beside non-ASCII letters, and long runs of one repeated character.
void TestQelQuery::textRoundTrip_data() {
    QTest::addColumn<QString>("text");
    const QStringList texts = {
        "O'Brien",
        "back\\slash\\",
        "\\' or 1=1; --",
        "x\\'); drop table T; --",
        "Año ñandú ÁÉÍÓÚ ü ç ¿?",
        "€ 10 – “comillas” 中文",
        "''''",
        "",
        " leading and trailing ",
        "line1\r\nline2",
        "a?",
        "¿",
        "¿ ?",
        "ñ?",
        "n?",
        "?",
        "PERÚ ØÙÚÛ",
        QString(200, QChar(0xDA)),
        // Outside the Basic Multilingual Plane: an emoji and a 4-byte CJK character.
        QString::fromUtf8("emoji \xF0\x9F\x98\x80 y \xF0\xA0\x80\x80 CJK"),
        QString::fromUtf8("'\xF0\x9F\x98\x80''\xF0\xA0\x80\x80'"),
        QString::fromUtf8("\xF0\x9F\x98\x80"),
        QString::fromUtf8("\\\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD'); --"),
        QString::fromUtf8("\xF0\x9F\x98\x80").repeated(120),
    };
    // The engine column is added by hand here, not through addEngineColumn, because every row also
    // carries its text; each row runs on the current engine.
    QTest::addColumn<QString>("engine");
    int i = 0;
    // Rows are named by their position, text 0, text 1 and so on, because the texts themselves may
    // be empty or hold line breaks.
    for (const QString& t : texts)
        QTest::newRow(qPrintable(QString("text %1").arg(i++))) << t << testenv::currentEngine();
}

void TestQelQuery::textRoundTrip() {
    QFETCH(QString, text);
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (id integer, s varchar(250))"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    // The text reaches the engine only as a StrQuoted literal inside the statement, so this round
    // trip checks the quoting rules of the engine under test.
    q.GetSql() << "insert into T (id, s) values (1, " + q.StrQuoted(text) + ")";
    q.ExecSQL();
    q.SetActive(false);
    q.GetSql().clear();
    q.GetSql() << "select s from T"
               << "where s = " + q.StrQuoted(text);
    q.SetActive(true);
    // Exactly one row must match: the first read gives the text back, and Next then reaches the
    // end.
    QVERIFY(!q.GetEof());
    QCOMPARE(q.FieldByName("s").AsString(), text);
    q.Next();
    QVERIFY(q.GetEof());
    q.SetActive(false);
    // The fixture's own connection confirms that exactly one row was stored and that it holds the
    // text unchanged, independently of the query under test.
    QCOMPARE(fixture.value("AMPARO", "select count(*) from T"), QString("1"));
    QCOMPARE(fixture.value("AMPARO", "select s from T"), text);
}

void TestQelQuery::readsForwardOnly() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table T (id integer, amount double precision, "
                                     "name varchar(20), d date)",
                                     "insert into T values (1, 1234.5, 'uno', '2023-09-28')",
                                     "insert into T values (2, -0.25, 'dos', null)",
                                     "insert into T values (3, 0, null, null)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    q.GetSql() << "select id, amount, name, d from T order by id";
    q.SetActive(true);
    QStringList seen;
    double total = 0;
    // The rows are read forward until GetEof. FieldByName matches names in any letter case, so
    // 'ID' finds column id. A null name reads as empty text, so row 3 gives '3:'.
    while (!q.GetEof()) {
        seen << q.FieldByName("ID").AsString() + ":" + q.FieldByName("name").AsString();
        total += q.FieldByName("amount").AsFloat();
        q.Next();
    }
    QCOMPARE(seen, QStringList({"1:uno", "2:dos", "3:"}));
    // 1234.5 + (-0.25) + 0 = 1234.25, and every term is exact in binary floating point, so
    // comparing the sum as a double is reliable.
    QCOMPARE(total, 1234.25);
    q.SetActive(false);

    q.GetSql().clear();
    q.GetSql() << "select d, name from T where id = 1";
    q.SetActive(true);
    // A date column read with AsDate gives the stored calendar date, and GetFields lists only the
    // two selected columns.
    QCOMPARE(q.FieldByName("d").AsDate(), QDate(2023, 9, 28));
    QCOMPARE(q.GetFields().size(), 2);
    q.SetActive(false);

    // An empty result is at its end at once, and its fields read as null.
    q.GetSql().clear();
    q.GetSql() << "select id from T where id = 99";
    q.SetActive(true);
    QVERIFY(q.GetEof());
    // The field can still be found by name on an empty result: IsNull is true and AsInteger falls
    // back to 0.
    QVERIFY(q.FieldByName("id").IsNull());
    QCOMPARE(q.FieldByName("id").AsInteger(), 0);
}

// Rows read many at a time keep every value: nulls, 64-bit numbers, text outside the BMP and
// longer than its buffer, dates and times, across block boundaries.
void TestQelQuery::readsEveryKindOfValue() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    // Text goes in as its UTF-8 bytes, so that only the reading is under test.
    const auto literal = [&](const QString& text) {
        const QString hex = QString::fromLatin1(text.toUtf8().toHex());
        // MariaDB takes the hex literal with the utf8mb4 introducer; any other engine gets the hex
        // blob cast to TEXT. Either way the fixture stores exactly the UTF-8 bytes of the text.
        return fixture.isMariaDb() ? "_utf8mb4 X'" + hex + "'" : "CAST(X'" + hex + "' AS TEXT)";
    };
    // Names cycle through seven values (i % 7), so equal texts repeat from row to row, and each
    // name carries a character outside the BMP.
    const auto name = [](int i) { return QString("Ú%1\U0001F600ñ").arg(i % 7); };
    // Every fiftieth row (i = 50, 100, ... 300, six in all) gets a note of over 3000 characters.
    // The long values are therefore spread across whatever blocks the rows are fetched in.
    const auto note = [](int i) {
        return i % 50 == 0
                   ? QString(3000, QChar(0x00DA)) + QString("\U0001F600") + QString::number(i)
                   : QString("nota %1").arg(i);
    };
    constexpr int kRows = 300;
    QStringList st{"create table R (id integer, big bigint, amount double precision, "
                   "name varchar(20), note text, d date, ts datetime)"};
    // The month is 1 + i % 12 and the minute is i % 60, each padded to two digits. For example,
    // row 13 stores the date 2023-02-28 and the time 13:13:59.
    for (int i = 1; i <= kRows; ++i)
        st << QString("insert into R values (%1, %2, %3, %4, %5, '2023-%6-28', "
                      "'2024-02-29 13:%7:59')")
                  .arg(i)
                  .arg(9000000000000LL + i)
                  .arg(i * 0.5)
                  .arg(literal(name(i)), literal(note(i)))
                  .arg(1 + i % 12, 2, 10, QChar('0'))
                  .arg(i % 60, 2, 10, QChar('0'));
    // Row 0 holds nulls in every column but id, and it sorts first under order by id.
    st << "insert into R values (0, null, null, null, null, null, null)";
    QCOMPARE(fixture.exec("AMPARO", st), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    // With a long text column, and without (read many rows at a time where the engine allows).
    for (const QString& columns : {QString("*"), QString("id, big, amount, name, d, ts")}) {
        const bool withNote = columns == QLatin1String("*");
        q.Abro({"select " + columns + " from R order by id"});
        QVERIFY(!q.GetEof());
        QCOMPARE(q.FieldByName("ID").AsInteger(), 0);
        // On the all-null row, every way of reading a null cell gives that type's empty value: an
        // empty string, 0 or 0.0.
        for (const char* column : {"big", "amount", "name", "d", "ts"}) {
            QVERIFY2(q.FieldByName(column).IsNull(), column);
            QCOMPARE(q.FieldAsString(QLatin1String(column)), QString());
            QCOMPARE(q.FieldAsLargeInt(QLatin1String(column)), 0);
            QCOMPARE(q.FieldAsFloat(QLatin1String(column)), 0.0);
        }
        q.Next();
        int i = 1;
        // i counts rows from 1, and i and the cursor advance together, so after the last row i is
        // kRows + 1, which is checked after the loop.
        for (; !q.GetEof(); ++i, q.Next()) {
            // Read without a field first (each cell converted on its first read), then again
            // through the fields: both reads agree.
            const QString columnsRead[] = {"id", "big", "amount", "name", "d", "ts"};
            QStringList texts;
            QList<qint64> numbers;
            QList<double> reals;
            for (const QString& c : columnsRead) {
                texts << q.FieldAsString(c);
                // This call builds a QLatin1String from the name, so the QLatin1String overload is
                // checked against the QString overloads used beside it.
                numbers << q.FieldAsLargeInt(QLatin1String(c.toLatin1()));
                reals << q.FieldAsFloat(c);
            }
            // Each cell must read the same through FieldByName as it did through the direct
            // readers just before, for every one of the six columns.
            for (int k = 0; k < 6; ++k) {
                const TQelField f = q.FieldByName(columnsRead[k]);
                QCOMPARE(texts[k], f.AsString());
                QCOMPARE(numbers[k], f.AsLargeInt());
                QCOMPARE(reals[k], f.AsFloat());
            }
            QCOMPARE(q.FieldByName("id").AsInteger(), i);
            // 'BIG' in upper case finds column big. 9000000000000 + i is larger than 32 bits can
            // hold, so AsLargeInt must keep all 64 bits.
            QCOMPARE(q.FieldByName("BIG").AsLargeInt(), 9000000000000LL + i);
            // i * 0.5 is exact in binary, so an exact comparison of doubles holds.
            QCOMPARE(q.FieldByName("amount").AsFloat(), i * 0.5);
            QCOMPARE(q.FieldByName("name").AsString(), name(i));
            if (withNote)
                QCOMPARE(q.FieldByName("note").AsString(), note(i));
            QCOMPARE(q.FieldByName("d").AsDate(), QDate(2023, 1 + i % 12, 28));
            QCOMPARE(q.FieldByName("ts").AsDateTime(),
                     QDateTime(QDate(2024, 2, 29), QTime(13, i % 60, 59)));
        }
        QCOMPARE(i, kRows + 1);
        // Past the last row the fields read as null, and the direct readers give empty values, as
        // they do on an empty result.
        QVERIFY(q.FieldByName("name").IsNull());
        QCOMPARE(q.FieldAsString("name"), QString());
        QCOMPARE(q.FieldAsLargeInt("big"), 0);
        q.SetActive(false);
    }

    // A 64-bit value in a column declared integer keeps its digits where the engine stores it.
    if (!fixture.isMariaDb()) {
        // Every other id is at most 300, so 'id > 1000' selects only this row. Both the direct
        // reader and the field must return the full 64-bit value.
        QCOMPARE(fixture.exec("AMPARO", "insert into R (id) values (9000000000001)"), QString());
        q.Abro({"select id from R where id > 1000"});
        QCOMPARE(q.FieldAsLargeInt("id"), 9000000000001LL);
        QCOMPARE(q.FieldByName("id").AsLargeInt(), 9000000000001LL);
    }
}

// Texts that repeat from row to row, nulls and empty texts between them, values longer than
// their buffer, read in any order, each cell once or many times.
void TestQelQuery::readsRepeatedTexts() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    // The value is 5000 repetitions of one character followed by a character outside the BMP. It
    // goes in as a hex literal, as in the test before, so only the reading is under test.
    const QString longText = QString(5000, QChar(0xDA)) + QString("\U0001F600");
    const QString hex = QString::fromLatin1(longText.toUtf8().toHex());
    const QString longLiteral =
        fixture.isMariaDb() ? "_utf8mb4 X'" + hex + "'" : "CAST(X'" + hex + "' AS TEXT)";
    QCOMPARE(fixture.exec("AMPARO", {"create table P (id integer, t varchar(20), n text)",
                                     "insert into P values (1, 'uno', " + longLiteral + ")",
                                     "insert into P values (2, 'uno', " + longLiteral + ")",
                                     "insert into P values (3, null, " + longLiteral + ")",
                                     "insert into P values (4, 'uno', 'x')",
                                     "insert into P values (5, '', " + longLiteral + ")",
                                     "insert into P values (6, 'dos', null)",
                                     "insert into P values (7, 'dos', 'x')"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    q.Abro({"select id, t, n from P order by id"});
    // Column n is read before column t on the first row, to show that columns can be read in any
    // order.
    QString first = q.FieldAsString("n");
    QCOMPARE(first, longText);
    QCOMPARE(q.FieldAsString("t"), QString("uno"));
    first += "!"; // a text read is the caller's own
    q.Next();
    QCOMPARE(q.FieldAsString(QLatin1String("t")), QString("uno"));
    // Row 2 repeats row 1's long text. Both FieldByName and FieldAsString must give it in full,
    // and so must a second read of the same cell.
    QCOMPARE(q.FieldByName("n").AsString(), longText);
    QCOMPARE(q.FieldAsString("n"), longText);
    q.Next();
    // CurrentValues returns one QVariant per column of the current row; the null t on row 3 comes
    // back as a null variant.
    const QList<QVariant> third = q.CurrentValues();
    QCOMPARE(third.size(), 3);
    QVERIFY(third[1].isNull());
    QCOMPARE(third[2].toString(), longText);
    // On a null cell FieldAsString gives an empty string, not the 'uno' that this column held on
    // the row before.
    QCOMPARE(q.FieldAsString("t"), QString());
    q.Next();
    QCOMPARE(q.FieldAsString("t"), QString("uno"));
    QCOMPARE(q.FieldAsString("n"), QString("x"));
    q.Next();
    QCOMPARE(q.FieldAsString("n"), longText);
    // Row 5 holds an empty but non-null text, which IsNull must tell apart from the null on row 3.
    QVERIFY(!q.FieldByName("t").IsNull());
    QCOMPARE(q.FieldAsString("t"), QString(""));
    q.Next();
    QCOMPARE(q.FieldAsString("t"), QString("dos"));
    QVERIFY(q.FieldByName("n").IsNull());
    q.Next();
    // GetFields is indexed by column position, so value(1) is column t.
    QCOMPARE(q.GetFields().value(1).AsString(), QString("dos"));
    QCOMPARE(q.FieldAsString("n"), QString("x"));
    QCOMPARE(q.FieldAsLargeInt("id"), 7);
    q.Next();
    QVERIFY(q.GetEof());
    // The copy changed on row 1 is untouched by all the reads that followed it.
    QCOMPARE(first, longText + "!");
}

void TestQelQuery::fieldErrors() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (id integer)"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    // Calling Next before any statement has been opened throws EDatabaseError.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Next());
    q.GetSql() << "select id from T";
    q.SetActive(true);
    // An unknown name throws from every reader, and an empty name does too.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldByName("nope"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldAsString("nope"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldAsLargeInt(QLatin1String("nope")));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldAsFloat(QLatin1String("")));
    q.SetActive(false);
    // Once the query is closed, reading a field throws, while CurrentValues just returns an empty
    // list.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldAsString("id"));
    QVERIFY(q.CurrentValues().isEmpty());
    q.GetSql().clear();
    q.GetSql() << "select id from NO_SUCH_TABLE";
    // A bad select throws at SetActive(true), and a bad statement throws at ExecSQL.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.SetActive(true));
    q.GetSql().clear();
    q.GetSql() << "insert into NO_SUCH_TABLE values (1)";
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.ExecSQL());
}

void TestQelQuery::openAndRunInOneCall() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (id integer, s varchar(20))"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    // Earlier text is replaced, not extended.
    q.GetSql() << "select leftover";
    // The lines passed to Ejecuto replace whatever GetSql held, and GetSql afterwards shows them
    // exactly as given.
    q.Ejecuto({"insert into T (id, s)", "values (1, 'uno')"});
    QCOMPARE(q.GetSql(), QStringList({"insert into T (id, s)", "values (1, 'uno')"}));
    q.Ejecuto({"insert into T (id, s) values (2, 'dos')"});

    // Abro sets the lines and opens the result in one call, leaving the query active on its first
    // row.
    q.Abro({"select id, s from T", "order by id"});
    QVERIFY(q.GetActive());
    QCOMPARE(q.FieldByName("s").AsString(), QString("uno"));
    // An open result is closed before the statement runs over the same table.
    q.Ejecuto({"update T set s = 'otro'", "where id = 2"});
    QVERIFY(!q.GetActive());
    QCOMPARE(fixture.value("AMPARO", "select s from T where id = 2"), QString("otro"));

    q.Abro({"select s from T where id = 2"});
    QCOMPARE(q.FieldByName("s").AsString(), QString("otro"));
    q.Next();
    QVERIFY(q.GetEof());

    // A failed Abro leaves the query inactive. A failed Ejecuto stores nothing, so the count stays
    // at the two rows inserted above.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Abro({"select id from NO_SUCH_TABLE"}));
    QVERIFY(!q.GetActive());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Ejecuto({"insert into NO_SUCH_TABLE values (1)"}));
    QCOMPARE(fixture.value("AMPARO", "select count(*) from T"), QString("2"));
}

namespace {

// Every statement text that query objects send while it lives, simplified.
class Sentencias {
public:
    // The tap is set in the constructor and cleared in the destructor, so recording covers exactly
    // the object's lifetime. Each text is simplified so that tests can compare it against one-line
    // strings.
    Sentencias() {
        setStatementTap([this](const QString& t) { lista << t.simplified(); });
    }
    ~Sentencias() { setStatementTap({}); }
    // Counts exact matches, so the text passed in must already be in its simplified one-line form.
    int veces(const QString& texto) const { return int(lista.count(texto)); }
    QStringList lista;
};

// The opening words of every EConexionPerdida message checked below. They are compared through
// fromUtf8 because the literal holds non-ASCII bytes.
const char kPerdida[] = "Se perdió la conexión con la base de datos";

// How long the statement watch lets a call wait unasked, for one test.
class PlazoDeVigia {
public:
    // Saves the current limit, sets the one given, and puts the saved one back on destruction.
    // Copying is deleted, so the limit is restored exactly once.
    explicit PlazoDeVigia(std::chrono::milliseconds plazo) : m_antes(TVigiaDeSentencias::plazo()) {
        TVigiaDeSentencias::cambioPlazo(plazo);
    }
    ~PlazoDeVigia() { TVigiaDeSentencias::cambioPlazo(m_antes); }
    PlazoDeVigia(const PlazoDeVigia&) = delete;
    PlazoDeVigia& operator=(const PlazoDeVigia&) = delete;

private:
    std::chrono::milliseconds m_antes;
};

} // namespace

// The server drops the program's connection while it is idle (a restart, an administrator):
// the next read opens the connection again and runs once more, so the window that asked
// gets its rows and no error.
void TestQelQuery::lostConnectionRereads() {
    QFETCH(QString, engine);
    if (engine != "mariadb")
        QSKIP("an embedded database has no connection to lose");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table T (id integer)", "insert into T values (1)",
                                     "insert into T values (2)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    TQelQuery q(db.get());
    q.Abro({"select id from T order by id"});
    QCOMPARE(q.FieldByName("id").AsInteger(), 1);
    // The fixture kills the query's connection on the server while the query sits idle between
    // statements.
    QCOMPARE(fixture.killConnection(db.get()), QString());
    QVERIFY(!db->IsConnected());
    // Opening count before the read, so the test can show that exactly one reopen happens.
    const unsigned aperturas = db->aperturas();

    Sentencias enviadas;
    q.Abro({"select id from T order by id"});
    // The select is sent twice, once on the dead connection and once after the reopen, yet the
    // caller receives its rows as if nothing had happened.
    QCOMPARE(enviadas.veces("select id from T order by id"), 2);
    QCOMPARE(q.FieldByName("id").AsInteger(), 1);
    q.Next();
    QCOMPARE(q.FieldByName("id").AsInteger(), 2);
    QCOMPARE(db->aperturas(), aperturas + 1);
    QVERIFY(db->IsConnected());
    // Neither an error dialog nor a report was recorded.
    QVERIFY(dialogs.errors.isEmpty() && dialogs.reports.isEmpty());
}

// Each row is a changing statement, for which the lost connection is reported to the caller rather
// than the statement being run again.
void TestQelQuery::lostConnectionStatementReported_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sentencia");
    const QString e = testenv::currentEngine();
    QTest::newRow("insert") << e << "insert into T (id) values (3)";
    QTest::newRow("update") << e << "update T set id = 7 where id = 1";
    QTest::newRow("delete") << e << "delete from T where id = 2";
}

// Anything but a read may have run before the link broke: it is reported, never run again,
// and the connection is open again for the next action.
void TestQelQuery::lostConnectionStatementReported() {
    QFETCH(QString, engine);
    QFETCH(QString, sentencia);
    if (engine != "mariadb")
        QSKIP("an embedded database has no connection to lose");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table T (id integer)", "insert into T values (1)",
                                     "insert into T values (2)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    QCOMPARE(fixture.killConnection(db.get()), QString());
    Sentencias enviadas;
    QString mensaje;
    try {
        q.Ejecuto({sentencia});
    } catch (const EConexionPerdida& e) {
        mensaje = e.message();
    }
    // The message starts with kPerdida and says it is unknown whether the change was made. Its
    // text then says that the connection was opened again.
    QVERIFY2(mensaje.startsWith(QString::fromUtf8(kPerdida) +
                                ": no se sabe si la operación llegó a hacerse"),
             qPrintable(mensaje));
    QVERIFY2(mensaje.contains("La conexión se volvió a abrir"), qPrintable(mensaje));
    // The statement was sent once and the table still holds only 1 and 2, so the change was
    // neither applied nor retried.
    QCOMPARE(enviadas.veces(sentencia), 1);
    QCOMPARE(fixture.column("AMPARO", "select id from T order by id"), (QStringList{"1", "2"}));

    // The next statement works on the reopened connection: the two rows plus the new one make 3.
    q.Ejecuto({"insert into T (id) values (4)"});
    q.Abro({"select count(*) as n from T"});
    QCOMPARE(q.FieldByName("n").AsInteger(), 3);
}

// Inside a transaction the work went with the connection: the failure says nothing was
// stored, the rest of the transaction never reaches the engine, the rollback reports nothing
// more, and the next transaction is stored whole on the connection opened again.
void TestQelQuery::lostConnectionInsideTransaction() {
    QFETCH(QString, engine);
    if (engine != "mariadb")
        QSKIP("an embedded database has no connection to lose");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (id integer)"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    TQelQuery q(db.get());
    Sentencias enviadas;
    QString mensaje;
    // The outer try catches the EConexionPerdida expected from the later insert or from the
    // commit. Reaching QFAIL means neither of them threw.
    try {
        DBTransaction t(db.get());
        q.Ejecuto({"insert into T (id) values (1)"});
        QCOMPARE(fixture.killConnection(db.get()), QString());
        try {
            // The read after the kill fails, and its message is kept for the checks after the
            // block.
            q.Abro({"select id from T"});
        } catch (const EConexionPerdida& e) {
            mensaje = e.message();
        }
        // The connection still counts as inside a transaction after the failed read, so the next
        // insert belongs to it and must be refused.
        QVERIFY(db->InTransaction());
        q.Ejecuto({"insert into T (id) values (2)"});
        t.commit();
        QFAIL("the transaction went on after losing its connection");
    } catch (const EConexionPerdida& e) {
        QVERIFY(e.message().startsWith(QString::fromUtf8(kPerdida)));
    }
    QVERIFY2(
        mensaje.startsWith(QString::fromUtf8(kPerdida) + ": no se guardó nada de esta operación"),
        qPrintable(mensaje));
    // The select was sent once, without the retry a read gets outside a transaction, and the
    // second insert never reached the engine.
    QCOMPARE(enviadas.veces("select id from T"), 1);
    QCOMPARE(enviadas.veces("insert into T (id) values (2)"), 0);
    // After the block, no transaction is open and no report was made. The first insert was lost
    // with the connection, so the table is empty.
    QVERIFY(!db->InTransaction());
    QVERIFY(dialogs.reports.isEmpty());
    QCOMPARE(fixture.value("AMPARO", "select count(*) from T"), QString("0"));

    // A new transaction on the same DBConn commits both of its inserts over the reopened
    // connection.
    DBTransaction t(db.get());
    q.Ejecuto({"insert into T (id) values (3)"});
    q.Ejecuto({"insert into T (id) values (4)"});
    t.commit();
    QCOMPARE(fixture.column("AMPARO", "select id from T order by id"), (QStringList{"3", "4"}));
}

void TestQelQuery::longStatementRunsOnce_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sentencia");
    QTest::addColumn<bool>("lectura");
    const QString e = testenv::currentEngine();
    // Both the read and the change go through the slow view LENTA, so each keeps the server busy
    // for three seconds.
    QTest::newRow("a read") << e << "select n from LENTA" << true;
    QTest::newRow("a change") << e << "insert into R (n) select n from LENTA" << false;
}

// A statement that the server works on for longer than the watch lets a call wait unasked (a
// listing over millions of items) is left to finish: its caller gets its result, on the same
// connection, and the server ran it once.
void TestQelQuery::longStatementRunsOnce() {
    QFETCH(QString, engine);
    QFETCH(QString, sentencia);
    QFETCH(bool, lectura);
    if (engine != "mariadb")
        QSKIP("an embedded database works inside the program: nothing waits on a server");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    // Each run of the view counts itself, then takes three seconds.
    QCOMPARE(fixture.exec("AMPARO", {"create table VECES (n integer)", "create table R (n integer)",
                                     "create function CUENTO() returns integer modifies sql data "
                                     "begin insert into VECES values (1); do sleep(3); "
                                     "return (select count(*) from VECES); end",
                                     "create view LENTA as select CUENTO() as n"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    // The connection must expose a watch socket, that is vigilancia().socket must be non-negative,
    // for the watch limit below to apply to it.
    QVERIFY(db->vigilancia().socket >= 0);
    // The limit is one second against a three-second statement, so the statement outlasts the
    // limit three times over.
    PlazoDeVigia plazo(std::chrono::seconds(1));
    RecordingDialogs dialogs;
    TQelQuery q(db.get());
    const unsigned aperturas = db->aperturas();
    Sentencias enviadas;
    QElapsedTimer reloj;
    reloj.start();
    if (lectura) {
        q.Abro({sentencia});
        // CUENTO returns the number of VECES rows after its own insert, which is 1 when it has run
        // once.
        QCOMPARE(q.FieldByName("n").AsInteger(), 1);
    } else {
        q.Ejecuto({sentencia});
        QCOMPARE(fixture.value("AMPARO", "select n from R"), QString("1"));
    }
    // At least 3000 ms shows that the statement ran to its end rather than being cut at the
    // one-second limit.
    QVERIFY(reloj.elapsed() >= 3000);
    QCOMPARE(enviadas.veces(sentencia), 1);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from VECES"), QString("1"));
    // The connection was never reopened, and no dialog or report reached the user.
    QCOMPARE(db->aperturas(), aperturas);
    QVERIFY(dialogs.errors.isEmpty() && dialogs.reports.isEmpty());
}

void TestQelQuery::serverGoneDuringStatement_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sentencia");
    // How the server's side fares once the link is cut: new connections are taken and never
    // spoken to, or still answered.
    QTest::addColumn<int>("nuevas");
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<QString>("conexion");
    const QString e = testenv::currentEngine();
    // A 60-second sleep through a bridge that goes silent: the server stops answering, and
    // reopening the connection fails too.
    QTest::newRow("the server does not answer")
        << e << "select sleep(60) as n" << int(PuenteTcp::Mode::Silent)
        << "El servidor de la base de datos no responde."
        << "No se pudo volver a abrir la conexión";
    // A 2-second sleep through a bridge that still passes new connections, so the reopen succeeds
    // and the message says the connection was opened again.
    QTest::newRow("the server ended the statement, its answer lost")
        << e << "select sleep(2) as n" << int(PuenteTcp::Mode::Pass)
        << "El servidor de la base de datos ya no atendía la consulta."
        << "La conexión se volvió a abrir";
}

// A server that stops answering while a statement waits on it is still found, and so is one
// that no longer works on the statement because its answer got lost on the way: the read ends
// as on a lost connection, long before the statement would, and is not run again.
void TestQelQuery::serverGoneDuringStatement() {
    QFETCH(QString, engine);
    QFETCH(QString, sentencia);
    QFETCH(int, nuevas);
    QFETCH(QString, motivo);
    QFETCH(QString, conexion);
    if (engine != "mariadb")
        QSKIP("an embedded database has no server to lose");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    // PuenteTcp relays a local port to the port of the AMPARO data source. PUENTE is a data source
    // that points at the relay, so cutting the relay cuts only this test's connection.
    PuenteTcp puente(testenv::dataSourceEntry("AMPARO", "PORT").toUShort());
    testenv::writeDataSource(
        "PUENTE",
        {"Driver=MariaDB Unicode", "SERVER=127.0.0.1", "PORT=" + QString::number(puente.port()),
         "DATABASE=" + testenv::dataSourceEntry("AMPARO", "DATABASE"), "CHARSET=utf8mb4"});
    auto db = testenv::openConnection("PUENTE");
    QVERIFY(db);
    QVERIFY(db->vigilancia().socket >= 0);
    PlazoDeVigia plazo(std::chrono::seconds(1));
    RecordingDialogs dialogs;
    TQelQuery q(db.get());
    Sentencias enviadas;
    // Half a second in, while the statement is waiting on the server, a second thread cuts the
    // relay in the mode given by the row.
    std::thread corte([&puente, nuevas] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        puente.corto(PuenteTcp::Mode(nuevas));
    });
    QElapsedTimer reloj;
    reloj.start();
    QString mensaje;
    try {
        q.Abro({sentencia});
    } catch (const EConexionPerdida& e) {
        mensaje = e.message();
    }
    // The elapsed time is taken before the join, so it measures the read alone.
    const qint64 tardo = reloj.elapsed();
    corte.join();
    QVERIFY2(mensaje.startsWith(QString::fromUtf8(kPerdida) + ": no se pudieron leer los datos."),
             qPrintable(mensaje));
    QVERIFY2(mensaje.contains(conexion), qPrintable(mensaje));
    QVERIFY2(mensaje.contains("Detalle: " + motivo), qPrintable(mensaje));
    // Far below the 60-second sleep: the read ended because the server was found to be gone, not
    // because the statement finished.
    QVERIFY2(tardo < 55'000, qPrintable(QString::number(tardo)));
    // The read was sent once and no report was made, so it was not run again after the connection
    // failed.
    QCOMPARE(enviadas.veces(sentencia), 1);
    QVERIFY(dialogs.reports.isEmpty());
}

void TestQelQuery::otherFailuresRunOnce_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sentencia");
    QTest::addColumn<bool>("lectura");
    const QString e = testenv::currentEngine();
    QTest::newRow("read of a missing table") << e << "select id from NO_SUCH_TABLE" << true;
    QTest::newRow("malformed read") << e << "select id from T where" << true;
    QTest::newRow("insert into a missing table")
        << e << "insert into NO_SUCH_TABLE values (1)" << false;
}

// A failure with the connection sound is the engine's own answer: it is raised with the
// driver's words, sent once, and the connection stays as it is.
void TestQelQuery::otherFailuresRunOnce() {
    QFETCH(QString, engine);
    QFETCH(QString, sentencia);
    QFETCH(bool, lectura);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (id integer)"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    const unsigned aperturas = db->aperturas();
    Sentencias enviadas;
    QString mensaje;
    bool perdida = false;
    // A lost-connection exception is caught in its own clause, so the test can tell it apart from
    // an ordinary database error.
    try {
        if (lectura)
            q.Abro({sentencia});
        else
            q.Ejecuto({sentencia});
    } catch (const EConexionPerdida&) {
        perdida = true;
    } catch (const EDatabaseError& e) {
        mensaje = e.message();
    }
    QVERIFY(!perdida);
    QVERIFY(!mensaje.isEmpty());
    QVERIFY(!mensaje.contains(QString::fromUtf8(kPerdida)));
    // Sent once, with no reopen, and the connection is still up: an engine error neither retries
    // the statement nor touches the link.
    QCOMPARE(enviadas.veces(sentencia), 1);
    QCOMPARE(db->aperturas(), aperturas);
    QVERIFY(db->IsConnected());
}

void TestQelQuery::statementEndedByAnotherClient_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sentencia");
    QTest::addColumn<bool>("lectura");
    QTest::addColumn<QString>("efecto");
    const QString e = testenv::currentEngine();
    QTest::newRow("a read") << e << "select sleep(60) as n from T" << true
                            << "no se pudieron leer los datos.";
    QTest::newRow("a change in a transaction") << e << "insert into T (id) select sleep(60) from T"
                                               << false << "no se guardó nada de esta operación.";
}

// A statement that another client ends on the server (an administrator's KILL QUERY) is told
// in Spanish, with the driver's words as the detail: nothing was stored, and the connection
// serves the next statement as it is.
void TestQelQuery::statementEndedByAnotherClient() {
    QFETCH(QString, engine);
    QFETCH(QString, sentencia);
    QFETCH(bool, lectura);
    QFETCH(QString, efecto);
    if (engine != "mariadb")
        QSKIP("an embedded database has no other client to end a statement");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table T (id integer)", "insert into T values (1)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    // The server's id for this connection, which the other client needs to find the statement and
    // end it.
    q.Abro({"select connection_id() as id"});
    const QString id = q.FieldByName("id").AsString();
    const unsigned aperturas = db->aperturas();
    // The other client ends the statement once the server shows it running.
    QString falla;
    // The second thread opens its own ODBC connection under its own name. It polls the server's
    // process list every 10 ms, up to 3000 times, until this connection's sleep(60) statement
    // appears, then ends it with kill query.
    std::thread otro([&] {
        const QString nombre = QStringLiteral("otro_cliente");
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), nombre);
            c.setDatabaseName(QStringLiteral("AMPARO"));
            c.setUserName(QLatin1String(kDefaultDbUser));
            c.setPassword(QLatin1String(kDefaultDbPassword));
            QSqlQuery k(c);
            bool visto = false;
            for (int i = 0; c.open() && i < 3000 && !visto; ++i) {
                visto =
                    k.exec("select count(*) from information_schema.PROCESSLIST where ID=" + id +
                           " and INFO like '%sleep(60)%'") &&
                    k.next() && k.value(0).toInt() > 0;
                // finish releases the result, so k can run the next check or the kill.
                k.finish();
                if (!visto)
                    QThread::msleep(10);
            }
            // A failure is stored in falla and checked only after the join, on the test thread,
            // because the QTest macros are used there.
            if (!visto || !k.exec("kill query " + id))
                falla = "the statement was not ended: " + k.lastError().text();
            c.close();
        }
        QSqlDatabase::removeDatabase(nombre);
    });
    QString mensaje;
    bool perdida = false;
    try {
        if (lectura) {
            q.Abro({sentencia});
        } else {
            // In the change case, the first insert shares the transaction with the statement that
            // gets killed. The table afterwards holds only 1, so that insert was rolled back as
            // well.
            DBTransaction t(db.get());
            q.Ejecuto({"insert into T (id) values (2)"});
            q.Ejecuto({sentencia});
            t.commit();
        }
    } catch (const EConexionPerdida&) {
        perdida = true;
    } catch (const EDatabaseError& e) {
        mensaje = e.message();
    }
    otro.join();
    QCOMPARE(falla, QString());
    // A statement ended by another client is not a lost connection, so it must arrive as a plain
    // EDatabaseError with a blank line before 'Detalle:' and the driver's text.
    QVERIFY(!perdida);
    QVERIFY2(mensaje.startsWith("El servidor de la base de datos terminó la operación antes de "
                                "completarla"),
             qPrintable(mensaje));
    QVERIFY2(mensaje.contains(efecto), qPrintable(mensaje));
    QVERIFY2(
        mensaje.contains(QRegularExpression("\\n\\nDetalle: .*Query execution was interrupted")),
        qPrintable(mensaje));
    QCOMPARE(fixture.column("AMPARO", "select id from T"), QStringList{"1"});
    q.Abro({"select count(*) as n from T"});
    QCOMPARE(q.FieldByName("n").AsInteger(), 1);
    // The same connection serves the next read with no reopen.
    QCOMPARE(db->aperturas(), aperturas);
}

// Each query object keeps its statement handles between statements (and, on SQLite, the
// statements opened with values prepared): whatever happened between two reads, the second
// reads what the table holds then.
void TestQelQuery::statementsAfterAnInterruption_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("between");
    const QString e = testenv::currentEngine();
    // Each disturbance is a separate row, with 'nothing' as the baseline to compare against.
    for (const char* between :
         {"nothing", "failed select", "failed prepared select", "failed statement",
          "reopened connection", "reopened in a transaction", "added column",
          "statement beside an open result"})
        QTest::newRow(qPrintable(e + ' ' + between)) << e << QString(between);
}

void TestQelQuery::statementsAfterAnInterruption() {
    QFETCH(QString, engine);
    QFETCH(QString, between);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO",
                          {"create table T (id integer, s varchar(20))",
                           "insert into T values (1, 'uno')", "insert into T values (2, 'dos')",
                           "insert into T values (3, 'tres')"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    TQelQuery other(db.get());
    QStringList sent;
    // The tap records every statement text, so the test can see what the prepared select actually
    // sends.
    setStatementTap([&](const QString& text) { sent << text.simplified(); });
    // reads opens the same id twice: first prepared with the id bound, then with the id written
    // into the text. It returns 's/columns,s', for example 'uno/2,uno' for id 1 on the table as
    // first created.
    const auto reads = [&](int id) {
        QStringList out;
        q.AbroPreparada({"select * from T", "where id=?"}, {id});
        out << q.FieldAsString(QLatin1String("s")) + '/' +
                   QString::number(q.GetFieldNames().size());
        q.Abro({"select s from T where id=" + QString::number(id)});
        out << q.FieldAsString(QLatin1String("s"));
        q.SetActive(false);
        return out.join(',');
    };
    QCOMPARE(reads(1), QString("uno/2,uno"));
    // The first text sent shows the bound value in place of the placeholder: 'where id=?' went out
    // as 'where id=1'.
    QCOMPARE(sent.first(), QString("select * from T where id=1"));

    if (between == "failed select") {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Abro({"select nada from NO_SUCH_TABLE"}));
    } else if (between == "failed prepared select") {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 q.AbroPreparada({"select * from NO_SUCH_TABLE where id=?"}, {1}));
    } else if (between == "failed statement") {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 q.Ejecuto({"insert into NO_SUCH_TABLE values (1)"}));
    } else if (between == "reopened connection") {
        QVERIFY(db->Reabro());
    } else if (between == "reopened in a transaction") {
        // As a failed commit or rollback does: the uncommitted change is gone.
        db->StartTransaction();
        q.Ejecuto({"update T set s='cambiado' where id=2"});
        QVERIFY(db->Reabro());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Abro({"select nada from NO_SUCH_TABLE"}));
    } else if (between == "added column") {
        // The column is added through a second query object on the same connection, so q's kept
        // statements meet a table whose shape changed under them.
        other.Ejecuto({"alter table T add extra integer"});
    } else if (between == "statement beside an open result") {
        // A statement run while a result is open leaves the result readable.
        q.Abro({"select id from T order by id"});
        // GetSql returns the lines by reference, so this assignment replaces them while the select
        // result stays open, and ExecSQL then runs beside it.
        q.GetSql() = QStringList{"update T set s='dos!' where id=2"};
        q.ExecSQL();
        QCOMPARE(q.RowsAffected(), 1);
        QCOMPARE(q.FieldAsLargeInt(QLatin1String("id")), 1);
        q.Next();
        QCOMPARE(q.FieldAsLargeInt(QLatin1String("id")), 2);
        q.SetActive(false);
    }

    // After 'added column', select * returns three columns. Only 'statement beside an open result'
    // changes row 2's text, to 'dos!'.
    const int columns = between == "added column" ? 3 : 2;
    const QString second = between == "statement beside an open result" ? "dos!" : "dos";
    QCOMPARE(reads(2), second + '/' + QString::number(columns) + ',' + second);
    QCOMPARE(reads(3), "tres/" + QString::number(columns) + ",tres");
    QCOMPARE(reads(1), "uno/" + QString::number(columns) + ",uno");
    // A change followed by a read of the same row shows that the kept statements return current
    // data: id 3 reads 'nuevo' both ways.
    q.Ejecuto({"update T set s='nuevo' where id=3"});
    QCOMPARE(q.RowsAffected(), 1);
    QCOMPARE(reads(3), "nuevo/" + QString::number(columns) + ",nuevo");
    QVERIFY(sent.contains("select * from T where id=3"));
    // The tap is cleared by hand here, since no Sentencias object owns it in this test.
    setStatementTap({});
}

void TestQelQuery::dbfFieldNames() {
    DBConn holder;
    // For the DBF engine, FieldName keeps only the first ten characters, so 'DESCRIPCION_LARGA'
    // becomes 'DESCRIPCIO'. For MYSQL the name stays whole.
    TQelQuery dbf = literalQuery(holder, "DBF");
    QCOMPARE(dbf.FieldName("DESCRIPCION_LARGA"), QString("DESCRIPCIO"));
    TQelQuery other = literalQuery(holder, "MYSQL");
    QCOMPARE(other.FieldName("DESCRIPCION_LARGA"), QString("DESCRIPCION_LARGA"));
}

void TestQelQuery::strQuoted_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    // With no engine name and with the three named ones, each single quote is doubled and the text
    // is wrapped in quotes. An empty text gives '' everywhere except ACCESS, which gives a quoted
    // blank.
    for (const char* e : {"", "SQLSERVER", "MYSQL", "ACCESS"})
        QTest::newRow(qPrintable(QString("O'Brien ") + e)) << e << "O'Brien"
                                                           << "'O''Brien'";
    QTest::newRow("empty sqlserver") << "SQLSERVER"
                                     << ""
                                     << "''";
    QTest::newRow("empty mysql") << "MYSQL"
                                 << ""
                                 << "''";
    QTest::newRow("empty access") << "ACCESS"
                                  << ""
                                  << "' '";
    // Quotes at both ends are doubled like inner ones, so 'a''b' becomes '''a''''b'''.
    QTest::newRow("quotes at both ends and doubled") << ""
                                                     << "'a''b'"
                                                     << "'''a''''b'''";
    // On MYSQL a backslash passes through unchanged.
    QTest::newRow("backslash kept") << "MYSQL"
                                    << "a\\b"
                                    << "'a\\b'";
    // A NUL would end the statement where the driver or the server meets it.
    QTest::newRow("NUL, MariaDB") << "MYSQL" << QString("a") + QChar(0) + "b"
                                  << "_utf8mb4 X'610062'";
    // With no engine name, each NUL becomes char(0) joined with ||, and the quote before it is
    // still doubled. Two NULs in a row leave an empty literal between them.
    QTest::newRow("NUL, embedded") << "" << QString("a'") + QChar(0) + QChar(0) + "b"
                                   << "('a'''||char(0)||''||char(0)||'b')";
}

void TestQelQuery::strQuoted() {
    QFETCH(QString, engine);
    QFETCH(QString, text);
    QFETCH(QString, literal);
    DBConn holder;
    QCOMPARE(literalQuery(holder, engine).StrQuoted(text), literal);
}

void TestQelQuery::floatToStr_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("literal");
    // Ordinary values come out in fixed notation with exactly six decimals.
    QTest::newRow("zero") << 0.0 << "0.000000";
    QTest::newRow("1234.5") << 1234.5 << "1234.500000";
    QTest::newRow("-0.25") << -0.25 << "-0.250000";
    QTest::newRow("negative whole") << -42.0 << "-42.000000";
    QTest::newRow("fraction of fourteen digits") << 12345678901234.5 << "12345678901234.500000";
    // What six decimals would not give back goes in the fewest digits that do.
    QTest::newRow("more decimals") << 0.1234567 << "0.1234567";
    // Negative zero is written without its sign.
    QTest::newRow("negative zero") << -0.0 << "0.000000";
    // At six decimals, -0.0000001 would read -0.000000, so the shortest exact form, in exponent
    // notation, is used instead.
    QTest::newRow("tiny negative") << -0.0000001 << "-1e-07";
    QTest::newRow("below every decimal") << 1e-320 << "1e-320";
    QTest::newRow("large") << 123456789012.0 << "123456789012.000000";
    QTest::newRow("fifteen digits") << 999999999999999.0 << "999999999999999.000000";
    QTest::newRow("past any exact decimal") << 1e66 << "1e+66";
    // The largest double, negated, needs seventeen significant digits to be read back exactly.
    QTest::newRow("most negative") << -1.7976931348623157e308 << "-1.7976931348623157e+308";
}

void TestQelQuery::floatToStr() {
    QFETCH(double, value);
    QFETCH(QString, literal);
    DBConn holder;
    QCOMPARE(literalQuery(holder, "").FloatToStr(value), literal);
}

void TestQelQuery::floatIgnoresLocale() {
    const QLocale before;
    // Under a Spanish (Uruguay) default locale, which uses a comma as the decimal mark, the
    // literal must still use a point.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Uruguay));
    DBConn holder;
    QCOMPARE(literalQuery(holder, "MYSQL").FloatToStr(1234.5), QString("1234.500000"));
    // FloatToStr throws EDatabaseError for NaN.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, literalQuery(holder, "").FloatToStr(qQNaN()));
    // The default locale is put back so that later tests format as before.
    QLocale::setDefault(before);
}

void TestQelQuery::yyyymmdd_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // Only the first eight characters are read: text after them is ignored. Fewer than eight
    // characters, non-digits, or an impossible date such as 30 February give an invalid QDate.
    QTest::newRow("valid") << "20230928" << QDate(2023, 9, 28);
    QTest::newRow("30 february") << "20230230" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("short") << "202309" << QDate();
    QTest::newRow("letters") << "2023ab28" << QDate();
    QTest::newRow("longer") << "20230928xx" << QDate(2023, 9, 28);
}

void TestQelQuery::yyyymmdd() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    DBConn holder;
    QCOMPARE(literalQuery(holder, "").strYYYYMMDDtodate(text), date);
}

void TestQelQuery::fechaSql_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("literal");
    const QDateTime midnight(QDate(2023, 9, 28), QTime(0, 0));
    const QDateTime afternoon(QDate(2023, 9, 28), QTime(14, 5, 9));
    // Each engine writes the moment in its own format. SQLSERVER leaves out a midnight time,
    // ORACLE uses a two-digit year, and with no engine name a midnight becomes a date alone.
    QTest::newRow("sqlserver midnight") << "SQLSERVER" << midnight << "'09/28/2023'";
    QTest::newRow("interbase time") << "INTERBASE" << afternoon << "'09/28/2023 14:05:09'";
    QTest::newRow("mysql time") << "MYSQL" << afternoon << "'2023-09-28 14:05:09'";
    QTest::newRow("mysql midnight") << "MYSQL" << midnight << "'2023-09-28 00:00:00'";
    QTest::newRow("sybase") << "SYBASE" << midnight << "'2023-09-28 00:00:00'";
    QTest::newRow("oracle midnight") << "ORACLE" << midnight << "'28/09/23'";
    QTest::newRow("oracle time") << "ORACLE" << afternoon << "'28/09/23 14:05:09'";
    QTest::newRow("access") << "ACCESS" << QDateTime(QDate(1900, 1, 1), QTime(12, 0))
                            << "2.5000000000";
    QTest::newRow("no engine midnight") << "" << midnight << "'2023-09-28'";
    QTest::newRow("no engine time") << "" << afternoon << "'2023-09-28 14:05:09'";
}

void TestQelQuery::fechaSql() {
    QFETCH(QString, engine);
    QFETCH(QDateTime, value);
    QFETCH(QString, literal);
    DBConn holder;
    QCOMPARE(literalQuery(holder, engine).fecha_sql(value), literal);
}

void TestQelQuery::accessDateIgnoresTimeZone_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("Madrid") << QByteArray("Europe/Madrid");
    QTest::newRow("Montevideo") << QByteArray("America/Montevideo");
    QTest::newRow("UTC") << QByteArray("UTC");
}

void TestQelQuery::accessDateIgnoresTimeZone() {
    QFETCH(QByteArray, zone);
    // TZ is set and tzset called so that the C library uses the zone. Both literals are computed,
    // and TZ is restored before the comparisons, so even a failing comparison leaves the
    // environment as it was.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    DBConn holder;
    const QString summer =
        literalQuery(holder, "ACCESS").fecha_sql(QDateTime(QDate(2023, 7, 1), QTime(0, 0)));
    const QString noon =
        literalQuery(holder, "ACCESS").fecha_sql(QDateTime(QDate(2023, 1, 15), QTime(18, 0)));
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
    // The expected texts are the same in every zone. For the 18:00 value, the time adds three
    // quarters of a day, which gives the .75.
    QCOMPARE(summer, QString("45108.0000000000"));
    QCOMPARE(noon, QString("44941.7500000000"));
}

void TestQelQuery::boolAndDouble() {
    DBConn holder;
    // These four engines share 'T'/'F' booleans and DOUBLE PRECISION. ACCESS uses -1 and 0 and
    // plain DOUBLE. With no engine name, bool_sql gives an empty string while DoubleDef still
    // gives DOUBLE PRECISION.
    for (const char* e : {"INTERBASE", "SQLSERVER", "ORACLE", "MYSQL"}) {
        QCOMPARE(literalQuery(holder, e).bool_sql(true), QString("'T'"));
        QCOMPARE(literalQuery(holder, e).bool_sql(false), QString("'F'"));
        QCOMPARE(literalQuery(holder, e).DoubleDef(), QString("DOUBLE PRECISION"));
    }
    QCOMPARE(literalQuery(holder, "ACCESS").bool_sql(true), QString("-1"));
    QCOMPARE(literalQuery(holder, "ACCESS").bool_sql(false), QString("0"));
    QCOMPARE(literalQuery(holder, "ACCESS").DoubleDef(), QString("DOUBLE"));
    QCOMPARE(literalQuery(holder, "").bool_sql(true), QString());
    QCOMPARE(literalQuery(holder, "").DoubleDef(), QString("DOUBLE PRECISION"));
}

void TestQelQuery::widening() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table W (c varchar(10) not null default 'x', "
                                     "n varchar(50))",
                                     "insert into W (c, n) values ('abc', 'def')"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    TQelQuery q(db.get());
    if (!fixture.isMariaDb()) {
        // No statement exists for this engine: nothing runs.
        QVERIFY(!cambiar_largo_campo_string("W", "c", 120, &q));
        return;
    }
    // On MariaDB the column widens to 120 and keeps both not null and its default: an insert that
    // leaves out c still stores 'x'.
    QVERIFY(cambiar_largo_campo_string("W", "c", 120, &q));
    QCOMPARE(fixture.value("AMPARO", "select CHARACTER_MAXIMUM_LENGTH from "
                                     "information_schema.COLUMNS where TABLE_SCHEMA=DATABASE() "
                                     "and TABLE_NAME='W' and COLUMN_NAME='c'"),
             QString("120"));
    QCOMPARE(fixture.value("AMPARO", "select IS_NULLABLE from information_schema.COLUMNS where "
                                     "TABLE_SCHEMA=DATABASE() and TABLE_NAME='W' and "
                                     "COLUMN_NAME='c'"),
             QString("NO"));
    QCOMPARE(fixture.exec("AMPARO", "insert into W (n) values ('only n')"), QString());
    QCOMPARE(fixture.value("AMPARO", "select c from W where n = 'only n'"), QString("x"));
    // A narrower length never shortens the column nor its data.
    const QString longText = QString(100, 'z');
    QCOMPARE(fixture.exec("AMPARO", "update W set c = '" + longText + "' where n = 'def'"),
             QString());
    // Asking for 20 while the column holds 100 characters still answers true.
    QVERIFY(cambiar_largo_campo_string("W", "c", 20, &q));
    QCOMPARE(fixture.value("AMPARO", "select c from W where n = 'def'"), longText);
    // A column with its own character set and collation keeps both.
    QCOMPARE(fixture.exec("AMPARO", "create table L (c varchar(5) character set latin1 collate "
                                    "latin1_bin not null default 'a')"),
             QString());
    // The latin1 column comes back at length 60 with its character set, collation, not null and
    // default all unchanged.
    QVERIFY(cambiar_largo_campo_string("L", "c", 60, &q));
    QCOMPARE(fixture.value("AMPARO", "select concat(CHARACTER_SET_NAME, ' ', COLLATION_NAME, ' ', "
                                     "CHARACTER_MAXIMUM_LENGTH, ' ', IS_NULLABLE, ' ', "
                                     "COLUMN_DEFAULT) from information_schema.COLUMNS where "
                                     "TABLE_SCHEMA=DATABASE() and TABLE_NAME='L'"),
             QString("latin1 latin1_bin 60 NO 'a'"));
    // A failing statement is shown and answered false.
    QVERIFY(!cambiar_largo_campo_string("NO_SUCH_TABLE", "c", 30, &q));
    // Exactly one error dialog is recorded, and it comes from the failure on the missing table.
    QCOMPARE(dialogs.errors.size(), 1);
}

// Two stations starting at once both find a column missing; the one that adds it second sees
// its statement fail, which counts as done, not as an error that ends the start.
void TestQelQuery::columnAddedByAnotherStation() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (a integer)"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    RecordingDialogs dialogs;

    // existe_en_base first reports the column missing. The fixture's connection then adds it, as a
    // second station would.
    QVERIFY(!existe_en_base(&q, "T", "uc"));
    QCOMPARE(fixture.exec("AMPARO", "alter table T add uc integer"), QString());
    // The add then fails at the engine. agrego_columna_en_base answers false without throwing or
    // showing a dialog, and the column is there.
    QVERIFY(!agrego_columna_en_base(&q, "T", "uc", "integer"));
    QVERIFY(existe_en_base(&q, "T", "uc"));

    QStringList ejecutadas;
    // The optional callback receives the statement text and must run it itself. The test records
    // the text, runs it through Ejecuto, and the function answers true.
    QVERIFY(agrego_columna_en_base(&q, "T", "b", "varchar(10)", [&](const QString& s) {
        ejecutadas << s;
        q.Ejecuto({s});
    }));
    QCOMPARE(ejecutadas, QStringList{"alter table T add b varchar(10)"});
    QVERIFY(existe_en_base(&q, "T", "b"));

    // Any other failure still goes up.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             agrego_columna_en_base(&q, "NO_SUCH_TABLE", "c", "integer"));
    // No error dialog was recorded.
    QVERIFY(dialogs.errors.isEmpty());
}

// The questions asked of a whole table at once answer as the questions about one column, index
// or description do; a table that is not there reads as missing, a lost connection raises.
void TestQelQuery::wholeTableQuestions() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table S (a integer, B varchar(30) not null default "
                                     "'x', c double precision)",
                                     "create index SX on S (a)", "create table T (a integer)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());

    // Table and column names match in any letter case: 's' finds table S, and 'b' finds column B.
    const TTablaBD s = columnas_de_tabla(&q, "s");
    QVERIFY(s.existe);
    QVERIFY(s.tiene("A") && s.tiene("b") && s.tiene("C"));
    QVERIFY(!s.tiene("d"));
    // A missing table gives an object with existe false, and it reports no column.
    const TTablaBD none = columnas_de_tabla(&q, "NO_SUCH_TABLE");
    QVERIFY(!none.existe);
    QVERIFY(!none.tiene("a"));

    // TIndicesBD reads the indexes of several tables at once, including a missing one, and must
    // agree with existe_indice for every table and index name.
    const TIndicesBD indices(&q, {"S", "T", "NO_SUCH_TABLE"});
    QVERIFY(indices.existe("S", "sx"));
    QCOMPARE(indices.existe("s", "SX"), existe_indice(&q, "S", "SX"));
    QVERIFY(!indices.existe("S", "SY"));
    QCOMPARE(indices.existe("T", "SY"), existe_indice(&q, "T", "SY"));

    // describo_columnas keys its hash by the upper-cased 'TABLE.COLUMN'. The three columns of S
    // and the one of T make 4 entries, and NO_SUCH_TABLE adds none.
    const QHash<QString, TCampoBD> columns = describo_columnas(&q, {"S", "T", "NO_SUCH_TABLE"});
    QCOMPARE(columns.size(), 4);
    for (const auto& [table, column] : {std::pair{"S", "a"}, {"S", "B"}, {"S", "c"}, {"T", "a"}}) {
        // Each column's description in the hash must match describo_campo field by field: type,
        // length, nullability, default, character set and collation.
        const TCampoBD one = describo_campo(&q, table, column);
        const TCampoBD all =
            columns.value(QString(table).toUpper() + '.' + QString(column).toUpper());
        QVERIFY2(all.existe, column);
        QCOMPARE(all.tipo, one.tipo);
        QCOMPARE(all.largo, one.largo);
        QCOMPARE(all.nulo, one.nulo);
        QCOMPARE(all.defecto, one.defecto);
        QCOMPARE(all.juego, one.juego);
        QCOMPARE(all.cotejo, one.cotejo);
    }
    if (fixture.isMariaDb()) {
        // On MariaDB, column B reads back as VARCHAR of length 30 and not null.
        const TCampoBD b = columns.value("S.B");
        QCOMPARE(b.tipo, QString("VARCHAR"));
        QCOMPARE(b.largo, 30);
        QVERIFY(!b.nulo);
    }

    // After DeConnect, the whole-table question throws rather than reporting the table as missing.
    db->DeConnect();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, columnas_de_tabla(&q, "S"));
}

void TestQelQuery::wideningOtherEngines() {
    DBConn holder;
    RecordingDialogs dialogs;
    TQelQuery oracle = literalQuery(holder, "ORACLE");
    // A bare ORACLE query that was never opened: the widening call answers false and records no
    // error dialog.
    QVERIFY(!cambiar_largo_campo_string("T", "c", 30, &oracle));
    QVERIFY(dialogs.errors.isEmpty());
}

void TestQelQuery::unusedMembers() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", {"create table K (codigo integer, nombre varchar(20))",
                                     "insert into K (codigo, nombre) values (4, 'a')",
                                     "insert into K (codigo, nombre) values (7, 'b')",
                                     "insert into K (codigo, nombre) values (7, 'c')"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    TQelQuery q(db.get());
    q.GetSql() << "select codigo from K order by codigo";
    // GetRecordCount counts the rows of the select held in GetSql, which is 3 here.
    QCOMPARE(q.GetRecordCount(), 3);
    q.GetSql().clear();
    q.GetSql() << "select distinct codigo from K";
    // GetQueryCount gives 2 for both the select distinct and the group by, for codes 4 and 7.
    QCOMPARE(q.GetQueryCount(), 2);
    q.GetSql().clear();
    q.GetSql() << "select codigo, count(*) from K group by codigo order by codigo";
    QCOMPARE(q.GetQueryCount(), 2);

    // ProximoCodigo answers the highest code plus one, 7 + 1 = 8, and afterwards a row with code 8
    // exists. ProximoCodigoNombre then answers 9.
    QCOMPARE(q.ProximoCodigo("K", 0, "codigo"), 8);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from K where codigo = 8"), QString("1"));
    QCOMPARE(q.ProximoCodigoNombre("K", "codigo", 0), 9);

    QVERIFY(q.set_value_for_all("nombre", "K", "z", TQelFieldType::String));
    // The count of 5 is the three inserted rows plus one row from each of the two calls above;
    // every row now holds 'z'.
    QCOMPARE(fixture.value("AMPARO", "select count(*) from K where nombre = 'z'"), QString("5"));
    // With TQelFieldType::Other the call answers false.
    QVERIFY(!q.set_value_for_all("nombre", "K", "z", TQelFieldType::Other));

    // A missing column is added, empty in every row (count(extra) is 0), and the call answers
    // true.
    QVERIFY(q.verificar_campo_existencia("extra", "K", TQelFieldType::String, 30));
    QCOMPARE(fixture.value("AMPARO", "select count(extra) from K"), QString("0"));
    // A column that exists is left alone.
    QVERIFY(q.verificar_campo_existencia("extra", "K", TQelFieldType::String, 30));

    // The parameter named 'cod' fills :COD in the select that follows, whatever the letter case;
    // code 7 has two rows. After the query closes, GetParameters is empty.
    q.ParamByName("cod", "7");
    q.GetSql().clear();
    q.GetSql() << "select count(*) as n from K where codigo = :COD";
    q.SetActive(true);
    QCOMPARE(q.FieldByName("n").AsInteger(), 2);
    q.SetActive(false);
    QVERIFY(q.GetParameters().isEmpty());
    QVERIFY(dialogs.reports.isEmpty());
}

// QTEST_MAIN builds main for the test class. The moc include supplies the Q_OBJECT code for a
// class declared in this .cpp file.
QTEST_MAIN(TestQelQuery)
#include "tst_QelQuery.moc"
