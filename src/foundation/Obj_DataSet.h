#pragma once
// Lookup tables: in-memory copies of code/name tables, read once through a query object and
// then consulted without going back to the database (code by name, name by code, a value of
// another column, pick lists). TQelDataSet is the service, with one program-wide instance
// QelDataSet; TQelClientDataset is one copy.
#include "QelQuery.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QComboBox;

// Logical to physical field name of a copy.
class TCampo {
public:
    QString Nombre;    // logical name, upper case
    QString FieldName; // name of the field in the copy
    int FieldType = 0; // not used
    int Largo = 0;     // size of the column definition, when the driver gives it (else 0)
};

class TCampos {
public:
    TCampo& add();
    TCampo* get_item(int index);
    int count() const { return static_cast<int>(m_items.size()); }
    // Physical name of a logical name (the last item that matches); empty when none.
    QString Doy_Nombre(const QString& nombre) const;

private:
    friend class TQelClientDataset;
    QList<TCampo> m_items;
};

// One copy of one table: field definitions, rows in load order, a current row.
class TQelClientDataset {
public:
    TQelClientDataset() = default;
    TQelClientDataset(const TQelClientDataset&) = delete;
    TQelClientDataset& operator=(const TQelClientDataset&) = delete;

    bool activa = false;      // the source query opened
    bool usar_Codigo = false; // names carry the code prefix "<code> - "
    int Largo_Codigo = 0;     // width the code is zero-filled to in the prefix (0: none)
    QString TableName;
    QString Query;                 // the statement that loaded the copy
    TQelQuery* ConsData = nullptr; // belongs to the catalogue; may be shared by copies
    TCampos campos;

    // Walking the rows. On an inactive copy these raise EDatabaseError, as a closed dataset
    // does; look-ups of the service never do.
    void First();
    void Next();
    bool Eof() const;
    int RecNo() const { return m_pos; }
    // Positions the copy (look-ups leave it on the row they found, or at the end).
    void SetRecNo(int row);
    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    // Field of the current row by logical name (letter case ignored); nullopt when the copy
    // has no such field.
    std::optional<TQelField> FieldByName(const QString& nombre) const;
    bool Cambio_Nombre_Campo(const QString& CampoAnterior, const QString& Campo_Actual);

    // Physical field names in column order, and direct access to the stored values.
    QStringList FieldNames() const { return m_fields; }
    int FieldIndex(const QString& fieldName) const; // -1 when none; letter case ignored
    QVariant Value(int row, int column) const;

    // Used by the service while loading.
    void DefineFields(const QStringList& names);
    void EmptyRows();
    void AppendRow(QList<QVariant> values);

private:
    friend class TQelDataSet;
    void requireActive() const;
    QStringList m_fields;
    QList<QList<QVariant>> m_rows;
    int m_pos = 0;
};

class TQelDataSet {
public:
    // Name of the column that makes the code prefix; empty means "codigo". Every
    // CreateDataSet overwrites it, and a later reload of any copy uses the latest.
    QString fcodigoField;

    // Copies "select * from Tabla [where ...] [order by ...]" through Cons. A source that
    // cannot be read gives an inactive copy (no fields, no rows) without a message.
    std::unique_ptr<TQelClientDataset> CreateDataSet(const QString& Tabla, TQelQuery* Cons,
                                                     const QString& orden, bool Cod, int largo,
                                                     const QString& where,
                                                     const QString& CodigoField);

    // A second copy of the table and statement of From, without the code prefix, as
    // CreateDataSet(..., false, 0, ..., CodigoField) makes it: a copy of From's fields and rows
    // when From has no prefix either (the table is not read again), else read anew. Its cursor
    // is its own.
    std::unique_ptr<TQelClientDataset> CopyDataSet(const TQelClientDataset& From,
                                                   const QString& CodigoField);

    // Code of the first row whose "nombre" equals nombre (0 / empty when none). On a copy
    // with the code prefix, a name holding "-" is compared from the text after its first "-".
    int doy_codigo(const QString& nombre, TQelClientDataset* Data);
    QString doy_codigo_String(const QString& nombre, TQelClientDataset* Data);
    // "nombre" of the first row with that code; empty when none. The text form first reloads
    // the copy when its table was stamped since it was read.
    QString doy_nombre(int codigo, TQelClientDataset* Data);
    QString doy_nombre(const QString& codigo, TQelClientDataset* Data);

    // Fills a pick list with every row's "nombre", the row's code attached as item data
    // (Qt::UserRole: an int when it fits, else a 64-bit integer, else the code text), in
    // sorted order; a list of one item gets it selected. An inactive copy leaves the list
    // as it was. Reloads the copy first when its table was stamped since it was read.
    void cargo_combo_nombre(QComboBox* Combo, TQelClientDataset* Data);
    // Fills a pick list with every row's code text, sorted.
    void cargo_combo_codigo(QComboBox* Combo, TQelClientDataset* Data);

    bool Cambio_Nombre_Campo(const QString& CampoAnterior, const QString& Campo_Actual,
                             TQelClientDataset* Data);
    // Campo_Resultante of the first row whose Campo_busqueda equals Valor_Busqueda and whose
    // result is not 0 / empty.
    int Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante,
                      int Valor_Busqueda, TQelClientDataset* Data);
    int Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante,
                      const QString& Valor_Busqueda, TQelClientDataset* Data);
    QString Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante,
                          int Valor_Busqueda, TQelClientDataset* Data);
    QString Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante,
                          const QString& Valor_Busqueda, TQelClientDataset* Data);

    // Reloads the copy when the change stamp of its table moved (only with stamping on in
    // its query). A reload that fails keeps the rows the copy had.
    void ValidData(TQelClientDataset* Data);
    QString getCodigoField() const;
    void LoadQuery(TQelQuery* Cons, TQelClientDataset* Data);
    void LoadData(TQelQuery* Cons, TQelClientDataset* Data);
};

// The program's lookup-table service; lives for the whole run.
extern TQelDataSet* const QelDataSet;

// Orders the entries of a pick list as a sorted list box keeps them (the user's collation,
// letter case ignored, equal texts in their order), each keeping its data; none is selected.
void ordeno_combo(QComboBox* combo);
