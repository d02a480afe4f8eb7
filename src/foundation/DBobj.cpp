#include "DBobj.h"

#include "AperturaOdbc.h"
#include "DialectoSQL.h"
#include "FuenteDeDatos.h"
#include "Funciones.h"
#include "PasarelaDatos.h"
#include "QelQuery.h"
#include "XmlDoc.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <QSqlDriver>

#include <algorithm>

#include <sql.h>
#include <sqlext.h>

DBConn* dbDeposito = nullptr;
DBConn* dbAduana = nullptr;
DBConn* dbFactDepo = nullptr;
TDBParameters DBParameters;
QStringList LogsQuerys;

namespace {
TDBWaitCursor g_waitCursor;
}
TDBWaitCursor* const FDBWaitCursor = &g_waitCursor;

TDBWaitCursor::Espera::Espera() {
    // Qt's cursor belongs to the application's thread: a statement that another thread runs (a
    // station of its own, a send in the background) leaves it, and its count, alone.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<const QApplication*>(app) || QThread::currentThread() != app->thread())
        return;
    m_mostrado = true;
    if (g_waitCursor.m_nivel++ == 0) {
        ++g_waitCursor.m_veces;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

TDBWaitCursor::Espera::~Espera() {
    if (m_mostrado && --g_waitCursor.m_nivel == 0)
        QApplication::restoreOverrideCursor();
}

namespace {

int g_connectionSerial = 0;

// A server that takes the connection and then never answers (hung, or a port that forwards
// nowhere) would hold the open, and the start with it, for ever: the login, greeting and
// password exchange included, gives up after this.
constexpr int kSegundosParaConectar = 20;
// A statement gets no read time-out: the server may rightly work on it for minutes, and the
// driver would cut the connection under it and leave the server working. The statement
// watch asks the server instead (TVigiaDeSentencias). A server that does not take what is
// sent, though, is not working on anything: a write gives up after this.
constexpr int kSegundosDeEscritura = 120;
// Lock waits end by the server's own time-out, within about a minute whatever the server's:
// a write tried once waits no longer for another connection's lock, and one started over after
// such a wait bounds each of its tries shorter (TEsperaAcotada).
constexpr int kSegundosDeEspera = 60;
// The MySQL family's client keeps its default port when the data source names none.
constexpr quint16 kPuertoMysql = 3306;

std::vector<DBConn*>& liveConnections() {
    static std::vector<DBConn*> all;
    return all;
}

// ODBC connection-string value: braces protect ";", "=" and braces (a "}" inside is doubled).
// Plain values stay bare, since some drivers read the data source name without unbracing it.
QString braced(const QString& v) {
    static const QString special = QStringLiteral(";={}[](),?*!@");
    bool needs = v != v.trimmed();
    for (QChar c : v)
        needs = needs || special.contains(c);
    if (!needs)
        return v;
    QString out = v;
    out.replace('}', QLatin1String("}}"));
    return '{' + out + '}';
}

// The database product's name as the driver manager reports it for an open connection.
QString productoDeLaBase(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid())
        return {};
    SQLHDBC hdbc = *static_cast<SQLHDBC const*>(handle.constData());
    if (!hdbc)
        return {};
    char name[256] = {0};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DBMS_NAME, name, sizeof name, &length)))
        return {};
    return QString::fromUtf8(name).trimmed();
}

// Whether the driver finds an open connection dead (it asks the server where it has one). A
// driver that cannot tell counts the connection as alive.
bool conexionMuerta(void* hdbc) {
    SQLUINTEGER muerta = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(static_cast<SQLHDBC>(hdbc), SQL_ATTR_CONNECTION_DEAD,
                                           &muerta, 0, nullptr)) &&
           muerta == SQL_CD_TRUE;
}

// The MySQL family driver's time-outs, in the keys it reads after the password (drivers ignore
// the keys they do not know). A read time-out of 0 is none.
QString tiemposDeEspera(int segundosDeLectura) {
    QString out = QStringLiteral(";CONN_TIMEOUT=%1;WRITE_TIMEOUT=%2")
                      .arg(kSegundosParaConectar)
                      .arg(kSegundosDeEscritura);
    if (segundosDeLectura > 0)
        out += QStringLiteral(";READ_TIMEOUT=%1").arg(segundosDeLectura);
    return out;
}

