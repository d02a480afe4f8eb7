/*
 * Edits one DUA reference: Cargo_Form writes its office, year, number and item into the controls,
 * and BitBtn1Click checks them and writes them back before accepting. Each field is first tested
 * as intact against the reference's stored integers (enterosGuardados). An intact field skips its
 * check and is passed to tomo_entero with that flag. The checks run in screen order, and the first
 * failure shows its message, focuses the field and keeps the dialog open, so nothing is written
 * unless all pass.
 */
#include "DialogoItemDua.h"

#include "CamposEscritos.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ReglasDeCampos.h"
#include "ui_DialogoItemDua.h"

TFrmItemDuaAmparo::TFrmItemDuaAmparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFrmItemDuaAmparo>()) {
    ui->setupUi(this);
    // The offices are sorted by their shown text, so a row's position says nothing about its code.
    // The code is looked up by name with doy_codigo. Index -1 leaves no office chosen until
    // Cargo_Form or the user picks one.
    _aduanas->cargo_combo(ui->aduana, QDateTime());
    ui->aduana->model()->sort(0);
    ui->aduana->setCurrentIndex(-1);
    setFixedSize(sizeHint());
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TFrmItemDuaAmparo::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmItemDuaAmparo::~TFrmItemDuaAmparo() = default;

void TFrmItemDuaAmparo::Cargo_Form() {
    const TEnterosGuardados& g = It->enterosGuardados;
    // A stored office that the list does not hold is shown as stored.
    muestro_en_lista(ui->aduana, _aduanas->doy_nombre(It->aduana), g, "aduana", It->aduana);
    muestro_entero(ui->ano, g, "ano", It->Ano);
    muestro_entero(ui->dua, g, "numero", It->Numero);
    muestro_entero(ui->item, g, "item", It->Item);
}

void TFrmItemDuaAmparo::BitBtn1Click() {
    const auto falla = [](const QString& mensaje, QWidget* foco) {
        AvisoError(mensaje);
        foco->setFocus();
    };
    // A stored value that is no whole number, left alone, stays for the save to refuse.
    TEnterosGuardados& g = It->enterosGuardados;
    // All four flags are taken before any write, so each one compares against g as it was loaded,
    // not as the tomo_entero calls below leave it.
    const bool aduanaIntacta = entero_intacto(ui->aduana, g, "aduana");
    const bool anoIntacto = entero_intacto(ui->ano, g, "ano");
    const bool duaIntacto = entero_intacto(ui->dua, g, "numero");
    const bool itemIntacto = entero_intacto(ui->item, g, "item");
    // The rules the save and the send hold a reference to.
    const int aduana =
        ui->aduana->currentIndex() < 0 ? 0 : _aduanas->doy_codigo(ui->aduana->currentText());
    // With no office chosen the code is 0, and that value is still refused. A non-empty text from
    // a regla function counts as a failure.
    if ((ui->aduana->currentIndex() < 0 || !regla::aduana(aduana).isEmpty()) && !aduanaIntacta)
        return falla(QStringLiteral("Debe indicar Aduana del DUA"), ui->aduana);
    const int ano = valor_entero(ui->ano->text());
    if (!regla::ano_dua(ano).isEmpty() && !anoIntacto)
        return falla(QStringLiteral("Año del DUA Invalido"), ui->ano);
    const int dua = valor_entero(ui->dua->text());
    if (!regla::mayor_que_cero(dua).isEmpty() && !duaIntacto)
        return falla(QStringLiteral("Debe indicar Numero del DUA"), ui->dua);
    const int item = valor_entero(ui->item->text());
    if (!regla::mayor_que_cero(item).isEmpty() && !itemIntacto)
        return falla(QStringLiteral("Debe indicar Item del DUA"), ui->item);
    // Reached only when every check passed. All four fields are then written together, so a
    // refused field leaves the whole reference as it was.
    tomo_entero(aduanaIntacta, &It->aduana, aduana, &g, "aduana");
    tomo_entero(anoIntacto, &It->Ano, ano, &g, "ano");
    tomo_entero(duaIntacto, &It->Numero, dua, &g, "numero");
    tomo_entero(itemIntacto, &It->Item, item, &g, "item");
    accept();
}
