#pragma once
// Reads the rows of a statement that the platform's ODBC driver executed, straight from ODBC:
// columns bound to buffers and fetched many rows at a time, text taken as the driver's UTF-8
// bytes. Reading each cell through the platform's wide-character road costs most of a query's
// time, and MariaDB's driver garbles some letters in wide-character reads.
#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QSqlRecord>
#include <QVariant>

#include <memory>
#include <vector>

class LectorOdbc {
public:
    // statement: the ODBC statement handle, executed and not yet fetched from; columns: its
    // result columns as the platform described them. textOnly reads every column as text and
    // converts it here (the MySQL family, whose native conversions differ from the others').
    LectorOdbc(void* statement, const QSqlRecord& columns, bool textOnly);
    ~LectorOdbc();
    LectorOdbc(const LectorOdbc&) = delete;
    LectorOdbc& operator=(const LectorOdbc&) = delete;

    // The next row's values into row (resized to the column count); false after the last row.
    // Raises EDatabaseError when the driver fails.
    bool next(QList<QVariant>& row);

private:
    struct Column;
    bool fetchBlock();
    QVariant cell(Column& c, int rowInBlock);
    QByteArray longText(int column, int rowInBlock);

    void* m_stmt;
    std::vector<Column> m_columns;
    std::size_t m_blockRows = 1;
    unsigned long m_fetched = 0; // rows in the current block
    std::size_t m_pos = 0;       // next row of the block to hand out
    std::vector<unsigned short> m_status;
    bool m_end = false;
    bool m_textOnly;
};

// A text as the ODBC driver handed it, read back as the value of a column of the given type
// the way the MySQL family's text results are read (numbers, dates, text).
QVariant valueFromDriverText(QByteArrayView bytes, const QMetaType& type);
