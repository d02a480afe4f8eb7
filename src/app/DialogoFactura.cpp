/*
 * Shows one commercial invoice in three fields, checks them on "Aceptar" and, once the dialog is
 * accepted, lets the opener copy them back with copio_en. muestro fills the controls from an
 * invoice. BitBtn1Click checks the number, then the date, then the image number, and stops at the
 * first failure with a message and the focus on that field; it accepts only when all three pass.
 * copio_en then writes the controls into the invoice.
 */
#include "DialogoFactura.h"

#include "CamposEscritos.h"
#include "Funciones.h"
#include "ob_Amparo.h"
#include "ui_DialogoFactura.h"

Tfactura_amparo::Tfactura_amparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tfactura_amparo>()) {
    ui->setupUi(this);
    solo_digitos(ui->imagen, kDigitosImagen);
    setFixedSize(sizeHint());
    connect(ui->BitBtn1, &QPushButton::clicked, this, &Tfactura_amparo::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

Tfactura_amparo::~Tfactura_amparo() = default;

void Tfactura_amparo::muestro(const TAmparoFactura& f) {
    muestro_guardado(ui->factura, f.YSaFacNro);
    ui->fecha->setText(fecha_mostrada(f.YSaFacFec));
    muestro_guardado(ui->imagen, real_mostrado(f.YSaFacIma, f.imagenGuardada));
}

void Tfactura_amparo::copio_en(TAmparoFactura* f) const {
    f->YSaFacNro = ui->factura->text();
    f->YSaFacFec = fecha_escrita(ui->fecha->text());
    // An image number shown as stored and left alone stays as stored (the save refuses one it
    // cannot keep): "007" is no image number the program writes.
    if (ui->imagen->isModified() || f->imagenGuardada.isEmpty()) {
        f->YSaFacIma = valor_numerico(ui->imagen->text());
        f->imagenGuardada.clear();
    }
}

void Tfactura_amparo::BitBtn1Click() {
    if (ui->factura->text().isEmpty()) {
        AvisoError(QStringLiteral("Numero de Factura Incorrecta"));
        ui->factura->setFocus();
        return;
    }
    const QDate fecha = fecha_escrita(ui->fecha->text());
    // A text that parses can still be fecha_cero(); that date is refused just as an unparsable
    // text is.
    if (!fecha.isValid() || fecha == fecha_cero()) {
        AvisoError(QStringLiteral("Fecha de Factura Incorrecta"));
        ui->fecha->setFocus();
        return;
    }
    // The parsed value is only tested here and is then dropped; copio_en reads the text again with
    // valor_numerico.
    if (qint64 imagen = 0; !entero_positivo(ui->imagen->text(), &imagen)) {
        AvisoError(QStringLiteral("Nro DNA de Imagen de la Factura Incorrecto"));
        ui->imagen->setFocus();
        return;
    }
    accept();
}
