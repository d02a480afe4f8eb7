#pragma once
// The query object: SQL text built line by line, a forward-only result, statements with the
// WHERE guard and change stamps, and the literal functions of the engine's dialect.
#include "DBobj.h"
#include "DialectoSQL.h"
#include "LectorOdbc.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TQelMemTable;
struct TFieldDef;

// One field of the current row.
class TQelField {
public:
    TQelField() = default;
    TQelField(const QString& name, const QVariant& value) : m_name(name), m_value(value) {}

    QString FieldName() const { return m_name; }
    QVariant Value() const { return m_value; }
    bool IsNull() const { return m_value.isNull(); }
    // Text as stored; numbers as the engine gave them; null as empty.
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QDate AsDate() const { return AsDateTime().date(); }

private:
    QString m_name;
    QVariant m_value;
};

// A value of a row read as the field reads it (null as empty text or zero), for callers that
// read values without making a field for each.
QString textoDeValor(const QVariant& value);
qint64 enteroDeValor(const QVariant& value);
double realDeValor(const QVariant& value);

enum class TQelFieldType { String, Integer, Float, DateTime, Other };

class TQelQuery {
public:
    TQelQuery(DBConn* db, bool uniDirectional = true);
    ~TQelQuery();
    TQelQuery(const TQelQuery&) = delete;
    TQelQuery& operator=(const TQelQuery&) = delete;

    QStringList& GetSql() { return m_sql; }
    void SetActive(bool value);
    bool GetActive() const;
    bool GetEof() const;
    TQelField FieldByName(const QString& name) const;
    TQelField FieldByName(QLatin1String name) const;
    void Next();
    QString ExecSQL();
    // Closes the query, replaces its SQL text with the lines and opens the result.
    void Abro(const QStringList& lines);
    // Abro for a statement run again and again with other whole numbers: each "?" of the lines
    // takes the next value. The statement is kept prepared on this object where the engine
    // gains by it; the text the statement tap sees and the result are Abro's.
    void AbroPreparada(const QStringList& lines, const QList<qint64>& valores);
    // Closes the query, replaces its SQL text with the lines and runs them as a statement.
    QString Ejecuto(const QStringList& lines);
    QList<TQelField> GetFields() const;
    // The current row's values in column order (empty at the end), and the position of a
    // column by name (-1 when none), for callers that read many rows.
    const QList<QVariant>& CurrentValues() const;
    int FieldIndex(const QString& name) const;
    int FieldIndex(QLatin1String name) const;
    // FieldByName(name).AsString(), AsLargeInt() and AsFloat() without a field made, for
    // callers that read many rows.
    QString FieldAsString(const QString& name) const;
    QString FieldAsString(QLatin1String name) const;
    qint64 FieldAsLargeInt(const QString& name) const;
    qint64 FieldAsLargeInt(QLatin1String name) const;
    double FieldAsFloat(const QString& name) const;
    double FieldAsFloat(QLatin1String name) const;
    // Rows matched by the last statement that ExecSQL ran (-1 when unknown).
    int RowsAffected() const { return m_rowsAffected; }

    // Change stamps.
    void SetValidarUpdate(bool value) { FValidarUpdate = value; }
    bool GetValidarUpdate() const { return FValidarUpdate; }
    bool Datos_Vigentes(const QString& table);
    void Seteo_Vigencia(const QString& table, const QString& stamp);

    // Literals in the engine's dialect.
    TDialectoSQL Dialecto() const;
    QString StrQuoted(const QString& s, bool = false, bool = false) const;
    QString FloatToStr(double v) const;
    QDate strYYYYMMDDtodate(const QString& s) const;
    QString fecha_sql(const QDateTime& d) const;
    QString bool_sql(bool v) const;
    QString DoubleDef() const;

    // The in-memory table that holds the rows of a data-relay query (null on other layers,
    // whose rows are read through the query itself).
    TQelMemTable* GetDataset() const;
    // Loads a data-relay answer to a query into the table: its field definitions and rows.
    // An answer that is not XML, that reports an error, that holds a field type or a value of
    // a column it does not define, or an integer that does not fit 32 bits raises
    // EDatabaseError. An answer given as text is read as the characters it holds; as bytes, as
    // the bytes and their XML declaration say.
    void AddData(const QString& answer, TQelMemTable& table);
    void AddData(const QByteArray& answer, TQelMemTable& table);
    // Field definitions of the current result.
    QList<TFieldDef> GetFieldDefs() const;
    // Structure and rows of the result (the rows from the current one on, on the ODBC road)
    // into the table, which ends open on its first row. CopyToMemTable copies on the ODBC road
    // only.
    void CopyToMemTable(TQelMemTable& table);
    void copio_a_memTable(TQelMemTable& table);

