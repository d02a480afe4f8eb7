/*
 * Runs SQL over an ODBC connection, or through the relay's in-memory table when the connection is
 * of type BdWebData, and hands out the current row's columns as TQelField values or typed reads. A
 * query object gets its text from SetQuery, Abro or Ejecuto, and has its ":name" parameters
 * replaced in place when it opens. SetActive (or AbroPreparada for SQLite) runs the text through
 * ejecutoEn. The result is then read forward by a LectorOdbc, and cells are converted only when
 * asked. Handles are tied to the connection's opening count, so after the connection is opened
 * again the old ones are dropped without being freed. Failures go through fallo, which always
 * throws, and change stamps are kept in the table TABLESUPDATE.
 */
#include "QelQuery.h"

#include "DialectoSQL.h"
#include "Funciones.h"
#include "Reloj.h"
#include "TablaMemoria.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlResult>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// The start of a statement, to say in a message which one failed.
QString resumen(const QStringList& sql) {
    // Lines are joined with spaces and runs of white space collapse to one, so a statement spread
    // over many lines reads as one. Past 60 characters the text is cut and "..." added, so a
    // 100-character statement shows its first 60 characters.
    const QString text = sql.join(' ').simplified();
    return '"' + (text.size() > 60 ? text.left(60) + "..." : text) + '"';
}

// A statement that only reads.
bool esLectura(const QString& text) {
    // Only a leading "select" counts: text that begins with WITH or a comment is taken as a
    // statement that may write, which makes a lost connection uncertain rather than harmless.
    return QStringView(text).trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive);
}

} // namespace

// ---- fields ----------------------------------------------------------------------------

// A whole number read from text the way the field reads it: leading and trailing blanks
// ignored, else the whole part of a decimal number, else 0.
static qint64 enteroDeTexto(const QString& text) {
    // Example: "12.9" fails as a whole number, reads as 12.9 and is cut toward zero to 12; "-3.7"
    // gives -3; "abc" fails both ways and gives 0.
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok)
        return v;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? static_cast<qint64>(d) : 0;
}

// A null value gives empty text whatever its type.
QString textoDeValor(const QVariant& value) {
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        // The string is returned straight from the variant's storage, without a general
        // conversion.
        return *static_cast<const QString*>(value.constData());
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits in 'g' form: 0.1 reads "0.1" rather than a long binary tail,
        // and 1e20 reads "1e+20".
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        // Dates follow ShortDateFormat, and date-times add the time with seconds, so both print
        // the way the program writes dates elsewhere.
        return value.toDate().toString(QLatin1String(ShortDateFormat));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QLatin1String(ShortDateFormat) +
                                           QLatin1String(" hh:mm:ss"));
    default:
        return value.toString();
    }
}

qint64 enteroDeValor(const QVariant& value) {
    // The types a row holds are read directly; Qt's general conversion costs more than the read.
    switch (value.typeId()) {
    case QMetaType::Int:
        return *static_cast<const int*>(value.constData());
    case QMetaType::LongLong:
        return *static_cast<const qlonglong*>(value.constData());
    case QMetaType::QString:
        return enteroDeTexto(*static_cast<const QString*>(value.constData()));
    default:
        break;
    }
    // Other null values give 0. The rest try Qt's conversion and then fall back to the text rules
    // of enteroDeTexto.
    if (value.isNull())
        return 0;
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    if (ok)
        return v;
    return enteroDeTexto(value.toString());
}

// Mirrors enteroDeValor: the row's usual numeric types are read straight, null gives 0, anything
// else goes through Qt and then through trimmed text, and text that is not a number gives 0.
double realDeValor(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
        return *static_cast<const double*>(value.constData());
    case QMetaType::Int:
        return *static_cast<const int*>(value.constData());
    case QMetaType::LongLong:
        return double(*static_cast<const qlonglong*>(value.constData()));
    default:
        break;
    }
    if (value.isNull())
        return 0;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (ok)
        return v;
    return value.toString().trimmed().toDouble();
}

QString TQelField::AsString() const {
    return textoDeValor(m_value);
}

int TQelField::AsInteger() const {
    return static_cast<int>(AsLargeInt());
}

qint64 TQelField::AsLargeInt() const {
    return enteroDeValor(m_value);
}

double TQelField::AsFloat() const {
    return realDeValor(m_value);
}

// True for "T", "TRUE" or "S" in any letter case, or for any value whose whole part is not 0.
// Example: "1.5" becomes 1 and gives true; "0.4" becomes 0 and "F" fails both tests, so both give
// false.
bool TQelField::AsBoolean() const {
    if (m_value.isNull())
        return false;
    const QString s = m_value.toString().trimmed().toUpper();
    return s == QLatin1String("T") || s == QLatin1String("TRUE") || s == QLatin1String("S") ||
           (AsLargeInt() != 0);
}

