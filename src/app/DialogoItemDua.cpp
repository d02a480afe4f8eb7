#include "DialogoItemDua.h"

#include "CamposEscritos.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ui_DialogoItemDua.h"

TFrmItemDuaAmparo::TFrmItemDuaAmparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFrmItemDuaAmparo>()) {
    ui->setupUi(this);
    _aduanas->cargo_combo(ui->aduana, QDateTime());
    ui->aduana->model()->sort(0);
    ui->aduana->setCurrentIndex(-1);
    setFixedSize(sizeHint());
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TFrmItemDuaAmparo::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmItemDuaAmparo::~TFrmItemDuaAmparo() = default;

void TFrmItemDuaAmparo::Cargo_Form() {
    ui->aduana->setCurrentIndex(ui->aduana->findText(_aduanas->doy_nombre(It->aduana)));
    muestro_guardado(ui->ano, QString::number(It->Ano));
    muestro_guardado(ui->dua, QString::number(It->Numero));
    muestro_guardado(ui->item, QString::number(It->Item));
}

void TFrmItemDuaAmparo::BitBtn1Click() {
    const auto falla = [](const QString& mensaje, QWidget* foco) {
        AvisoError(mensaje);
        foco->setFocus();
    };
    if (ui->aduana->currentIndex() < 0)
        return falla(QStringLiteral("Debe indicar Aduana del DUA"), ui->aduana);
    const int ano = valor_entero(ui->ano->text());
    if (ano <= 2000)
        return falla(QStringLiteral("Año del DUA Invalido"), ui->ano);
    const int dua = valor_entero(ui->dua->text());
    if (dua <= 0)
        return falla(QStringLiteral("Debe indicar Numero del DUA"), ui->dua);
    const int item = valor_entero(ui->item->text());
    if (item <= 0)
        return falla(QStringLiteral("Debe indicar Item del DUA"), ui->item);
    It->aduana = _aduanas->doy_codigo(ui->aduana->currentText());
    It->Ano = ano;
    It->Numero = dua;
    It->Item = item;
    accept();
}
