#pragma once
// The item dialog: one item (a stock movement of the deposit) of a cover request, edited in
// place. Its package type belongs to the stock movement and is written there at once.
#include <QDialog>

#include <memory>

class QLineEdit;
class TAmparoItem;

namespace Ui {
class Tmodif_item_amparo;
}

class Tmodif_item_amparo : public QDialog {
    Q_OBJECT
public:
    explicit Tmodif_item_amparo(QWidget* parent = nullptr);
    ~Tmodif_item_amparo() override;

    // Writes the item into the controls. "Item:" is disabled when the shared request's
    // operation for this item is empty (numbered request, nothing pending on the item).
    void cargo_form();

    // The item being edited; set by the request editor before the dialog is shown.
    TAmparoItem* Item_Amparo = nullptr;

public slots:
    // "Aceptar": the checks, the package type of the movement, then the item's fields.
    void BitBtn1Click();
    // "Duas": the item's DUA references.
    void SpeedButton1Click();

private:
    bool falla(const QString& mensaje, QWidget* foco);
    double numero_escrito(const QLineEdit* edit, double guardado) const;

    std::unique_ptr<Ui::Tmodif_item_amparo> ui;
    bool m_cargado = false; // filled from a stored item
};