// Typed dates come back at midnight and typed date-times as they are. Text is tried against the
// date-time formats first, then the date-only ones (at midnight). Anything else gives an invalid
// QDateTime, and so does a null value.
QDateTime TQelField::AsDateTime() const {
    if (m_value.isNull())
        return {};
    if (m_value.typeId() == QMetaType::QDate)
        return QDateTime(m_value.toDate(), QTime(0, 0));
    if (m_value.typeId() == QMetaType::QDateTime)
        return m_value.toDateTime();
    const QString s = m_value.toString().trimmed();
    for (const char* f :
         {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    for (const char* f : {"yyyy-MM-dd", "dd/MM/yyyy", "yyyyMMdd"}) {
        const QDate d = QDate::fromString(s, QLatin1String(f));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return {};
}

// ---- row reading -----------------------------------------------------------------------

namespace {

// One column through SQLGetData as bytes of the connection's character set (UTF-8 here).
QVariant readRawText(SQLHSTMT stmt, int column, const QMetaType& type) {
    // Text comes in chunks of 4096 bytes. While the driver reports more data, each chunk holds
    // 4095 bytes and its terminator. Example: 10000 bytes arrive as 4095 + 4095 + 1810.
    // SQL_NO_DATA after the last part ends the loop.
    QByteArray bytes;
    char buf[4096];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r = SQLGetData(stmt, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR, buf,
                                       sizeof buf, &indicator);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            throw EDatabaseError(QStringLiteral("No se pudo leer la columna %1").arg(column + 1));
        // A null column gives a null variant of the column's own type, not an empty text.
        if (indicator == SQL_NULL_DATA)
            return QVariant(type);
        // The buffer was filled and more remains when the driver reports truncation and gives a
        // length that does not fit, or no length at all. A length of exactly 4096 still counts as
        // more, since one byte goes to the terminator.
        const bool more =
            r == SQL_SUCCESS_WITH_INFO &&
            (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buf));
        bytes.append(buf, more ? static_cast<qsizetype>(sizeof buf - 1)
                               : static_cast<qsizetype>(qstrnlen(buf, sizeof buf)));
        if (!more)
            break;
    }
    // The bytes are turned into a value of the column's described type only once they are all
    // gathered.
    return valueFromDriverText(bytes, type);
}

// The driver's messages about the last call on a handle, each once, in its own characters.
QString mensajesOdbc(SQLSMALLINT type, SQLHANDLE handle) {
    return fallaOdbc(type, handle).mensaje;
}

} // namespace

// Values for one row in column order. For MySQL engines every column is read as raw text through
// the statement handle, and no handle there raises EDatabaseError. For other engines Qt's values
// are taken, then integer columns are read again as 64-bit.
QList<QVariant> readCurrentRow(QSqlQuery& query, const QSqlRecord& rec, const QString& engine) {
    QList<QVariant> row;
    row.reserve(rec.count());
    const QVariant handle = query.result()->handle();
    // The Qt result hands out its ODBC statement handle inside a variant. Without one, the
    // non-MySQL path keeps Qt's values as they are.
    SQLHSTMT stmt = handle.isValid() ? *static_cast<SQLHSTMT const*>(handle.constData()) : nullptr;
    if (!TDialectoSQL::esMysql(engine)) {
        for (int i = 0; i < rec.count(); ++i)
            row.append(query.value(i));
        // A column declared INTEGER may hold any 64-bit number (SQLite does), but the driver
        // describes it as 32-bit and Qt reads it so, wrapped: it is read again whole.
        for (int i = 0; i < rec.count() && stmt; ++i) {
            const int type = rec.field(i).metaType().id();
            if ((type != QMetaType::Int && type != QMetaType::UInt) || row[i].isNull())
                continue;
            SQLBIGINT value = 0;
            SQLLEN indicator = 0;
            // Only a successful, non-null read replaces Qt's value; otherwise Qt's possibly
            // wrapped value stays.
            if (SQL_SUCCEEDED(SQLGetData(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_SBIGINT,
                                         &value, 0, &indicator)) &&
                indicator != SQL_NULL_DATA)
                row[i] = QVariant(static_cast<qlonglong>(value));
        }
        return row;
    }
    if (!stmt)
        throw EDatabaseError(QStringLiteral("La consulta no tiene un cursor abierto"));
    for (int i = 0; i < rec.count(); ++i)
        row.append(readRawText(stmt, i, rec.field(i).metaType()));
    return row;
}

namespace {
// A hook that receives each statement's final text just before it runs. An empty function means no
// hook.
std::function<void(const QString&)> g_statementTap;
} // namespace

// Replacing the hook affects every query object; passing an empty function turns it off.
void setStatementTap(std::function<void(const QString&)> tap) {
    g_statementTap = std::move(tap);
}

// ---- query object ----------------------------------------------------------------------

TQelQuery::TQelQuery(DBConn* db, bool uniDirectional)
    : TDriver(db ? db->TipoMotor : QString()), Database(db), FUniDirectional(uniDirectional) {
    // Only these four connection kinds set Tipo; for any other, Tipo keeps the value it was given
    // at its declaration.
    if (db && (db->tipo == BDFireDac || db->tipo == BDAdo || db->tipo == BDSqlConn ||
               db->tipo == BdWebData))
        Tipo = db->tipo;
    // Only relay queries own the in-memory table, so every ConsWeb use elsewhere sits behind a
    // BdWebData test, except Disconnect, which tests the pointer.
    if (Tipo == BdWebData)
        ConsWeb = std::make_unique<TQelMemTable>();
    // Registered with the connection, and paired with detach in the destructor.
    if (db)
        db->attach(this);
}

TQelQuery::~TQelQuery() {
    // Handles are freed while Database is still known, since handlesVigentes needs it to tell
    // whether they may be freed.
    liberoSentencia();
    if (Database)
        Database->detach(this);
}

// Each line ends with a line feed, so the last word of one line never runs into the first word of
// the next.
QString TQelQuery::sqlText() const {
    QString text;
    for (const QString& line : m_sql)
        text += line + '\n';
    return text;
}

// Each entry is "name=value", split at the first '='. Every ":name" is replaced in every line, in
// any letter case, by the bare value with no quoting. Example: ParamByName("cod","5") turns ":COD"
// into 5. With two entries for "cod", the first one used removes the mark, so the second finds
// nothing.
void TQelQuery::substituteParameters() {
    for (const QString& entry : FParams) {
        const int eq = entry.indexOf('=');
        const QString name = entry.left(eq);
        const QString value = entry.mid(eq + 1);
        for (QString& line : m_sql)
            line.replace(':' + name, value, Qt::CaseInsensitive);
    }
}

// Parameters are consumed: m_sql keeps the replaced text, and FParams is emptied when the query is
// closed.
void TQelQuery::SetActive(bool value) {
    if (Tipo == BdWebData) {
        // Closing leaves the relay's rows where they are; opening asks for new ones.
        if (!value) {
            FParams.clear();
            return;
        }
        substituteParameters();
        abroPasarela();
        return;
    }
    // Closing keeps the statement handle for reuse, but drops the cursor, the described columns
    // and the cached record.
    if (!value) {
        FParams.clear();
        closeCursor();
        m_columnas.clear();
        m_record = QSqlRecord();
        m_recordHecho = false;
        m_active = false;
        m_eof = true;
        return;
    }
    substituteParameters();
    if (!Database || Tipo == BdWebData)
        throw EDatabaseError(QStringLiteral("La consulta no tiene una conexión utilizable"));
    // A result still open on the handle is closed first, because one handle cannot hold two
    // cursors.
    closeCursor();
    m_active = false;
    m_eof = true;
    // Held for the whole run of the statement and released when the function returns.
    TDBWaitCursor::Espera espera;
    const QString text = Dialecto().sentencia(sqlText());
    // Creating, altering or dropping a table is reported before the statement runs.
    vigiloEsquema(text);
    // A read outside a transaction whose connection was lost runs once more on the connection
    // opened again: it stored nothing, and its caller gets the rows it asked for. Not one that
    // had waited long on the server, which may still be working on it.
    const bool lectura = esLectura(text);
    const bool repetible = lectura && !Database->InTransaction();
    void* stmt = nullptr;
    // The first attempt is turn 1. A lost connection is retried once, only when the statement can
    // be repeated, did not wait long and handleOdbc() reports a handle. A second loss always
    // propagates. stmt is set only after success, which ends the loop.
    for (int vez = 1; !stmt; ++vez) {
        try {
            void* s = sentencia();
            if (g_statementTap)
                g_statementTap(text);
            ejecutoEn(s, text, "abrir la consulta " + resumen(m_sql),
                      lectura ? TPerdida::Lectura : TPerdida::Incierta);
            stmt = s;
        } catch (const EConexionPerdida&) {
            if (!repetible || vez > 1 || m_esperaLarga || !Database->handleOdbc())
                throw;
        }
    }
    // m_abierta names the handle whose cursor is open, so that execDirect and olvidoPreparada can
    // tell when a handle is in use.
    m_abierta = stmt;
    m_columnas = describoColumnas(stmt);
    nombroColumnas();
    // Opening the result already reads the first row, so GetEof is right at once and fields can be
    // read without a Next.
    abroResultado(stmt);
}

// A statement prepared on this object, kept for its next run with other values.
struct TQelQuery::Preparada {
    // The text as prepared, with "?" marks, is the key for reuse.
    QString texto; // as prepared, with its marks
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Each buffer is bound to its mark by address, so the vector is sized once when prepared and
    // never resized while the statement lives.
    std::vector<SQLBIGINT> valores; // the bound values' buffers
    std::vector<ColumnaOdbc> columnas;
    QStringList nombres;
    QHash<QString, int> porNombre;
    // Columns, names and the name index are described on the first run and copied back on each
    // later run.
    bool descrita = false;
    // Compared with Database->esquema(); a statement whose value differs is prepared again.
    unsigned esquema = 0; // the connection's schema changes when it was prepared
};

namespace {

// Statements kept prepared per query object: enough for the few that one object alternates.
constexpr std::size_t kPreparadasPorConsulta = 8;

// The text with each mark replaced by its value, as it would be written without marks.
QStringList conValores(const QStringList& lines, const QList<qint64>& valores) {
    // The marks are filled in order, one value each. Example: "a=? and b=?" with 7 and 42 gives
    // "a=7 and b=42". Marks without a value stay as "?" and extra values are ignored.
    QStringList out = lines;
    qsizetype next = 0;
    for (QString& line : out)
        for (qsizetype at = line.indexOf('?'); at >= 0 && next < valores.size();
             at = line.indexOf('?', at)) {
            const QString value = QString::number(valores[next++]);
            line.replace(at, 1, value);
            // The search resumes after the inserted digits.
            at += value.size();
        }
    return out;
}

// Statements that change a table's columns: a statement prepared before reads the old ones.
bool cambiaEsquema(const QString& text) {
    // Any leading "alter", "create" or "drop" counts, including "create index".
    const QStringView t = QStringView(text).trimmed();
    return t.startsWith(QLatin1String("alter"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("create"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("drop"), Qt::CaseInsensitive);
}

} // namespace

// Prepared statements are told apart by the connection's esquema() value, which is why this runs
// before any statement that may change columns.
void TQelQuery::vigiloEsquema(const QString& text) {
    if (Database && cambiaEsquema(text))
        Database->cambioEsquema();
}

// Runs "lines" with "valores" filling its "?" marks, in order.
void TQelQuery::AbroPreparada(const QStringList& lines, const QList<qint64>& valores) {
    // SQLite parses a statement and describes its columns in about the time it takes to run a
    // small one, and prepares the same way for every value; the MySQL family prepares on the
    // server, whose results are read through a different protocol, so it gets the text.
    if (Tipo == BdWebData || !Database || !Dialecto().esSqlite()) {
        Abro(conValores(lines, valores));
        return;
    }
    // m_sql gets the text with its values, so messages and sqlText show what ran, while the
    // statement itself is prepared from the marked text.
    SetActive(false);
    m_sql = conValores(lines, valores);
    TDBWaitCursor::Espera espera;
    if (g_statementTap)
        g_statementTap(Dialecto().sentencia(sqlText()));
    QString marked;
    for (const QString& line : lines)
        marked += line + '\n';
    Preparada& p = preparada(Dialecto().sentencia(marked), valores.size());
    // Only the bound buffers change between runs. The driver reads them at SQLExecute.
    for (qsizetype i = 0; i < valores.size(); ++i)
        p.valores[std::size_t(i)] = valores[i];
    const SQLRETURN r = SQLExecute(p.stmt);
    // SQL_NO_DATA counts as success, as for a statement that touches no row.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
        // The driver's messages are read before the statement is forgotten, since forgetting may
        // free its handle. There is no retry after a lost connection here, and fallo always
        // throws.
        const TFallaOdbc falla = fallaOdbc(SQL_HANDLE_STMT, p.stmt);
        olvidoPreparada(&p);
        fallo(falla, "abrir la consulta " + resumen(m_sql), TPerdida::Lectura);
    }
    m_abierta = p.stmt;
    // Only the first run describes the columns; later runs reuse the saved description, names and
    // name index.
    if (!p.descrita) {
        p.columnas = describoColumnas(p.stmt);
        m_columnas = p.columnas;
        nombroColumnas();
        p.nombres = m_names;
        p.porNombre = m_byFolded;
        p.descrita = true;
    } else {
        m_columnas = p.columnas;
        m_names = p.nombres;
        m_byFolded = p.porNombre;
    }
    abroResultado(p.stmt);
}

// A cached statement is returned when text, schema and number of marks all match, and it moves to
// the front. Example: [A,B,C] with C found becomes [C,A,B]. A matching text with a changed schema
// or count is freed and prepared again.
TQelQuery::Preparada& TQelQuery::preparada(const QString& texto, qsizetype marcas) {
    Database->handleParaSentencias();
    // Handles from an earlier opening of the connection are dropped before any lookup, so the
    // cache never returns a dead handle.
    if (!handlesVigentes())
        liberoSentencia();
    for (auto it = m_preparadas.begin(); it != m_preparadas.end(); ++it) {
        if ((*it)->texto != texto)
            continue;
        if ((*it)->esquema == Database->esquema() && (*it)->valores.size() == std::size_t(marcas)) {
            // The most recent first: the search is short for the statements run most.
            std::rotate(m_preparadas.begin(), it, it + 1);
            return *m_preparadas.front();
        }
        olvidoPreparada(it->get());
        break;
    }
    // A full cache frees its last entry, the one used longest ago.
    if (m_preparadas.size() >= kPreparadasPorConsulta)
        olvidoPreparada(m_preparadas.back().get());
    auto p = std::make_unique<Preparada>();
    p->texto = texto;
    p->esquema = Database->esquema();
    p->valores.assign(std::size_t(marcas), 0);
    // Opening the connection again frees every handle of this object.
    p->stmt = Database->sentenciaNueva();
    // The opening count is recorded only when this object holds no handle at all. Any handle it
    // keeps already belongs to the current opening, because out-of-date ones were released just
    // above.
    if (m_stmt == nullptr && m_preparadas.empty())
        m_stmtApertura = Database->aperturas();
    // Forward-only: rows are read once in order, which is all that advance and Last ask of the
    // cursor.
    SQLSetStmtAttr(p->stmt, SQL_ATTR_CURSOR_TYPE,
                   reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), SQL_IS_UINTEGER);
    bool ok = SQL_SUCCEEDED(SQLPrepareW(
        p->stmt, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(texto.utf16())),
        SQLINTEGER(texto.size())));
    // Each mark is bound as a 64-bit integer input, taken from its buffer in valores.
    for (std::size_t i = 0; ok && i < p->valores.size(); ++i)
        ok = SQL_SUCCEEDED(SQLBindParameter(p->stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT,
                                            SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &p->valores[i], 0,
                                            nullptr));
    // A failed prepare or bind frees its handle and is never cached, so the next call with the
    // same text prepares again.
    if (!ok) {
        const QString mensajes = mensajesOdbc(SQL_HANDLE_STMT, p->stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, p->stmt);
        throw EDatabaseError(textoDeError(QSqlError(QString(), mensajes, QSqlError::StatementError),
                                          "preparar la consulta " + resumen({texto})));
    }
    m_preparadas.insert(m_preparadas.begin(), std::move(p));
    return *m_preparadas.front();
}

