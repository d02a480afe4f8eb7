#include "DialogoConocimiento.h"

#include "CamposEscritos.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ui_DialogoConocimiento.h"

namespace {

constexpr int kMaritimo = 1;
constexpr int kAereo = 4;
constexpr int kTerrestre = 7;

QString numeroOVacio(int v) {
    return v > 0 ? QString::number(v) : QString();
}

} // namespace

Tconocimiento_amparo::Tconocimiento_amparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tconocimiento_amparo>()) {
    ui->setupUi(this);
    solo_digitos(ui->imagen, kDigitosImagen);
    solo_digitos(ui->dna_conoc, 9);
    solo_digitos(ui->numerodua, 9);
    solo_digitos(ui->anodua, 4);
    _transportes->cargo_combo(ui->tipo_transporte, false);
    _aduanas->cargo_combo(ui->aduanadua, QDateTime());
    ui->tipo_transporte->setCurrentIndex(-1);
    ui->aduanadua->setCurrentIndex(-1);
    muestro_paneles(false);
    connect(ui->tipo_transporte, &QComboBox::activated, this,
            &Tconocimiento_amparo::tipo_transporteChange);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &Tconocimiento_amparo::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

Tconocimiento_amparo::~Tconocimiento_amparo() = default;

int Tconocimiento_amparo::tipo_elegido() const {
    return _transportes->doy_codigo(ui->tipo_transporte->currentText());
}

void Tconocimiento_amparo::cargo_form(const TAmparoConocimiento* c, int tipo) {
    m_cargado = c != nullptr;
    if (!c) {
        ui->tipo_transporte->setCurrentIndex(
            ui->tipo_transporte->findText(_transportes->doy_nombre(tipo)));
        muestro_paneles(true);
        return;
    }
    const TEnterosGuardados& g = c->enterosGuardados;
    // A stored transport or office that is no whole number names none of the list.
    ui->tipo_transporte->setCurrentIndex(
        !g.tiene("tipo_transp")
            ? ui->tipo_transporte->findText(_transportes->doy_nombre(c->YSaCoTpoTra))
            : -1);
    if (c->YSaCoTpoTra == kTerrestre) {
        muestro_guardado(ui->manif_terrestre, c->YSACoMicTer);
    } else {
        muestro_guardado(ui->manif_maritimo_aereo, c->YSaCoNroMic);
        muestro_guardado(ui->recinto, c->YSaCoDep);
        ui->fecha->setText(fecha_mostrada(c->YSACoFechArr));
        muestro_entero(ui->dna_conoc, g, "conoc_dna", c->YSAConRoDna);
    }
    muestro_guardado(ui->conoc_original, c->YSaCoOri);
    muestro_guardado(ui->imagen, real_mostrado(c->YSaCoIma, c->imagenGuardada));
    if (c->NumeroDUA > 0 || g.tiene("numerodua")) {
        muestro_guardado(ui->numerodua,
                         !g.tiene("numerodua") ? numeroOVacio(c->NumeroDUA) : g.de("numerodua"));
        muestro_guardado(ui->anodua, !g.tiene("anodua") ? numeroOVacio(c->AnoDUA) : g.de("anodua"));
        ui->aduanadua->setCurrentIndex(
            !g.tiene("aduanadua") ? ui->aduanadua->findText(_aduanas->doy_nombre(c->AduanaDUA))
                                  : -1);
    }
    muestro_paneles(false);
}

void Tconocimiento_amparo::tipo_transporteChange() {
    muestro_paneles(true);
}

void Tconocimiento_amparo::muestro_paneles(bool conValoresPorDefecto) {
    const int tipo = ui->tipo_transporte->currentIndex() < 0 ? 0 : tipo_elegido();
    const bool maritimo = tipo == kMaritimo || tipo == kAereo;
    ui->datos_maritimo_aereo->setVisible(maritimo);
    ui->datos_terrestre->setVisible(tipo == kTerrestre);
    if (!conValoresPorDefecto)
        return;
    if (tipo == kMaritimo) {
        ui->recinto->setText(QStringLiteral("1650"));
        ui->fecha->setText(QStringLiteral("01/01/%1").arg(QDate::currentDate().year()));
    } else if (tipo == kAereo) {
        ui->recinto->setText(QStringLiteral("2081"));
    }
}

void Tconocimiento_amparo::BitBtn1Click() {
    if (ui->datos_maritimo_aereo->isVisibleTo(this) &&
        !fecha_valida(fecha_escrita(ui->fecha->text()))) {
        AvisoError(QStringLiteral("Fecha de Arribo del Conocimiento Incorrecta"));
        ui->fecha->setFocus();
        return;
    }
    accept();
}

void Tconocimiento_amparo::copio_en(TAmparoConocimiento* c) const {
    // A stored number that is no whole number, left alone, stays for the save to refuse.
    TEnterosGuardados* g = &c->enterosGuardados;
    tomo_entero(entero_intacto(ui->tipo_transporte, *g, "tipo_transp"), &c->YSaCoTpoTra,
                tipo_elegido(), g, "tipo_transp");
    tomo_entero(false, &c->YSaCoTpoMic, 0, g, "tipo_manif");
    if (c->YSaCoTpoTra == kTerrestre) {
        c->YSACoMicTer = ui->manif_terrestre->text();
    } else {
        c->YSaCoNroMic = ui->manif_maritimo_aereo->text();
        c->YSaCoDep = ui->recinto->text();
        // A hidden panel's date was never asked for: the bill keeps the one it had.
        const QDate fecha = fecha_escrita(ui->fecha->text());
        if (fecha.isValid())
            c->YSACoFechArr = fecha;
        tomo_entero(entero_intacto(ui->dna_conoc, *g, "conoc_dna"), &c->YSAConRoDna,
                    valor_entero(ui->dna_conoc->text()), g, "conoc_dna");
    }
    c->YSaCoOri = ui->conoc_original->text();
    // A bill's image number shown as stored goes back as stored: the save refuses one that it
    // cannot keep, naming it.
    if (ui->imagen->isModified() || !m_cargado) {
        c->YSaCoIma = valor_numerico(ui->imagen->text());
        c->imagenGuardada.clear();
    }
    tomo_entero(entero_intacto(ui->numerodua, *g, "numerodua"), &c->NumeroDUA,
                valor_entero(ui->numerodua->text()), g, "numerodua");
    tomo_entero(entero_intacto(ui->anodua, *g, "anodua"), &c->AnoDUA,
                valor_entero(ui->anodua->text()), g, "anodua");
    tomo_entero(entero_intacto(ui->aduanadua, *g, "aduanadua"), &c->AduanaDUA,
                _aduanas->doy_codigo(ui->aduanadua->currentText()), g, "aduanadua");
}
