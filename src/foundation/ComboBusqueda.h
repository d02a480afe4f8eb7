#pragma once
// A combo box for picking one entry of a code/name list by typing part of its name: while the
// user types, the items shrink to the entries whose name holds the typed text (letter case
// ignored), and a single remaining entry is completed into the edit field with the part after
// the typed text selected. It keeps the full list so that the items can be rebuilt after each
// key, and hands the chosen entry's code back.
#include <QComboBox>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

class QLabel;

struct TDatoComboQel {
    int codigo = 0;
    QString nombre;
};

// The full entry list, in the order the entries were added.
class TDatosComboQel {
public:
    TDatoComboQel& add();
    // An entry that may be changed: the box's order is worked out again afterwards.
    TDatoComboQel& get_item(int i) {
        m_ordenValido = false;
        return m_items[i];
    }
    const TDatoComboQel& get_item(int i) const { return m_items[i]; }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear();
    struct Ordenada {
        TDatoComboQel dato;
        int posicion;  // in the order added
        QString clave; // the name folded for comparing without letter case
    };
    // The entries in the box's order (names without their letter case, equal names in the
    // order added). Worked out when first asked for after entries change: entries added since
    // are sorted and merged in, so that each key only walks the list; the names are copied in
    // that order, so that the walk reads memory front to back.
    const QList<Ordenada>& orden() const;

private:
    QList<TDatoComboQel> m_items;
    mutable QList<Ordenada> m_orden; // of the first m_ordenadas entries
    mutable qsizetype m_ordenadas = 0;
    mutable bool m_ordenValido = true; // false once an entry may have changed
};

// When set, new boxes are plain drop-down lists with the platform's own completion.
extern bool NotUseSmartCombo;

class TComboBoxQel : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBoxQel(QWidget* AOwner = nullptr);

    // An entry with code 0 and an item without a code.
    void AddItem(const QString& s);
    void AddItem(const QString& s, int Cod);
    void AddStrings(const QList<QPair<QString, int>>& Source);
    // Replaces entries and items by a copy of Source's entries.
    void AddData(const TComboBoxQel& Source);
    // Empties the entries, the items and the text.
    void Clear();
    // The code of the selected item; -1 when no item is selected.
    int GetCodigo() const;
    void SetSmart(bool Smart);

    TDatosComboQel Datos;
    int cont = 0;
    QString texto;          // the text being filtered, or the completed name
    QString texto_anterior; // the text as typed before the last filtering
    QLabel* Lbl = nullptr;

signals:
    // A filtering left a single entry, which is now the box's text and selection.
    void Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Cargo_combo_filtrado(QString filtro);
    void ComboKeyUp(int key);
    struct Item {
        QString nombre;
        std::optional<int> codigo; // none for an item without a code
    };
    // Adds the items where the box's sorted order puts them (after the items of the same name
    // already there, in the order given), keeping the selection and the text.
    void agregoOrdenados(QList<Item> nuevos);
    // Makes the items exactly those that `cada` hands, in order, to the function it is given
    // (name and code), with nothing selected.
    template <class Cada> void reemplazoItems(Cada cada);
    void modoBusqueda();
};