// The port the driver connects to for a data source of the MySQL family; 0 for the server's
// local socket, which its client takes for "localhost" and for no server at all.
quint16 puertoDelServidor(const TFuenteDeDatos& fuente) {
    const QString servidor = fuente.servidor.trimmed();
    if (servidor.isEmpty() ||
        servidor.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    const quint16 puerto = fuente.puerto.trimmed().toUShort(&ok);
    return ok && puerto ? puerto : kPuertoMysql;
}

// The client's port in the server's view of a connection ("10.0.0.5:51234"); 0 without one.
quint16 puertoDelCliente(const QString& host) {
    const qsizetype dosPuntos = host.lastIndexOf(u':');
    return dosPuntos < 0 ? 0 : host.mid(dosPuntos + 1).toUShort();
}

// Asks the server, over a connection of its own, whether the session `hilo` of `cliente` still
// works on a statement. The question has a read time-out: it is the program's own and short.
TVigiaDeSentencias::Respuesta preguntoPorElHilo(const QString& alias, const QString& usuario,
                                                const QString& clave, const QString& motor,
                                                qint64 hilo, const QString& cliente) {
    using Respuesta = TVigiaDeSentencias::Respuesta;
    static std::atomic<int> serie = 0;
    const QString nombre = QStringLiteral("vigia#%1").arg(++serie);
    const TDialectoSQL dialecto(motor);
    Respuesta respuesta = Respuesta::Trabaja;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), nombre);
        db.setDatabaseName(braced(alias));
        db.setUserName(braced(usuario));
        db.setPassword(braced(clave) + tiemposDeEspera(kSegundosParaConectar));
        db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(kSegundosParaConectar));
        // A server that answers with a refusal (too many connections, a password changed since)
        // is there: its statement is left to finish.
        if (!abrirConTextoUtf8(db)) {
            if (dialecto.esServidorSinRespuesta(db.lastError().nativeErrorCode().toInt()))
                respuesta = Respuesta::NoResponde;
        } else {
            QSqlQuery q(db);
            if (q.exec(dialecto.consultaHiloOcupado(hilo, cliente)) && q.next())
                respuesta = q.value(0).toLongLong() > 0 ? Respuesta::Trabaja : Respuesta::NoTrabaja;
            else if (dialecto.esConexionPerdida(QString(), q.lastError().nativeErrorCode().toInt()))
                respuesta = Respuesta::NoResponde;
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(nombre);
    return respuesta;
}

} // namespace

DBConn::DBConn() : Host(direccion_pasarela_datos()) {
    liveConnections().push_back(this);
}

void DBConn::CloseAll() {
    for (DBConn* c : liveConnections())
        c->DeConnect();
}

DBConn::~DBConn() {
    std::erase(liveConnections(), this);
    sueltoSentencias();
    for (TQelQuery* q : m_queries)
        q->Database = nullptr;
    if (!m_component.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_component, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_component);
    }
}

QString DBConn::engineForDriver(const QString& driver) {
    static const struct {
        const char* substring;
        const char* engine;
    } table[] = {{"ACCESS", "ACCESS"}, {"INTERBASE", "INTERBASE"},  {"ADAPTIVE", "SYBASE"},
                 {"IB7", "INTERBASE"}, {"SQL SERVER", "SQLSERVER"}, {"ORACLE", "ORACLE"},
                 {"MYSQL", "MYSQL"},   {"MARIADB", "MYSQL"},        {"DBASE", "DBF"}};
    QString name = driver.trimmed();
    if (name.contains('/'))
        name = QFileInfo(name).fileName();
    name = name.toUpper();
    QString engine;
    for (const auto& row : table)
        if (name.contains(QLatin1String(row.substring)))
            engine = QLatin1String(row.engine);
    return engine;
}

QString DBConn::DriverDe_ODBC(const QString& alias) {
    return leoFuenteDeDatos(alias.toUpper()).driver;
}

QString DBConn::Driver_ODBC(const QString& alias, bool) {
    const QString driver = DriverDe_ODBC(alias);
    if (driver.isEmpty())
        return {};
    return engineForDriver(driver);
}