// p is destroyed by the erase, so callers must not use it afterwards.
void TQelQuery::olvidoPreparada(Preparada* p) {
    // A result being read on this handle loses its reader, because the handle is about to go.
    if (m_abierta == p->stmt) {
        m_reader.reset();
        m_abierta = nullptr;
    }
    // Handles of an earlier opening died with that connection and are only forgotten.
    if (handlesVigentes())
        SQLFreeHandle(SQL_HANDLE_STMT, p->stmt);
    std::erase_if(m_preparadas, [p](const std::unique_ptr<Preparada>& e) { return e.get() == p; });
}

void TQelQuery::nombroColumnas() {
    m_names.clear();
    m_byFolded.clear();
    for (const ColumnaOdbc& c : m_columnas)
        m_names.append(c.nombre);
    // Filled from last to first, so with equal names the lowest index stays. Example: columns "id"
    // and "ID" both fold to "id", which maps to 0.
    for (int i = int(m_names.size()) - 1; i >= 0; --i) // the first of equal names wins
        m_byFolded.insert(m_names[i].toCaseFolded(), i);
}

// Each new result starts with no cached record and no remembered field order.
void TQelQuery::abroResultado(void* stmt) {
    m_record = QSqlRecord();
    m_recordHecho = false;
    m_asked.clear();
    m_nextAsked = 0;
    // A statement with no columns gets no reader, so advance finds the end at once.
    if (!m_columnas.empty())
        m_reader = std::make_unique<LectorOdbc>(stmt, m_columnas, TDialectoSQL::esMysql(TDriver));
    m_active = true;
    advance();
}

