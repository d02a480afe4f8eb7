/*
 * Describes the result columns of an executed ODBC statement and reads its rows. describoColumnas
 * asks the driver for each column's name, SQL type, size and nullability and maps the SQL type to
 * a Qt value type; registroDe turns that list into a QSqlRecord. LectorOdbc binds every column to
 * a buffer sized by the C type it is read as, and fetches many rows per call only when no value
 * can outgrow its buffer. next() steps through the block, re-reading errored or over-long cells
 * with SQLGetData before the next fetch, and the cell readers convert the current row's bytes on
 * demand. The destructor unbinds everything, so the statement keeps no pointers into the reader.
 */
#include "LectorOdbc.h"

#include "DBobj.h"

#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QTime>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

// The header declares m_fetched as unsigned long and m_status as unsigned short so that their
// addresses can be handed to the driver as the rows-fetched and row-status pointers; these asserts
// keep those types matching ODBC's.
static_assert(std::is_same_v<SQLULEN, unsigned long>);
static_assert(std::is_same_v<SQLUSMALLINT, unsigned short>);

namespace {

// Bytes of buffers one block may take; a block holds at most kMaxBlockRows rows.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::size_t kMaxBlockRows = 128;
// A text cell's buffer: four bytes per character of the declared size (UTF-8), within these
// bounds; longer values are read whole through SQLGetData.
constexpr SQLLEN kMinTextBytes = 33;
// Example: a column declared as 10 characters gets 10 * 4 + 1 = 41 bytes, one declared as 5 gets
// 21, raised to 33, and one declared as 2000 gets 8001, cut to 4096.
constexpr SQLLEN kMaxTextBytes = 4096;
// Used when the driver reports no declared size (zero or less).
constexpr SQLLEN kUnknownTextBytes = 1024;
// Texts of a column read before deciding that its texts do not repeat.
constexpr int kTextsWithoutRepeat = 16;

// Returns the statement's first diagnostic record as "message (SQLSTATE)", or fallback when the
// driver has none; the state buffer holds the five-character SQLSTATE plus its terminator.
QString diagnostics(SQLHSTMT stmt, const QString& fallback) {
    SQLCHAR state[6] = {0};
    SQLCHAR text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length)))
        return QString::fromUtf8(reinterpret_cast<const char*>(text)) + QStringLiteral(" (") +
               QString::fromLatin1(reinterpret_cast<const char*>(state)) + ')';
    return fallback;
}

// The C type each column is bound as. In textOnly mode every column is bound as character data.
// Int and UInt are widened to signed 64 bits so that integerValue can keep a value that does not
// fit, and any type not listed here is bound as character data.
SQLSMALLINT cTypeFor(const QMetaType& type, bool textOnly) {
    if (textOnly)
        return SQL_C_CHAR;
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return SQL_C_SBIGINT;
    case QMetaType::ULongLong:
        return SQL_C_UBIGINT;
    case QMetaType::Double:
    case QMetaType::Float:
        return SQL_C_DOUBLE;
    case QMetaType::QDate:
        return SQL_C_TYPE_DATE;
    case QMetaType::QTime:
        return SQL_C_TYPE_TIME;
    case QMetaType::QDateTime:
        return SQL_C_TYPE_TIMESTAMP;
    case QMetaType::QByteArray:
        return SQL_C_BINARY;
    default:
        return SQL_C_CHAR;
    }
}

// Bytes of one row's slot in a column buffer: the size of the C value for native types, or the
// text width derived from the declared size as set by the constants above.
SQLLEN widthFor(SQLSMALLINT cType, int declaredLength) {
    switch (cType) {
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return sizeof(SQLBIGINT);
    case SQL_C_DOUBLE:
        return sizeof(double);
    case SQL_C_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
        if (declaredLength <= 0)
            return kUnknownTextBytes;
        return std::clamp<SQLLEN>(SQLLEN(declaredLength) * 4 + 1, kMinTextBytes, kMaxTextBytes);
    }
}