bool DBConn::Connect(const TDBParameters& params, const QString& connectionName) {
    ArreglosRevisados.clear();
    m_fuente = TFuenteDeDatos();
    m_nativo = 0;
    m_motivo.clear();
    tipo = params.Tipo;
    TipoMotor = params.Tipo == BDParadox ? QStringLiteral("PARADOX") : Driver_ODBC(params.Alias);
    Alias = params.Alias;
    Usuario = params.Username.isEmpty() ? QString::fromLatin1(kDefaultDbUser) : params.Username;
    Password =
        params.Password.isEmpty() ? QString::fromLatin1(kDefaultDbPassword) : params.Password;
    UniDirectional = params.UniDirectional;
    if (tipo == BdWebData)
        return conectoPasarela();

    // The ADO, dbExpress and FireDAC layers all reach the data source through ODBC here.
    if (tipo != BDFireDac && tipo != BDAdo && tipo != BDSqlConn)
        return false;
    if (params.Path.isEmpty())
        m_fuente = leoFuenteDeDatos(Alias);
    // The driver manager would take an empty name for its default data source.
    if (Alias.trimmed().isEmpty() && params.Path.isEmpty()) {
        m_lastError = QStringLiteral("No se indicó la fuente de datos");
        m_motivo = QStringLiteral("no se indicó la fuente de datos");
        return false;
    }

    const QString wanted = connectionName.isEmpty() ? "_" + Alias : connectionName;
    if (m_component.isEmpty() || !m_component.startsWith(wanted + '#')) {
        if (!m_component.isEmpty()) {
            DeConnect();
            QSqlDatabase::removeDatabase(m_component);
        }
        // Unique per object, so two connections to one data source never share a handle.
        m_component = wanted + '#' + QString::number(++g_connectionSerial);
        QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_component);
    }
    QSqlDatabase db = QSqlDatabase::database(m_component, false);
    if (db.isOpen()) {
        sueltoSentencias();
        db.close();
    }
    m_inTransaction = false;
    m_transaccionPerdida = false;
    m_perdida = false;

    // Qt's ODBC driver puts "DSN=", ";UID=" and ";PWD=" in front of these three itself.
    if (!params.Path.isEmpty())
        db.setDatabaseName("DRIVER={MDBTools};DBQ=" + braced(params.Path));
    else
        db.setDatabaseName(braced(Alias));
    db.setUserName(braced(Usuario));
    m_lastError.clear();
    Producto.clear();
    // SQLite's driver would create a missing file and open an empty database in it, to fail
    // later on its first table, far from the cause, and leave the file behind.
    if (m_fuente.sqlite && !m_fuente.archivo.isEmpty() && !QFileInfo::exists(m_fuente.archivo)) {
        m_motivo = QStringLiteral("el archivo no existe");
        m_lastError = QStringLiteral("El archivo %1 no existe").arg(m_fuente.archivo);
        return false;
    }
    TDBWaitCursor::Espera espera;
    if (!abro(db))
        return false;
    // The server itself says what it is, whatever the data source's Driver entry holds (a
    // driver name or a library path): its safety settings must never depend on how the data
    // source was written.
    Producto = productoDeLaBase(db);
    const QString motor = TDialectoSQL::motorDelProducto(Producto);
    if (!motor.isEmpty() && motor != TipoMotor) {
        const bool reabrir = TDialectoSQL::esMysql(motor) != TDialectoSQL::esMysql(TipoMotor);
        TipoMotor = motor;
        if (reabrir) {
            sueltoSentencias();
            db.close();
            if (!abro(db))
                return false;
        }
    }
    return preparoSesion(db);
}

