/*
 * Edits the request held by the shared object _Amparo: its header fields, its movement items, its
 * invoices and its transport bills. The opener sets _Amparo and calls cargo_form, which fills
 * every field and all three lists from it. Item, invoice and bill commands change _Amparo at once
 * and then rebuild their list, so row i of each list is always entry i of its collection.
 * aceptarClick checks the header fields, copies them into _Amparo and saves it, and accepts only
 * when the save ran and the consignee was found. dClick fills the header and the items from a
 * certificate-of-origin XML file.
 */
#include "EditorSolicitud.h"

#include "CamposEscritos.h"
#include "Comando.h"
#include "DialogoConocimiento.h"
#include "DialogoFactura.h"
#include "DialogoItem.h"
#include "DocumentoDAE.h"
#include "Funciones.h"
#include "ImportacionCertificadoOrigen.h"
#include "ListViewEx.h"
#include "Objetos.h"
#include "Registro.h"
#include "ReglasDeCampos.h"
#include "VentanaErrores.h"
#include "ui_EditorSolicitud.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

// Draws a 16x16 icon: a right-pointing triangle when flecha is set, otherwise a circle, with an
// outline a shade darker than the fill.
QIcon dibujo(const QColor& color, bool flecha) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(color.darker(140));
    g.setBrush(color);
    if (flecha)
        g.drawPolygon(QPolygon({QPoint(3, 2), QPoint(13, 8), QPoint(3, 14)}));
    else
        g.drawEllipse(QRect(3, 3, 10, 10));
    return QIcon(p);
}

// To register or added, no operation, to release, released, highlighted.
const QList<QIcon>& imagenesDeMovimiento() {
    // Built once, on the first call. The order is fixed because icon indexes are stored in rows: 0
    // to 3 are circles and 4 is the arrow used by marcoLinea.
    static const QList<QIcon> imagenes{
        dibujo(QColor(0x30, 0x70, 0xe0), false), dibujo(QColor(0xb0, 0xb0, 0xb0), false),
        dibujo(QColor(0xd0, 0x30, 0x30), false), dibujo(QColor(0x40, 0x40, 0x40), false),
        dibujo(QColor(0xf0, 0xa0, 0x20), true)};
    return imagenes;
}

// Maps an item's Operacion to an icon index after trimming it: "D" gives 2 and "X" gives 3. Blank
// gives 1, and any other value, such as "S" or "A", gives 0.
int imagenDeOperacion(const QString& operacion) {
    const QString op = operacion.trimmed();
    if (op == QLatin1String("D"))
        return 2;
    if (op == QLatin1String("X"))
        return 3;
    if (op.isEmpty())
        return 1;
    return 0;
}

// Used only to name a movement in the delete confirmation; the caller trims the result.
QString numeroSinDecimales(double v) {
    return dae::fijo(v, 0, 0);
}

// Key for the folder of the last certificate imported. dClick reads it, and importo_certificado
// writes it only after a successful import.
const QString kDirVUCE = QStringLiteral("DirVUCE");

} // namespace

