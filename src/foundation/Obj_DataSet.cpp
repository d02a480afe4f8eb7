/*
 * Keeps in-memory copies of code/name tables and answers look-ups from them without going back to
 * the database. CreateDataSet and CopyDataSet open a query, and defineFields records each result
 * column under its upper-case name, as both logical and physical name. LoadData then copies every
 * row, prefixing "nombre" or "moneda" with a code when the copy uses prefixes. Look-ups map a
 * logical name through TCampos to a column index and scan rows in load order, moving the copy's
 * cursor as they go. ValidData reloads a copy through its query when that query no longer reports
 * the data current, and the pick-list fillers share one stable, case-folded sort.
 */
#include "Obj_DataSet.h"

#include <QCollator>
#include <QComboBox>
#include <QStandardItemModel>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Backing object of the program-wide QelDataSet pointer; its fcodigoField is shared by every copy
// it loads.
TQelDataSet g_service;

QString textOf(const QVariant& v) {
    return textoDeValor(v);
}
int intOf(const QVariant& v) {
    return static_cast<int>(enteroDeValor(v));
}

// Column index of a logical name in the copy, -1 when it has none.
int column(const TQelClientDataset* d, const QString& logical) {
    // Two steps: logical name to physical name through campos, then physical name to column; an
    // unknown logical name yields an empty physical name, which FieldIndex turns into -1.
    return d->FieldIndex(d->campos.Doy_Nombre(logical));
}

// Example: "0007 - Pesos" gives "Pesos"; a text with no dash comes back unchanged and untrimmed.
QString afterFirstDash(const QString& s) {
    const qsizetype i = s.indexOf(QLatin1Char('-'));
    return i < 0 ? s : s.mid(i + 1).trimmed();
}

// Item data for a pick list: integral values become int when they fit, else stay 64-bit; a whole
// double such as 12.0 becomes 12, any other double or type falls back to its text.
QVariant codeForItem(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return v.toInt();
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qlonglong n = v.toLongLong();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return static_cast<int>(n);
        return n;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (d == static_cast<double>(static_cast<int>(d)))
            return static_cast<int>(d);
        return textOf(v);
    }
    default:
        return textOf(v);
    }
}

// Items sorted as a sorted list box orders them: by the user's collation, letter case
// ignored, equal texts keeping their load order.
void fillSorted(QComboBox* combo, QList<QPair<QString, QVariant>> items) {
    // The collator is case-insensitive, and the texts are also case-folded before keying, so
    // ordering ignores case even where the collation backend does not.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const auto& it : items)
        keys.append(collator.sortKey(it.first.toCaseFolded())); // not every backend folds
    // The sort runs over row indices rather than the pairs, so each key stays tied to its item;
    // stable_sort keeps equal texts in load order.
    QList<int> order(items.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });

    // Blocks the combo's signals so clearing and refilling raise no selection-change
    // notifications.
    const QSignalBlocker block(combo);
    combo->clear();
    // A QStandardItemModel receives all rows in one appendRows call; any other model falls back to
    // one addItem per entry.
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
        QList<QStandardItem*> rows;
        rows.reserve(order.size());
        for (int i : order) {
            auto* item = new QStandardItem(items[i].first);
            item->setData(items[i].second, Qt::UserRole);
            rows.append(item);
        }
        model->invisibleRootItem()->appendRows(rows);
    } else {
        for (int i : order)
            combo->addItem(items[i].first, items[i].second);
    }
    // A single entry is preselected; with zero or several entries nothing is selected.
    combo->setCurrentIndex(combo->count() == 1 ? 0 : -1);
}

// The copy's fields: those of the open query, named in upper case.
void defineFields(TQelQuery* Cons, TQelClientDataset* data) {
    // Every column gets a TCampo whose logical and physical names are the same upper-case text, so
    // later renames only touch the logical side.
    QStringList names;
    const QList<TQelField> fields = Cons->GetFields();
    for (const TQelField& f : fields) {
        const QString upper = f.FieldName().toUpper();
        names << upper;
        TCampo& c = data->campos.add();
        c.Nombre = upper;
        c.FieldName = upper;
    }
    // DefineFields also empties the rows and resets the cursor, so it must come before LoadData.
    data->DefineFields(names);
}

} // namespace

TQelDataSet* const QelDataSet = &g_service;

// ---- TCampos ----

TCampo& TCampos::add() {
    m_items.append(TCampo());
    return m_items.last();
}

TCampo* TCampos::get_item(int index) {
    // Out-of-range indices, negative ones included, give nullptr instead of failing.
    return index >= 0 && index < m_items.size() ? &m_items[index] : nullptr;
}

