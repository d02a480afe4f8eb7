#include "DialogoNumeroImagen.h"

#include "Funciones.h"
#include "ui_DialogoNumeroImagen.h"

bool numero_de_imagen(const QString& texto, qint64* numero) {
    if (texto.isEmpty())
        return false;
    for (const QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qint64 n = texto.toLongLong(&ok, 10);
    if (!ok || n <= 0)
        return false;
    *numero = n;
    return true;
}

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
    if (texto.isEmpty()) {
        AvisoError(QStringLiteral("Es necesario ingresar el numero de imagen"));
        ui->txtImagen->setFocus();
        return;
    }
    if (!numero_de_imagen(texto, &m_imagen)) {
        AvisoError(QStringLiteral("Numero de imagen incorrecto"));
        ui->txtImagen->setFocus();
        return;
    }
    accept();
}