// Built only when a qualified name or the record itself is asked for; m_record and m_recordHecho
// change inside a const method.
const QSqlRecord& TQelQuery::registro() const {
    if (!m_recordHecho) {
        m_record = registroDe(m_columnas);
        m_recordHecho = true;
    }
    return m_record;
}

// True only while the connection is the same opening that created this object's handles.
bool TQelQuery::handlesVigentes() const {
    return Database && m_stmtApertura == Database->aperturas();
}

void* TQelQuery::sentencia() {
    if (!Database)
        throw EDatabaseError(QStringLiteral("La conexión a la base de datos no está abierta"));
    Database->handleParaSentencias();
    if (!handlesVigentes())
        liberoSentencia(); // handles of an earlier opening died with that connection
    if (!m_stmt) {
        // Opening the connection again frees every handle of this object.
        SQLHSTMT stmt = Database->sentenciaNueva();
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE,
                       reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), SQL_IS_UINTEGER);
        // As in preparada, the opening count is recorded only when this object holds no other
        // handle.
        if (m_preparadas.empty())
            m_stmtApertura = Database->aperturas();
        m_stmt = stmt;
    }
    return m_stmt;
}

void TQelQuery::ejecutoEn(void* stmt, const QString& text, const QString& accion,
                          TPerdida siSePierde) {
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    // The elapsed time, compared with the watch's limit, sets m_esperaLarga, which stops SetActive
    // from repeating a statement the server may still be running.
    const auto inicio = std::chrono::steady_clock::now();
    SQLRETURN r = SQL_ERROR;
    TVigiaDeSentencias::Respuesta corte = TVigiaDeSentencias::Respuesta::Trabaja;
    {
        // The watch is scoped to the driver call alone. termino ends it, and corte tells whether
        // it found the server silent or no longer working on the statement.
        TVigiaDeSentencias::Espera espera(Database->vigilancia());
        r = SQLExecDirectW(stmt,
                           const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16())),
                           SQLINTEGER(text.size()));
        espera.termino();
        corte = espera.corte();
    }
    m_esperaLarga = std::chrono::steady_clock::now() - inicio >= TVigiaDeSentencias::plazo();
    // Success and SQL_NO_DATA return. Every other result ends in fallo, which throws.
    if (SQL_SUCCEEDED(r) || r == SQL_NO_DATA)
        return;
    // The diagnostics are read before the handle is freed; afterwards they would be gone.
    TFallaOdbc falla = fallaOdbc(SQL_HANDLE_STMT, stmt);
    // The driver only saw its connection end; the user is told why it was ended.
    if (corte == TVigiaDeSentencias::Respuesta::NoResponde)
        falla.mensaje =
            QStringLiteral("El servidor de la base de datos no responde. ") + falla.mensaje;
    else if (corte == TVigiaDeSentencias::Respuesta::NoTrabaja)
        falla.mensaje = QStringLiteral("El servidor de la base de datos ya no atendía la "
                                       "consulta. ") +
                        falla.mensaje;
    // Whatever state the driver left the handle in, the next statement gets a new one.
    if (stmt == m_stmt) {
        if (handlesVigentes())
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        m_stmt = nullptr;
    } else {
        // Any other handle, such as the one execDirect opens beside an open result, is freed here.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    fallo(falla, accion, siSePierde);
}

// Always throws: EConexionPerdida when the connection itself was lost, otherwise EDatabaseError.
void TQelQuery::fallo(const TFallaOdbc& falla, const QString& accion, TPerdida siSePierde) {
    const QString texto =
        textoDeError(QSqlError(QString(), falla.mensaje, QSqlError::StatementError), accion);
    if (!Database || !Database->esPerdida(falla)) {
        // The driver's words alone would not tell the user that nothing was stored.
        if (Database)
            for (int nativo : falla.nativos)
                if (Dialecto().esSentenciaTerminada(nativo))
                    throw EDatabaseError(mensajeSentenciaTerminada(
                        Database->InTransaction() ? TPerdida::Deshecha : siSePierde, texto));
        throw EDatabaseError(texto);
    }
    // The connection is opened again before anything else runs on it; inside a transaction
    // the work is gone whatever the statement was.
    const bool enTransaccion = Database->InTransaction();
    // conexionPerdida reopens the connection and reports whether that worked; the message tells
    // the user either way.
    const bool reabierta = Database->conexionPerdida();
    throw EConexionPerdida(
        mensajeConexionPerdida(enTransaccion ? TPerdida::Deshecha : siSePierde, reabierta, texto));
}