QString TCampos::Doy_Nombre(const QString& nombre) const {
    // Stored logical names are upper case, so upper-casing the request makes the match ignore
    // case; the loop does not stop, so the last match wins.
    const QString wanted = nombre.toUpper();
    QString found;
    for (const TCampo& c : m_items) {
        if (c.Nombre == wanted)
            found = c.FieldName;
    }
    return found;
}

// ---- TQelClientDataset ----

void TQelClientDataset::requireActive() const {
    // Only the cursor-walking calls check this; Value, FieldIndex and the service look-ups read an
    // inactive copy as empty.
    if (!activa)
        throw EDatabaseError(
            QStringLiteral("No se puede realizar esta operación: la tabla %1 no está abierta")
                .arg(TableName));
}

void TQelClientDataset::First() {
    requireActive();
    m_pos = 0;
}

void TQelClientDataset::SetRecNo(int row) {
    // The upper bound is RecordCount, not RecordCount-1, so the cursor may stand past the last
    // row, where Eof is true. Example: 3 rows, SetRecNo(9) gives 3.
    m_pos = std::clamp(row, 0, RecordCount());
}

void TQelClientDataset::Next() {
    requireActive();
    // Next stops at the end position, so repeated calls past Eof leave the cursor where it is.
    if (m_pos < m_rows.size())
        ++m_pos;
}

bool TQelClientDataset::Eof() const {
    requireActive();
    return m_pos >= m_rows.size();
}

int TQelClientDataset::FieldIndex(const QString& fieldName) const {
    // An empty name never matches, so unresolved logical names reliably give -1.
    if (fieldName.isEmpty())
        return -1;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant TQelClientDataset::Value(int row, int col) const {
    // Any out-of-range row or column yields an invalid QVariant; reading at the past-the-end
    // cursor therefore gives null values.
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= m_rows[row].size())
        return QVariant();
    return m_rows[row][col];
}

std::optional<TQelField> TQelClientDataset::FieldByName(const QString& nombre) const {
    // The value comes from the current row; with the cursor past the end the field exists but
    // holds a null value.
    const QString physical = campos.Doy_Nombre(nombre);
    const int col = FieldIndex(physical);
    if (col < 0)
        return std::nullopt;
    return TQelField(m_fields[col], Value(m_pos, col));
}

bool TQelClientDataset::Cambio_Nombre_Campo(const QString& CampoAnterior,
                                            const QString& Campo_Actual) {
    // Only logical names change; physical column names and stored values stay the same. Every
    // entry with the old name is renamed, not just the first.
    if (!activa)
        return false;
    const QString from = CampoAnterior.toUpper();
    bool changed = false;
    for (TCampo& c : campos.m_items) {
        if (c.Nombre == from) {
            c.Nombre = Campo_Actual.toUpper();
            changed = true;
        }
    }
    return changed;
}

void TQelClientDataset::DefineFields(const QStringList& names) {
    // Changing the field list invalidates every stored row, hence the clear and cursor reset.
    m_fields = names;
    m_rows.clear();
    m_pos = 0;
}

void TQelClientDataset::EmptyRows() {
    m_rows.clear();
    m_pos = 0;
}

void TQelClientDataset::AppendRow(QList<QVariant> values) {
    // Each row is padded with null values or truncated to the field count, so Value never sees
    // ragged rows.
    values.resize(m_fields.size());
    m_rows.append(std::move(values));
}

// ---- TQelDataSet ----

QString TQelDataSet::getCodigoField() const {
    // An empty setting means "codigo", the column used for the name prefix.
    return fcodigoField.isEmpty() ? QStringLiteral("codigo") : fcodigoField;
}

std::unique_ptr<TQelClientDataset> TQelDataSet::CreateDataSet(const QString& Tabla, TQelQuery* Cons,
                                                              const QString& orden, bool Cod,
                                                              int largo, const QString& where,
                                                              const QString& CodigoField) {
    auto data = std::make_unique<TQelClientDataset>();
    // This overwrites the service-wide code column, so any later reload of any copy uses this
    // value.
    fcodigoField = CodigoField;
    data->TableName = Tabla;
    data->usar_Codigo = Cod;
    data->Largo_Codigo = largo;
    data->ConsData = Cons;
    // Without a query the copy stays inactive, with no statement and no rows.
    if (!Cons)
        return data;

    // The query is closed before its SQL is replaced; the statement is built as separate lines
    // that are joined with newlines into Query, which later reloads re-run.
    Cons->SetActive(false);
    Cons->GetSql().clear();
    Cons->GetSql() << QStringLiteral("select * from ") + Tabla;
    if (!where.isEmpty())
        Cons->GetSql() << QStringLiteral("where ") + where;
    if (!orden.isEmpty())
        Cons->GetSql() << QStringLiteral("order by ") + orden;
    data->Query = Cons->GetSql().join(QLatin1Char('\n')).trimmed();

    // A failing open yields an inactive copy with no fields instead of an exception; callers tell
    // the two apart through activa.
    try {
        Cons->SetActive(true);
    } catch (const EDatabaseError&) {
        Cons->SetActive(false);
        data->activa = false;
        return data;
    }
    data->activa = true;
    defineFields(Cons, data.get());
    LoadData(Cons, data.get());
    return data;
}