// Keeps every value of 64-bit columns and of integer columns whose values outgrow 32 bits.
QVariant integerValue(qint64 v, const QMetaType& type) {
    // Int and UInt columns normally give int and uint; a value outside their range is returned as
    // qlonglong instead of being cut.
    switch (type.id()) {
    case QMetaType::Int:
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return QVariant(static_cast<int>(v));
        return QVariant(static_cast<qlonglong>(v));
    case QMetaType::UInt:
        if (v >= 0 && v <= qint64(std::numeric_limits<uint>::max()))
            return QVariant(static_cast<uint>(v));
        return QVariant(static_cast<qlonglong>(v));
    default:
        return QVariant(static_cast<qlonglong>(v));
    }
}

// ODBC's fraction counts nanoseconds, so dividing by 1,000,000 gives milliseconds: 123456789
// becomes 123 ms.
QDateTime timestampValue(const SQL_TIMESTAMP_STRUCT& t) {
    return QDateTime(QDate(t.year, t.month, t.day),
                     QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000)));
}

} // namespace

// Every integer type parses to a qlonglong, which is 0 for unparsable text. A date keeps only its
// first 10 characters ("yyyy-MM-dd"), and a timestamp only its first 19, which drops any
// fractional seconds. Types not listed, QTime among them, come back as text.
QVariant valueFromDriverText(QByteArrayView bytes, const QMetaType& type) {
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::fromUtf8(bytes).trimmed().toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::fromUtf8(bytes).trimmed().toDouble();
    case QMetaType::QDate:
        return QDate::fromString(QString::fromUtf8(bytes).left(10), QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return QDateTime::fromString(QString::fromUtf8(bytes).left(19),
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QByteArray:
        return bytes.toByteArray();
    default:
        return QString::fromUtf8(bytes);
    }
}

namespace {

// The value type of a column of an SQL type, as the platform's ODBC layer reads it, so that
// every reader of a result sees the types it always saw.
QMetaType tipoDeColumna(SQLSMALLINT sqlType, bool isSigned) {
    // SQL_TINYINT is always unsigned whatever the driver reports, and SQL types not listed read as
    // raw bytes.
    switch (sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType(QMetaType::Double);
    case SQL_REAL:
        return QMetaType(QMetaType::Float);
    case SQL_SMALLINT:
        return QMetaType(isSigned ? QMetaType::Short : QMetaType::UShort);
    case SQL_INTEGER:
    case SQL_BIT:
        return QMetaType(isSigned ? QMetaType::Int : QMetaType::UInt);
    case SQL_TINYINT:
        return QMetaType(QMetaType::UInt);
    case SQL_BIGINT:
        return QMetaType(isSigned ? QMetaType::LongLong : QMetaType::ULongLong);
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType(QMetaType::QByteArray);
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return QMetaType(QMetaType::QDate);
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return QMetaType(QMetaType::QTime);
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return QMetaType(QMetaType::QDateTime);
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_GUID:
    case SQL_LONGVARCHAR:
        return QMetaType(QMetaType::QString);
    default:
        return QMetaType(QMetaType::QByteArray);
    }
}

} // namespace

std::vector<ColumnaOdbc> describoColumnas(void* statement) {
    // Column names are decoded as UTF-16 below, which needs 16-bit SQLWCHAR.
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    SQLHSTMT stmt = statement;
    SQLSMALLINT count = 0;
    // A failed count or a statement without result columns both give an empty list.
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count)) || count <= 0)
        return {};
    std::vector<ColumnaOdbc> columnas(std::size_t(count), ColumnaOdbc{});
    std::vector<SQLWCHAR> name(256);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        ColumnaOdbc& c = columnas[std::size_t(i)];
        SQLSMALLINT nameLength = 0, sqlType = 0, scale = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        SQLRETURN r =
            SQLDescribeColW(stmt, SQLUSMALLINT(i + 1), name.data(), SQLSMALLINT(name.size()),
                            &nameLength, &sqlType, &size, &scale, &nullable);
        // nameLength counts characters without the terminator, so a value at least the buffer size
        // means the name was cut. Example: a 300-character name returns 300 from the 256-character
        // buffer; the buffer grows to 301 and the column is described again.
        if (SQL_SUCCEEDED(r) && nameLength >= SQLSMALLINT(name.size())) {
            // A name longer than the buffer is read again whole.
            name.resize(std::size_t(nameLength) + 1);
            r = SQLDescribeColW(stmt, SQLUSMALLINT(i + 1), name.data(), SQLSMALLINT(name.size()),
                                &nameLength, &sqlType, &size, &scale, &nullable);
        }
        if (!SQL_SUCCEEDED(r))
            throw EDatabaseError(
                diagnostics(stmt, QStringLiteral("No se pudo describir la columna %1").arg(i + 1)));
        bool isSigned = true;
        // The unsigned attribute is asked only for integer types; if the driver cannot answer, the
        // column stays signed.
        if (sqlType == SQL_SMALLINT || sqlType == SQL_INTEGER || sqlType == SQL_BIT ||
            sqlType == SQL_BIGINT) {
            SQLLEN unsignedFlag = SQL_FALSE;
            if (SQL_SUCCEEDED(SQLColAttribute(stmt, SQLUSMALLINT(i + 1), SQL_DESC_UNSIGNED, nullptr,
                                              0, nullptr, &unsignedFlag)))
                isSigned = unsignedFlag == SQL_FALSE;
        }
        c.nombre = QString::fromUtf16(reinterpret_cast<const char16_t*>(name.data()),
                                      std::max<SQLSMALLINT>(nameLength, 0));
        c.tipo = tipoDeColumna(sqlType, isSigned);
        // A size or scale of 0 is stored as -1, meaning unknown or none.
        c.largo = size == 0 ? -1 : int(size);
        c.precision = scale == 0 ? -1 : int(scale);
        c.tipoSql = sqlType;
        c.nulos = nullable;
    }
    return columnas;
}