// Releases every handle of this object, including those of prepared statements, and empties the
// row buffers. Handles from an earlier opening are only forgotten.
void TQelQuery::liberoSentencia() {
    m_reader.reset();
    m_abierta = nullptr;
    const bool vigentes = handlesVigentes();
    if (m_stmt && vigentes)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    m_stmt = nullptr;
    for (const auto& p : m_preparadas)
        if (vigentes)
            SQLFreeHandle(SQL_HANDLE_STMT, p->stmt);
    m_preparadas.clear();
    m_row.clear();
    m_read.clear();
}

// SQL_CLOSE ends the cursor but keeps the handle, and any prepared statement on it, for the next
// run.
void TQelQuery::closeCursor() {
    m_reader.reset();
    if (m_abierta && handlesVigentes())
        SQLFreeStmt(m_abierta, SQL_CLOSE);
    m_abierta = nullptr;
    m_row.clear();
    m_read.clear();
}

// Setting m_nextAsked back to 0 lets the next row's reads match the names in the order the last
// row asked for them.
void TQelQuery::advance() {
    m_nextAsked = 0;
    m_eof = !m_reader || !m_reader->next();
    if (m_eof) {
        // The cursor closes itself after its last row, so that a query left open at its end
        // holds no statement on the connection.
        closeCursor();
        return;
    }
    // The buffers are resized only when the column count changes. Otherwise they are reused, and
    // every cell is marked unread.
    if (m_row.size() != m_reader->columnCount()) {
        m_row.resize(m_reader->columnCount());
        m_read.resize(std::size_t(m_reader->columnCount()));
    }
    std::fill(m_read.begin(), m_read.end(), 0);
}

// A cell is converted once per row and then served from m_row; m_read marks which cells are
// already done.
const QVariant& TQelQuery::cell(int column) const {
    if (!m_read[std::size_t(column)]) {
        m_row[column] = m_reader->value(column);
        m_read[std::size_t(column)] = 1;
    }
    return m_row.at(column);
}

// Converts every unread cell first, so the returned list is complete for the current row.
const QList<QVariant>& TQelQuery::CurrentValues() const {
    for (int i = 0; i < m_row.size(); ++i)
        cell(i);
    return m_row;
}

bool TQelQuery::GetActive() const {
    if (Tipo == BdWebData)
        return ConsWeb->Active();
    return m_active;
}

// A closed query counts as at its end.
bool TQelQuery::GetEof() const {
    if (Tipo == BdWebData)
        return ConsWeb->Eof();
    return !m_active || m_eof;
}

// DBF names are cut to 10 characters: "descripcion1" is looked up as "descripcio".
QString TQelQuery::FieldName(const QString& name) const {
    return TDriver == QLatin1String("DBF") ? name.left(10) : name;
}

namespace {

// An entry recorded from a QString name only matches a QString, and one from a Latin-1 name only
// matches Latin-1 bytes, so neither needs converting to compare.
template <class Asked> bool sameName(const Asked& asked, const QString& name) {
    return !asked.isLatin && asked.name == name;
}

template <class Asked> bool sameName(const Asked& asked, QLatin1String name) {
    return asked.isLatin && asked.latin.size() == name.size() &&
           std::memcmp(asked.latin.constData(), name.data(), std::size_t(name.size())) == 0;
}

} // namespace

// m_asked remembers the names read in order on the current row. A loop that reads "id" then
// "nombre" on every row finds each at m_nextAsked, with no hash lookup. Example: entry 0 is "id"
// and entry 1 is "nombre"; advance sets m_nextAsked to 0, and "id" matches entry 0 again.
template <class Name> int TQelQuery::columnOf(Name name) const {
    if (m_nextAsked < m_asked.size()) {
        const Asked& a = m_asked[m_nextAsked];
        if (sameName(a, name)) [[likely]] {
            ++m_nextAsked;
            return a.index;
        }
    }
    return lookUpColumn(name);
}

// Case-folded names are looked up first, then the full record for names such as "table.column".
// Misses are remembered too, as -1.
template <class Name> int TQelQuery::lookUpColumn(Name name) const {
    const QString text(name);
    const QString wanted = FieldName(text);
    int i = m_byFolded.value(wanted.toCaseFolded(), -1);
    if (i < 0)
        i = registro().indexOf(wanted); // qualified names ("table.column")
    Asked asked;
    asked.isLatin = std::is_same_v<Name, QLatin1String>;
    if (asked.isLatin)
        asked.latin = text.toLatin1();
    else
        asked.name = text;
    asked.index = i;
    // A mismatch at this position is overwritten. New positions are appended up to 256, and
    // m_nextAsked moves on in every case.
    if (m_nextAsked < m_asked.size())
        m_asked[m_nextAsked] = std::move(asked);
    else if (m_asked.size() < 256)
        m_asked.push_back(std::move(asked));
    ++m_nextAsked;
    return i;
}

// Throws when the query is closed or the name is unknown, so callers get a valid index or an
// exception.
template <class Name> int TQelQuery::checkedColumnOf(Name name) const {
    if (!m_active) [[unlikely]]
        fieldError(QString(name), true);
    const int i = columnOf(name);
    if (i < 0) [[unlikely]]
        fieldError(QString(name), false);
    return i;
}

// Always throws, with a message for a closed query or for an unknown field.
void TQelQuery::fieldError(const QString& name, bool closed) const {
    if (closed)
        throw EDatabaseError(
            QStringLiteral("No se puede leer el campo %1: la consulta está cerrada").arg(name));
    throw EDatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(FieldName(name)));
}

// At the end of the rows the name is still checked, but the field holds a null value. Relay
// queries ask the memory table instead.
template <class Name> TQelField TQelQuery::fieldAt(Name name) const {
    if (Tipo == BdWebData)
        return ConsWeb->FieldByName(FieldName(QString(name)));
    const int i = checkedColumnOf(name);
    if (m_eof)
        return TQelField(m_names[i], QVariant());
    return TQelField(m_names[i], cell(i));
}

TQelField TQelQuery::FieldByName(const QString& name) const {
    return fieldAt(name);
}

TQelField TQelQuery::FieldByName(QLatin1String name) const {
    return fieldAt(name);
}

