#pragma once
// Test isolation: every test executable runs with its own HOME, XDG folders and ODBC
// configuration files, and can ask for fresh databases on both engines.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class DBConn;

namespace testenv {

// Root of this process's private folder (HOME, XDG folders and ODBC files live below it).
QString root();

// Folder of the user's ODBC files (ODBCINI points at odbc.ini inside it).
QString odbcDir();

// Full path of an installed ODBC driver library ("libsqlite3odbc.so", "libmaodbc.so").
QString driverLibrary(const QString& fileName);

// Writes (or replaces) a user data source in the private odbc.ini.
void writeDataSource(const QString& name, const QStringList& entries);
void removeDataSource(const QString& name);

// The engine this process tests: AMPARO_TEST_ENGINE ("sqlite" or "mariadb"; "sqlite" when
// unset). CTest runs every test named in AMPARO_DATABASE_TESTS (tests/CMakeLists.txt) once per
// engine, and every other test with the engine "none".
QString currentEngine();
// Adds the "engine" column with the row of the current engine; aborts with the engine "none"
// (a database test that tests/CMakeLists.txt does not declare).
void addEngineColumn();

// The program's connection to a data source (as the program start makes it), or nullptr.
std::unique_ptr<DBConn> openConnection(const QString& dataSource);

// Splits a SQL script into statements at ";" ending a line; "--" lines are comments.
QStringList sqlStatements(const QString& script);

// The value of one entry of a data source in the private odbc.ini (the key's letter case does
// not count); empty when missing.
QString dataSourceEntry(const QString& dsn, const QString& key);

// A TCP port of the loopback where nothing listens: one the system just gave and took back.
QString closedPort();

// The whole content of a file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// The lines of one section of an ODBC (ini) file, trimmed, empty ones left out; the letter
// case of the section name does not count.
QStringList iniSection(const QByteArray& ini, const QString& name);

} // namespace testenv

// A fresh pair of databases on one engine, reachable through the data sources "AMPARO"
// (requests) and "ADUANA_DEPO" (catalogue), made anew by every TestDb. Use one TestDb at a time.
class TestDb {
public:
    enum Content { Empty = 0, Schema = 1, Demo = 3 };

    explicit TestDb(const QString& engine, Content content = Schema);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString engine() const { return m_engine; }
    bool isMariaDb() const { return m_engine == QLatin1String("mariadb"); }

    // Runs statements straight on one database (not through the program's code).
    // dataSource is "AMPARO" or "ADUANA_DEPO"; returns the first error or empty.
    QString exec(const QString& dataSource, const QStringList& statements);
    QString exec(const QString& dataSource, const QString& statement) {
        return exec(dataSource, QStringList{statement});
    }
    // First column of every row of a query, as text ("<NULL>" for null).
    QStringList column(const QString& dataSource, const QString& query);
    // Every row of a query whole: its columns as text joined by " | " ("<NULL>" for null).
    QStringList rows(const QString& dataSource, const QString& query);
    QString value(const QString& dataSource, const QString& query) {
        const QStringList c = column(dataSource, query);
        return c.isEmpty() ? QString() : c.first();
    }

    // Kills a connection of the program from another connection to the same server, as an
    // administrator or a server restart would (MariaDB); returns the first error or empty. The
    // program's connection learns of it only when it next uses the link.
    QString killConnection(DBConn* db);

    // Adds another data source on a new database of the same engine.
    bool addDataSource(const QString& name);

private:
    bool createDatabase(const QString& dsn);
    QStringList leoFilas(const QString& dataSource, const QString& query, bool primera);
    QString m_engine;
    QString m_error;
    QStringList m_mariaDbs;
    QStringList m_dsns;
};

// Fails the current test (and returns) when the fixture could not be made.
#define REQUIRE_DB(db)                                                                             \
    do {                                                                                           \
        if (!(db).ok())                                                                            \
            QFAIL(qPrintable((db).error()));                                                       \
    } while (0)

// The same for a fixture that holds its TestDb as "db" and tells by ok() that the rest of it,
// such as the program's connections, was made too.
#define REQUIRE_READY(f)                                                                           \
    do {                                                                                           \
        REQUIRE_DB((f).db);                                                                        \
        QVERIFY((f).ok());                                                                         \
    } while (0)
