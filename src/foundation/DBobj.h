#pragma once
// The database connection: one object per database, over ODBC, carrying the engine name
// that every engine-dependent SQL text follows.
#include "FuenteDeDatos.h"
#include "ProgramError.h"
#include "VigiaDeSentencias.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <atomic>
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

// A statement or a transaction call failed because the connection to the database was lost
// (the server restarted, the connection was killed); the message says so in the user's words.
class EConexionPerdida : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// What the driver said about the last failed call on an ODBC handle: its messages, each once,
// and the SQLSTATE and the engine's code of each of its records.
struct TFallaOdbc {
    QString mensaje;
    QStringList estados;
    QList<int> nativos;
};
TFallaOdbc fallaOdbc(short tipoHandle, void* handle);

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
    // Whether the connection is open and the server still answers on it: a connection that the
    // server dropped still looks open until something runs on it.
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
    // How many seconds at most a session of this connection waits for another connection's row
    // lock, set on the open session and again on every opening; 0 gives the session back the
    // wait it had, and an opening the server's and its own (TEsperaAcotada is the one way).
    // A session that does not take it is one whose connection is lost: the next statement
    // finds that, and opens the connection again as set.
    int esperaDeBloqueoAcotada() const { return m_esperaAcotada; }
    void acotoEsperaDeBloqueo(int segundos);
    bool InTransaction() const { return m_inTransaction; }

    // Whether a failure just seen on this connection came from losing it: its diagnostics say
    // so, or the driver finds the connection dead.
    bool esPerdida(const TFallaOdbc& falla) const;
    // A statement failed because the connection was lost: the connection is opened again at
    // once, so that the next action works. Inside a transaction the transaction's work went
    // with the connection: every statement refuses until the transaction ends, and its commit
    // raises. Answers whether the connection is open now.
    bool conexionPerdida();
    // The ODBC handle that statements are made on. A connection lost earlier and not opened
    // again since is opened here, unless a transaction was lost with it; raises when there is
    // no open connection.
    void* handleParaSentencias();
    // A new ODBC statement handle on the connection. Nothing has been sent when the driver
    // refuses one because the connection is lost: outside a transaction the connection is
    // opened again and asked once more. Raises when there is no handle to give.
    void* sentenciaNueva();

    // The platform connection that queries run on; invalid until Connect.
    QSqlDatabase SqlDatabase() const;
    // The open connection's ODBC handle, null when it is not open; and how many times it was
    // opened: a statement handle made on an earlier opening died with it.
    void* handleOdbc() const;
    unsigned aperturas() const { return m_aperturas; }
    // The open connection as the statement watch knows it: every call that waits on the server
    // runs under a TVigiaDeSentencias::Espera of it. Knows no socket on an engine that needs no
    // watch (a local file) and on a connection whose driver has a read time-out instead.
    const TVigiaDeSentencias::Conexion& vigilancia() const { return m_vigia; }
    // How many statements changed a table's columns through queries of this connection: a
    // statement prepared before may read the old ones.
    unsigned esquema() const { return m_esquema; }
    void cambioEsquema() { ++m_esquema; }
    QString componentName() const { return m_component; }
    // Why the last Connect failed, for logs and diagnostics (Connect itself shows nothing).
    QString lastError() const { return m_lastError; }
    // The same for the user, in Spanish: the data source, the file or the server it names, and
    // why it could not be opened (the data source is not defined, its file does not exist, its
    // server does not answer, or the driver's own words).
    QString MotivoDeFalla() const;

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
    // conLectura: with the driver's read time-out, for a connection that the watch cannot cut.
    bool abro(QSqlDatabase& db, bool conLectura = false);
    bool preparoSesion(QSqlDatabase& db);
    // Finds the socket of the connection just opened and how to ask the server about it.
    bool conozcoSocket(QSqlDatabase& db);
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
    TVigiaDeSentencias::Conexion m_vigia;
    // The process's sockets before the last open, to tell the connection's own among them.
    TVigiaDeSentencias::Sockets m_socketsAntes;
    bool m_conLectura = false;
    int m_esperaAcotada = 0;
    // What the data source of the last Connect names, our own reason for its failure when we
    // know it, and the engine's code of the failure to open.
    TFuenteDeDatos m_fuente;
    QString m_motivo;
    int m_nativo = 0;
    bool m_inTransaction = false;
    // The connection was lost and could not be opened again yet.
    bool m_perdida = false;
    // The connection was lost inside the open transaction, whose work went with it.
    bool m_transaccionPerdida = false;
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

// The database wait cursor: while a connection opens or a statement runs on the application's
// thread, a program with windows shows the wait cursor; one without windows, or a statement on
// another thread, shows nothing.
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
    // Changed on the application's thread only; read from any.
    std::atomic<int> m_nivel = 0;
    std::atomic<int> m_veces = 0;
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

// How the work that was running fared when the connection was lost.
enum class TPerdida {
    Deshecha, // inside a transaction (or before it began): nothing of it was stored
    Incierta, // a statement outside a transaction or a commit: it may have been done
    Lectura,  // a read, also after the connection was opened again
    NoHecha   // nothing reached the engine: the connection could not be opened
};
// What the user is told: that the connection to the database was lost, what became of the
// work, whether the connection could be opened again, and the driver's own words last.
QString mensajeConexionPerdida(TPerdida como, bool reabierta, const QString& detalle);
// What the user is told when the server ended a statement on another client's word: the
// statement was undone whole, and so is the transaction it ran in, so a read outside one read
// nothing and anything else stored nothing; the driver's own words last.
QString mensajeSentenciaTerminada(TPerdida como, const QString& detalle);

QString pongo_ceros(const QString& s);
void add_log(const QStringList& statement);