QSqlRecord registroDe(const std::vector<ColumnaOdbc>& columnas) {
    QSqlRecord record;
    for (const ColumnaOdbc& c : columnas) {
        QSqlField f(c.nombre, c.tipo);
        f.setSqlType(c.tipoSql);
        f.setLength(c.largo);
        f.setPrecision(c.precision);
        // Required is set only when the driver knows the nullability; for SQL_NULLABLE_UNKNOWN the
        // field keeps its default.
        if (c.nulos == SQL_NO_NULLS)
            f.setRequired(true);
        else if (c.nulos == SQL_NULLABLE)
            f.setRequired(false);
        record.append(f);
    }
    return record;
}

struct LectorOdbc::Column {
    QMetaType type;
    SQLSMALLINT cType = SQL_C_CHAR;
    // data holds width bytes per block row, column-wise, and indicator holds one length or
    // SQL_NULL_DATA per block row.
    SQLLEN width = 0;
    bool isText = false; // read as text into a QString (its value is that text)
    std::unique_ptr<char[]> data;
    std::unique_ptr<SQLLEN[]> indicator;
    // The current row's value when longer than its buffer, read whole at the fetch.
    QByteArray whole;
    bool hasWhole = false;
    // The last text read from the column and its bytes: rows often repeat a text (a unit, a
    // tariff code), and a repeated one is shared rather than decoded and stored again. A column
    // whose first texts never repeat (names, descriptions) stops comparing.
    QByteArray lastBytes;
    QString lastText;
    bool hasLast = false;
    bool sharing = true;
    int repeats = 0;
    int misses = 0;
};