std::unique_ptr<TQelClientDataset> TQelDataSet::CopyDataSet(const TQelClientDataset& From,
                                                            const QString& CodigoField) {
    auto data = std::make_unique<TQelClientDataset>();
    // As in CreateDataSet, this replaces the shared code column for later loads.
    fcodigoField = CodigoField;
    data->TableName = From.TableName;
    data->Query = From.Query;
    data->ConsData = From.ConsData;
    // A copy without prefixes can be cloned directly; the new copy's usar_Codigo stays false, so
    // it matches the source. A prefixed source is re-read, and because usar_Codigo is now false
    // the names come back without the prefix.
    if (!From.usar_Codigo) {
        data->activa = From.activa;
        data->campos = From.campos;
        data->m_fields = From.m_fields;
        data->m_rows = From.m_rows;
        return data;
    }
    // With no query to re-read, the prefixed source yields an inactive, empty copy.
    if (!data->ConsData)
        return data;
    try {
        LoadQuery(data->ConsData, data.get());
    } catch (const EDatabaseError&) {
        data->ConsData->SetActive(false);
        return data;
    }
    data->activa = true;
    defineFields(data->ConsData, data.get());
    LoadData(data->ConsData, data.get());
    return data;
}

void TQelDataSet::LoadQuery(TQelQuery* Cons, TQelClientDataset* Data) {
    // Re-runs the statement saved in the copy, not whatever SQL the shared query last held.
    Cons->SetActive(false);
    Cons->GetSql().clear();
    Cons->GetSql() << Data->Query;
    Cons->SetActive(true);
}

void TQelDataSet::LoadData(TQelQuery* Cons, TQelClientDataset* Data) {
    // Old rows go first; field definitions are kept, so this only suits a query with the same
    // columns.
    Data->EmptyRows();
    const QStringList names = Data->FieldNames();
    // Where the prefixed columns and their codes are, worked out once for every row.
    int codeColumn = -1, monedaCode = -1;
    QList<int> prefixed; // per column: 0 plain, 1 "nombre" with its code, 2 "moneda"
    prefixed.reserve(names.size());
    // The code columns are looked up only when there is at least one row; with none they stay -1
    // and are never read.
    if (!Cons->GetEof()) {
        codeColumn = Cons->FieldIndex(getCodigoField());
        // The "moneda" prefix always comes from the physical column "CODIGO", whatever
        // fcodigoField says.
        monedaCode = Cons->FieldIndex(QStringLiteral("CODIGO"));
    }
    // Per-column kind is fixed once: only a prefixed copy tags the upper-case columns NOMBRE (1)
    // and MONEDA (2).
    for (const QString& name : names)
        prefixed << (!Data->usar_Codigo                ? 0
                     : name == QLatin1String("NOMBRE") ? 1
                     : name == QLatin1String("MONEDA") ? 2
                                                       : 0);
    while (!Cons->GetEof()) {
        const QList<QVariant>& values = Cons->CurrentValues();
        // A missing code column gives an invalid value, so the prefix text is whatever textOf
        // makes of it.
        const auto valueAt = [&](int i) { return i >= 0 ? values.value(i) : QVariant(); };
        QList<QVariant> row;
        row.reserve(names.size());
        for (int i = 0; i < names.size(); ++i) {
            const QVariant v = values.value(i);
            if (prefixed[i] == 1) {
                QString code = textOf(valueAt(codeColumn));
                // Zero-fill to Largo_Codigo. Example: code "7" with width 4 gives "0007 - Pesos";
                // a code already that long or longer is left as is.
                if (Data->Largo_Codigo > 0 && code.size() < Data->Largo_Codigo)
                    code = QString(Data->Largo_Codigo - code.size(), QLatin1Char('0')) + code;
                row.append(code + QStringLiteral(" - ") + textOf(v));
            } else if (prefixed[i] == 2) {
                // The MONEDA prefix is never zero-filled.
                row.append(textOf(valueAt(monedaCode)) + QStringLiteral(" - ") + textOf(v));
            } else {
                row.append(v);
            }
        }
        Data->AppendRow(std::move(row));
        Cons->Next();
    }
}

