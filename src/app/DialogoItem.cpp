#include "DialogoItem.h"

#include "CamposEscritos.h"
#include "Comando.h"
#include "DialogoItemsDua.h"
#include "DocumentoDAE.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ReglasDeCampos.h"
#include "ui_DialogoItem.h"

#include <cmath>

Tmodif_item_amparo::Tmodif_item_amparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tmodif_item_amparo>()) {
    ui->setupUi(this);
    _uc->cargo_combo(ui->uc);
    ui->uc->model()->sort(0);
    ui->uc->setCurrentIndex(-1);
    ui->PanelTipoBulto->setVisible(true);
    // The movement, its year and the item are whole numbers: a "1.234,50" pasted into the
    // movement must not be read as movement 1.
    solo_digitos(ui->movimiento, ui->movimiento->maxLength(), true);
    solo_digitos(ui->ano, ui->ano->maxLength(), true);
    solo_digitos(ui->item, ui->item->maxLength());
    solo_numero(ui->cantidad, false);
    solo_numero(ui->fob, true);
    setFixedSize(sizeHint());
    connect(ui->BitBtn1, &QPushButton::clicked, this, &Tmodif_item_amparo::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tmodif_item_amparo::SpeedButton1Click);
}

Tmodif_item_amparo::~Tmodif_item_amparo() = default;

void Tmodif_item_amparo::cargo_form() {
    const TAmparoItem& it = *Item_Amparo;
    m_cargado = true;
    // A movement number that is no whole number is shown as stored, not rounded; so are a
    // quantity and an amount stored as no number.
    muestro_guardado(ui->movimiento, numero_guardable(it.YSaNroMovSt)
                                         ? dae::fijo(it.YSaNroMovSt, 15, 0)
                                         : real_mostrado(it.YSaNroMovSt, it.movimientoGuardado));
    muestro_entero(ui->ano, it.enterosGuardados, "ano", it.YSaAnoMovSt, 4);
    muestro_guardado(ui->cantidad, std::isnan(it.YSaCntUni) ? it.cantidadGuardada
                                                            : dae::fijo(it.YSaCntUni, 15, 3));
    muestro_guardado(ui->fob,
                     std::isnan(it.YSaFobDol) ? it.fobGuardado : dae::fijo(it.YSaFobDol, 15, 2));
    muestro_guardado(ui->comercial, it.YSADenCom);
    muestro_guardado(ui->comercial1, it.YSADenCom1);
    muestro_guardado(ui->comercial2, it.YSADenCom2);
    muestro_guardado(ui->comercial3, it.YSADenCom3);
    muestro_guardado(ui->comercial4, it.YSADenCom4);
    muestro_guardado(ui->norma, it.YSaAcu);
    ui->posicion->setText(it.YSaNCM);
    // A stored unit that the list does not hold is shown as stored.
    muestro_en_lista(ui->uc, _uc->doy_nombre(it.YSAUNICOMER), it.enterosGuardados, "uc",
                     it.YSAUNICOMER);
    muestro_entero(ui->item, it.enterosGuardados, "item", it.YSAITEM);
    // A stored movement number that is no number names no movement to look up.
    muestro_guardado(ui->bulto, numero_guardable(it.YSaNroMovSt)
                                    ? _linea->doy_tipo_bulto(it.YSaNroMovSt, it.YSaAnoMovSt)
                                    : QString());
    for (int i = 0; i < _Amparo->AmparoItems.Count(); ++i)
        if (_Amparo->AmparoItems.Get_Item(i) == Item_Amparo &&
            _Amparo->operacion_del_item(i).isEmpty())
            ui->item->setEnabled(false);
}

// The amounts are shown with the decimals of the list; a stored amount with more is kept as
// stored unless the user changed it.
double Tmodif_item_amparo::numero_escrito(const QLineEdit* edit, double guardado) const {
    return m_cargado && !edit->isModified() ? guardado : valor_numerico(edit->text());
}

bool Tmodif_item_amparo::falla(const QString& mensaje, QWidget* foco) {
    AvisoError(mensaje);
    foco->setFocus();
    return true;
}