LectorOdbc::LectorOdbc(void* statement, const std::vector<ColumnaOdbc>& columns, bool textOnly)
    : m_stmt(statement), m_textOnly(textOnly) {
    // A null handle is rejected before any attribute is set on it.
    if (!m_stmt)
        throw EDatabaseError(QStringLiteral("La consulta no tiene un cursor abierto"));
    const int count = int(columns.size());
    m_columns.resize(std::size_t(count));
    std::size_t rowBytes = 0;
    for (int i = 0; i < count; ++i) {
        Column& c = m_columns[std::size_t(i)];
        const ColumnaOdbc& field = columns[std::size_t(i)];
        c.type = field.tipo;
        c.cType = cTypeFor(c.type, textOnly);
        c.width = widthFor(c.cType, field.largo);
        // In textOnly mode numeric columns are also bound as SQL_C_CHAR, but only QString columns
        // take the shared-text path.
        c.isText = c.cType == SQL_C_CHAR && c.type.id() == QMetaType::QString;
        // Each row costs its data slot plus one indicator; the sum sizes the block below.
        rowBytes += std::size_t(c.width) + sizeof(SQLLEN);
    }
    // Many rows per fetch only where no value can outgrow its buffer: a forward-only block
    // cannot go back to re-read a cell whole. The MySQL family enforces declared lengths; other
    // engines (SQLite) keep longer text than declared.
    bool bounded = textOnly;
    for (int i = 0; i < count && bounded; ++i) {
        const Column& c = m_columns[std::size_t(i)];
        const int declared = columns[std::size_t(i)].largo;
        if ((c.cType == SQL_C_CHAR || c.cType == SQL_C_BINARY) &&
            (declared <= 0 || SQLLEN(declared) * 4 + 1 > c.width))
            bounded = false;
    }
    // Example: rows of 2000 bytes allow 262144 / 2000 = 131 rows, cut to 128; rows of 10000 bytes
    // give 26 rows.
    m_blockRows = bounded ? std::clamp<std::size_t>(
                                kBlockBytes / std::max<std::size_t>(rowBytes, 1), 1, kMaxBlockRows)
                          : 1;
    // Sized before its address is handed to the driver and never resized afterwards, so that
    // address stays valid while fetching.
    m_status.resize(m_blockRows);
    SQLHSTMT stmt = m_stmt;
    bool ok = SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE,
                                           reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0));
    ok = ok && SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                            reinterpret_cast<SQLPOINTER>(m_blockRows), 0));
    // When either attribute is refused, the array size is set back to one row to match the
    // single-row buffers allocated below.
    if (!ok) {
        // A driver without block cursors reads one row per fetch.
        m_blockRows = 1;
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    }
    // The driver writes into m_status and m_fetched on every SQLFetch, which is why the reader
    // cannot be copied.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0);
    for (int i = 0; i < count; ++i) {
        Column& c = m_columns[std::size_t(i)];
        // Column-wise binding: row r of a column lives at data + width * r, and its length at
        // indicator[r].
        c.data.reset(new char[std::size_t(c.width) * m_blockRows]);
        c.indicator.reset(new SQLLEN[m_blockRows]);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, SQLUSMALLINT(i + 1), c.cType, c.data.get(), c.width,
                                      c.indicator.get())))
            throw EDatabaseError(diagnostics(
                stmt,
                QStringLiteral("No se pudo preparar la lectura de la columna %1").arg(i + 1)));
    }
}

LectorOdbc::~LectorOdbc() {
    // The statement may outlive this reader: it must not keep pointers into its buffers.
    SQLHSTMT stmt = m_stmt;
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    // Later users of the statement fetch single rows again.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
}

// m_fetched is written by the driver through the pointer set in the constructor.
// SQL_SUCCESS_WITH_INFO, as for a truncated cell, counts as success; next() re-reads such cells. A
// fetch that reports no rows also ends the reading.
bool LectorOdbc::fetchBlock() {
    m_fetched = 0;
    m_pos = 0;
    const SQLRETURN r = SQLFetch(m_stmt);
    if (r == SQL_NO_DATA) {
        m_end = true;
        return false;
    }
    if (!SQL_SUCCEEDED(r))
        throw EDatabaseError(diagnostics(m_stmt, QStringLiteral("No se pudo leer la consulta")));
    if (m_fetched == 0) {
        m_end = true;
        return false;
    }
    return true;
}

