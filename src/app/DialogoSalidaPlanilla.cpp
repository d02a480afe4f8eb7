/*
 * A modal chooser of a spreadsheet program that can close only by accepting. CargoComboxLista
 * fills the list from "number=name" strings and keeps each string's position as item data.
 * BitBtn1Click demands a choice and, with chkSiempre checked, stores it under PLANILLA/TIPO before
 * accepting. reject is overridden to do nothing.
 */
#include "DialogoSalidaPlanilla.h"

#include "Funciones.h"
#include "Obj_Ini_Config.h"
#include "ui_DialogoSalidaPlanilla.h"

#include <QGuiApplication>
#include <QScreen>

TfrmSelectSalidaPlanilla* frmSelectSalidaPlanilla = nullptr;

TfrmSelectSalidaPlanilla::TfrmSelectSalidaPlanilla(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSelectSalidaPlanilla>()) {
    ui->setupUi(this);
    // No title-bar buttons: the only way out is the button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TfrmSelectSalidaPlanilla::BitBtn1Click);
    adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfrmSelectSalidaPlanilla::~TfrmSelectSalidaPlanilla() = default;

QComboBox* TfrmSelectSalidaPlanilla::cboProgramas() const {
    return ui->cboProgramas;
}

QCheckBox* TfrmSelectSalidaPlanilla::chkSiempre() const {
    return ui->chkSiempre;
}

void TfrmSelectSalidaPlanilla::CargoComboxLista(const QStringList& lista) {
    for (int i = 0; i < lista.size(); ++i)
        ComboAgregarObject(ui->cboProgramas, lista[i].section(QLatin1Char('='), 1), i);
    ui->cboProgramas->model()->sort(0);
    ui->cboProgramas->setCurrentIndex(-1);
}

int TfrmSelectSalidaPlanilla::elegido() const {
    const int i = ui->cboProgramas->currentIndex();
    // The item data is used, not the row index, because the sort at load time moved the rows.
    return i < 0 ? -1 : ui->cboProgramas->itemData(i).toInt();
}

void TfrmSelectSalidaPlanilla::BitBtn1Click() {
    if (elegido() < 0) {
        AvisoError(QStringLiteral("Debe seleccionar un programa"));
        ui->cboProgramas->setFocus();
        return;
    }
    // The stored value is the position in the list given to CargoComboxLista, so a reader must
    // build the list in the same order.
    if (ui->chkSiempre->isChecked())
        Set_Config_Value_Str(QStringLiteral("PLANILLA"), QStringLiteral("TIPO"),
                             QString::number(elegido()));
    accept();
}

// Escape does not close it either.
void TfrmSelectSalidaPlanilla::reject() {}
