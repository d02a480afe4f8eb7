#pragma once
// The invoice dialog: number, date and image number of one commercial invoice of a cover
// request. The request editor fills it for an existing invoice and copies it back on OK.
#include <QDialog>

#include <memory>

class TAmparoFactura;

namespace Ui {
class Tfactura_amparo;
}

class Tfactura_amparo : public QDialog {
    Q_OBJECT
public:
    explicit Tfactura_amparo(QWidget* parent = nullptr);
    ~Tfactura_amparo() override;

    // Writes an invoice into the controls: number, date dd/MM/yyyy, image number.
    void muestro(const TAmparoFactura& f);
    // Copies the controls into an invoice (after OK, whose checks they passed).
    void copio_en(TAmparoFactura* f) const;

public slots:
    // "Aceptar": the checks, then OK.
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::Tfactura_amparo> ui;
};