void Tmodif_item_amparo::BitBtn1Click() {
    TAmparoItem& it = *Item_Amparo;
    const double movimiento = numero_escrito(ui->movimiento, it.YSaNroMovSt);
    const bool anoIntacto = entero_intacto(ui->ano, it.enterosGuardados, "ano");
    const int ano = valor_entero(ui->ano->text());
    // An item names a stock movement of the deposit: without one the package type would
    // have nowhere to go.
    if (movimiento <= 0 &&
        falla(QStringLiteral("Debe indicar el Numero de Movimiento"), ui->movimiento))
        return;
    if (!numero_guardable(movimiento) &&
        falla(QStringLiteral("El Numero de Movimiento %1 no es un número entero de hasta 15 cifras")
                  .arg(m_cargado && !ui->movimiento->isModified()
                           ? real_citado(it.YSaNroMovSt, it.movimientoGuardado)
                           : ui->movimiento->text().trimmed()),
              ui->movimiento))
        return;
    // The year names the movement whose package type is written below.
    if (anoIntacto && falla(QStringLiteral("El Año del Movimiento %1 %2")
                                .arg(guardado_citado(it.enterosGuardados.de("ano")),
                                     falla_entero(it.enterosGuardados.de("ano"))),
                            ui->ano))
        return;
    if (!regla::mayor_que_cero(ano).isEmpty() &&
        falla(QStringLiteral("Debe indicar el Año del Movimiento"), ui->ano))
        return;
    // A quantity stored as no number, left alone, stays for the save to refuse.
    const double cantidad = numero_escrito(ui->cantidad, it.YSaCntUni);
    if (!std::isnan(cantidad) && cantidad <= 0 &&
        falla(QStringLiteral("Cantidad invalida"), ui->cantidad))
        return;
    // A stored unit or item number that is no whole number stays for the save to refuse.
    const bool ucIntacta = entero_intacto(ui->uc, it.enterosGuardados, "uc");
    const int uc = ui->uc->currentIndex() < 0 ? 0 : _uc->doy_codigo(ui->uc->currentText());
    if ((ui->uc->currentIndex() < 0 || !regla::unidad_comercial(uc).isEmpty()) && !ucIntacta &&
        falla(QStringLiteral("Debe definir Unidad Comercial"), ui->uc))
        return;
    const bool conBulto = ui->PanelTipoBulto->isVisibleTo(this);
    if (conBulto && ui->bulto->text().isEmpty() &&
        falla(QStringLiteral("Debe definir Tipo de Bulto del Movimiento"), ui->bulto))
        return;
    if (conBulto) {
        bool existe = false;
        // A failing write is shown and the dialog stays open with what was typed.
        if (!ejecuto_comando(
                [&] { existe = _linea->seteo_tipo_bulto(movimiento, ano, ui->bulto->text()); }))
            return;
        if (!existe) {
            falla(QStringLiteral("El Movimiento %1/%2 no existe")
                      .arg(dae::fijo(movimiento, 0, 0))
                      .arg(ano),
                  ui->movimiento);
            return;
        }
    }
    it.YSaNroMovSt = movimiento;
    it.movimientoGuardado.clear();
    tomo_entero(false, &it.YSaAnoMovSt, ano, &it.enterosGuardados, "ano");
    it.YSaCntUni = cantidad;
    if (!std::isnan(cantidad))
        it.cantidadGuardada.clear();
    it.YSaFobDol = numero_escrito(ui->fob, it.YSaFobDol);
    if (!std::isnan(it.YSaFobDol))
        it.fobGuardado.clear();
    it.YSADenCom = ui->comercial->text();
    it.YSADenCom1 = ui->comercial1->text();
    it.YSADenCom2 = ui->comercial2->text();
    it.YSADenCom3 = ui->comercial3->text();
    it.YSADenCom4 = ui->comercial4->text();
    it.YSaAcu = ui->norma->text();
    // A stored position that the mask cannot show as it is (the certificate-of-origin import
    // writes it as the certificate does) is kept unless the user changed it.
    if (!m_cargado || ui->posicion->isModified())
        it.YSaNCM =
            QString(ui->posicion->displayText()).replace(QLatin1Char('_'), QLatin1Char(' '));
    tomo_entero(ucIntacta, &it.YSAUNICOMER, uc, &it.enterosGuardados, "uc");
    tomo_entero(entero_intacto(ui->item, it.enterosGuardados, "item"), &it.YSAITEM,
                valor_entero(ui->item->text()), &it.enterosGuardados, "item");
    accept();
}

void Tmodif_item_amparo::SpeedButton1Click() {
    TFrmItemsDuaAmparo lista(this);
    lista.items = &Item_Amparo->Duas;
    lista.cargo_form();
    lista.exec();
}