void TQelDataSet::ValidData(TQelClientDataset* Data) {
    if (!Data || !Data->ConsData)
        return;
    TQelQuery* q = Data->ConsData;
    try {
        // When the query reports the table current, the copy is kept as is.
        if (q->Datos_Vigentes(Data->TableName))
            return;
        LoadQuery(q, Data);
    } catch (const EDatabaseError&) {
        return; // keep what was loaded: stale names beat none
    }
    // LoadData runs outside the try, so a failure while copying rows does propagate to the caller.
    LoadData(q, Data);
}

namespace {

// Index of the first row whose "nombre" matches, -1 when none.
int findByName(TQelDataSet*, const QString& nombre, TQelClientDataset* d) {
    // An inactive or missing copy gives -1 without moving any cursor.
    if (!d || !d->activa)
        return -1;
    const int colName = column(d, QStringLiteral("nombre"));
    if (colName < 0)
        return -1;
    // The dash cut applies only to prefixed copies. Example: "12 - Pesos" and the row "0012 -
    // Pesos" both become "Pesos" and match. A plain "Pesos" is compared with the whole row text
    // "0012 - Pesos" and does not match.
    const bool cut = d->usar_Codigo && nombre.contains(QLatin1Char('-'));
    const QString wanted = cut ? afterFirstDash(nombre) : nombre;
    for (int r = 0; r < d->RecordCount(); ++r) {
        QString name = textOf(d->Value(r, colName));
        if (cut)
            name = afterFirstDash(name);
        if (name == wanted) {
            d->SetRecNo(r);
            return r;
        }
    }
    // When nothing matches, the cursor is left past the last row.
    d->SetRecNo(d->RecordCount());
    return -1;
}

} // namespace

int TQelDataSet::doy_codigo(const QString& nombre, TQelClientDataset* Data) {
    const int r = findByName(this, nombre, Data);
    // A missing name gives 0 (or an empty string in the text form) rather than an error.
    return r < 0 ? 0 : intOf(Data->Value(r, column(Data, QStringLiteral("codigo"))));
}

QString TQelDataSet::doy_codigo_String(const QString& nombre, TQelClientDataset* Data) {
    const int r = findByName(this, nombre, Data);
    return r < 0 ? QString() : textOf(Data->Value(r, column(Data, QStringLiteral("codigo"))));
}

namespace {

// The name of the first row whose code passes the test, with the cursor left on that row (past
// the last row when none does).
QString nombreDeLaFila(TQelClientDataset* Data,
                       const std::function<bool(const QVariant&)>& esEste) {
    if (!Data || !Data->activa)
        return QString();
    // Both columns must exist; otherwise the result is empty and the cursor does not move.
    const int colCode = column(Data, QStringLiteral("codigo"));
    const int colName = column(Data, QStringLiteral("nombre"));
    if (colCode < 0 || colName < 0)
        return QString();
    // The returned name is the stored text, so on a prefixed copy it includes the "<code> - "
    // prefix.
    for (int r = 0; r < Data->RecordCount(); ++r) {
        if (esEste(Data->Value(r, colCode))) {
            Data->SetRecNo(r);
            return textOf(Data->Value(r, colName));
        }
    }
    Data->SetRecNo(Data->RecordCount());
    return QString();
}

} // namespace

QString TQelDataSet::doy_nombre(int codigo, TQelClientDataset* Data) {
    // The integer form compares codes through intOf and does not call ValidData first; the text
    // form below does.
    return nombreDeLaFila(Data, [codigo](const QVariant& v) { return intOf(v) == codigo; });
}

QString TQelDataSet::doy_nombre(const QString& codigo, TQelClientDataset* Data) {
    ValidData(Data);
    return nombreDeLaFila(Data, [&codigo](const QVariant& v) { return textOf(v) == codigo; });
}