bool DBConn::preparoSesion(QSqlDatabase& db) {
    if (TDialectoSQL::esMysql(TipoMotor)) {
        if (!m_conLectura && !conozcoSocket(db)) {
            // A socket that cannot be told from the process's others cannot be cut, so the
            // watch could never end a wait on a server that is gone: this connection gets the
            // driver's read time-out as its bound instead.
            sueltoSentencias();
            db.close();
            return abro(db, true) && preparoSesion(db);
        }
        // Quote doubling is then the whole of literal escaping, as on every other engine.
        QSqlQuery q(db);
        TVigiaDeSentencias::Espera espera(m_vigia);
        if (!q.exec(
                QStringLiteral("SET SESSION sql_mode=CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES'), "
                               "innodb_lock_wait_timeout=LEAST(@@innodb_lock_wait_timeout, %1), "
                               "lock_wait_timeout=LEAST(@@lock_wait_timeout, %1)")
                    .arg(kSegundosDeEspera))) {
            m_lastError = q.lastError().text();
            db.close();
            return false;
        }
        // A session opened again while its wait for a row lock is bounded (a connection lost in
        // the middle of a save's tries) keeps the bound, and what gives its usual wait back.
        if (m_esperaAcotada > 0) {
            q.finish();
            if (!q.exec(TDialectoSQL(TipoMotor, Producto).esperaDeBloqueo(m_esperaAcotada))) {
                m_lastError = q.lastError().text();
                db.close();
                return false;
            }
        }
    } else if (TDialectoSQL(TipoMotor, Producto).esSqlite()) {
        // In its default mode SQLite ends a commit by deleting the journal, a deletion it never
        // makes durable: after a power cut the journal can come back and undo that commit. A
        // kept journal whose header is zeroed and synced ends the commit for good, and costs
        // less than the deletion. A database that chose another mode (WAL...) keeps it; the
        // journal left behind is cut back to a size limit after every commit.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next() &&
            q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0) {
            q.finish();
            q.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kLimiteDelDiario));
            q.finish();
            q.exec(QStringLiteral("PRAGMA journal_mode=PERSIST"));
        }
    }
    return true;
}

bool DBConn::Reabro() {
    {
        // A driver that still counts a transaction as open refuses to disconnect and keeps its
        // handles. When the engine ended the transaction on its own (SQLite does on a full
        // disk), a transaction begun by hand gives the driver one to end; a dead connection has
        // nothing to end.
        QSqlDatabase db = SqlDatabase();
        TVigiaDeSentencias::Espera espera(m_vigia);
        if (db.isOpen() && !db.rollback() && !conexionMuerta(handleOdbc())) {
            QSqlQuery begin(db);
            if (begin.exec(QStringLiteral("begin")))
                db.rollback();
        }
    }
    DeConnect();
    QSqlDatabase db = SqlDatabase();
    if (!db.isValid())
        return false;
    m_perdida = !(abro(db) && preparoSesion(db));
    return !m_perdida;
}

void DBConn::acotoEsperaDeBloqueo(int segundos) {
    m_esperaAcotada = segundos;
    const TDialectoSQL d(TipoMotor, Producto);
    const QString sentencia =
        segundos > 0 ? d.esperaDeBloqueo(segundos) : d.esperaDeBloqueoPrevia();
    QSqlDatabase db = SqlDatabase();
    if (sentencia.isEmpty() || !db.isOpen())
        return;
    QSqlQuery q(db);
    TVigiaDeSentencias::Espera espera(m_vigia);
    q.exec(sentencia);
}

bool DBConn::conozcoSocket(QSqlDatabase& db) {
    const quint16 puerto = puertoDelServidor(m_fuente);
    m_vigia = TVigiaDeSentencias::socketNuevo(m_socketsAntes, puerto, 0);
    const TDialectoSQL dialecto(TipoMotor);
    // The server's number for this session, which the watch asks about, and its view of the
    // client, which tells this connection's socket from another one opened at the same moment.
    QSqlQuery q(db);
    if (!q.exec(dialecto.consultaHiloPropio()) || !q.next())
        return false;
    const qint64 hilo = q.value(0).toLongLong();
    const QString cliente = q.value(1).toString();
    if (m_vigia.socket < 0)
        m_vigia =
            TVigiaDeSentencias::socketNuevo(m_socketsAntes, puerto, puertoDelCliente(cliente));
    if (m_vigia.socket < 0)
        return false;
    m_vigia.pregunta = [alias = Alias, usuario = Usuario, clave = Password, motor = TipoMotor, hilo,
                        cliente] {
        return preguntoPorElHilo(alias, usuario, clave, motor, hilo, cliente);
    };
    return true;
}

bool DBConn::abro(QSqlDatabase& db, bool conLectura) {
    m_vigia = {};
    m_conLectura = conLectura;
    QString password = braced(Password);
    if (TDialectoSQL::esMysql(TipoMotor))
        password += QLatin1String(";OPTION=2"); // report matched rows, not changed ones
    // Also before the server has said what it is: a driver given by its library path names
    // no engine. Drivers ignore the keys they do not know.
    if (TDialectoSQL::esMysql(TipoMotor) || (m_fuente.definida && !m_fuente.sqlite)) {
        // The read time-out, where there is one, is as long as the watch would wait.
        const auto plazo = TVigiaDeSentencias::plazo();
        password += tiemposDeEspera(
            conLectura ? int(std::max<qint64>(1, (plazo.count() + 999) / 1000)) : 0);
        db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(kSegundosParaConectar));
        m_socketsAntes = TVigiaDeSentencias::socketsAbiertos();
    }
    // Also when the file goes away between the check and the opening.
    if (m_fuente.sqlite)
        password += QLatin1String(";NoCreat=1");
    db.setPassword(password);
    if (!abrirConTextoUtf8(db)) {
        m_lastError = db.lastError().text();
        m_nativo = db.lastError().nativeErrorCode().toInt();
        return false;
    }
    ++m_aperturas;
    return true;
}

