/*
 * Lists the requests of a date range in a list view and hands that list on. The constructor aligns
 * and sizes the columns, wires the three buttons, fills the default range through FormCreate and
 * centres the window. Searching checks both typed dates and their order, then gives the range, the
 * grouping tick and two combo indices to the shared request, which fills the list. The spreadsheet
 * and report buttons read whatever the list then holds.
 */
#include "VentanaListado.h"

#include "Comando.h"
#include "CursorEspera.h"
#include "Funciones.h"
#include "ListViewEx.h"
#include "Objetos.h"
#include "PlanillaCalculo.h"
#include "Reloj.h"
#include "ReporteHtml.h"
#include "ui_VentanaListado.h"

#include <QGuiApplication>
#include <QScreen>

Tlistado_amparos* listado_amparos = nullptr;

namespace {

// A date typed in a date edit, or a null date when the text is not a whole dd/MM/yyyy date.
QDate fecha_de(const QString& texto) {
    return QDate::fromString(texto, QLatin1String(ShortDateFormat));
}

} // namespace

Tlistado_amparos::Tlistado_amparos(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tlistado_amparos>()) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    TListViewEx* l = ui->lista;
    l->setColumnAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    l->setColumnAlignment(3, Qt::AlignCenter);
    l->setColumnAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    l->setColumnAlignment(5, Qt::AlignCenter);
    // Amparo, Nro DNA, Cert. Origen, Fecha Ing., Movimiento, Año, Operación; the name grows.
    widenWindowFor(l, fitColumns(l, {28, 8, 20, 10, 10, 4, 9}, {0}, false));

    connect(ui->btnBuscar, &QPushButton::clicked, this, &Tlistado_amparos::btnBuscarClick);
    connect(ui->btnExcel, &QPushButton::clicked, this, &Tlistado_amparos::btnExcelClick);
    connect(ui->btnReporte, &QPushButton::clicked, this, &Tlistado_amparos::btnReporteClick);
    FormCreate();

    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

Tlistado_amparos::~Tlistado_amparos() = default;

TListViewEx* Tlistado_amparos::lista() const {
    return ui->lista;
}

void Tlistado_amparos::FormCreate() {
    const QDate hoy = ahora().date();
    // Both fields are written in the same short format that fecha_de reads back, so the default
    // range always passes the search's checks.
    ui->desde->setText(hoy.addDays(-60).toString(QLatin1String(ShortDateFormat)));
    ui->hasta->setText(hoy.toString(QLatin1String(ShortDateFormat)));
}

void Tlistado_amparos::btnBuscarClick() {
    const QDate desde = fecha_de(ui->desde->text());
    const QDate hasta = fecha_de(ui->hasta->text());
    if (!desde.isValid()) {
        AvisoError(QStringLiteral("Fecha desde invalida"));
        ui->desde->setFocus();
        return;
    }
    if (!hasta.isValid()) {
        AvisoError(QStringLiteral("Fecha hasta invalida"));
        ui->hasta->setFocus();
        return;
    }
    // Equal dates pass, so a one-day range is allowed; the order error sends focus to the end
    // date.
    if (desde > hasta) {
        AvisoError(QStringLiteral("Fecha desde mayor a fecha hasta"));
        ui->hasta->setFocus();
        return;
    }
    ejecuto_comando([&] {
        const CursorEspera espera;
        // Both ends go at midnight. The numbered and type combos go as their item positions, so
        // reordering their items changes what is asked.
        _Amparo->listar_amparos(ui->lista, ui->agrupado->isChecked(), ui->numerado->currentIndex(),
                                QDateTime(desde, QTime(0, 0)), QDateTime(hasta, QTime(0, 0)),
                                ui->tipo->currentIndex());
    });
}

void Tlistado_amparos::btnExcelClick() {
    if (ui->lista->topLevelItemCount() == 0)
        return;
    ejecuto_comando([&] {
        TCeldas celdas;
        {
            const CursorEspera espera;
            celdas.CargoXListViewEx(ui->lista, 0, 0);
        }
        celdas.MuestroPlanilla();
    });
}

void Tlistado_amparos::btnReporteClick() {
    if (ui->lista->topLevelItemCount() == 0)
        return;
    ejecuto_comando([&] {
        const CursorEspera espera;
        GeneroRepHTMLEx(QStringLiteral("Listado de Amparos"), QString(), {ui->lista}, {1},
                        {QString()});
    });
}
