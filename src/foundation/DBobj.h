#pragma once
// The database connection: one object per database, over ODBC, carrying the engine name
// that every engine-dependent SQL text follows.
#include "ProgramError.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TQelQuery;
class TDBRequest;
class XmlDoc;

enum TDBAccess {
    BDAdo = 0,
    BDSqlConn = 1,
    BDFireDac = 2,
    BDParadox = 3,
    BDBDE = 4,
    BDUnDefined = 5,
    BdWebData = 6
};

enum TDBAction { DbConnect = 0, DbActive = 1, DbExecSql = 2 };

struct TDBParameters {
    QString Alias;
    QString Username;
    QString Password;
    TDBAccess Tipo = BDFireDac;
    QString Server;
    QString Path;
    bool UniDirectional = false;
};

// Every failure that the database layer raises to its caller (a malformed statement, a
// missing table or field, a lost connection): the caller decides, as with any platform error.
class EDatabaseError : public EProgramError {
public:
    using EProgramError::EProgramError;
};

// Raised by Connect when the connection name is not a valid component name.
class EComponentError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

inline constexpr const char* kDefaultDbUser = "sysdba";
inline constexpr const char* kDefaultDbPassword = "quillbent";
// Bytes an SQLite journal kept between commits may hold on to.
inline constexpr qint64 kLimiteDelDiario = 1 << 20;

class DBConn {
public:
    DBConn();
    ~DBConn();
    DBConn(const DBConn&) = delete;
    DBConn& operator=(const DBConn&) = delete;

    bool Connect(const TDBParameters& params, const QString& connectionName);
    static QString Driver_ODBC(const QString& alias, bool unused = false);
    // The ODBC driver of a data source as its Driver entry names it (the user's list first,
    // then the system's); empty when the data source is in neither.
    static QString DriverDe_ODBC(const QString& alias);
    // Engine name for an ODBC driver name (or driver library path).
    static QString engineForDriver(const QString& driver);
    bool SO64Bits() const { return false; }

    void GetTableNames(QStringList& names) const;
    // Closes the connection after closing every query made on it.
    void DeConnect();
    // Closes every connection of the program, for a clean exit: the shared objects and their
    // queries live until the end, but their statements must not outlive the driver.
    static void CloseAll();
    bool IsConnected() const;
    void BeginTransaction();
    void EndTransaction();

    // Transactions for data that must never be half-written. StartTransaction and Commit raise
    // when the engine refuses; Rollback never raises. Whenever beginning, committing or rolling
    // back fails, the connection is opened again before anything else runs on it; a failed
    // rollback is shown in the error report window and answers false.
    void StartTransaction();
    void Commit();
    bool Rollback();
    // Closes the connection (and every query made on it) and opens it again as Connect did.
    bool Reabro();
    bool InTransaction() const { return m_inTransaction; }

    // The platform connection that queries run on; invalid until Connect.
    QSqlDatabase SqlDatabase() const;
    // The open connection's ODBC handle, null when it is not open; and how many times it was
    // opened: a statement handle made on an earlier opening died with it.
    void* handleOdbc() const;
    unsigned aperturas() const { return m_aperturas; }
    // How many statements changed a table's columns through queries of this connection: a
    // statement prepared before may read the old ones.
    unsigned esquema() const { return m_esquema; }
    void cambioEsquema() { ++m_esquema; }
    QString componentName() const { return m_component; }
    // Why the last Connect failed, for logs and diagnostics (Connect itself shows nothing).
    QString lastError() const { return m_lastError; }

    QString Usuario;
    QString Password;
    QString Alias;
    QString TipoMotor;
    // The database product's name that the open connection reports ("MariaDB", "SQLite"...).
    QString Producto;
    TDBAccess tipo = BDFireDac;
    bool UniDirectional = false;
    QString Host;
    // The data relay's request builder and the last answer it parsed (BdWebData only; made by
    // the first Connect on that layer).
    std::unique_ptr<TDBRequest> Request;
    std::unique_ptr<XmlDoc> Xml;
    // Start-up data fixes already checked on this connection's database, by the name each
    // upgrade gives them: a second object of the same table does not count rows again. Each
    // Connect empties it.
    QSet<QString> ArreglosRevisados;

private:
    bool abro(QSqlDatabase& db);
    bool preparoSesion(QSqlDatabase& db);
    bool conectoPasarela();
    friend class TQelQuery;
    void attach(TQelQuery* q) { m_queries.push_back(q); }
    void detach(TQelQuery* q) { std::erase(m_queries, q); }
    // Frees the statement handles of every query before the connection closes under them.
    void sueltoSentencias();
    std::vector<TQelQuery*> m_queries;
    unsigned m_aperturas = 0;
    unsigned m_esquema = 0;
    QString m_component;
    QString m_lastError;
    bool m_inTransaction = false;
};

// Rolls back on scope exit unless commit() ran: the one way to write data that must not be
// half-written.
class DBTransaction {
public:
    explicit DBTransaction(DBConn* db);
    ~DBTransaction();
    DBTransaction(const DBTransaction&) = delete;
    DBTransaction& operator=(const DBTransaction&) = delete;
    void commit();

private:
    DBConn* m_db;
    bool m_done = false;
};

// The database wait cursor: while a connection opens or a statement runs, a program with
// windows shows the wait cursor; one without windows shows nothing.
class TDBWaitCursor {
public:
    // Shows the wait cursor for its own life (nested ones show it once).
    class Espera {
    public:
        Espera();
        ~Espera();
        Espera(const Espera&) = delete;
        Espera& operator=(const Espera&) = delete;

    private:
        bool m_mostrado = false;
    };
    bool Activo() const { return m_nivel > 0; }
    // How many times the cursor was put up since the start.
    int VecesMostrado() const { return m_veces; }

private:
    int m_nivel = 0;
    int m_veces = 0;
};

extern TDBWaitCursor* const FDBWaitCursor;
extern DBConn* dbDeposito;
extern DBConn* dbAduana;
extern DBConn* dbFactDepo;
extern TDBParameters DBParameters;
extern QStringList LogsQuerys;

// The driver's text of an error, or, when the driver gave none, a sentence that says what
// failed ("La base de datos no pudo <accion> y no dio el motivo").
QString textoDeError(const QSqlError& error, const QString& accion);

QString pongo_ceros(const QString& s);
void add_log(const QStringList& statement);