QString DBConn::MotivoDeFalla() const {
    QString motivo = m_motivo;
    if (motivo.isEmpty() && !m_fuente.nombre.trimmed().isEmpty() && !m_fuente.definida)
        motivo = QStringLiteral("la fuente de datos no está definida en la lista de fuentes de "
                                "datos ODBC del usuario ni en la del sistema (odbc.ini)");
    // The engine named by a driver's library path is known only once open.
    const QString motor = m_fuente.mysql ? QStringLiteral("MYSQL") : TipoMotor;
    if (motivo.isEmpty() && TDialectoSQL(motor).esServidorSinRespuesta(m_nativo))
        motivo = QStringLiteral("el servidor no responde");
    const QString detalle = m_lastError.trimmed();
    QString out;
    if (!m_fuente.nombre.trimmed().isEmpty())
        out = describoFuente(m_fuente) + QLatin1Char('\n');
    if (!motivo.isEmpty()) {
        out += QStringLiteral("Motivo: ") + motivo + QLatin1Char('.');
        if (!detalle.isEmpty() && m_motivo.isEmpty())
            out += QStringLiteral("\nDetalle: ") + detalle;
    } else {
        out += QStringLiteral("Motivo: ") +
               (detalle.isEmpty() ? QStringLiteral("el controlador no dio el motivo") : detalle);
    }
    return out;
}

void DBConn::GetTableNames(QStringList& names) const {
    names = SqlDatabase().tables(QSql::Tables);
}

void DBConn::sueltoSentencias() {
    for (TQelQuery* q : m_queries)
        q->liberoSentencia();
}

void DBConn::DeConnect() {
    for (TQelQuery* q : m_queries)
        q->Disconnect();
    if (m_component.isEmpty())
        return;
    QSqlDatabase db = QSqlDatabase::database(m_component, false);
    if (db.isOpen())
        db.close();
    m_vigia = {};
    m_inTransaction = false;
}

bool DBConn::IsConnected() const {
    void* hdbc = handleOdbc();
    // The driver may ask the server.
    TVigiaDeSentencias::Espera espera(m_vigia);
    return hdbc && !conexionMuerta(hdbc);
}

bool DBConn::esPerdida(const TFallaOdbc& falla) const {
    for (qsizetype i = 0; i < falla.estados.size(); ++i)
        if (TDialectoSQL(TipoMotor).esConexionPerdida(falla.estados[i], falla.nativos.value(i)))
            return true;
    // Drivers report a broken link under states of their own choosing (a write on a closed
    // socket, a connection that the driver marked closed): the driver's own verdict decides.
    void* hdbc = handleOdbc();
    return !hdbc || conexionMuerta(hdbc);
}

bool DBConn::conexionPerdida() {
    const bool enTransaccion = m_inTransaction || m_transaccionPerdida;
    const bool abierta = Reabro();
    // The engine discarded the transaction's work with the lost connection. Until the
    // transaction ends, its remaining statements must not run, or they would be stored
    // alone on the new connection.
    m_inTransaction = enTransaccion;
    m_transaccionPerdida = enTransaccion;
    return abierta;
}

void* DBConn::handleParaSentencias() {
    if (m_transaccionPerdida)
        throw EConexionPerdida(mensajeConexionPerdida(TPerdida::Deshecha, !m_perdida, {}));
    if (void* hdbc = handleOdbc())
        return hdbc;
    if (m_perdida && !m_inTransaction && Reabro())
        if (void* hdbc = handleOdbc())
            return hdbc;
    if (m_perdida)
        throw EConexionPerdida(mensajeConexionPerdida(
            m_inTransaction ? TPerdida::Deshecha : TPerdida::NoHecha, false, m_lastError));
    throw EDatabaseError(QStringLiteral("La conexión a la base de datos no está abierta"));
}