void TQelDataSet::cargo_combo_nombre(QComboBox* Combo, TQelClientDataset* Data) {
    if (!Combo || !Data || !Data->activa)
        return;
    // Reload before reading, so the list shows the latest names when the table's data moved.
    ValidData(Data);
    const int colCode = column(Data, QStringLiteral("codigo"));
    const int colName = column(Data, QStringLiteral("nombre"));
    QList<QPair<QString, QVariant>> items;
    // With no "nombre" column the list is cleared and left empty; with no "codigo" column items
    // carry no data.
    if (colName >= 0) {
        items.reserve(Data->RecordCount());
        for (int r = 0; r < Data->RecordCount(); ++r)
            items.append({textOf(Data->Value(r, colName)),
                          colCode >= 0 ? codeForItem(Data->Value(r, colCode)) : QVariant()});
    }
    fillSorted(Combo, std::move(items));
}

void TQelDataSet::cargo_combo_codigo(QComboBox* Combo, TQelClientDataset* Data) {
    if (!Combo || !Data || !Data->activa)
        return;
    // Unlike cargo_combo_nombre, this does not reload first; items carry no data.
    const int colCode = column(Data, QStringLiteral("codigo"));
    QList<QPair<QString, QVariant>> items;
    if (colCode >= 0) {
        for (int r = 0; r < Data->RecordCount(); ++r)
            items.append({textOf(Data->Value(r, colCode)), QVariant()});
    }
    fillSorted(Combo, std::move(items));
}

bool TQelDataSet::Cambio_Nombre_Campo(const QString& CampoAnterior, const QString& Campo_Actual,
                                      TQelClientDataset* Data) {
    return Data && Data->Cambio_Nombre_Campo(CampoAnterior, Campo_Actual);
}

namespace {

// Generic scan shared by the Doy_Valor_* overloads: match tests the key column, result converts
// the result column, and empty tells whether the result still counts as "not found".
template <typename Match, typename Result, typename Empty>
auto findValue(TQelClientDataset* d, const QString& busqueda, const QString& resultante,
               Match match, Result result, Empty empty) -> decltype(result(QVariant())) {
    using R = decltype(result(QVariant()));
    // A value-initialised result (0 or an empty string) is what missing copies, columns or matches
    // return.
    R out{};
    if (!d || !d->activa)
        return out;
    const int colKey = column(d, busqueda);
    const int colResult = column(d, resultante);
    if (colKey < 0 || colResult < 0)
        return out;
    // The scan keeps going while the result is 0 or empty, so a matching row whose result is 0 or
    // empty is passed over. The cursor ends on the last row visited, not past the end.
    for (int r = 0; r < d->RecordCount() && empty(out); ++r) {
        d->SetRecNo(r);
        if (match(d->Value(r, colKey)))
            out = result(d->Value(r, colResult));
    }
    return out;
}

} // namespace

int TQelDataSet::Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante,
                               int Valor_Busqueda, TQelClientDataset* Data) {
    // Example: key 5 matches rows 2 and 4, whose results are 0 and 30; row 2 is skipped and 30 is
    // returned.
    return findValue(
        Data, Campo_busqueda, Campo_Resultante,
        [&](const QVariant& v) { return intOf(v) == Valor_Busqueda; }, intOf,
        [](int v) { return v == 0; });
}

int TQelDataSet::Doy_Valor_Int(const QString& Campo_busqueda, const QString& Campo_Resultante,
                               const QString& Valor_Busqueda, TQelClientDataset* Data) {
    return findValue(
        Data, Campo_busqueda, Campo_Resultante,
        [&](const QVariant& v) { return textOf(v) == Valor_Busqueda; }, intOf,
        [](int v) { return v == 0; });
}

QString TQelDataSet::Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante,
                                   int Valor_Busqueda, TQelClientDataset* Data) {
    return findValue(
        Data, Campo_busqueda, Campo_Resultante,
        [&](const QVariant& v) { return intOf(v) == Valor_Busqueda; }, textOf,
        [](const QString& v) { return v.isEmpty(); });
}

QString TQelDataSet::Doy_Valor_Str(const QString& Campo_busqueda, const QString& Campo_Resultante,
                                   const QString& Valor_Busqueda, TQelClientDataset* Data) {
    return findValue(
        Data, Campo_busqueda, Campo_Resultante,
        [&](const QVariant& v) { return textOf(v) == Valor_Busqueda; }, textOf,
        [](const QString& v) { return v.isEmpty(); });
}

// Reorders entries already in the combo, keeping each entry's text and data.
void ordeno_combo(QComboBox* combo) {
    QList<QPair<QString, QVariant>> items;
    items.reserve(combo->count());
    for (int i = 0; i < combo->count(); ++i)
        items.append({combo->itemText(i), combo->itemData(i)});
    fillSorted(combo, std::move(items));
    // fillSorted preselects a single entry; this clears the selection again, with signals blocked,
    // so no entry is ever selected.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(-1);
}
