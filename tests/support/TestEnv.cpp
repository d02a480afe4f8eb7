/*
 * Gives every test process a private temporary folder, set up before main, with its own HOME, XDG
 * folders and ODBC files. The driver list names the SQLite and MariaDB drivers, and the data
 * source file starts empty. TestDb makes, for each data source, a database named after the process
 * id: a file for SQLite, or a database on the server for MariaDB. It writes the data source into
 * the private odbc.ini and then loads schema and demo scripts through Qt ODBC connections of its
 * own, named "fixture_<dsn>". Its destructor removes those connections and drops the MariaDB
 * databases; the temporary folder, SQLite files included, is deleted at process exit.
 */
#include "TestEnv.h"

#include "AperturaOdbc.h"
#include "DBobj.h"
#include "QelQuery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTest>
#include <QTextStream>
#include <QUuid>

#include <cstdlib>
#include <filesystem>
#include <odbcinst.h>
#include <unistd.h>

namespace {

// Path of the private folder; empty until isolate has run, which removeRoot checks.
std::string g_root;

void removeRoot() {
    if (!g_root.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during exit.
        std::filesystem::remove_all(g_root, ec);
    }
}

// Runs before main(): QStandardPaths and unixODBC read these variables once.
void isolate() {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a string
    // literal. If the folder cannot be made, the process aborts, since none of what follows can
    // run isolated.
    char tmpl[] = "/tmp/amparo-test.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made)
        std::abort();
    g_root = made;
    std::atexit(removeRoot);
    const std::string home = g_root + "/home";
    for (const char* sub : {"/home", "/home/.config", "/home/.local/share", "/home/.cache", "/odbc",
                            "/runtime", "/tmp"})
        std::filesystem::create_directories(g_root + sub);
    // The runtime folder is made accessible to its owner only, which the XDG rules require of
    // XDG_RUNTIME_DIR.
    std::filesystem::permissions(g_root + "/runtime", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
    // Files the program writes to the temporary folder stay with this test process.
    setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
    // This folder is never created, so lookups in the system configuration folders find nothing.
    setenv("XDG_CONFIG_DIRS", (g_root + "/etc-xdg").c_str(), 1);
    setenv("ODBCSYSINI", (g_root + "/odbc").c_str(), 1);
    setenv("ODBCINI", (g_root + "/odbc/odbc.ini").c_str(), 1);
    // The offscreen platform is used unless the caller chose one, so code that needs a GUI runs
    // without a display.
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // The system-wide data source list stays empty; the driver list names our drivers.
    const QString drivers = QStringLiteral("[SQLite3]\nDriver=%1\n\n[MariaDB Unicode]\nDriver=%2\n")
                                .arg(testenv::driverLibrary("libsqlite3odbc.so"),
                                     testenv::driverLibrary("libmaodbc.so"));
    QFile f(QString::fromStdString(g_root + "/odbc/odbcinst.ini"));
    if (f.open(QIODevice::WriteOnly))
        f.write(drivers.toUtf8());
    // Writing nothing creates an empty odbc.ini, or empties one that exists.
    QFile sys(QString::fromStdString(g_root + "/odbc/odbc.ini"));
    if (sys.open(QIODevice::WriteOnly))
        sys.write("");
}

// The constructor of this static object runs isolate during static initialization, before main.
struct Isolation {
    Isolation() { isolate(); }
} g_isolation;

QString mariaDbPort() {
    // The text is empty when the variable is unset; TestDb takes that to mean no MariaDB server is
    // available.
    return QString::fromLocal8Bit(qgetenv("AMPARO_TEST_MARIADB_PORT"));
}

// Reads the whole odbc.ini as (section, lines) pairs, in order.
QList<QPair<QString, QStringList>> readIni(const QString& path) {
    QList<QPair<QString, QStringList>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Blank lines and anything before the first section header are dropped, so a rewrite through
    // writeIni keeps only the sections and their lines.
    for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith('[') && line.endsWith(']'))
            out.append({line.mid(1, line.size() - 2), {}});
        else if (!out.isEmpty())
            out.last().second.append(line);
    }
    return out;
}