// SQLGetData reads from the cursor's current row only, so a value cannot be re-read once a block
// of several rows has been fetched.
QByteArray LectorOdbc::longText(int column, int rowInBlock) {
    // The bound buffer holds only the beginning: the whole value is read again from the row.
    if (m_blockRows > 1 || rowInBlock != 0)
        throw EDatabaseError(
            QStringLiteral("La columna %1 trae un valor más largo que su tamaño declarado")
                .arg(column + 1));
    const SQLSMALLINT cType = m_columns[std::size_t(column)].cType;
    QByteArray bytes;
    char buf[8192];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r =
            SQLGetData(m_stmt, SQLUSMALLINT(column + 1), cType, buf, sizeof buf, &indicator);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            throw EDatabaseError(diagnostics(
                m_stmt, QStringLiteral("No se pudo leer la columna %1").arg(column + 1)));
        // A null value gives an empty array.
        if (indicator == SQL_NULL_DATA)
            return QByteArray();
        // Character data leaves one byte for the driver's terminator. Example: 20000 bytes of text
        // come as 8191 (indicator 20000), then 8191 (indicator 11809), then the last 3618 with
        // SQL_SUCCESS, which ends the loop.
        const qsizetype room = cType == SQL_C_CHAR ? qsizetype(sizeof buf) - 1 : sizeof buf;
        const bool more =
            r == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > SQLLEN(room));
        bytes.append(buf, more ? room : qsizetype(indicator));
        if (!more)
            break;
    }
    return bytes;
}

int LectorOdbc::columnCount() const {
    return int(m_columns.size());
}

QByteArrayView LectorOdbc::bytesOf(const Column& c) const {
    if (c.hasWhole)
        return c.whole;
    // A negative indicator, such as SQL_NULL_DATA, gives an empty view.
    const SQLLEN ind = c.indicator[m_row];
    return QByteArrayView(c.data.get() + std::size_t(c.width) * m_row,
                          qsizetype(std::max<SQLLEN>(ind, 0)));
}

QVariant LectorOdbc::value(int column) const {
    Column& c = m_columns[std::size_t(column)];
    const SQLLEN ind = c.indicator[m_row];
    // A null is returned as a null QVariant of the column's own type.
    if (ind == SQL_NULL_DATA)
        return QVariant(c.type);
    const char* p = c.data.get() + std::size_t(c.width) * m_row;
    switch (c.cType) {
    case SQL_C_SBIGINT: {
        SQLBIGINT v;
        // The value is copied out with memcpy, without relying on how the byte buffer is aligned.
        std::memcpy(&v, p, sizeof v);
        return integerValue(v, c.type);
    }
    case SQL_C_UBIGINT: {
        SQLUBIGINT v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(static_cast<qulonglong>(v));
    }
    case SQL_C_DOUBLE: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return QVariant(v);
    }
    case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, p, sizeof d);
        return QVariant(QDate(d.year, d.month, d.day));
    }
    case SQL_C_TYPE_TIME: {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        // SQL_TIME_STRUCT has no fraction, so times come with whole seconds.
        return QVariant(QTime(t.hour, t.minute, t.second));
    }
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        return QVariant(timestampValue(t));
    }
    default:
        break;
    }
    // Character columns: text columns go through sharing; in textOnly mode the text is converted
    // to the column's type; binary stays bytes; anything else is decoded as UTF-8.
    if (c.isText)
        return QVariant(sharedText(c));
    const QByteArrayView bytes = bytesOf(c);
    if (m_textOnly)
        return valueFromDriverText(bytes, c.type);
    if (c.cType == SQL_C_BINARY)
        return QVariant(bytes.toByteArray());
    return QVariant(QString::fromUtf8(bytes));
}

