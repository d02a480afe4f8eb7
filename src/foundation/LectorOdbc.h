#pragma once
// Describes and reads the result of an executed ODBC statement, straight from ODBC: columns
// bound to buffers and fetched many rows at a time, text taken as the driver's UTF-8
// bytes. Reading each cell through the platform's wide-character road costs most of a query's
// time, and MariaDB's driver garbles some letters in wide-character reads.
#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// A result column as the driver describes it, with the value type the platform's ODBC layer
// gives its column of that SQL type.
struct ColumnaOdbc {
    QString nombre;
    QMetaType tipo;
    int largo = -1;     // declared size; -1 when unknown
    int precision = -1; // decimal digits; -1 when none
    short tipoSql = 0;
    short nulos = 2; // SQL_NO_NULLS, SQL_NULLABLE or SQL_NULLABLE_UNKNOWN
};

// The result columns of an executed statement (none for a statement without a result).
// Raises EDatabaseError when the driver cannot describe one.
std::vector<ColumnaOdbc> describoColumnas(void* statement);
// The columns as a platform record (names, types, sizes), for callers that read it.
QSqlRecord registroDe(const std::vector<ColumnaOdbc>& columnas);

class LectorOdbc {
public:
    // statement: the ODBC statement handle, executed and not yet fetched from; columns: its
    // result columns. textOnly reads every column as text and converts it here (the MySQL
    // family, whose native conversions differ from the others').
    LectorOdbc(void* statement, const std::vector<ColumnaOdbc>& columns, bool textOnly);
    ~LectorOdbc();
    LectorOdbc(const LectorOdbc&) = delete;
    LectorOdbc& operator=(const LectorOdbc&) = delete;

    // Moves to the next row; false after the last row. Raises EDatabaseError when the driver
    // fails. A row's cells are converted only when read, as most readers read each cell once.
    bool next();
    int columnCount() const;

    // A cell of the current row as its column's value (a null of the column's type for null).
    QVariant value(int column) const;
    // The cell straight in the form a caller wants, where its column holds that form (text for
    // text, numbers for numbers read natively); false otherwise, and value() reads it. Null
    // reads as empty text or 0.
    bool text(int column, QString& out) const;
    bool integer(int column, qint64& out) const;
    bool real(int column, double& out) const;

private:
    struct Column;
    bool fetchBlock();
    QByteArray longText(int column, int rowInBlock);
    // The current row's text or bytes of a column (the whole value when longer than its buffer).
    QByteArrayView bytesOf(const Column& c) const;
    QString sharedText(Column& c) const;

    void* m_stmt;
    mutable std::vector<Column> m_columns; // the last text of each is kept while reading
    std::size_t m_blockRows = 1;
    unsigned long m_fetched = 0; // rows in the current block
    std::size_t m_pos = 0;       // next row of the block to hand out
    std::size_t m_row = 0;       // the current row of the block
    std::vector<unsigned short> m_status;
    bool m_end = false;
    bool m_textOnly;
};

// A text as the ODBC driver handed it, read back as the value of a column of the given type
// the way the MySQL family's text results are read (numbers, dates, text).
QVariant valueFromDriverText(QByteArrayView bytes, const QMetaType& type);
