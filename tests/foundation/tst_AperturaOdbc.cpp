#include "AperturaOdbc.h"
#include "DBobj.h"
#include "QelQuery.h"
#include "TestEnv.h"

#include <QTest>

#include <langinfo.h>
#include <locale.h>

#include <cstdio>

// Every test here runs as an account with no LANG: the character type of the POSIX locale.
class TestAperturaOdbc : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void textStoredWholeWithoutLocale_data();
    void textStoredWholeWithoutLocale();
    void processLocaleUntouched_data() { testenv::addEngineColumn(); }
    void processLocaleUntouched();

private:
    QByteArray m_ctype;
};

void TestAperturaOdbc::initTestCase() {
    m_ctype = setlocale(LC_CTYPE, nullptr);
    QVERIFY(setlocale(LC_CTYPE, "C"));
    QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("ANSI_X3.4-1968"));
}

void TestAperturaOdbc::cleanupTestCase() {
    setlocale(LC_CTYPE, m_ctype.constData());
}

void TestAperturaOdbc::textStoredWholeWithoutLocale_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("engine");
    const QString engine = testenv::currentEngine();
    QTest::newRow("name") << QString("Ñandú <Sur> & Cía") << engine;
    QTest::newRow("Latin-1 letters") << QString("Cámara ÁÉÍÓÚ ü ç ¿?") << engine;
    QTest::newRow("beyond Latin-1") << QString("€ 10 – “comillas” 中文") << engine;
    QTest::newRow("with an emoji") << QString::fromUtf8("Ñandú \xF0\x9F\x98\x80 Cía") << engine;
    QTest::newRow("quote after ñ") << QString("ñ'ñ") << engine;
}

// What goes in comes back, and the database holds it as UTF-8, byte for byte, as any other
// reader of the database (the engine's own client) reads it.
void TestAperturaOdbc::textStoredWholeWithoutLocale() {
    QFETCH(QString, text);
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (id integer, s varchar(250))"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    q.GetSql() << "insert into T (id, s) values (1, " + q.StrQuoted(text) + ")";
    q.ExecSQL();
    q.SetActive(false);
    q.GetSql().clear();
    q.GetSql() << "select s from T where s = " + q.StrQuoted(text);
    q.SetActive(true);
    QVERIFY(!q.GetEof());
    QCOMPARE(q.FieldByName("s").AsString(), text);
    q.SetActive(false);
    QCOMPARE(fixture.value("AMPARO", "select hex(s) from T"),
             QString::fromLatin1(text.toUtf8().toHex().toUpper()));
}

// Only the opening of a connection sees UTF-8: the process keeps its locale, numbers included.
void TestAperturaOdbc::processLocaleUntouched() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    const QByteArray numeric = setlocale(LC_NUMERIC, nullptr);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("ANSI_X3.4-1968"));
    QCOMPARE(QByteArray(setlocale(LC_CTYPE, nullptr)), QByteArray("C"));
    QCOMPARE(QByteArray(setlocale(LC_NUMERIC, nullptr)), numeric);
    char number[16];
    std::snprintf(number, sizeof number, "%.2f", 1234.5);
    QCOMPARE(QByteArray(number), QByteArray("1234.50"));
}

QTEST_MAIN(TestAperturaOdbc)
#include "tst_AperturaOdbc.moc"
