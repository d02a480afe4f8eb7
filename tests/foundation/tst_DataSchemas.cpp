// The schema files of data/ describe the same tables on both engines: the same tables, the
// same columns in the same order with the same types, widths and constraints, and the same
// indexes. Letter case and each engine's table options do not count.
#include "TestEnv.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

namespace {

using Esquema = QMap<QString, QStringList>; // table (or index) -> its normalised parts

QString normalizo(const QString& s) {
    return s.simplified()
        .toLower()
        .replace(QStringLiteral("( "), QStringLiteral("("))
        .replace(QStringLiteral(" )"), QStringLiteral(")"));
}

// The parts of a column list, split at the commas outside parentheses.
QStringList partes(const QString& lista) {
    QStringList out;
    int nivel = 0;
    QString actual;
    for (const QChar c : lista) {
        if (c == QLatin1Char('('))
            ++nivel;
        else if (c == QLatin1Char(')'))
            --nivel;
        if (c == QLatin1Char(',') && nivel == 0) {
            out << normalizo(actual);
            actual.clear();
        } else {
            actual += c;
        }
    }
    if (!actual.trimmed().isEmpty())
        out << normalizo(actual);
    return out;
}

// Every statement of a schema file; a statement that is neither a table nor an index is kept
// whole, so that it must stand in both files too.
Esquema leoEsquema(const QString& path, QString* error) {
    Esquema e;
    static const QRegularExpression tabla(
        QStringLiteral("^create\\s+table\\s+(\\w+)\\s*\\((.*)\\)[^)]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression indice(
        QStringLiteral("^create\\s+(unique\\s+)?index\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QByteArray bytes = testenv::fileBytes(path);
    if (bytes.isEmpty()) {
        *error = "cannot read " + path;
        return e;
    }
    for (const QString& st : testenv::sqlStatements(QString::fromUtf8(bytes))) {
        const QString s = st.trimmed();
        if (const auto m = tabla.match(s); m.hasMatch()) {
            e.insert("table " + m.captured(1).toUpper(), partes(m.captured(2)));
        } else if (const auto m = indice.match(s); m.hasMatch()) {
            e.insert("index " + m.captured(2).toUpper(), {normalizo(s)});
        } else {
            e.insert("statement " + normalizo(s), {});
        }
    }
    return e;
}

} // namespace

class TestDataSchemas : public QObject {
    Q_OBJECT
private slots:
    void enginesAgree_data();
    void enginesAgree();
    void parserSeesDifferences();
};

void TestDataSchemas::enginesAgree_data() {
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("mariadb");
    const QDir data(QStringLiteral(AMPARO_SOURCE_DIR "/data"));
    const QStringList files = data.entryList({QStringLiteral("*-schema-sqlite.sql")}, QDir::Files);
    QVERIFY(files.size() >= 2);
    for (const QString& f : files) {
        const QString partner =
            QString(f).replace(QLatin1String("-sqlite.sql"), QLatin1String("-mariadb.sql"));
        QTest::newRow(qPrintable(f)) << data.filePath(f) << data.filePath(partner);
    }
    // A MariaDB schema without its SQLite partner is caught as well.
    for (const QString& f : data.entryList({QStringLiteral("*-schema-mariadb.sql")}, QDir::Files)) {
        const QString partner =
            QString(f).replace(QLatin1String("-mariadb.sql"), QLatin1String("-sqlite.sql"));
        QVERIFY2(files.contains(partner), qPrintable(f + " has no " + partner));
    }
}

void TestDataSchemas::enginesAgree() {
    QFETCH(QString, sqlite);
    QFETCH(QString, mariadb);
    QString error;
    const Esquema a = leoEsquema(sqlite, &error);
    const Esquema b = leoEsquema(mariadb, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!a.isEmpty());
    QCOMPARE(a.keys(), b.keys());
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QStringList& otra = b[it.key()];
        for (qsizetype k = 0; k < qMax(it.value().size(), otra.size()); ++k)
            QCOMPARE(it.key() + ": " + otra.value(k), it.key() + ": " + it.value().value(k));
    }
}

// The comparison is not blind: a width, a column or a table that differs is seen.
void TestDataSchemas::parserSeesDifferences() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto escribo = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    escribo("a.sql", "-- x\ncreate table T (\n    a varchar(10) not null,\n    b decimal(12, 2),\n"
                     "    primary key (a)\n);\ncreate index IX on T (a);\n");
    escribo("b.sql", "CREATE TABLE T (\n  A VARCHAR(10) NOT NULL, b DECIMAL( 12, 2 ),\n"
                     "  PRIMARY KEY (a)\n) ENGINE=InnoDB;\nCREATE INDEX IX ON T (A);\n");
    escribo("c.sql", "create table T (\n    a varchar(11) not null,\n    b decimal(12, 2),\n"
                     "    primary key (a)\n);\ncreate index IX on T (a);\n");
    QString error;
    const Esquema a = leoEsquema(dir.filePath("a.sql"), &error);
    QCOMPARE(a.value("table T").size(), 3);
    QCOMPARE(a, leoEsquema(dir.filePath("b.sql"), &error));
    QVERIFY(a != leoEsquema(dir.filePath("c.sql"), &error));
    QVERIFY(error.isEmpty());
}

QTEST_MAIN(TestDataSchemas)
#include "tst_DataSchemas.moc"