Tsol_amparo::Tsol_amparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tsol_amparo>()) {
    ui->setupUi(this);
    preparo_lista(ui->movimientos, {4, 11, 4, 11, 12, 11, 22, 13, 16}, {6}, true);
    preparo_lista(ui->facturas, {16, 10, 10}, {0});
    preparo_lista(ui->conocimientos, {11, 12, 10, 12}, {3});
    // Only the header is aligned here; muestro_movimientos aligns the cells of each row as it
    // builds them.
    for (int c : {2, 3, 5})
        ui->movimientos->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    solo_digitos(ui->imagen, kDigitosImagen);
    solo_digitos(ui->txtNumeroAmparo, kDigitosNumeroAmparo);
    // Hidden until cargo_form finds recorded errors or state 4.
    ui->errores->setVisible(false);
    // Locked by default. Only Ctrl+click on Label11 (eventFilter) unlocks it, and aceptarClick
    // writes the number back only while it is unlocked.
    ui->txtNumeroAmparo->setEnabled(false);
    ui->Label11->installEventFilter(this);
    armo_menus();

    connect(ui->aceptar, &QPushButton::clicked, this, &Tsol_amparo::aceptarClick);
    connect(ui->cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->errores, &QPushButton::clicked, this, &Tsol_amparo::erroresClick);
    connect(ui->d, &QPushButton::clicked, this, &Tsol_amparo::dClick);
    connect(ui->txtNumeroAmparo, &QLineEdit::textChanged, this,
            &Tsol_amparo::txtNumeroAmparoChange);
    connect(ui->movimientos, &QTreeWidget::itemClicked, this, &Tsol_amparo::movimientosClick);
    connect(ui->movimientos, &QTreeWidget::itemDoubleClicked, this, &Tsol_amparo::Modificar1Click);
    connect(ui->facturas, &QTreeWidget::itemDoubleClicked, this, &Tsol_amparo::Modificar2Click);
    connect(ui->conocimientos, &QTreeWidget::itemDoubleClicked, this,
            &Tsol_amparo::Modificar3Click);

    // dClick goes through this member, passing the starting folder. QFileDialog returns an empty
    // string when the user cancels, and dClick stops on that.
    eligoArchivo = [this](const QString& carpeta) {
        return QFileDialog::getOpenFileName(this, QString(), carpeta,
                                            QStringLiteral("Xml Files (*.xml)"));
    };
    // The combos are filled before the size is fixed. The window is then centred on the primary
    // screen, when there is one.
    FormCreate();
    setFixedSize(size());
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

Tsol_amparo::~Tsol_amparo() = default;

QTreeWidget* Tsol_amparo::movimientos() const {
    return ui->movimientos;
}
QTreeWidget* Tsol_amparo::facturas() const {
    return ui->facturas;
}
QTreeWidget* Tsol_amparo::conocimientos() const {
    return ui->conocimientos;
}

// Builds the three context menus from the actions of the form. The movements menu nests Setear >
// Operacion and Setear > Numeracion submenus.
void Tsol_amparo::armo_menus() {
    m_menuMovimientos = new QMenu(this);
    m_menuMovimientos->setObjectName(QStringLiteral("PopupMenu1"));
    m_menuMovimientos->addAction(ui->Agregar3);
    m_menuMovimientos->addAction(ui->Modificar1);
    m_menuMovimientos->addAction(ui->Eliminar1);
    m_menuMovimientos->addSeparator();
    QMenu* setear = m_menuMovimientos->addMenu(QStringLiteral("Setear"));
    setear->setObjectName(QStringLiteral("Setear1"));
    QMenu* operacion = setear->addMenu(QStringLiteral("Operacion"));
    operacion->setObjectName(QStringLiteral("Operacion1"));
    operacion->addAction(ui->AgregarMovimiento1);
    operacion->addAction(ui->Desamparar1);
    operacion->addAction(ui->SinOperacion1);
    QMenu* numeracion = setear->addMenu(QStringLiteral("Numeracion"));
    numeracion->setObjectName(QStringLiteral("Numeracion1"));
    numeracion->addAction(ui->Numerado1);
    numeracion->addAction(ui->NoNumerado1);
    m_menuMovimientos->addSeparator();
    m_menuMovimientos->addAction(ui->Subir1);
    m_menuMovimientos->addAction(ui->Bajar1);

    m_menuFacturas = new QMenu(this);
    m_menuFacturas->setObjectName(QStringLiteral("PopupMenu2"));
    m_menuFacturas->addActions({ui->Agregar1, ui->Modificar2, ui->Eliminar2});
    m_menuConocimientos = new QMenu(this);
    m_menuConocimientos->setObjectName(QStringLiteral("PopupMenu3"));
    m_menuConocimientos->addActions({ui->Agregar2, ui->Modificar3, ui->Eliminar3});

    // The position given by the request is in viewport coordinates, so it is mapped from the
    // viewport to global coordinates before the menu pops up.
    const auto emergente = [this](QTreeWidget* lista, QMenu* menu) {
        connect(lista, &QWidget::customContextMenuRequested, this,
                [lista, menu](const QPoint& p) { menu->popup(lista->viewport()->mapToGlobal(p)); });
    };
    emergente(ui->movimientos, m_menuMovimientos);
    emergente(ui->facturas, m_menuFacturas);
    emergente(ui->conocimientos, m_menuConocimientos);

    // Binds every menu action to its handler. Modificar1/2/3 are also reached by double-clicking a
    // row, as wired in the constructor.
    const QList<QPair<QAction*, void (Tsol_amparo::*)()>> acciones{
        {ui->Agregar3, &Tsol_amparo::Agregar3Click},
        {ui->Modificar1, &Tsol_amparo::Modificar1Click},
        {ui->Eliminar1, &Tsol_amparo::Eliminar1Click},
        {ui->AgregarMovimiento1, &Tsol_amparo::AgregarMovimiento1Click},
        {ui->Desamparar1, &Tsol_amparo::Desamparar1Click},
        {ui->SinOperacion1, &Tsol_amparo::SinOperacion1Click},
        {ui->Numerado1, &Tsol_amparo::Numerado1Click},
        {ui->NoNumerado1, &Tsol_amparo::NoNumerado1Click},
        {ui->Subir1, &Tsol_amparo::Subir1Click},
        {ui->Bajar1, &Tsol_amparo::Bajar1Click},
        {ui->Agregar1, &Tsol_amparo::Agregar1Click},
        {ui->Modificar2, &Tsol_amparo::Modificar2Click},
        {ui->Eliminar2, &Tsol_amparo::Eliminar2Click},
        {ui->Agregar2, &Tsol_amparo::Agregar2Click},
        {ui->Modificar3, &Tsol_amparo::Modificar3Click},
        {ui->Eliminar3, &Tsol_amparo::Eliminar3Click},
    };
    for (const auto& [accion, manejador] : acciones)
        connect(accion, &QAction::triggered, this, manejador);
}

// Both combos start with no selection. aceptarClick refuses a consignee index below 0, so the user
// must choose one.
void Tsol_amparo::FormCreate() {
    _paises->cargo_combo(ui->pais);
    ui->pais->setCurrentIndex(-1);
    _consignatarios->cargo_combo_ruc(ui->consignatario);
    ui->consignatario->setCurrentIndex(-1);
}

// Requires _Amparo to be set. Every field is overwritten from it and the three lists are rebuilt.
void Tsol_amparo::cargo_form() {
    const TSolAmparo& a = *_Amparo;
    muestro_guardado(ui->nombre, a.nombre);
    muestro_guardado(ui->origen, a.YSaCerOri);
    ui->fecha_origen->setText(fecha_mostrada(a.YSaFecEmi));
    ui->fecha_ing->setText(fecha_mostrada(a.YSaFecIngre));
    muestro_guardado(ui->imagen, real_mostrado(a.YSaNroIma, a.YSaNroImaGuardada));
    muestro_guardado(ui->acuerdonumero, a.acuerdonumero);
    muestro_guardado(ui->certificadocodigodocumento, a.certificadocodigodocumento);
    muestro_guardado(ui->certificadonumerodocumento, a.certificadonumerodocumento);
    ui->multimp->setChecked(a.MultiplesImportaciones);
    ui->chkSinStock->setChecked(a.sinStock);
    muestro_guardado(ui->nom_enem, a.YSaNomEnEm);
    muestro_guardado(ui->dir_enem, a.YSaDirEnEm);
    muestro_guardado(ui->ciu_enem, a.YSaCiuEnEm);
    // A stored country that the list does not hold is shown as stored.
    muestro_en_lista(ui->pais, _paises->doy_nombre(a.YSaPaiEnEm), a.enterosGuardados, "YSaPaiEnEm",
                     a.YSaPaiEnEm);
    // The consignee is chosen by its name. findText gives -1 when that name is not in the combo,
    // which leaves nothing selected, and accepting is then refused.
    ui->consignatario->setCurrentIndex(
        ui->consignatario->findText(_consignatarios->doy_nombre(a.YSaNumCons)));
    muestro_facturas();
    muestro_movimientos();
    muestro_conocimientos();
    // The errors button shows when the request has recorded errors, or when its state is 4.
    if (_Amparo->tiene_errores(a.codigo))
        ui->errores->setVisible(true);
    if (a.YSaTipReg == QLatin1String("D"))
        setWindowTitle(QStringLiteral("Solicitud de Desamparo"));
    // Shows the number as stored when enterosGuardados holds stored text for YSaNroId.
    muestro_guardado(ui->txtNumeroAmparo, a.enterosGuardados.muestro("YSaNroId", a.YSaNroId));
    if (a.estado == 4)
        ui->errores->setVisible(true);
}

// ---- lists ----------------------------------------------------------------------------

void Tsol_amparo::seteo_imagen(QTreeWidgetItem* fila, int imagen) {
    // Tooltip text for each icon index, in the same order as imagenesDeMovimiento. value() returns
    // an empty icon and empty text for an index out of range.
    static const QStringList significados{
        QStringLiteral("A registrar o agregado"), QStringLiteral("Sin operacion"),
        QStringLiteral("A desamparar"), QStringLiteral("Desamparado"),
        QStringLiteral("Movimiento marcado")};
    fila->setData(0, ImagenRole, imagen);
    fila->setIcon(0, imagenesDeMovimiento().value(imagen));
    fila->setData(0, PictureTipRole, significados.value(imagen));
}

// Returns -1 for a null row; otherwise returns the icon index kept in ImagenRole.
int Tsol_amparo::imagen_de_fila(const QTreeWidgetItem* fila) {
    return fila ? fila->data(0, ImagenRole).toInt() : -1;
}

// Rebuilds all rows in AmparoItems order. Each row's icon comes again from its Operacion, so this
// also removes the arrow set by marcoLinea.
void Tsol_amparo::muestro_movimientos() {
    ui->movimientos->clear();
    const TSolAmparo& a = *_Amparo;
    for (int i = 0; i < a.AmparoItems.Count(); ++i) {
        const TAmparoItem* it = a.AmparoItems.Get_Item(i);
        auto* fila = new QTreeWidgetItem(ui->movimientos);
        const TEnterosGuardados& g = it->enterosGuardados;
        // Pads the item number to width 3, so 7 shows as "  7" and lines up in the column.
        fila->setText(0, g.muestro("item", it->YSAITEM).rightJustified(3, QLatin1Char(' ')));
        // A movement number that numero_guardable accepts is formatted. Any other is shown through
        // real_mostrado together with its stored text.
        fila->setText(1, numero_guardable(it->YSaNroMovSt)
                             ? dae::fijo(it->YSaNroMovSt, 15, 0)
                             : real_mostrado(it->YSaNroMovSt, it->movimientoGuardado));
        fila->setText(2, g.muestro("ano", it->YSaAnoMovSt).rightJustified(4, QLatin1Char(' ')));
        // NaN marks a quantity that only exists as stored text, and that text is shown as it is.
        // The same rule holds for FOB below.
        fila->setText(3, std::isnan(it->YSaCntUni) ? it->cantidadGuardada
                                                   : dae::fijo(it->YSaCntUni, 15, 3));
        fila->setText(4,
                      nombre_en_lista(_uc->doy_nombre(it->YSAUNICOMER), g, "uc", it->YSAUNICOMER));
        fila->setText(5, std::isnan(it->YSaFobDol) ? it->fobGuardado
                                                   : dae::fijo(it->YSaFobDol, 15, 2));
        fila->setText(6, it->YSADenCom);
        fila->setText(7, it->YSaNCM);
        fila->setText(8, it->YSaAcu);
        for (int c : {1, 2, 3, 5})
            fila->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        seteo_imagen(fila, imagenDeOperacion(it->Operacion));
    }
}

// One row per invoice, in collection order, so the row index can be used as the invoice index.
void Tsol_amparo::muestro_facturas() {
    ui->facturas->clear();
    const TSolAmparo& a = *_Amparo;
    for (int i = 0; i < a.Facturas.Count(); ++i) {
        const TAmparoFactura* f = a.Facturas.get_item(i);
        auto* fila = new QTreeWidgetItem(ui->facturas);
        fila->setText(0, f->YSaFacNro);
        fila->setText(1, fecha_mostrada(f->YSaFacFec));
        fila->setText(2, real_mostrado(f->YSaFacIma, f->imagenGuardada));
    }
}

void Tsol_amparo::muestro_conocimientos() {
    ui->conocimientos->clear();
    const TSolAmparo& a = *_Amparo;
    for (int i = 0; i < a.Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = a.Conocimientos.get_item(i);
        auto* fila = new QTreeWidgetItem(ui->conocimientos);
        const TEnterosGuardados& g = c->enterosGuardados;
        fila->setText(0, nombre_en_lista(_transportes->doy_nombre(c->YSaCoTpoTra), g, "tipo_transp",
                                         c->YSaCoTpoTra));
        // Transport type 7 shows YSACoMicTer and no date. For other types the arrival date shows
        // only when it is valid and later than 1900-01-09; otherwise "--" is shown.
        if (c->YSaCoTpoTra == 7) {
            fila->setText(1, c->YSACoMicTer);
            fila->setText(2, QStringLiteral("--"));
        } else {
            fila->setText(1, c->YSaCoNroMic);
            fila->setText(2, fecha_valida(c->YSACoFechArr) && c->YSACoFechArr > QDate(1900, 1, 9)
                                 ? fecha_mostrada(c->YSACoFechArr)
                                 : QStringLiteral("--"));
        }
        fila->setText(3, c->YSaCoOri);
    }
}

// Puts the arrow icon on row fila, scrolls to it and selects it. Every other row gets icon 1 if
// its item is numerado, else 0, so operation icons such as "D" are not shown again until
// muestro_movimientos runs. A fila of -1 marks no row.
void Tsol_amparo::marcoLinea(int fila) {
    for (int i = 0; i < ui->movimientos->topLevelItemCount(); ++i) {
        QTreeWidgetItem* f = ui->movimientos->topLevelItem(i);
        if (i == fila) {
            seteo_imagen(f, 4);
            ui->movimientos->scrollToItem(f);
            ui->movimientos->setCurrentItem(f);
            f->setSelected(true);
        } else {
            const bool numerado =
                i < _Amparo->AmparoItems.Count() && _Amparo->AmparoItems.Get_Item(i)->numerado;
            seteo_imagen(f, numerado ? 1 : 0);
        }
    }
}

void Tsol_amparo::movimientosClick(QTreeWidgetItem* fila) {
    marcoLinea(ui->movimientos->indexOfTopLevelItem(fila));
}

// Index of the first selected top-level row, or -1 when nothing is selected.
int Tsol_amparo::fila_elegida(const QTreeWidget* lista) {
    const QList<QTreeWidgetItem*> sel = lista->selectedItems();
    return sel.isEmpty() ? -1 : lista->indexOfTopLevelItem(sel.first());
}

// ---- header -------------------------------------------------------------------------------

void Tsol_amparo::txtNumeroAmparoChange() {
    // Only what the user types: the number shown as stored stays as the request holds it.
    if (!ui->txtNumeroAmparo->isModified())
        return;
    // Written straight into the request as the user types. Forgetting the stored text makes the
    // typed value the one that is shown and saved.
    _Amparo->YSaNroId = valor_entero_largo(ui->txtNumeroAmparo->text());
    _Amparo->enterosGuardados.olvido("YSaNroId");
}

bool Tsol_amparo::eventFilter(QObject* watched, QEvent* event) {
    // Label11MouseDown: Ctrl and a press on the label opens the customs number to manual entry.
    if (watched == ui->Label11 && event->type() == QEvent::MouseButtonPress &&
        (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier))
        ui->txtNumeroAmparo->setEnabled(true);
    // The event is always passed on, so the label still gets the press.
    return QDialog::eventFilter(watched, event);
}

void Tsol_amparo::erroresClick() {
    TfrmErroresAmparo::muestro(_Amparo->codigo, this);
}

// Always returns true, so it can end an && chain. The chain returns only when its condition held
// and the error has been shown.
bool Tsol_amparo::falla(const QString& mensaje, QWidget* foco) {
    AvisoError(mensaje);
    foco->setFocus();
    return true;
}

// The checks run in order and stop at the first one that fails, leaving focus on that field.
// Nothing is written to _Amparo until all of them pass.
void Tsol_amparo::aceptarClick() {
    if (ui->nombre->text().isEmpty() &&
        falla(QStringLiteral("Solicitud debe tener un nombre para identificarla"), ui->nombre))
        return;
    if (ui->consignatario->currentIndex() < 0 &&
        falla(QStringLiteral("Nombre dle Consignatario Invalido"), ui->consignatario))
        return;
    const QDate ingreso = fecha_escrita(ui->fecha_ing->text());
    if (!fecha_valida(ingreso) &&
        falla(QStringLiteral("Fecha de Ingreso de la Mercaderia a Regimen Suspensivo invalida"),
              ui->fecha_ing))
        return;
    if (ui->origen->text().isEmpty() &&
        falla(QStringLiteral("Numero de Certificado de Origen Invalido"), ui->origen))
        return;
    const QDate emision = fecha_escrita(ui->fecha_origen->text());
    if (!fecha_valida(emision) &&
        falla(QStringLiteral("Fecha de Certificado de Origen Invalida"), ui->fecha_origen))
        return;
    // An image number is required only when no certificate document code is given. Image 0 with an
    // empty code fails; image 0 with a code passes.
    if (valor_numerico(ui->imagen->text()) <= 0 &&
        ui->certificadocodigodocumento->text().isEmpty() &&
        falla(QStringLiteral("Nro de Aduana de Imagen del Certificado de Origen Invalida"),
              ui->imagen))
        return;
    if (ui->nom_enem->text().isEmpty() &&
        falla(QStringLiteral("Nombre de Entidad Emisora del Certificado Invalida"), ui->nom_enem))
        return;
    if (ui->dir_enem->text().isEmpty() &&
        falla(QStringLiteral("Direccion de Entidad Emisora del Certificado Invalida"),
              ui->dir_enem))
        return;
    if (ui->ciu_enem->text().isEmpty() &&
        falla(QStringLiteral("Ciudad de Entidad Emisora del Certificado Invalida"), ui->ciu_enem))
        return;
    // A stored country that is no whole number, left alone, stays for the save to refuse.
    const bool paisIntacto = entero_intacto(ui->pais, _Amparo->enterosGuardados, "YSaPaiEnEm");
    // Country code 0 stands for no selection. It is only used when that case is excused by
    // paisIntacto.
    const int pais =
        ui->pais->currentIndex() < 0 ? 0 : _paises->doy_codigo(ui->pais->currentText());
    // Refuses a missing country, or one that regla::pais returns a message for, unless the stored
    // value was left untouched.
    if ((ui->pais->currentIndex() < 0 || !regla::pais(pais).isEmpty()) && !paisIntacto &&
        falla(QStringLiteral("Pais de Entidad Emisora del Certificado Invalida"), ui->pais))
        return;

    TSolAmparo& a = *_Amparo;
    bool consignatario = false;
    // Every write to _Amparo and the save run inside ejecuto_comando. When it reports failure, the
    // dialog stays open with what the user typed.
    const bool guardado = ejecuto_comando([&] {
        // The consignee may have been removed since the list was filled.
        consignatario = _consignatarios->cargo_nombre(ui->consignatario->currentText());
        if (!consignatario)
            return;
        // Sets the global deposit number from the configuration before the save.
        nro_deposito = valor_entero(_configuracion->Deposito);
        a.nombre = ui->nombre->text();
        a.YSaNumCons = _consignatarios->nro_doc;
        a.YSaCerOri = ui->origen->text();
        a.YSaFecEmi = emision;
        a.YSaFecIngre = ingreso;
        // An image number shown as stored is written back as stored (the save refuses one it
        // cannot keep, naming it); only a typed one is read from the field.
        if (ui->imagen->isModified()) {
            a.YSaNroIma = valor_numerico(ui->imagen->text());
            a.YSaNroImaGuardada.clear();
        }
        a.YSaNomEnEm = ui->nom_enem->text();
        a.YSaDirEnEm = ui->dir_enem->text();
        a.YSaCiuEnEm = ui->ciu_enem->text();
        tomo_entero(paisIntacto, &a.YSaPaiEnEm, pais, &a.enterosGuardados, "YSaPaiEnEm");
        // Nothing pending: a numbered request stays numbered.
        a.estado = !a.operacionDNA().isEmpty() ? 9 : (a.YSaNroId > 0 ? 3 : 0);
        a.acuerdonumero = ui->acuerdonumero->text();
        a.certificadocodigodocumento = ui->certificadocodigodocumento->text();
        a.certificadonumerodocumento = ui->certificadonumerodocumento->text();
        // A mark stored as no number is kept (the save refuses it) until the user sets it.
        if (ui->multimp->isChecked() != a.MultiplesImportaciones)
            a.enterosGuardados.olvido("multimport");
        if (ui->chkSinStock->isChecked() != a.sinStock)
            a.enterosGuardados.olvido("sinStock");
        a.MultiplesImportaciones = ui->multimp->isChecked();
        a.sinStock = ui->chkSinStock->isChecked();
        // Once unlocked with Ctrl+click, the register type is cleared even if the number was not
        // retyped. A typed number replaces the stored one.
        if (ui->txtNumeroAmparo->isEnabled()) {
            if (ui->txtNumeroAmparo->isModified()) {
                a.YSaNroId = valor_entero_largo(ui->txtNumeroAmparo->text());
                a.enterosGuardados.olvido("YSaNroId");
            }
            a.YSaTipReg.clear();
        }
        // The save runs inside the command, after every field has been copied.
        a.Salvo();
    });
    if (!guardado)
        return;
    if (!consignatario) {
        falla(QStringLiteral("Nombre dle Consignatario Invalido"), ui->consignatario);
        return;
    }
    accept();
}

// ---- movement commands ----------------------------------------------------------------------

void Tsol_amparo::con_item_elegido(const std::function<void(int)>& cambio) {
    const int fila = fila_elegida(ui->movimientos);
    if (fila < 0 || fila >= _Amparo->AmparoItems.Count())
        return;
    cambio(fila);
    muestro_movimientos();
}

// The item is added before the dialog opens, as operation "S" and not numbered, so the dialog
// edits it in place. On cancel the last item, which is the one just added, is removed.
void Tsol_amparo::Agregar3Click() {
    TAmparoItems& items = _Amparo->AmparoItems;
    TAmparoItem* nuevo = items.Add();
    nuevo->Operacion = QStringLiteral("S");
    nuevo->numerado = false;
    Tmodif_item_amparo dialogo(this);
    dialogo.Item_Amparo = nuevo;
    if (dialogo.exec() != QDialog::Accepted)
        items.Delete(items.Count() - 1);
    muestro_movimientos();
}

// The dialog edits the item in place. The list is rebuilt either way, and on confirm the edited
// row gets the arrow.
void Tsol_amparo::Modificar1Click() {
    const int fila = fila_elegida(ui->movimientos);
    if (fila < 0 || fila >= _Amparo->AmparoItems.Count())
        return;
    Tmodif_item_amparo dialogo(this);
    dialogo.Item_Amparo = _Amparo->AmparoItems.Get_Item(fila);
    dialogo.cargo_form();
    const bool confirmado = dialogo.exec() == QDialog::Accepted;
    muestro_movimientos();
    if (confirmado)
        marcoLinea(fila);
}

// Asks with the movement as number/year, for example "Movimiento 123/2020?".
void Tsol_amparo::Eliminar1Click() {
    con_item_elegido([this](int i) {
        TSolAmparo& a = *_Amparo;
        TAmparoItem* it = a.AmparoItems.Get_Item(i);
        if (!Confirmacion(QStringLiteral("Seguro desea eliminar el Movimiento ") +
                          numeroSinDecimales(it->YSaNroMovSt).trimmed() + '/' +
                          QString::number(it->YSaAnoMovSt) + '?'))
            return;
        // A numbered item in a request that has a number is only marked "D". Any other item is
        // removed from the collection.
        if (a.YSaNroId > 0 && it->numerado)
            it->Operacion = QStringLiteral("D");
        else
            a.AmparoItems.Delete(i);
    });
}

void Tsol_amparo::AgregarMovimiento1Click() {
    con_item_elegido(
        [](int i) { _Amparo->AmparoItems.Get_Item(i)->Operacion = QStringLiteral("S"); });
}

// Also sets the request's register type to "B".
void Tsol_amparo::Desamparar1Click() {
    con_item_elegido([](int i) {
        _Amparo->AmparoItems.Get_Item(i)->Operacion = QStringLiteral("D");
        _Amparo->YSaTipReg = QStringLiteral("B");
    });
}

void Tsol_amparo::SinOperacion1Click() {
    con_item_elegido([](int i) { _Amparo->AmparoItems.Get_Item(i)->Operacion.clear(); });
}

// Marking an item numbered clears its operation, so it shows icon 1 (blank). Marking it not
// numbered sets "A", which shows icon 0.
void Tsol_amparo::Numerado1Click() {
    con_item_elegido([](int i) {
        TAmparoItem* it = _Amparo->AmparoItems.Get_Item(i);
        it->numerado = true;
        it->Operacion.clear();
    });
}

void Tsol_amparo::NoNumerado1Click() {
    con_item_elegido([](int i) {
        TAmparoItem* it = _Amparo->AmparoItems.Get_Item(i);
        it->numerado = false;
        it->Operacion = QStringLiteral("A");
    });
}

// Swaps the item numbers first, so the numbers stay in row order. With items 1 and 2 in rows 0 and
// 1, after the swap row 0 holds the former second item, now numbered 1.
void Tsol_amparo::intercambio_items(int a, int b) {
    TAmparoItems& items = _Amparo->AmparoItems;
    std::swap(items.Get_Item(a)->YSAITEM, items.Get_Item(b)->YSAITEM);
    items.Exchange(a, b);
}

// The top row does not move, and then destino stays -1 so nothing is reselected.
void Tsol_amparo::Subir1Click() {
    int destino = -1;
    con_item_elegido([&](int i) {
        if (i == 0)
            return;
        intercambio_items(i, i - 1);
        destino = i - 1;
    });
    // The moved item stays selected, so that it can be moved again.
    if (destino >= 0)
        ui->movimientos->topLevelItem(destino)->setSelected(true);
}

// The last row does not move. Otherwise it works like Subir1Click, reselecting the moved row after
// the rebuild.
void Tsol_amparo::Bajar1Click() {
    int destino = -1;
    con_item_elegido([&](int i) {
        if (i + 1 >= _Amparo->AmparoItems.Count())
            return;
        intercambio_items(i, i + 1);
        destino = i + 1;
    });
    if (destino >= 0)
        ui->movimientos->topLevelItem(destino)->setSelected(true);
}

// ---- invoices -----------------------------------------------------------------------------

void Tsol_amparo::Agregar1Click() {
    // Unlike movements, an invoice is added only after the dialog is confirmed, so a cancel leaves
    // the collection as it was.
    Tfactura_amparo dialogo(this);
    if (dialogo.exec() != QDialog::Accepted)
        return;
    dialogo.copio_en(_Amparo->Facturas.Add());
    muestro_facturas();
}

// The dialog works on a copy; its values are copied into the invoice only on confirm.
void Tsol_amparo::Modificar2Click() {
    const int fila = fila_elegida(ui->facturas);
    if (fila < 0 || fila >= _Amparo->Facturas.Count())
        return;
    TAmparoFactura* f = _Amparo->Facturas.get_item(fila);
    Tfactura_amparo dialogo(this);
    dialogo.muestro(*f);
    if (dialogo.exec() != QDialog::Accepted)
        return;
    dialogo.copio_en(f);
    muestro_facturas();
}

// Asks with the invoice number, then removes it and rebuilds the list.
void Tsol_amparo::Eliminar2Click() {
    const int fila = fila_elegida(ui->facturas);
    if (fila < 0 || fila >= _Amparo->Facturas.Count())
        return;
    if (!Confirmacion(QStringLiteral("Seguro desea eliminar la Factura ") +
                      _Amparo->Facturas.get_item(fila)->YSaFacNro + '?'))
        return;
    _Amparo->Facturas.Delete(fila);
    muestro_facturas();
}

// ---- transport bills ----------------------------------------------------------------------

void Tsol_amparo::Agregar2Click() {
    // A new bill starts with the transport type of the last bill, or 1 when there is none.
    const TAmparoConocimientos& bills = _Amparo->Conocimientos;
    const int tipo = bills.Count() > 0 ? bills.get_item(bills.Count() - 1)->YSaCoTpoTra : 1;
    Tconocimiento_amparo dialogo(this);
    dialogo.cargo_form(nullptr, tipo);
    if (dialogo.exec() != QDialog::Accepted)
        return;
    dialogo.copio_en(_Amparo->Conocimientos.Add());
    muestro_conocimientos();
}

// Passes the bill and its type to the dialog. Changes are copied back only on confirm.
void Tsol_amparo::Modificar3Click() {
    const int fila = fila_elegida(ui->conocimientos);
    if (fila < 0 || fila >= _Amparo->Conocimientos.Count())
        return;
    TAmparoConocimiento* c = _Amparo->Conocimientos.get_item(fila);
    Tconocimiento_amparo dialogo(this);
    dialogo.cargo_form(c, c->YSaCoTpoTra);
    if (dialogo.exec() != QDialog::Accepted)
        return;
    dialogo.copio_en(c);
    muestro_conocimientos();
}

// Asks with the bill's origin field, then removes it and rebuilds the list.
void Tsol_amparo::Eliminar3Click() {
    const int fila = fila_elegida(ui->conocimientos);
    if (fila < 0 || fila >= _Amparo->Conocimientos.Count())
        return;
    if (!Confirmacion(QStringLiteral("Seguro desea eliminar el Conocimiento ") +
                      _Amparo->Conocimientos.get_item(fila)->YSaCoOri + '?'))
        return;
    _Amparo->Conocimientos.Delete(fila);
    muestro_conocimientos();
}

// ---- certificate of origin ----------------------------------------------------------------

void Tsol_amparo::dClick() {
    // Starts in the folder of the last import. An empty result means the user cancelled.
    const QString archivo = eligoArchivo(Registro::readProgramString(kDirVUCE));
    if (archivo.isEmpty())
        return;
    importo_certificado(archivo);
}

void Tsol_amparo::importo_certificado(const QString& archivo) {
    // Limits come from the max lengths of the fields. The entity limit is the smallest of the
    // name, address and city fields.
    LimitesCertificado limites;
    limites.numero = ui->origen->maxLength();
    limites.numeroDocumento = ui->certificadonumerodocumento->maxLength();
    limites.entidad =
        qMin(ui->nom_enem->maxLength(), qMin(ui->dir_enem->maxLength(), ui->ciu_enem->maxLength()));
    CertificadoOrigen c;
    QString error;
    // On a read failure the reader's message is shown and nothing in the form or the request is
    // changed.
    if (!leo_certificado_origen(archivo, _Amparo->AmparoItems.Count(), &c, &error, limites)) {
        AvisoError(error);
        return;
    }
    // Only values that the certificate gives overwrite the fields. The document number gets "VU"
    // in front of the certificate number.
    if (!c.numero.isEmpty()) {
        ui->origen->setText(c.numero);
        ui->certificadonumerodocumento->setText(QStringLiteral("VU") + c.numero);
    }
    if (c.fecha.isValid())
        ui->fecha_origen->setText(fecha_mostrada(c.fecha));
    // The country is set only when its code maps to a positive country code.
    const int pais = _paises->doy_codigo_por_Codigo_Pais(c.pais);
    if (pais > 0)
        ui->pais->setCurrentIndex(ui->pais->findText(_paises->doy_nombre(pais)));
    if (!c.nombre.isEmpty())
        ui->nom_enem->setText(c.nombre);
    if (!c.direccion.isEmpty())
        ui->dir_enem->setText(c.direccion);
    if (!c.ciudad.isEmpty())
        ui->ciu_enem->setText(c.ciudad);

    TAmparoItems& items = _Amparo->AmparoItems;
    // Adds items until there are c.cantidad, numbering each one by the count after it is added.
    // With 2 items and a quantity of 4, items 3 and 4 are added. Existing items are never removed.
    while (items.Count() < c.cantidad) {
        TAmparoItem* nuevo = items.Add();
        nuevo->YSAITEM = items.Count();
    }
    for (const MercaderiaCertificado& m : c.mercaderias) {
        // orden is 1-based, so 1 gives row 0.
        TAmparoItem* it = items.Get_Item(m.orden - 1);
        it->YSaNCM = m.posicion;
        it->YSaCntUni = m.cantidad;
        it->YSaFobDol = m.fob;
        // The description is spread over five fields; value() gives an empty string for any line
        // the certificate lacks.
        it->YSADenCom = m.descripcion.value(0);
        it->YSADenCom1 = m.descripcion.value(1);
        it->YSADenCom2 = m.descripcion.value(2);
        it->YSADenCom3 = m.descripcion.value(3);
        it->YSADenCom4 = m.descripcion.value(4);
        it->YSaAcu = m.norma;
    }
    Mensaje(QStringLiteral("Informacion Actualizada"));
    muestro_movimientos();
    // The folder is saved only after the certificate has been applied.
    Registro::writeProgramString(kDirVUCE, QFileInfo(archivo).absolutePath());
}
