#include "DialogoConocimiento.h"

#include "CamposEscritos.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ReglasDeCampos.h"
#include "ob_Amparo.h"
#include "ui_DialogoConocimiento.h"

namespace {

constexpr int kMaritimo = 1;
constexpr int kAereo = 4;
constexpr int kTerrestre = 7;

// A DUA's number or year as the dialog shows it: 0 is none, any other value as stored.
QString numeroOVacio(int v) {
    return v != 0 ? QString::number(v) : QString();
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
    m_leido = std::make_unique<TAmparoConocimiento>(c ? *c : TAmparoConocimiento());
    if (!c) {
        ui->tipo_transporte->setCurrentIndex(
            ui->tipo_transporte->findText(_transportes->doy_nombre(tipo)));
        muestro_paneles(true);
        return;
    }
    const TEnterosGuardados& g = c->enterosGuardados;
    // A stored transport or office that the list does not hold is shown as stored.
    muestro_en_lista(ui->tipo_transporte, _transportes->doy_nombre(c->YSaCoTpoTra), g,
                     "tipo_transp", c->YSaCoTpoTra);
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
    if (regla::conocimiento_con_dua(c->NumeroDUA, g.tiene("numerodua"))) {
        muestro_guardado(ui->numerodua,
                         !g.tiene("numerodua") ? numeroOVacio(c->NumeroDUA) : g.de("numerodua"));
        muestro_guardado(ui->anodua, !g.tiene("anodua") ? numeroOVacio(c->AnoDUA) : g.de("anodua"));
        muestro_en_lista(ui->aduanadua, _aduanas->doy_nombre(c->AduanaDUA), g, "aduanadua",
                         c->AduanaDUA);
    }
    muestro_paneles(false);
}

void Tconocimiento_amparo::tipo_transporteChange() {
    muestro_paneles(true);
}

void Tconocimiento_amparo::muestro_paneles(bool conValoresPorDefecto) {
    const int tipo = ui->tipo_transporte->currentIndex() < 0 ? 0 : tipo_elegido();
    const bool maritimo = regla::conocimiento_pide_fecha(tipo);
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

bool Tconocimiento_amparo::lista_intacta(const QComboBox* lista) const {
    return m_cargado && lista->currentIndex() < 0;
}

void Tconocimiento_amparo::BitBtn1Click() {
    const auto falla = [](const QString& mensaje, QWidget* foco) {
        AvisoError(mensaje);
        foco->setFocus();
    };
    if (ui->datos_maritimo_aereo->isVisibleTo(this) &&
        !fecha_valida(fecha_escrita(ui->fecha->text())))
        return falla(QStringLiteral("Fecha de Arribo del Conocimiento Incorrecta"), ui->fecha);
    // What the user gave is held to the rules the save and the send hold the bill to; a stored
    // value left alone stays for the save to refuse, naming it.
    if (!m_leido)
        m_leido = std::make_unique<TAmparoConocimiento>();
    TAmparoConocimiento k = *m_leido;
    copio_en(&k);
    const TAmparoConocimiento& antes = *m_leido;
    const auto dado = [this](int ahora, int leido) { return !m_cargado || ahora != leido; };
    if (dado(k.YSaCoTpoTra, antes.YSaCoTpoTra) && !regla::tipo_transporte(k.YSaCoTpoTra).isEmpty())
        return falla(QStringLiteral("Debe indicar el Tipo de Transporte"), ui->tipo_transporte);
    const bool numeroDado = dado(k.NumeroDUA, antes.NumeroDUA);
    if (regla::conocimiento_con_dua(k.NumeroDUA, k.enterosGuardados.tiene("numerodua"))) {
        if (numeroDado && !regla::mayor_que_cero(k.NumeroDUA).isEmpty())
            return falla(QStringLiteral("Debe indicar Numero del DUA"), ui->numerodua);
        if ((numeroDado || dado(k.AduanaDUA, antes.AduanaDUA)) &&
            !regla::aduana(k.AduanaDUA).isEmpty())
            return falla(QStringLiteral("Debe indicar Aduana del DUA"), ui->aduanadua);
        if ((numeroDado || dado(k.AnoDUA, antes.AnoDUA)) && !regla::ano_dua(k.AnoDUA).isEmpty())
            return falla(QStringLiteral("Año del DUA Invalido"), ui->anodua);
    }
    accept();
}

void Tconocimiento_amparo::copio_en(TAmparoConocimiento* c) const {
    // A stored number that is no whole number, left alone, stays for the save to refuse.
    TEnterosGuardados* g = &c->enterosGuardados;
    // A stored value that the dialog could not show as an entry of its list, or one left
    // alone, stays as stored: the save refuses what the bill may not hold, naming it.
    tomo_entero(lista_intacta(ui->tipo_transporte), &c->YSaCoTpoTra, tipo_elegido(), g,
                "tipo_transp");
    // No field shows the manifest's type: a stored one that is no whole number stays.
    tomo_entero(g->tiene("tipo_manif"), &c->YSaCoTpoMic, 0, g, "tipo_manif");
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
    const bool sinTocar = m_cargado;
    tomo_entero(sinTocar && !ui->numerodua->isModified(), &c->NumeroDUA,
                valor_entero(ui->numerodua->text()), g, "numerodua");
    tomo_entero(sinTocar && !ui->anodua->isModified(), &c->AnoDUA, valor_entero(ui->anodua->text()),
                g, "anodua");
    tomo_entero(lista_intacta(ui->aduanadua), &c->AduanaDUA,
                _aduanas->doy_codigo(ui->aduanadua->currentText()), g, "aduanadua");
}
