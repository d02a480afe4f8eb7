#pragma once
// An in-memory table: field definitions and rows held by the program, read with the same
// cursor calls as a query (First, Next, Eof, FieldByName). The data relay's answers land in one,
// and a query's rows can be copied into one to be read again.
#include "QelQuery.h"

#include <QList>
#include <QString>
#include <QVariant>

// Column types as the relay names them ("ftString", "ftInteger"...).
enum TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftCurrency, ftDate, ftTime, ftDateTime };

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool operator==(const TFieldDef&) const = default;
};

class TQelMemTable {
public:
    // Definitions can change only while the table is closed.
    void AddFieldDef(const QString& name, TFieldType type, int size);
    void ClearFieldDefs();
    const QList<TFieldDef>& FieldDefs() const { return m_defs; }

    // Opening makes an empty table of the defined columns; closing discards the rows.
    void Open();
    void Close();
    bool Active() const { return m_active; }

    // A new row of empty values at the end, filled with SetValue and kept by Post.
    void Append();
    void SetValue(int column, const QVariant& value);
    void Post();

    void First() { m_pos = 0; }
    void Next();
    bool Eof() const { return !m_active || m_pos >= m_rows.size(); }
    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    // Column position by name, letter case ignored; -1 when there is none.
    int FieldIndex(const QString& name) const;
    // Raises EDatabaseError for a closed table or an unknown field.
    TQelField FieldByName(const QString& name) const;
    QList<TQelField> Fields() const;
    QList<QVariant> Row(int i) const { return m_rows.value(i); }

    // Structure and rows of another table, which stays as it was; this one ends open, on its
    // first row.
    void CopyFrom(const TQelMemTable& source);

private:
    QList<TFieldDef> m_defs;
    QList<QList<QVariant>> m_rows;
    QList<QVariant> m_pending;
    bool m_appending = false;
    bool m_active = false;
    qsizetype m_pos = 0;
};