void DBConn::BeginTransaction() {
    StartTransaction();
}
void DBConn::EndTransaction() {
    Commit();
}

void* DBConn::sentenciaNueva() {
    for (int vez = 1;; ++vez) {
        void* hdbc = handleParaSentencias();
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &stmt)))
            return stmt;
        const TFallaOdbc falla = fallaOdbc(SQL_HANDLE_DBC, hdbc);
        if (!esPerdida(falla))
            throw EDatabaseError(
                QStringLiteral("La base de datos no pudo preparar una sentencia: ") +
                falla.mensaje);
        const bool enTransaccion = m_inTransaction;
        const bool reabierta = conexionPerdida();
        if (vez == 1 && reabierta && !enTransaccion)
            continue;
        throw EConexionPerdida(mensajeConexionPerdida(
            enTransaccion ? TPerdida::Deshecha : TPerdida::NoHecha, reabierta, falla.mensaje));
    }
}

void DBConn::StartTransaction() {
    QSqlDatabase db = SqlDatabase();
    // A connection lost earlier that could not be opened again then gets another chance.
    if (!db.isOpen() && m_perdida)
        Reabro();
    if (!db.isOpen()) {
        if (m_perdida)
            throw EConexionPerdida(mensajeConexionPerdida(TPerdida::NoHecha, false, m_lastError));
        throw EDatabaseError(QStringLiteral("La conexión a la base de datos no está abierta"));
    }
    bool empezada = false;
    {
        TVigiaDeSentencias::Espera espera(m_vigia);
        empezada = db.transaction();
    }
    if (!empezada) {
        // The connection may be lost: it is opened again, so that a retry finds it sound.
        const QString err =
            textoDeError(db.lastError(), QStringLiteral("comenzar una transacción"));
        const bool perdida = esPerdida(fallaOdbc(SQL_HANDLE_DBC, handleOdbc()));
        const bool reabierta = Reabro();
        if (perdida)
            throw EConexionPerdida(mensajeConexionPerdida(TPerdida::Deshecha, reabierta, err));
        throw EDatabaseError(err);
    }
    m_inTransaction = true;
}

void DBConn::Commit() {
    if (m_transaccionPerdida) {
        m_transaccionPerdida = false;
        m_inTransaction = false;
        throw EConexionPerdida(mensajeConexionPerdida(TPerdida::Deshecha, !m_perdida, {}));
    }
    if (!m_inTransaction)
        return;
    QSqlDatabase db = SqlDatabase();
    m_inTransaction = false;
    bool confirmada = false;
    {
        TVigiaDeSentencias::Espera espera(m_vigia);
        confirmada = db.commit();
    }
    if (!confirmada) {
        const QString err =
            textoDeError(db.lastError(), QStringLiteral("confirmar la transacción"));
        const bool perdida = esPerdida(fallaOdbc(SQL_HANDLE_DBC, handleOdbc()));
        db.rollback();
        // Whatever state the driver is left in, the next statement must find a known one.
        const bool reabierta = Reabro();
        // The server may have stored the commit before the link broke.
        if (perdida)
            throw EConexionPerdida(mensajeConexionPerdida(TPerdida::Incierta, reabierta, err));
        throw EDatabaseError(
            QStringLiteral("No se pudo confirmar la transacción en la base de datos: ") + err);
    }
}

bool DBConn::Rollback() {
    if (m_transaccionPerdida) {
        // The engine discarded the work with the lost connection, and the user was told.
        m_transaccionPerdida = false;
        m_inTransaction = false;
        return true;
    }
    if (!m_inTransaction)
        return true;
    m_inTransaction = false;
    QSqlDatabase db = SqlDatabase();
    {
        TVigiaDeSentencias::Espera espera(m_vigia);
        if (db.rollback())
            return true;
    }
    // A driver that could not roll back may keep a half-open transaction or run later
    // statements outside any: a fresh connection starts from a known state, and the engine
    // discards what the lost one left uncommitted.
    m_lastError = textoDeError(db.lastError(), QStringLiteral("deshacer la transacción"));
    const bool reabierta = Reabro();
    muestroAvisoDeError(QStringLiteral("DBConn"),
                        reabierta
                            ? QStringLiteral("No se pudo deshacer la transacción; la conexión "
                                             "a la base de datos se volvió a abrir")
                            : QStringLiteral("No se pudo deshacer la transacción ni volver a "
                                             "abrir la conexión a la base de datos"),
                        nullptr, Alias + ": " + m_lastError);
    return false;
}

