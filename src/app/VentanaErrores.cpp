/*
 * Shows the stored error lines of one cover request and lets the user delete them. The constructor
 * sets up and sizes the list and centres the window. cargo_form records the request code and has
 * the shared request fill the list. The delete action works on that recorded code, then empties
 * the list. muestro builds a window on the stack and opens it only when loading through
 * ejecuto_comando reports success.
 */
#include "VentanaErrores.h"

#include "Comando.h"
#include "Funciones.h"
#include "ListViewEx.h"
#include "Objetos.h"
#include "ui_VentanaErrores.h"

#include <QGuiApplication>
#include <QScreen>

TfrmErroresAmparo* frmErroresAmparo = nullptr;

TfrmErroresAmparo::TfrmErroresAmparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmErroresAmparo>()) {
    ui->setupUi(this);
    setupListCells(ui->lista);
    // Codigo, Texto, Ayuda, Linea; the two texts grow.
    widenWindowFor(ui->lista, fitColumns(ui->lista, {8, 60, 40, 6}, {1, 2}, false));
    connect(ui->EliminarErrores1, &QAction::triggered, this,
            &TfrmErroresAmparo::EliminarErrores1Click);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfrmErroresAmparo::~TfrmErroresAmparo() = default;

QTreeWidget* TfrmErroresAmparo::lista() const {
    return ui->lista;
}

QPlainTextEdit* TfrmErroresAmparo::memo() const {
    return ui->memo;
}

void TfrmErroresAmparo::cargo_form(int code) {
    m_codigo = code;
    _Amparo->cargo_errores_lista(code, ui->lista);
}

void TfrmErroresAmparo::muestro(int code, QWidget* parent) {
    TfrmErroresAmparo form(parent);
    if (ejecuto_comando([&] { form.cargo_form(code); }))
        form.exec();
}

void TfrmErroresAmparo::EliminarErrores1Click() {
    ejecuto_comando([this] {
        if (!Confirmacion(QStringLiteral("Seguro/a quiere eliminar el historial de errores")))
            return;
        // The lines of the request this window shows, whatever request was loaded elsewhere.
        _Amparo->borro_errores(m_codigo);
        // Reached only once the delete has returned; if it raises an error, the rows stay.
        ui->lista->clear();
    });
}