// A cell equal to the previous text of the column returns the stored QString without decoding.
// Each new text counts as a miss, so a column of unique names stores its texts up to the 16th and,
// at the 17th with no repeat so far, stops comparing for good; one repeat keeps sharing on for the
// rest of the reading.
QString LectorOdbc::sharedText(Column& c) const {
    const QByteArrayView bytes = bytesOf(c);
    if (!c.sharing)
        return QString::fromUtf8(bytes);
    if (c.hasLast && bytes == QByteArrayView(c.lastBytes)) {
        ++c.repeats;
        return c.lastText;
    }
    if (++c.misses > kTextsWithoutRepeat && c.repeats == 0) {
        c.sharing = false;
        c.lastText = QString();
        c.lastBytes = QByteArray();
        return QString::fromUtf8(bytes);
    }
    c.lastText = QString::fromUtf8(bytes);
    // The bytes are copied because the view points into the bound buffer, which the next fetch
    // overwrites.
    c.lastBytes.resize(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(c.lastBytes.data(), bytes.data(), std::size_t(bytes.size()));
    c.hasLast = true;
    return c.lastText;
}

// Null gives a null QString; columns that are not text return false, and the caller falls back to
// value().
bool LectorOdbc::text(int column, QString& out) const {
    Column& c = m_columns[std::size_t(column)];
    if (!c.isText)
        return false;
    if (c.indicator[m_row] == SQL_NULL_DATA)
        out = QString();
    else
        out = sharedText(c);
    return true;
}

// Only columns bound as signed 64-bit qualify. A null reads as 0, the same as a stored zero.
bool LectorOdbc::integer(int column, qint64& out) const {
    const Column& c = m_columns[std::size_t(column)];
    if (c.cType != SQL_C_SBIGINT)
        return false;
    SQLBIGINT v = 0;
    if (c.indicator[m_row] != SQL_NULL_DATA)
        std::memcpy(&v, c.data.get() + std::size_t(c.width) * m_row, sizeof v);
    out = v;
    return true;
}

// Integer columns are accepted too and converted to double.
bool LectorOdbc::real(int column, double& out) const {
    const Column& c = m_columns[std::size_t(column)];
    if (c.cType != SQL_C_DOUBLE && c.cType != SQL_C_SBIGINT)
        return false;
    out = 0;
    if (c.indicator[m_row] == SQL_NULL_DATA)
        return true;
    const char* p = c.data.get() + std::size_t(c.width) * m_row;
    if (c.cType == SQL_C_DOUBLE) {
        std::memcpy(&out, p, sizeof out);
    } else {
        SQLBIGINT v;
        std::memcpy(&v, p, sizeof v);
        out = double(v);
    }
    return true;
}

bool LectorOdbc::next() {
    // m_end keeps the driver from being asked again after it reported the end.
    if (m_end)
        return false;
    if (m_pos >= m_fetched && !fetchBlock())
        return false;
    const std::size_t r = m_pos++;
    m_row = r;
    // After a row error in single-row mode, each cell is read again through SQLGetData into its
    // slot; a cell that still fails stays null.
    const SQLUSMALLINT status = m_status[r];
    if (status == SQL_ROW_ERROR) {
        // A value the driver could not convert reads as null, as through SQLGetData.
        if (m_blockRows > 1)
            throw EDatabaseError(diagnostics(m_stmt, QStringLiteral("No se pudo leer la fila")));
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            Column& c = m_columns[i];
            c.indicator[r] = SQL_NULL_DATA;
            char* p = c.data.get() + std::size_t(c.width) * r;
            SQLLEN ind = 0;
            const SQLRETURN got =
                SQLGetData(m_stmt, SQLUSMALLINT(i + 1), c.cType, p, c.width, &ind);
            if (SQL_SUCCEEDED(got))
                c.indicator[r] = ind;
        }
    }
    // A value longer than its buffer (or of unknown length) is read whole now, in column order:
    // the driver hands the rest only before the next fetch.
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        Column& c = m_columns[i];
        c.hasWhole = false;
        // Only character and binary cells can be longer than their buffer.
        if (c.cType != SQL_C_CHAR && c.cType != SQL_C_BINARY)
            continue;
        const SQLLEN ind = c.indicator[r];
        // Example: a character column 41 bytes wide holds 40 bytes of data; an indicator of 45, or
        // SQL_NO_TOTAL, sends the cell to longText.
        const SQLLEN room = c.cType == SQL_C_CHAR ? c.width - 1 : c.width;
        if (ind == SQL_NO_TOTAL || ind > room) {
            c.whole = longText(int(i), int(r));
            c.hasWhole = true;
        }
    }
    return true;
}
