#include "ComboBusqueda.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>
#include <iterator>
#include <utility>

bool NotUseSmartCombo = false;

namespace {

// The box's order: names without their letter case.
bool antes(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The name with each character folded as the comparison without letter case folds it, so
// that comparing two of these character by character gives the order of `antes` at the cost
// of a plain comparison.
QString plegado(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80) {
            out += QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
            continue;
        }
        char32_t c = u;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            out += QChar(QChar::highSurrogate(f));
            out += QChar(QChar::lowSurrogate(f));
        } else {
            out += QChar(static_cast<char16_t>(f));
        }
    }
    return out;
}

bool porClave(const TDatosComboQel::Ordenada& a, const TDatosComboQel::Ordenada& b) {
    return a.clave < b.clave;
}

} // namespace

TDatoComboQel& TDatosComboQel::add() {
    // The new entry waits, unsorted, until the order is asked for.
    m_items.append(TDatoComboQel());
    return m_items.last();
}

void TDatosComboQel::Clear() {
    m_items.clear();
    m_orden.clear();
    m_ordenadas = 0;
    m_ordenValido = true;
}

const QList<TDatosComboQel::Ordenada>& TDatosComboQel::orden() const {
    if (!m_ordenValido) {
        m_orden.clear();
        m_ordenadas = 0;
        m_ordenValido = true;
    }
    if (m_ordenadas == m_items.size())
        return m_orden;
    QList<Ordenada> nuevas;
    nuevas.reserve(m_items.size() - m_ordenadas);
    for (qsizetype i = m_ordenadas; i < m_items.size(); ++i) {
        const TDatoComboQel& d = m_items[i];
        nuevas.append({{d.codigo, QString(d.nombre.constData(), d.nombre.size())},
                       static_cast<int>(i),
                       plegado(d.nombre)});
    }
    std::stable_sort(nuevas.begin(), nuevas.end(), porClave);
    if (m_orden.isEmpty()) {
        m_orden = std::move(nuevas);
    } else {
        // Those sorted before go first among equal names: they were added first.
        QList<Ordenada> todas;
        todas.reserve(m_orden.size() + nuevas.size());
        std::merge(std::make_move_iterator(m_orden.begin()), std::make_move_iterator(m_orden.end()),
                   std::make_move_iterator(nuevas.begin()), std::make_move_iterator(nuevas.end()),
                   std::back_inserter(todas), porClave);
        m_orden = std::move(todas);
    }
    m_ordenadas = m_items.size();
    return m_orden;
}

TComboBoxQel::TComboBoxQel(QWidget* AOwner) : QComboBox(AOwner) {
    SetSmart(!NotUseSmartCombo);
}

void TComboBoxQel::modoBusqueda() {
    setEditable(true);
    // The box does its own completion; the platform's would fight it.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->installEventFilter(this);
}

void TComboBoxQel::SetSmart(bool Smart) {
    if (Smart)
        modoBusqueda();
    else
        setEditable(false); // a drop-down list, which finds items by their first letters
}

bool TComboBoxQel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && watched == lineEdit())
        ComboKeyUp(static_cast<QKeyEvent*>(event)->key());
    return QComboBox::eventFilter(watched, event);
}

template <class Cada> void TComboBoxQel::reemplazoItems(Cada cada) {
    const QSignalBlocker quiet(this);
    QComboBox::clear();
    if (auto* model = qobject_cast<QStandardItemModel*>(this->model())) {
        // One insertion of all the rows: the box and its view hear of them once.
        QList<QStandardItem*> rows;
        cada([&rows](const QString& nombre, std::optional<int> codigo) {
            auto* row = new QStandardItem(nombre);
            if (codigo)
                row->setData(*codigo, Qt::UserRole);
            rows.append(row);
        });
        model->invisibleRootItem()->appendRows(rows);
    } else {
        cada([this](const QString& nombre, std::optional<int> codigo) {
            addItem(nombre, codigo ? QVariant(*codigo) : QVariant());
        });
    }
    // Rows added to an empty box must not choose one of themselves.
    setCurrentIndex(-1);
}

void TComboBoxQel::agregoOrdenados(QList<Item> nuevos) {
    if (nuevos.isEmpty())
        return;
    std::stable_sort(nuevos.begin(), nuevos.end(),
                     [](const Item& a, const Item& b) { return antes(a.nombre, b.nombre); });
    const int previous = currentIndex();
    const QString text = currentText();
    const int n = count();
    if (nuevos.size() == 1 && n > 0) {
        // One item: found by halving, after the items of the same name.
        int low = 0, high = n;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (antes(nuevos[0].nombre, itemText(mid)))
                high = mid;
            else
                low = mid + 1;
        }
        const QSignalBlocker quiet(this);
        insertItem(low, nuevos[0].nombre,
                   nuevos[0].codigo ? QVariant(*nuevos[0].codigo) : QVariant());
        if (previous < 0) {
            setCurrentIndex(-1);
            if (isEditable())
                setEditText(text);
        }
        return;
    }
    // Many: merged with the items there, which go first among equal names, in one rebuild.
    QList<Item> todos;
    todos.reserve(n + nuevos.size());
    int elegido = -1;
    qsizetype j = 0;
    for (int i = 0; i < n; ++i) {
        const QString nombre = itemText(i);
        while (j < nuevos.size() && antes(nuevos[j].nombre, nombre))
            todos.append(std::move(nuevos[j++]));
        if (i == previous)
            elegido = static_cast<int>(todos.size());
        const QVariant codigo = itemData(i);
        todos.append(
            {nombre, codigo.isValid() ? std::optional<int>(codigo.toInt()) : std::nullopt});
    }
    while (j < nuevos.size())
        todos.append(std::move(nuevos[j++]));
    reemplazoItems([&todos](const auto& pongo) {
        for (const Item& item : todos)
            pongo(item.nombre, item.codigo);
    });
    const QSignalBlocker quiet(this);
    setCurrentIndex(elegido);
    if (isEditable())
        setEditText(text);
}