// Rewrites the whole file, with a blank line after each section.
void writeIni(const QString& path, const QList<QPair<QString, QStringList>>& sections) {
    QString text;
    for (const auto& s : sections) {
        text += '[' + s.first + "]\n";
        for (const QString& l : s.second)
            text += l + '\n';
        text += '\n';
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
    f.close();
    // unixODBC keeps what it read from the ini files for 20 seconds; any write through its own
    // API empties that cache, so the next connection sees the new definition.
    SQLSetConfigMode(ODBC_USER_DSN);
    // A null key deletes the named section, which does not exist here, so the file is left as it
    // is and only the cache is emptied. The mode is set to user data sources for this write and
    // restored to both afterwards.
    SQLWritePrivateProfileString("amparo-test-cache-reset", nullptr, nullptr, "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
}

QString readFile(const QString& path) {
    return QString::fromUtf8(testenv::fileBytes(path));
}

// A direct connection for the fixture's own work, separate from the program's.
// Qt's ODBC driver takes a bare data source name, or a whole string holding "DRIVER=".
QSqlDatabase fixtureConnection(const QString& connectionString, const QString& name) {
    // A connection already registered under the name is reused without being opened, because of
    // the false argument; callers open it themselves.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("QODBC", name);
    db.setDatabaseName(connectionString);
    // Only a bare data source name gets the user root; a full string such as
    // "DRIVER={...};...;UID=root" carries its own.
    if (!connectionString.contains('='))
        db.setUserName(QStringLiteral("root"));
    return db;
}

} // namespace

namespace testenv {

QString root() {
    return QString::fromStdString(g_root);
}
QString closedPort() {
    // Listens on a port the system picks on the loopback address, then closes it and returns that
    // port. If listening fails, it returns "1".
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return QStringLiteral("1");
    const QString port = QString::number(server.serverPort());
    server.close();
    return port;
}

QString odbcDir() {
    return root() + "/odbc";
}

QString driverLibrary(const QString& fileName) {
    // Returns the first of these folders that holds the file, or the bare file name if none does.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                            "/usr/lib/odbc", "/usr/local/lib/odbc", "/usr/lib64"}) {
        const QString p = QString::fromLatin1(dir) + '/' + fileName;
        if (QFile::exists(p))
            return p;
    }
    return fileName;
}

void writeDataSource(const QString& name, const QStringList& entries) {
    auto ini = readIni(odbcDir() + "/odbc.ini");
    bool found = false;
    // Every section whose name matches, in any letter case, gets the new entries. Otherwise the
    // data source is appended at the end of the file.
    for (auto& s : ini) {
        if (s.first.compare(name, Qt::CaseInsensitive) == 0) {
            s.second = entries;
            found = true;
        }
    }
    if (!found)
        ini.append({name, entries});
    writeIni(odbcDir() + "/odbc.ini", ini);
}

void removeDataSource(const QString& name) {
    auto ini = readIni(odbcDir() + "/odbc.ini");
    // Removes every section whose name matches, in any letter case.
    ini.removeIf([&](const auto& s) { return s.first.compare(name, Qt::CaseInsensitive) == 0; });
    writeIni(odbcDir() + "/odbc.ini", ini);
}

QString currentEngine() {
    const QString e = qEnvironmentVariable("AMPARO_TEST_ENGINE");
    return e.isEmpty() ? QStringLiteral("sqlite") : e;
}

void addEngineColumn() {
    QTest::addColumn<QString>("engine");
    const QString e = currentEngine();
    if (e == QLatin1String("none"))
        qFatal("this test uses databases: add it to AMPARO_DATABASE_TESTS in tests/CMakeLists.txt");
    // Only one row is added, so each database test runs once per process, on that process's
    // engine.
    QTest::newRow(qPrintable(e)) << e;
}

std::unique_ptr<DBConn> openConnection(const QString& dataSource) {
    auto db = std::make_unique<DBConn>();
    TDBParameters p;
    p.Alias = dataSource;
    p.Tipo = BDFireDac;
    // On failure, logs a warning with the connection's error and returns nullptr. On success, the
    // caller owns the connection.
    if (!db->Connect(p, QString())) {
        qWarning("cannot connect to %s: %s", qPrintable(dataSource), qPrintable(db->lastError()));
        return nullptr;
    }
    return db;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString dataSourceEntry(const QString& dsn, const QString& key) {
    // The first line whose key matches wins. The value is everything after the first '=', so
    // "Database=a=b" gives "a=b".
    for (const QString& line : iniSection(fileBytes(odbcDir() + "/odbc.ini"), dsn))
        if (line.section('=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.section('=', 1).trimmed();
    return {};
}

QStringList iniSection(const QByteArray& ini, const QString& name) {
    QStringList out;
    bool in = false;
    for (const QString& raw : QString::fromUtf8(ini).split('\n')) {
        const QString line = raw.trimmed();
        // Each header line ends the section before it. Lines from several sections with the same
        // name are all collected.
        if (line.startsWith('[') && line.endsWith(']')) {
            in = line.mid(1, line.size() - 2).trimmed().compare(name, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (in && !line.isEmpty())
            out.append(line);
    }
    return out;
}

// A statement ends only at a line that ends in ';', so a ';' inside a line stays in place. The
// final ';' is removed. Text after the last ';' still counts as a statement. A "--" starts a
// comment only at the beginning of a line. For example, "create table a (x int);\n-- c\ninsert
// into a values (1)" gives two statements.
QStringList sqlStatements(const QString& script) {
    QStringList out;
    QString current;
    for (const QString& raw : script.split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--")))
            continue;
        current += raw + '\n';
        if (line.endsWith(';')) {
            current = current.trimmed();
            current.chop(1);
            out.append(current);
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        out.append(current.trimmed());
    return out;
}

} // namespace testenv

TestDb::TestDb(const QString& engine, Content content) : m_engine(engine) {
    // Without a port, the error is set, ok() returns false, and nothing is created.
    if (engine == QLatin1String("mariadb") && mariaDbPort().isEmpty()) {
        m_error = QStringLiteral("AMPARO_TEST_MARIADB_PORT is not set: run the tests through "
                                 "scripts/test, which starts the MariaDB test server");
        return;
    }
    // AMPARO is made first. If it fails, ADUANA_DEPO is not tried.
    if (!addDataSource("AMPARO") || !addDataSource("ADUANA_DEPO"))
        return;
    // Demo is 3, so it holds the Schema bit and also bit 2. content & 2 is therefore true only for
    // Demo, and Empty leaves both databases without tables.
    if (content & Schema) {
        const QString suffix = engine == QLatin1String("mariadb") ? "mariadb" : "sqlite";
        for (const QString& dsn : {QStringLiteral("AMPARO"), QStringLiteral("ADUANA_DEPO")}) {
            // AMPARO reads data/deposito-schema-<engine>.sql and ADUANA_DEPO reads
            // data/aduana-schema-<engine>.sql. The demo script is the same for both engines.
            const QString base = QStringLiteral(AMPARO_SOURCE_DIR "/data/") +
                                 (dsn == "AMPARO" ? "deposito" : "aduana");
            const QString schema = readFile(base + "-schema-" + suffix + ".sql");
            QString err = exec(dsn, testenv::sqlStatements(schema));
            if (err.isEmpty() && (content & 2))
                err = exec(dsn, testenv::sqlStatements(readFile(base + "-demo.sql")));
            if (!err.isEmpty()) {
                m_error = dsn + ": " + err;
                return;
            }
        }
    }
}

TestDb::~TestDb() {
    // The fixture connections are removed first. The MariaDB databases are then dropped through a
    // separate admin connection. SQLite files are left for removeRoot at exit.
    for (const QString& dsn : m_dsns) {
        const QString conn = "fixture_" + dsn;
        if (QSqlDatabase::contains(conn))
            QSqlDatabase::removeDatabase(conn);
    }
    if (!m_mariaDbs.isEmpty()) {
        {
            QSqlDatabase admin =
                fixtureConnection(QStringLiteral("DRIVER={%1};SERVER=127.0.0.1;PORT=%2;UID=root")
                                      .arg(testenv::driverLibrary("libmaodbc.so"), mariaDbPort()),
                                  "fixture_admin");
            if (abrirConTextoUtf8(admin)) {
                QSqlQuery q(admin);
                for (const QString& name : m_mariaDbs)
                    q.exec("DROP DATABASE IF EXISTS " + name);
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase("fixture_admin");
    }
}

bool TestDb::addDataSource(const QString& dsn) {
    if (!createDatabase(dsn))
        return false;
    // A name is recorded only once its database exists, so the destructor touches only connections
    // that were made.
    m_dsns.append(dsn);
    return true;
}

bool TestDb::createDatabase(const QString& dsn) {
    if (m_engine != testenv::currentEngine()) {
        m_error = "this process tests the engine " + testenv::currentEngine() +
                  " (AMPARO_TEST_ENGINE); a data source keeps one definition per process";
        return false;
    }
    // unixODBC's driver manager remembers a data source's definition for 20 seconds, so a
    // name always means the same database here: the database itself is made anew.
    QString unique =
        QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(dsn.toLower());
    for (QChar& c : unique)
        if (!c.isLetterOrNumber())
            c = '_';
    if (m_engine == QLatin1String("sqlite")) {
        const QString file = testenv::root() + '/' + unique + ".db";
        // Removes what an earlier TestDb of this process left under the same name, including its
        // journal file.
        QFile::remove(file);
        QFile::remove(file + "-journal");
        // An empty file is an empty database; the program never creates a missing one.
        QFile nueva(file);
        if (!nueva.open(QIODevice::WriteOnly)) {
            m_error = "cannot create " + file + ": " + nueva.errorString();
            return false;
        }
        nueva.close();
        testenv::writeDataSource(dsn, {"Driver=SQLite3", "Database=" + file, "Timeout=5000"});
        return true;
    }
    {
        QSqlDatabase admin =
            fixtureConnection(QStringLiteral("DRIVER={%1};SERVER=127.0.0.1;PORT=%2;UID=root")
                                  .arg(testenv::driverLibrary("libmaodbc.so"), mariaDbPort()),
                              "fixture_admin");
        if (!abrirConTextoUtf8(admin)) {
            m_error = "MariaDB test server: " + admin.lastError().text();
            return false;
        }
        QSqlQuery q(admin);
        // Drops any database an earlier TestDb of this process left under this name. Errors from
        // the drop are ignored.
        q.exec("DROP DATABASE IF EXISTS " + unique);
        if (!q.exec("CREATE DATABASE " + unique +
                    " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")) {
            m_error = "MariaDB test server: " + q.lastError().text();
            return false;
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase("fixture_admin");
    // Recorded so the destructor drops it.
    m_mariaDbs.append(unique);
    testenv::writeDataSource(dsn,
                             {"Driver=MariaDB Unicode", "SERVER=127.0.0.1", "PORT=" + mariaDbPort(),
                              "DATABASE=" + unique, "CHARSET=utf8mb4"});
    return true;
}

QString TestDb::exec(const QString& dataSource, const QStringList& statements) {
    QString err;
    {
        // The connection name is fixed per data source, so calls reuse it. It is opened only when
        // closed, and closed again at the end of each call.
        QSqlDatabase db = fixtureConnection(dataSource, "fixture_" + dataSource);
        if (!db.isOpen() && !abrirConTextoUtf8(db))
            return db.lastError().text();
        QSqlQuery q(db);
        if (isMariaDb())
            q.exec("SET SESSION sql_mode=CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
        for (const QString& s : statements) {
            if (!q.exec(s)) {
                // Stops at the first failure and reports its text with the statement in brackets.
                // Statements that ran before it stay applied.
                err = q.lastError().text() + " [" + s + "]";
                break;
            }
        }
        db.close();
    }
    return err;
}

// Reads the connection id through the program's own connection, then kills that connection through
// the fixture's AMPARO connection.
QString TestDb::killConnection(DBConn* db) {
    if (!isMariaDb())
        return QStringLiteral("only a server's connection can be killed");
    QString id;
    {
        QSqlQuery q(db->SqlDatabase());
        if (!q.exec(QStringLiteral("select connection_id()")) || !q.next())
            return q.lastError().text();
        id = q.value(0).toString();
    }
    return exec(QStringLiteral("AMPARO"), QStringLiteral("kill connection ") + id);
}

QStringList TestDb::column(const QString& dataSource, const QString& query) {
    // Passing true keeps only the first column of each row.
    return leoFilas(dataSource, query, true);
}

QStringList TestDb::rows(const QString& dataSource, const QString& query) {
    return leoFilas(dataSource, query, false);
}

QStringList TestDb::leoFilas(const QString& dataSource, const QString& query, bool primera) {
    QStringList out;
    QSqlDatabase db = fixtureConnection(dataSource, "fixture_" + dataSource);
    if (!db.isOpen() && !abrirConTextoUtf8(db))
        return {"<ERROR " + db.lastError().text() + ">"};
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(query))
            return {"<ERROR " + q.lastError().text() + ">"};
        const QSqlRecord columns = q.record();
        // Each row goes through readCurrentRow, which receives "MYSQL" on MariaDB and an empty
        // text otherwise.
        const QString engine = isMariaDb() ? QStringLiteral("MYSQL") : QString();
        while (q.next()) {
            const QVariantList fila = readCurrentRow(q, columns, engine);
            QStringList textos;
            for (qsizetype i = 0; i < (primera ? 1 : fila.size()); ++i) {
                const QVariant v = fila.value(i);
                textos << (v.isNull() ? QStringLiteral("<NULL>") : v.toString());
            }
            out.append(textos.join(QStringLiteral(" | ")));
        }
    }
    // Closed after the query's block has ended, so no query still uses the connection.
    db.close();
    return out;
}