    // Members kept for completeness: nothing in the program depends on them.
    void SetQuery(const QStringList& lines);
    void Disconnect();
    void Close() { Disconnect(); }
    void Last();
    void ParamByName(const QString& name, const QString& value);
    QStringList GetParameters() const { return FParams; }
    QString FieldName(const QString& name) const;
    QStringList GetFieldNames() const;
    int GetRecordCount();
    int GetQueryCount();
    bool set_value_for_all(const QString& column, const QString& table, const QString& value,
                           TQelFieldType type);
    int ProximoCodigo(const QString& table, int number, const QString& keyColumn);
    int ProximoCodigoNombre(const QString& table, const QString& keyColumn, int number);
    bool verificar_campo(const QString& column, const QString& table, TQelFieldType type,
                         int length, const QString& condition = QString());
    bool verificar_campo_existencia(const QString& column, const QString& table, TQelFieldType type,
                                    int length, const QString& condition = QString());

    static bool tieneWhere(const QString& text);
    static QString Get_TableName(const QString& text);
    static QString stampNow();

    bool log = false;
    QString TDriver;
    TDBAccess Tipo = BDAdo;
    DBConn* Database = nullptr;
    bool FUniDirectional = true;
    bool FValidarUpdate = false;
    QString LastUpdate;
    // The rows of the data relay's answers (BdWebData only).
    std::unique_ptr<TQelMemTable> ConsWeb;

private:
    friend class DBConn;
    void abroPasarela();
    QString ejecutoPasarela(const QString& text);
    QString sqlText() const;
    void advance();
    void substituteParameters();
    void execDirect(const QString& text);
    void closeCursor();
    // Raises the failure being handled again when it undid the connection's transaction.
    void sigoSiSeDetuvoLaTransaccion(const EDatabaseError& e) const;
    // This object's statement handle on the open connection: made on first use and kept
    // between statements, as making one per statement costs more than most statements.
    void* sentencia();
    // Whether the handles were made on the connection's current opening.
    bool handlesVigentes() const;
    // Frees every handle (the connection is closing under them).
    void liberoSentencia();
    // Runs a statement on a handle; on failure the handle is freed and fallo raises.
    void ejecutoEn(void* stmt, const QString& text, const QString& accion, TPerdida siSePierde);
    // Raises a failure of a statement: EDatabaseError with the driver's words, or, when the
    // connection was lost, EConexionPerdida after opening it again, saying what became of the
    // work (siSePierde, or undone inside a transaction).
    [[noreturn]] void fallo(const TFallaOdbc& falla, const QString& accion, TPerdida siSePierde);
    struct Preparada;
    Preparada& preparada(const QString& texto, qsizetype marcas);
    void olvidoPreparada(Preparada* p);
    void vigiloEsquema(const QString& text);
    // The names of m_columnas, and their positions by name.
    void nombroColumnas();
    // Takes the open result of a handle, of the columns in m_columnas: a reader, the first row.
    void abroResultado(void* stmt);
    template <class Name> int columnOf(Name name) const;
    template <class Name> int lookUpColumn(Name name) const;
    [[noreturn]] void fieldError(const QString& name, bool closed) const;
    template <class Name> TQelField fieldAt(Name name) const;
    template <class Name> int checkedColumnOf(Name name) const;
    template <class T, class Name>
    T typedAt(Name name, bool (LectorOdbc::*direct)(int, T&) const,
              T (*fromValue)(const QVariant&)) const;
    const QVariant& cell(int column) const;

    QStringList m_sql;
    QStringList FParams;
    void* m_stmt = nullptr; // for statements run as text
    // The last statement run as text waited on the server as long as the statement watch lets
    // a call wait unasked: lost after that, the server may still be working on it.
    bool m_esperaLarga = false;
    unsigned m_stmtApertura = 0; // the connection's opening the handles were made on
    void* m_abierta = nullptr;   // the handle whose result is open
    std::vector<std::unique_ptr<Preparada>> m_preparadas; // the most recent first
    std::unique_ptr<LectorOdbc> m_reader;                 // reads m_abierta's rows
    std::vector<ColumnaOdbc> m_columnas;
    mutable QSqlRecord m_record; // made from m_columnas when first asked
    mutable bool m_recordHecho = false;
    const QSqlRecord& registro() const;
    QStringList m_names;
    QHash<QString, int> m_byFolded; // column positions by their names folded to lower case
    // Callers ask for the same fields in the same order on every row: the names asked on the
    // last row, in order, answer the next row's questions without a search.
    struct Asked {
        QString name;
        QByteArray latin; // a Latin-1 name as asked, compared without making a QString of it
        bool isLatin = false;
        int index = -1;
    };
    mutable std::vector<Asked> m_asked;
    mutable std::size_t m_nextAsked = 0;
    // The current row's values, each converted when first read (m_read says which).
    mutable QList<QVariant> m_row;
    mutable std::vector<unsigned char> m_read;
    bool m_active = false;
    bool m_eof = true;
    int m_rowsAffected = -1;
};

// Hands every statement text that query objects send to the engine to tap, as sent (none
// when empty): for tools that replay a piece of work elsewhere.
void setStatementTap(std::function<void(const QString&)> tap);

// Every value of the current row of an executed forward-only query, whose columns were taken
// from query.record() before the first next() (afterwards that call reads the row itself).
// On the MySQL family the
// text is read as the driver's UTF-8 bytes, since its wide-character lengths are wrong for some
// letters (the last character of a text holding "Ú" went missing).
QList<QVariant> readCurrentRow(QSqlQuery& query, const QSqlRecord& columns, const QString& engine);
