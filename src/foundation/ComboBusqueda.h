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

class QLabel;

struct TDatoComboQel {
    int codigo = 0;
    QString nombre;
};

// The full entry list, in the order the entries were added.
class TDatosComboQel {
public:
    TDatoComboQel& add();
    TDatoComboQel& get_item(int i) { return m_items[i]; }
    const TDatoComboQel& get_item(int i) const { return m_items[i]; }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }

private:
    QList<TDatoComboQel> m_items;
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
    // Adds an item where the box's sorted order puts it, keeping the selection and the text.
    void agregoOrdenado(const QString& name, const QVariant& code);
    void modoBusqueda();
};