// A typed read of the current row: straight from the reader's buffer while the cell has not
// been converted, else from its value, converted as the field converts it.
template <class T, class Name>
T TQelQuery::typedAt(Name name, bool (LectorOdbc::*direct)(int, T&) const,
                     T (*fromValue)(const QVariant&)) const {
    // Relay queries convert the memory table's field value. At the end, the result is the type's
    // default (0 or empty text).
    if (Tipo == BdWebData)
        return fromValue(fieldAt(name).Value());
    const int i = checkedColumnOf(name);
    if (m_eof)
        return T();
    T out{};
    // The reader's direct read is tried only on a cell not yet converted. When it declines, the
    // cell is converted and then read as the field would read it.
    if (!m_read[std::size_t(i)] && (m_reader.get()->*direct)(i, out))
        return out;
    return fromValue(cell(i));
}

QString TQelQuery::FieldAsString(const QString& name) const {
    return typedAt(name, &LectorOdbc::text, textoDeValor);
}

QString TQelQuery::FieldAsString(QLatin1String name) const {
    return typedAt(name, &LectorOdbc::text, textoDeValor);
}

qint64 TQelQuery::FieldAsLargeInt(const QString& name) const {
    return typedAt(name, &LectorOdbc::integer, enteroDeValor);
}

qint64 TQelQuery::FieldAsLargeInt(QLatin1String name) const {
    return typedAt(name, &LectorOdbc::integer, enteroDeValor);
}

double TQelQuery::FieldAsFloat(const QString& name) const {
    return typedAt(name, &LectorOdbc::real, realDeValor);
}

double TQelQuery::FieldAsFloat(QLatin1String name) const {
    return typedAt(name, &LectorOdbc::real, realDeValor);
}

int TQelQuery::FieldIndex(const QString& name) const {
    return columnOf(name);
}

int TQelQuery::FieldIndex(QLatin1String name) const {
    return columnOf(name);
}

// A closed query gives no fields. At the end of the rows each field keeps its name with a null
// value.
QList<TQelField> TQelQuery::GetFields() const {
    if (Tipo == BdWebData)
        return ConsWeb->Fields();
    QList<TQelField> out;
    if (!m_active)
        return out;
    for (int i = 0; i < int(m_columnas.size()); ++i)
        out.append(TQelField(m_names.value(i), m_eof ? QVariant() : cell(i)));
    return out;
}

QStringList TQelQuery::GetFieldNames() const {
    QStringList out;
    if (Tipo == BdWebData) {
        for (const TFieldDef& d : ConsWeb->FieldDefs())
            out.append(d.Name);
        return out;
    }
    // Column names outlive the cursor, which closes at the last row, until SetActive(false) clears
    // them.
    for (const ColumnaOdbc& c : m_columnas)
        out.append(c.nombre);
    return out;
}

void TQelQuery::Next() {
    if (Tipo == BdWebData) {
        ConsWeb->Next();
        return;
    }
    // A closed query throws; at the end of the rows Next does nothing.
    if (!m_active)
        throw EDatabaseError(QStringLiteral("No se puede avanzar: la consulta está cerrada"));
    if (!m_eof)
        advance();
}

void TQelQuery::Last() {
    if (!m_active)
        return;
    if (log)
        add_log(m_sql);
    // A forward-only cursor reaches its last row by reading on.
    while (!m_eof)
        advance();
}

