/*
 * A dialog that lists stored requests so the user can pick one. cargo_form stores the mode and
 * fills the list through the shared _Amparo. SpeedButton1Click refills the list from the date
 * range, the state combo and the filter text. abrirClick stores the first selected row's code in
 * cod_amparo and accepts the dialog; it runs from the "Abrir" button or from a double click on the
 * list. FormCreate presets the range to the last seven days and fills the state combo.
 */
#include "SelectorAmparo.h"

#include "CamposEscritos.h"
#include "Comando.h"
#include "Funciones.h"
#include "ListViewEx.h"
#include "Objetos.h"
#include "Reloj.h"
#include "VentanaEnvio.h"
#include "ui_SelectorAmparo.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

Tabrir_amparo::Tabrir_amparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tabrir_amparo>()) {
    ui->setupUi(this);
    ui->lista->setStateImages(imagenes_de_estado());
    ui->lista->setStateTips(textos_de_estado());
    // Column 2 (Fecha) is centred and column 4 (Nro Amparo) is right-aligned, matching the column
    // order given below.
    ui->lista->setColumnAlignment(2, Qt::AlignCenter);
    ui->lista->setColumnAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    // Nombre, Cert Origen, Fecha, Tipo, Nro Amparo; the name grows.
    widenWindowFor(ui->lista, fitColumns(ui->lista, {28, 14, 10, 5, 10}, {0}, true));
    // Every double click on the list, also outside the rows, acts on the selected row.
    ui->lista->viewport()->installEventFilter(this);

    connect(ui->abrir, &QPushButton::clicked, this, &Tabrir_amparo::abrirClick);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, &Tabrir_amparo::SpeedButton1Click);
    FormCreate();

    // The dialog is centred on the primary screen's free area; with no primary screen it keeps the
    // position its parent gives it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

Tabrir_amparo::~Tabrir_amparo() = default;

TListViewEx* Tabrir_amparo::lista() const {
    return ui->lista;
}

void Tabrir_amparo::FormCreate() {
    const QDate hoy = ahora().date();
    // Desde starts a week back: if today is the 10th, Desde shows the 3rd and Hasta the 10th.
    ui->fechaDesde->setText(hoy.addDays(-7).toString(QLatin1String(ShortDateFormat)));
    ui->fechaHasta->setText(hoy.toString(QLatin1String(ShortDateFormat)));
    cargarComboEstado();
}

void Tabrir_amparo::cargarComboEstado() {
    // SpeedButton1Click passes the combo's current index, not this data, so the query relies on
    // the order of these four adds.
    ComboAgregarObject(ui->cmbEstado, QStringLiteral("Todos"), 0);
    ComboAgregarObject(ui->cmbEstado, QStringLiteral("Numerado"), 1);
    ComboAgregarObject(ui->cmbEstado, QStringLiteral("Para enviar"), 2);
    ComboAgregarObject(ui->cmbEstado, QStringLiteral("Con errores"), 3);
    SeleccionarItemDelCombo(0, ui->cmbEstado);
}

void Tabrir_amparo::cargo_form(int modo) {
    // tpo is set before cargar_lista so that the list is loaded for the new mode.
    tpo = modo;
    cargar_lista();
    // In mode 1 "Abrir" is hidden, which also makes double clicks choose nothing.
    ui->enviar->setVisible(tpo == 1);
    ui->abrir->setVisible(tpo != 1);
}

void Tabrir_amparo::cargar_lista() {
    _Amparo->cargo_lista(ui->lista, tpo, ui->txtfiltro->text().trimmed());
}

QDate Tabrir_amparo::fecha_de(const QString& texto) {
    return fecha_escrita(texto);
}

void Tabrir_amparo::abrirClick() {
    const QList<QTreeWidgetItem*> sel = ui->lista->selectedItems();
    if (sel.isEmpty()) {
        AvisoError(QStringLiteral("Debe seleccionar Solicitud"));
        return;
    }
    // Only the first selected row counts. A row whose data is not a number gives 0.
    cod_amparo = TListViewEx::itemData(sel.first()).toInt();
    accept();
}

void Tabrir_amparo::listaDblClick() {
    // isVisibleTo checks the button's own visibility within the dialog, so it still works before
    // the dialog is shown.
    if (ui->abrir->isVisibleTo(this))
        abrirClick();
}

bool Tabrir_amparo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->lista->viewport() && event->type() == QEvent::MouseButtonDblClick)
        listaDblClick();
    // The double click is not consumed; the list still receives it.
    return QDialog::eventFilter(watched, event);
}

void Tabrir_amparo::SpeedButton1Click() {
    const QDate desde = fecha_de(ui->fechaDesde->text());
    const QDate hasta = fecha_de(ui->fechaHasta->text());
    // The checks run in order, Desde then Hasta then their order. Each failure moves focus to the
    // field to correct; when Desde is after Hasta, focus goes to Hasta.
    if (!desde.isValid()) {
        AvisoError(QStringLiteral("Fecha \"Desde\" invalida"));
        ui->fechaDesde->setFocus();
        return;
    }
    if (!hasta.isValid()) {
        AvisoError(QStringLiteral("Fecha \"Hasta\" invalida"));
        ui->fechaHasta->setFocus();
        return;
    }
    if (desde > hasta) {
        AvisoError(QStringLiteral("Fecha \"Desde\" mayor a fecha \"Hasta\""));
        ui->fechaHasta->setFocus();
        return;
    }
    ejecuto_comando([&] {
        // Both bounds are sent as midnight of their day; for example, Hasta 10th becomes the 10th
        // at 00:00.
        _Amparo->listar_amparosNew(ui->lista, QDateTime(desde, QTime(0, 0)),
                                   QDateTime(hasta, QTime(0, 0)), ui->cmbEstado->currentIndex(),
                                   ui->txtfiltro->text().trimmed());
    });
}
