#include "ComboBusqueda.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

bool NotUseSmartCombo = false;

TDatoComboQel& TDatosComboQel::add() {
    m_items.append(TDatoComboQel());
    return m_items.last();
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

void TComboBoxQel::agregoOrdenado(const QString& name, const QVariant& code) {
    const int previous = currentIndex();
    const QString text = currentText();
    int at = count();
    for (int i = 0; i < count(); ++i) {
        if (QString::compare(name, itemText(i), Qt::CaseInsensitive) < 0) {
            at = i;
            break;
        }
    }
    const QSignalBlocker quiet(this);
    insertItem(at, name, code);
    // An item added to an empty box must not choose itself.
    if (previous < 0) {
        setCurrentIndex(-1);
        if (isEditable())
            setEditText(text);
    }
}

void TComboBoxQel::AddItem(const QString& s) {
    Datos.add().nombre = s;
    agregoOrdenado(s, QVariant());
}

void TComboBoxQel::AddItem(const QString& s, int Cod) {
    TDatoComboQel& d = Datos.add();
    d.codigo = Cod;
    d.nombre = s;
    agregoOrdenado(s, Cod);
}

void TComboBoxQel::AddStrings(const QList<QPair<QString, int>>& Source) {
    for (const auto& [nombre, codigo] : Source)
        AddItem(nombre, codigo);
}

void TComboBoxQel::AddData(const TComboBoxQel& Source) {
    if (&Source == this)
        return;
    Clear();
    Datos.Clear();
    for (int i = 0; i < Source.Datos.Count(); ++i)
        AddItem(Source.Datos.get_item(i).nombre, Source.Datos.get_item(i).codigo);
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
    {
        const QSignalBlocker quiet(this);
        QComboBox::clear();
        for (int i = 0; i < Datos.Count(); ++i) {
            const TDatoComboQel& d = Datos.get_item(i);
            // Every letter compares without its case, "ñ" as "Ñ" as much as "a" as "A".
            if (filtro.isEmpty() || d.nombre.contains(filtro, Qt::CaseInsensitive)) {
                agregoOrdenado(d.nombre, d.codigo);
                texto = d.nombre;
            }
        }
        setCurrentIndex(-1);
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
