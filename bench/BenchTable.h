#pragma once
// What every benchmark shares: our side and an anchor measured alternately in one run, the
// median of the pair ratios, one table row per figure, and the anchors themselves (the
// engine's command-line client, the bare ODBC reader).
#include "DBobj.h"
#include "QelQuery.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double timedMs(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

struct Figures {
    double ours = 0;   // median of our side, ms
    double anchor = 0; // median of the anchor, ms
    double ratio = 0;  // median of ours / anchor over the pairs
};

// Ours and the anchor in turn, pairs times (after one warm-up of each); both return ms.
inline Figures alternate(int pairs, const std::function<double()>& ours,
                         const std::function<double()>& anchor) {
    ours();
    anchor();
    std::vector<double> a, b, r;
    for (int i = 0; i < pairs; ++i) {
        const double x = ours();
        const double y = anchor();
        a.push_back(x);
        b.push_back(y);
        r.push_back(y > 0 ? x / y : 0);
    }
    return {median(a), median(b), median(r)};
}

inline void header() {
    std::printf("%-44s %-8s %14s %14s %8s %10s %s\n", "measure", "engine", "ours", "anchor",
                "ratio", "goal", "");
    std::fflush(stdout);
}

// One row: texts for the two figures, their ratio, the goal's text and whether it is met.
inline void row(const QString& measure, const QString& engine, const QString& ours,
                const QString& anchor, double ratio, const QString& goal, bool met,
                const QString& note = QString()) {
    std::printf("%-44s %-8s %14s %14s %8.2f %10s %s%s\n", qPrintable(measure), qPrintable(engine),
                qPrintable(ours), qPrintable(anchor), ratio, qPrintable(goal),
                met ? "met" : "MISSED", note.isEmpty() ? "" : qPrintable("  " + note));
    std::fflush(stdout);
}

inline QString ms(double v) {
    return QString::number(v, 'f', v < 10 ? 2 : 1) + " ms";
}

// The statements the query objects send while work runs, complete and in order.
inline QStringList statementsOf(const std::function<void()>& work) {
    QStringList out;
    setStatementTap([&](const QString& text) { out << text.trimmed(); });
    work();
    setStatementTap({});
    return out;
}

// The connection's own durability settings, for the SQLite client to run with the same.
inline QString sqlitePrologue(DBConn& db) {
    TQelQuery q(&db);
    QString out;
    for (const char* pragma : {"synchronous", "journal_size_limit", "journal_mode"}) {
        q.Abro({QStringLiteral("PRAGMA ") + QLatin1String(pragma)});
        const QString value = q.GetFields().value(0).AsString();
        q.SetActive(false);
        if (!value.isEmpty())
            out += QStringLiteral("PRAGMA %1=%2;\n").arg(QLatin1String(pragma), value);
    }
    return out;
}

// The engine's command-line client running a script on a data source's database: the time
// of the script run `repeats` times in one process, less that of an empty script, per run.
class Client {
public:
    Client(const QString& engine, const QString& dsn, const QString& prologue)
        : m_engine(engine), m_prologue(prologue) {
        if (engine == QLatin1String("sqlite")) {
            m_program = QStringLiteral("sqlite3");
            m_args << "-batch" << testenv::dataSourceEntry(dsn, "Database");
            m_header = QStringLiteral(".bail on\n.output /dev/null\n");
        } else {
            m_program = QStringLiteral("mariadb");
            m_args << "--no-defaults"
                   << "--protocol=tcp"
                   << "-h127.0.0.1"
                   << "-P" + qEnvironmentVariable("AMPARO_TEST_MARIADB_PORT") << "-uroot"
                   << "--silent" << testenv::dataSourceEntry(dsn, "DATABASE");
            m_header = QStringLiteral(
                "SET SESSION sql_mode=CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\n");
        }
        m_path = QDir::tempPath() + "/bench_client_" + engine + ".sql";
        std::vector<double> empty;
        for (int i = 0; i < 5; ++i)
            empty.push_back(run(QString(), 1, true));
        m_empty = median(empty);
    }
    // ms per run of the statements.
    double ms(const QStringList& statements, int repeats) {
        QString body;
        for (int i = 0; i < repeats; ++i)
            for (const QString& s : statements)
                body += s + ";\n";
        return std::max(0.0, run(body, repeats, false) - m_empty / repeats);
    }

private:
    double run(const QString& body, int repeats, bool raw) {
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1;
        f.write((m_header + m_prologue + body).toUtf8());
        f.close();
        QProcess p;
        p.setStandardInputFile(m_path);
        p.setStandardOutputFile(QProcess::nullDevice());
        const double t = timedMs([&] {
            p.start(m_program, m_args);
            p.waitForFinished(-1);
        });
        if (p.exitCode() != 0)
            std::fprintf(stderr, "%s: %s\n", qPrintable(m_program),
                         p.readAllStandardError().constData());
        return raw ? t : t / repeats;
    }
    QString m_engine, m_prologue, m_program, m_header, m_path;
    QStringList m_args;
    double m_empty = 0;
};

#ifdef ODBC_BARE
// The bare ODBC reader on the same data source: ms per run of the SELECTs.
inline double bareOdbcMs(const QString& dsn, const QStringList& selects, int runs) {
    const QString path = QDir::tempPath() + "/bench_bare_" + dsn + ".sql";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    for (const QString& s : selects)
        f.write(s.toUtf8() + '\0');
    f.close();
    QProcess p;
    p.start(QStringLiteral(ODBC_BARE),
            {dsn, QString::fromLatin1(kDefaultDbUser), QString::fromLatin1(kDefaultDbPassword),
             path, QString::number(runs)});
    p.waitForFinished(-1);
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "odbc_bare: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0).toDouble();
}
#endif

} // namespace bench