QSqlDatabase DBConn::SqlDatabase() const {
    if (m_component.isEmpty())
        return {};
    return QSqlDatabase::database(m_component, false);
}

void* DBConn::handleOdbc() const {
    if (m_component.isEmpty())
        return nullptr;
    const QSqlDatabase db = QSqlDatabase::database(m_component, false);
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    return handle.isValid() ? *static_cast<SQLHDBC const*>(handle.constData()) : nullptr;
}

DBTransaction::DBTransaction(DBConn* db) : m_db(db) {
    // An inner transaction joins the outer one, which decides.
    if (m_db->InTransaction())
        m_done = true;
    else
        m_db->StartTransaction();
}

DBTransaction::~DBTransaction() {
    if (!m_done)
        m_db->Rollback();
}

void DBTransaction::commit() {
    if (m_done)
        return;
    m_done = true;
    m_db->Commit();
}

QString textoDeError(const QSqlError& error, const QString& accion) {
    const QString text = error.text().trimmed();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("La base de datos no pudo %1 y no dio el motivo").arg(accion);
}

TFallaOdbc fallaOdbc(short tipoHandle, void* handle) {
    TFallaOdbc out;
    if (!handle)
        return out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> text(512);
        SQLRETURN r = SQLGetDiagRecW(tipoHandle, handle, i, state, &native, text.data(),
                                     SQLSMALLINT(text.size()), &length);
        if (r == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(text.size())) {
            text.resize(std::size_t(length) + 1);
            r = SQLGetDiagRecW(tipoHandle, handle, i, state, &native, text.data(),
                               SQLSMALLINT(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(r))
            break;
        out.estados << QString::fromUtf16(reinterpret_cast<const char16_t*>(state), 5);
        out.nativos << int(native);
        const QString message =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()),
                               std::clamp<qsizetype>(length, 0, qsizetype(text.size()) - 1));
        if (!out.mensaje.endsWith(message)) {
            if (!out.mensaje.isEmpty())
                out.mensaje += ' ';
            out.mensaje += message;
        }
    }
    out.mensaje = out.mensaje.simplified();
    return out;
}

QString mensajeConexionPerdida(TPerdida como, bool reabierta, const QString& detalle) {
    QString out = QStringLiteral("Se perdió la conexión con la base de datos");
    switch (como) {
    case TPerdida::Deshecha:
        out += QStringLiteral(": no se guardó nada de esta operación.");
        break;
    case TPerdida::Incierta:
        out += QStringLiteral(": no se sabe si la operación llegó a hacerse; revise los datos "
                              "antes de repetirla.");
        break;
    case TPerdida::Lectura:
        out += QStringLiteral(": no se pudieron leer los datos.");
        break;
    case TPerdida::NoHecha:
        out += QStringLiteral(": la operación no se hizo.");
        break;
    }
    out += reabierta ? QStringLiteral(" La conexión se volvió a abrir: puede volver a intentarlo.")
                     : QStringLiteral(" No se pudo volver a abrir la conexión: revise que el "
                                      "servidor de la base de datos esté en marcha; se intentará "
                                      "otra vez en la próxima operación.");
    if (!detalle.trimmed().isEmpty())
        out += QStringLiteral("\n\nDetalle: ") + detalle.trimmed();
    return out;
}

QString mensajeSentenciaTerminada(TPerdida como, const QString& detalle) {
    QString out = QStringLiteral("El servidor de la base de datos terminó la operación antes de "
                                 "completarla (la detuvo otra conexión o un administrador)");
    out += como == TPerdida::Lectura
               ? QStringLiteral(": no se pudieron leer los datos. Puede volver a intentarlo.")
               : QStringLiteral(": no se guardó nada de esta operación. Puede volver a "
                                "intentarlo.");
    if (!detalle.trimmed().isEmpty())
        out += QStringLiteral("\n\nDetalle: ") + detalle.trimmed();
    return out;
}

void add_log(const QStringList& statement) {
    while (LogsQuerys.size() > 500)
        LogsQuerys.removeFirst();
    LogsQuerys.append(
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy - hh:mm:ss")));
    LogsQuerys.append(statement.join('\n'));
}