// Runs one statement that returns no rows to read and records the driver's row count.
void TQelQuery::execDirect(const QString& text) {
    // A count from an earlier statement must never pass for this one's.
    m_rowsAffected = -1;
    if (!Database || Tipo == BdWebData)
        throw EDatabaseError(QStringLiteral("La consulta no tiene una conexión utilizable"));
    TDBWaitCursor::Espera espera;
    const QString sent = Dialecto().sentencia(text);
    vigiloEsquema(sent);
    // A statement run while this object's result is open on its handle gets one of its own.
    void* stmt = sentencia();
    if (g_statementTap)
        g_statementTap(sent);
    // When this object's handle holds the open result, the statement runs on a new handle freed
    // afterwards. Otherwise it runs on the object's handle, whose cursor is then closed for reuse.
    const bool propia = m_abierta != stmt;
    if (!propia) {
        stmt = Database->sentenciaNueva();
    }
    ejecutoEn(stmt, sent, "ejecutar " + resumen({text}),
              esLectura(sent) ? TPerdida::Lectura : TPerdida::Incierta);
    SQLLEN rows = -1;
    // The count is kept only on plain SQL_SUCCESS, otherwise it stays -1.
    if (SQLRowCount(stmt, &rows) == SQL_SUCCESS)
        m_rowsAffected = int(rows);
    if (propia)
        SQLFreeStmt(stmt, SQL_CLOSE);
    else
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

QString TQelQuery::ExecSQL() {
    const QString text = sqlText();
    if (log)
        add_log(m_sql);
    // An UPDATE without WHERE is refused with a warning and runs nothing; any other statement
    // passes.
    if (!tieneWhere(text)) {
        m_rowsAffected = -1;
        muestroAvisoDeError(QStringLiteral("QelQuery"),
                            QStringLiteral("Falta el where en la consulta"), nullptr, text);
        return {};
    }
    // Relay statements return the relay's answer. ODBC statements return empty text and raise
    // their errors.
    if (Tipo == BdWebData)
        return ejecutoPasarela(text);
    execDirect(text);
    // Seteo_Vigencia runs statements of its own on this object, so the count is saved around it.
    // Afterwards m_sql holds the stamp's update, not the caller's statement.
    if (FValidarUpdate) {
        const int rows = m_rowsAffected;
        Seteo_Vigencia(Get_TableName(text), QString());
        m_rowsAffected = rows;
    }
    return {};
}

void TQelQuery::Abro(const QStringList& lines) {
    SetActive(false);
    m_sql = lines;
    SetActive(true);
}

QString TQelQuery::Ejecuto(const QStringList& lines) {
    SetActive(false);
    m_sql = lines;
    return ExecSQL();
}

void TQelQuery::Disconnect() {
    if (ConsWeb)
        ConsWeb->Close();
    liberoSentencia();
    m_active = false;
    m_eof = true;
}

// Equal text keeps an open result as it is; other text releases this object's handles first.
void TQelQuery::SetQuery(const QStringList& lines) {
    if (lines == m_sql)
        return;
    Disconnect();
    m_sql = lines;
}

// Stored until the next opening, where substituteParameters applies the entries in the order
// added.
void TQelQuery::ParamByName(const QString& name, const QString& value) {
    FParams.append(name + '=' + value);
}

// Only statements that begin with "UPDATE " are checked; DELETE and all others pass.
bool TQelQuery::tieneWhere(const QString& text) {
    // Only the first word and a search without letter case: statements can be long.
    if (!text.startsWith(QLatin1String("UPDATE "), Qt::CaseInsensitive))
        return true;
    return text.contains(QLatin1String("WHERE "), Qt::CaseInsensitive);
}

// White space becomes single spaces and the text is upper-cased. UPDATE takes the second word,
// DELETE and INSERT the third (after FROM or INTO), and any other statement gives empty text.
// Example: "insert into clientes(cod) values (1)" gives "CLIENTES(COD)", cut at '(' to "CLIENTES".
QString TQelQuery::Get_TableName(const QString& text) {
    QString s = text;
    s.replace('\r', ' ').replace('\n', ' ').replace('\t', ' ');
    s = Saco_espacios_de_mas(s).trimmed().toUpper();
    const QString first = saco_campo(s, 1, ' ', QChar(0), false);
    QString table;
    if (first == QLatin1String("UPDATE"))
        table = saco_campo(s, 2, ' ', QChar(0), false);
    else if (first == QLatin1String("DELETE") || first == QLatin1String("INSERT"))
        table = saco_campo(s, 3, ' ', QChar(0), false);
    // A column list written right after the name is not part of it.
    if (first == QLatin1String("INSERT")) {
        const int paren = table.indexOf('(');
        if (paren >= 0)
            table.truncate(paren);
    }
    return table;
}

QString TQelQuery::stampNow() {
    // Fixed width, 17 digits from year to milliseconds, so comparing two stamps as text orders
    // them by time, as Datos_Vigentes needs.
    return ahora().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

// ---- change stamps ---------------------------------------------------------------------

// Two stations stamping the same table inside their transactions can meet in a deadlock, which
// the server breaks by undoing one of the transactions whole: its writer must learn of it, or
// it would go on and commit what is left as if all of it had been stored.
void TQelQuery::sigoSiSeDetuvoLaTransaccion(const EDatabaseError& e) const {
    // A bare "throw;" rethrows the error being handled, so this must only be called from inside a
    // catch block.
    if (Database && Database->InTransaction() && Dialecto().esConflictoDeBloqueo(e.message()))
        throw;
}

// Stamps the table's row in TABLESUPDATE with the given stamp, or the current time when empty. The
// insert creates the row the first time, and the update writes the stamp. This object's statement
// and any open result are replaced.
void TQelQuery::Seteo_Vigencia(const QString& table, const QString& stamp) {
    // The stamp's own table is skipped, which also stops ExecSQL from stamping its own statements
    // here.
    if (!FValidarUpdate || table.toUpper() == QLatin1String("TABLESUPDATE"))
        return;
    const QString when = stamp.isEmpty() ? stampNow() : stamp;
    try {
        SetActive(false);
        m_sql.clear();
        m_sql << "insert into TABLESUPDATE (tabla) values (" + StrQuoted(table) + ")";
        ExecSQL();
    } catch (const EDatabaseError& e) {
        // The row exists already, or the table is missing: the update below decides.
        sigoSiSeDetuvoLaTransaccion(e);
    }
    try {
        SetActive(false);
        m_sql.clear();
        m_sql << "update TABLESUPDATE set vigencia=" + StrQuoted(when)
              << "where tabla=" + StrQuoted(table);
        ExecSQL();
    } catch (const EDatabaseError& e) {
        // A stamp that cannot be written only delays other copies' refresh.
        sigoSiSeDetuvoLaTransaccion(e);
    }
}

// Returns true when the stored stamp is not newer than LastUpdate. Otherwise LastUpdate takes the
// newer stamp and the result is false, so the next call with the same stamp returns true. A table
// with no row is stamped now.
bool TQelQuery::Datos_Vigentes(const QString& table) {
    if (!FValidarUpdate)
        return true;
    if (table.isEmpty())
        return false;
    QString stamp;
    bool opened = false;
    try {
        SetActive(false);
        m_sql.clear();
        m_sql << QStringLiteral("select vigencia from TABLESUPDATE")
              << "where tabla=" + StrQuoted(table);
        SetActive(true);
        opened = true;
    } catch (const EDatabaseError&) {
        opened = false;
    }
    if (opened) {
        if (GetEof()) {
            SetActive(false);
            stamp = stampNow();
            Seteo_Vigencia(table, stamp);
        } else {
            stamp = FieldByName(QStringLiteral("vigencia")).AsString();
            SetActive(false);
        }
    } else {
        // Each creation may fail on its own, for example when the table exists; the stamp is then
        // the current time.
        for (const char* ddl :
             {"create table TABLESUPDATE (tabla varchar(100), vigencia varchar(20))",
              "create unique index TABLESUPDATEpx on TABLESUPDATE (tabla)"}) {
            try {
                SetActive(false);
                m_sql.clear();
                m_sql << QLatin1String(ddl);
                ExecSQL();
            } catch (const EDatabaseError&) {
            }
        }
        stamp = stampNow();
    }
    if (QString::compare(stamp, LastUpdate, Qt::CaseSensitive) <= 0)
        return true;
    LastUpdate = stamp;
    return false;
}

// ---- literals --------------------------------------------------------------------------

TDialectoSQL TQelQuery::Dialecto() const {
    // A new dialect is built on each call from the driver name and the connection's product.
    return TDialectoSQL(TDriver, Database ? Database->Producto : QString());
}

// The two flags are accepted and ignored, and the text is quoted by the driver's dialect.
QString TQelQuery::StrQuoted(const QString& s, bool, bool) const {
    return TDialectoSQL(TDriver).texto(s);
}

QString TQelQuery::FloatToStr(double v) const {
    return TDialectoSQL::numero(v);
}

QDate TQelQuery::strYYYYMMDDtodate(const QString& s) const {
    // Characters 7–8 are the day, 5–6 the month and 1–4 the year. The result is read with
    // ShortDateFormat, and anything it cannot read gives a null QDate.
    const QString text = s.mid(6, 2) + '/' + s.mid(4, 2) + '/' + s.left(4);
    const QDate d = QDate::fromString(text, QLatin1String(ShortDateFormat));
    return d.isValid() ? d : QDate();
}

QString TQelQuery::fecha_sql(const QDateTime& d) const {
    return TDialectoSQL(TDriver).fecha(d);
}

QString TQelQuery::bool_sql(bool v) const {
    return TDialectoSQL(TDriver).logico(v);
}

QString TQelQuery::DoubleDef() const {
    return TDialectoSQL(TDriver).tipoDoble();
}

// ---- members kept for completeness -----------------------------------------------------

bool TQelQuery::set_value_for_all(const QString& column, const QString& table, const QString& value,
                                  TQelFieldType type) {
    // Text is quoted and numbers are written as given. Other types return false and run nothing.
    QString literal;
    if (type == TQelFieldType::String)
        literal = StrQuoted(value);
    else if (type == TQelFieldType::Integer || type == TQelFieldType::Float)
        literal = value;
    else
        return false;
    bool ok = true;
    try {
        SetActive(false);
        m_sql.clear();
        m_sql << "update " + table + " set " + column + " = " + literal
              << QStringLiteral("where 1=1");
        ExecSQL();
    } catch (const EDatabaseError&) {
        ok = false;
    }
    SetActive(false);
    return ok;
}

// Relay queries count their loaded rows. ODBC queries run a separate count on the server.
int TQelQuery::GetRecordCount() {
    if (Tipo == BdWebData)
        return ConsWeb->RecordCount();
    return GetQueryCount();
}

// Rewrites the query text as a count. Example: "select distinct a from t order by a" gives "select
// count(DISTINCT A) FROM t", cut before ORDER. With GROUP BY, the upper-cased query without ORDER
// becomes a subquery. No row gives 0; a failure throws.
int TQelQuery::GetQueryCount() {
    QString text = sqlText();
    text.replace('\r', ' ').remove('\n');
    const QString up = text.toUpper();
    QString counted = QStringLiteral("*");
    const int distinct = up.indexOf(QLatin1String("DISTINCT"));
    const int from = up.indexOf(QLatin1String(" FROM "));
    if (distinct >= 0 && from > distinct)
        counted = up.mid(distinct, from - distinct);
    QString count;
    if (!up.contains(QLatin1String("GROUP BY"))) {
        count = "select count(" + counted + ") " + (from >= 0 ? text.mid(from) : QString());
    } else {
        const int order = up.indexOf(QLatin1String("ORDER"));
        count = "select count(*) from (" + (order >= 0 ? up.left(order) : up) + ") as consulta";
    }
    const int order = count.toUpper().indexOf(QLatin1String("ORDER"));
    if (order >= 0)
        count.truncate(order);
    // Runs on its own QSqlQuery over the connection, so this object's open result is left alone.
    QSqlQuery q(Database->SqlDatabase());
    q.setForwardOnly(true);
    bool hecha = false;
    {
        TVigiaDeSentencias::Espera espera(Database->vigilancia());
        hecha = q.exec(count);
    }
    if (!hecha)
        throw EDatabaseError(q.lastError().text());
    return q.next() ? q.value(0).toInt() : 0;
}

// Returns the code taken. A nonzero number replaces that row; otherwise the codes after MAX are
// tried, at most 100 inserts. Example: MAX 41 tries 42, then 43 if 42 is refused. 0 means failure.
int TQelQuery::ProximoCodigo(const QString& table, int number, const QString& keyColumn) {
    int max = 0;
    try {
        SetActive(false);
        m_sql.clear();
        m_sql << "SELECT MAX(" + keyColumn + ") AS MaxCodigo From " + table;
        SetActive(true);
        max = FieldByName(QStringLiteral("MaxCodigo")).AsInteger();
        SetActive(false);
    } catch (const EDatabaseError& e) {
        muestroAvisoDeError(QStringLiteral("QelQuery"), QStringLiteral("Error al obtener el MAX"),
                            &e, sqlText());
        return 0;
    }
    auto insert = [&](int n) {
        SetActive(false);
        m_sql.clear();
        m_sql << "INSERT INTO " + table + " (" + keyColumn + ") Values ("
              << QString::number(n) + ")";
        ExecSQL();
    };
    // Errors from this delete and insert are not caught here; they propagate.
    if (number != 0) {
        SetActive(false);
        m_sql.clear();
        m_sql << "delete from " + table << "where " + keyColumn + " = " + QString::number(number);
        ExecSQL();
        insert(number);
        // The object is left with no statement.
        m_sql.clear();
        return number;
    }
    // Bounded, so a table that refuses every insert cannot hang the program.
    for (int n = max + 1, tries = 0; tries < 100; ++n, ++tries) {
        try {
            insert(n);
            return n;
        } catch (const EDatabaseError& e) {
            muestroAvisoDeError(QStringLiteral("QelQuery"),
                                QStringLiteral("Error al intentar hacer el insert"), &e, sqlText());
        }
    }
    return 0;
}

// Works like ProximoCodigo through execDirect, so UPDATE checks and stamps are skipped. Each try
// reads MAX again, so a code taken by someone else moves the next try past it. An empty table
// gives MAX null, read as 0, so the first code is 1.
int TQelQuery::ProximoCodigoNombre(const QString& table, const QString& keyColumn, int number) {
    if (number != 0) {
        execDirect("delete from " + table + " where " + keyColumn + " = " +
                   QString::number(number));
        execDirect("INSERT INTO " + table + " (" + keyColumn + ") Values (" +
                   QString::number(number) + ")");
        return number;
    }
    for (int tries = 0; tries < 100; ++tries) {
        QSqlQuery q(Database->SqlDatabase());
        q.setForwardOnly(true);
        bool hecha = false;
        {
            TVigiaDeSentencias::Espera espera(Database->vigilancia());
            hecha = q.exec("SELECT MAX(" + keyColumn + ") AS MaxCodigo From " + table);
        }
        // A failed MAX read throws instead of being retried.
        if (!hecha || !q.next())
            throw EDatabaseError(q.lastError().text());
        const int n = q.value(0).toInt() + 1;
        // The result is released before the insert runs on the same connection.
        q.finish();
        try {
            execDirect("INSERT INTO " + table + " (" + keyColumn + ") Values (" +
                       QString::number(n) + ")");
            return n;
        } catch (const EDatabaseError&) {
        }
    }
    return 0;
}

bool TQelQuery::verificar_campo(const QString& column, const QString& table, TQelFieldType type,
                                int length, const QString&) {
    // Types without a column definition return false and change nothing.
    QString def;
    switch (type) {
    case TQelFieldType::String:
        def = "varchar(" + QString::number(length) + ")";
        break;
    case TQelFieldType::Integer:
        def = QStringLiteral("integer");
        break;
    case TQelFieldType::Float:
        def = DoubleDef();
        break;
    case TQelFieldType::DateTime:
        def = QStringLiteral("date");
        break;
    default:
        return false;
    }
    // Any error, such as an existing column, gives false. The alter is reported as a schema change
    // on its way through execDirect.
    bool ok = true;
    try {
        SetActive(false);
        m_sql.clear();
        m_sql << "alter table " + table + " add " + column + " " + def;
        ExecSQL();
    } catch (const EDatabaseError&) {
        ok = false;
    }
    SetActive(false);
    return ok;
}

bool TQelQuery::verificar_campo_existencia(const QString& column, const QString& table,
                                           TQelFieldType type, int length, const QString& cond) {
    // Opens a select of the column that is not meant to return rows, only to see whether the
    // server accepts the column. Any failure, a missing table included, leads to an attempt to add
    // it.
    bool missing = false;
    try {
        SetActive(false);
        m_sql.clear();
        m_sql << "select " + column + " from " + table
              << (type == TQelFieldType::String ? "where " + StrQuoted(QString()) + " = ''"
                                                : QStringLiteral("where 0 = 1"));
        SetActive(true);
    } catch (const EDatabaseError&) {
        missing = true;
    }
    SetActive(false);
    if (missing)
        return verificar_campo(column, table, type, length, cond);
    return true;
}
