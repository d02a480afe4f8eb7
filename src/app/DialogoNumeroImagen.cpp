/*
 * Asks for one image number. aceptarClick trims the text and refuses it when it is empty or is no
 * positive whole number according to entero_positivo. It accepts only then, leaving the parsed
 * value in m_imagen for imagen().
 */
#include "DialogoNumeroImagen.h"

#include "CamposEscritos.h"
#include "Funciones.h"
#include "ui_DialogoNumeroImagen.h"

TformPedirImagenAmparo::TformPedirImagenAmparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TformPedirImagenAmparo>()) {
    ui->setupUi(this);
    setFixedSize(sizeHint());
    connect(ui->aceptar, &QPushButton::clicked, this, &TformPedirImagenAmparo::aceptarClick);
}

TformPedirImagenAmparo::~TformPedirImagenAmparo() = default;

QLineEdit* TformPedirImagenAmparo::txtImagen() const {
    return ui->txtImagen;
}

void TformPedirImagenAmparo::aceptarClick() {
    const QString texto = ui->txtImagen->text().trimmed();
    // An empty field and a malformed number each get their own message, and in both cases the
    // dialog stays open.
    if (texto.isEmpty()) {
        AvisoError(QStringLiteral("Es necesario ingresar el numero de imagen"));
        ui->txtImagen->setFocus();
        return;
    }
    if (!entero_positivo(texto, &m_imagen)) {
        AvisoError(QStringLiteral("Numero de imagen incorrecto"));
        ui->txtImagen->setFocus();
        return;
    }
    accept();
}