void TComboBoxQel::AddItem(const QString& s) {
    Datos.add().nombre = s;
    agregoOrdenados({{s, std::nullopt}});
}

void TComboBoxQel::AddItem(const QString& s, int Cod) {
    TDatoComboQel& d = Datos.add();
    d.codigo = Cod;
    d.nombre = s;
    agregoOrdenados({{s, Cod}});
}

void TComboBoxQel::AddStrings(const QList<QPair<QString, int>>& Source) {
    if (Source.isEmpty())
        return;
    // A box that shows every entry (as one just filled does) shows them all again, in the
    // order that its keys then walk: sorted once for both.
    const bool todas = count() == Datos.Count();
    const int previous = currentIndex();
    const int elegida =
        todas && previous >= 0 ? std::as_const(Datos).orden()[previous].posicion : -1;
    for (const auto& [nombre, codigo] : Source) {
        TDatoComboQel& d = Datos.add();
        d.codigo = codigo;
        d.nombre = nombre;
    }
    if (!todas) {
        QList<Item> nuevos;
        nuevos.reserve(Source.size());
        for (const auto& [nombre, codigo] : Source)
            nuevos.append({nombre, codigo});
        agregoOrdenados(std::move(nuevos));
        return;
    }
    const QString text = currentText();
    const QList<TDatosComboQel::Ordenada>& orden = std::as_const(Datos).orden();
    reemplazoItems([&orden](const auto& pongo) {
        for (const TDatosComboQel::Ordenada& o : orden)
            pongo(o.dato.nombre, o.dato.codigo);
    });
    const QSignalBlocker quiet(this);
    if (elegida >= 0) {
        const auto at = std::find_if(orden.begin(), orden.end(),
                                     [elegida](const auto& o) { return o.posicion == elegida; });
        setCurrentIndex(static_cast<int>(at - orden.begin()));
    }
    if (isEditable())
        setEditText(text);
}

void TComboBoxQel::AddData(const TComboBoxQel& Source) {
    if (&Source == this)
        return;
    Clear();
    Datos.Clear();
    QList<QPair<QString, int>> entradas;
    entradas.reserve(Source.Datos.Count());
    for (int i = 0; i < Source.Datos.Count(); ++i)
        entradas.append({Source.Datos.get_item(i).nombre, Source.Datos.get_item(i).codigo});
    AddStrings(entradas);
}

void TComboBoxQel::Clear() {
    Datos.Clear();
    QComboBox::clear();
    if (isEditable())
        setEditText(QString());
}

int TComboBoxQel::GetCodigo() const {
    const int i = currentIndex();
    return i < 0 ? -1 : itemData(i).toInt();
}

void TComboBoxQel::Cargo_combo_filtrado(QString filtro) {
    // One walk of the entries in the box's order, straight into one insertion of the items
    // that pass: a key costs about what the box's own fill of those names does, also on a
    // register of thousands.
    const TDatosComboQel& datos = Datos;
    int ultima = -1;
    reemplazoItems([&](const auto& pongo) {
        for (const TDatosComboQel::Ordenada& o : datos.orden()) {
            // Every letter compares without its case, "ñ" as "Ñ" as much as "a" as "A".
            if (filtro.isEmpty() || o.dato.nombre.contains(filtro, Qt::CaseInsensitive)) {
                pongo(o.dato.nombre, o.dato.codigo);
                ultima = std::max(ultima, o.posicion);
            }
        }
    });
    if (ultima >= 0)
        texto = datos.get_item(ultima).nombre;
    {
        const QSignalBlocker quiet(this);
        setEditText(filtro);
    }
    if (count() == 1) {
        texto = itemText(0);
        setCurrentIndex(0);
        setEditText(texto);
        emit Change();
    }
}

void TComboBoxQel::ComboKeyUp(int key) {
    if (view()->isVisible() || !isEditable())
        return;
    if (key == Qt::Key_Home || key == Qt::Key_Shift || key == Qt::Key_Down)
        return;
    texto_anterior = currentText();
    texto = texto_anterior;
    Cargo_combo_filtrado(texto);
    if (count() == 1) {
        // The part of the name after the typed text is selected, so that typing goes on
        // over it.
        const qsizetype at = texto.indexOf(texto_anterior, 0, Qt::CaseInsensitive);
        const int start = static_cast<int>(std::max<qsizetype>(at, 0) + texto_anterior.size());
        lineEdit()->setSelection(start, static_cast<int>(texto.size()) - start);
    } else {
        setEditText(texto_anterior);
        lineEdit()->setCursorPosition(static_cast<int>(texto_anterior.size()));
    }
}
