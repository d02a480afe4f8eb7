/*
 * Builds the fixed-size main window and routes its menu entries and tool buttons through a table
 * of commands keyed by handler name. enlazo records each handler's actions disabled and connects
 * them to their slot. conecto_comandos then calls asigno_comando, which stores the work and
 * enables those actions. Each slot passes its own name to ejecuto, which runs the stored work
 * through ejecuto_comando. F4 reaches the configuration slot through the key handler.
 */
#include "VentanaPrincipal.h"

#include "Comando.h"
#include "ui_VentanaPrincipal.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    // A fixed window with minimise only, as the office is used to.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Tool bar pictures 0 to 5: the desktop's icon theme by the standard names, else the
    // program's own.
    const struct {
        QAction* accion;
        const char* tema;
        const char* propio;
    } dibujos[] = {{ui->ToolButton1, "document-new", ":/iconos/nuevo.png"},
                   {ui->ToolButton2, "document-properties", ":/iconos/modificar.png"},
                   {ui->ToolButton3, "edit-delete", ":/iconos/eliminar.png"},
                   {ui->ToolButton4, "insert-image", ":/iconos/imagenes.png"},
                   {ui->ToolButton5, "mail-send", ":/iconos/enviar.png"},
                   {ui->ToolButton6, "x-office-spreadsheet", ":/iconos/listado.png"}};
    // QIcon::fromTheme returns the bundled resource picture when the theme has no icon of that
    // name.
    for (const auto& d : dibujos)
        d.accion->setIcon(QIcon::fromTheme(QLatin1String(d.tema), QIcon(QLatin1String(d.propio))));

    enlazo(QStringLiteral("Nuevo1Click"), &TForm1::Nuevo1Click, {ui->Nuevo1, ui->ToolButton1});
    enlazo(QStringLiteral("Modificar1Click"), &TForm1::Modificar1Click,
           {ui->Modificar1, ui->ToolButton2});
    enlazo(QStringLiteral("Eliminar1Click"), &TForm1::Eliminar1Click,
           {ui->Eliminar1, ui->ToolButton3});
    enlazo(QStringLiteral("ModificarImagenes1Click"), &TForm1::ModificarImagenes1Click,
           {ui->ModificarImagenes1, ui->ToolButton4});
    enlazo(QStringLiteral("EnvioWS1Click"), &TForm1::EnvioWS1Click,
           {ui->EnvioWS1, ui->ToolButton5});
    enlazo(QStringLiteral("Listado1Click"), &TForm1::Listado1Click,
           {ui->Listado1, ui->ToolButton6});
    enlazo(QStringLiteral("Configuracion1Click"), &TForm1::Configuracion1Click,
           {ui->Configuracion1});
    enlazo(QStringLiteral("Nuevo2Click"), &TForm1::Nuevo2Click, {ui->Nuevo2});
    enlazo(QStringLiteral("Modificar2Click"), &TForm1::Modificar2Click, {ui->Modificar2});
    // Must follow every enlazo call: asigno_comando enables only the actions already recorded, so
    // a command assigned earlier would keep its entries disabled.
    conecto_comandos();

    // Widened to the tool bar's preferred width so all six buttons fit, then fixed at that size
    // before centring, since centring uses the final rect.
    resize(qMax(width(), ui->ToolBar1->sizeHint().width()), height());
    setFixedSize(size());
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

void TForm1::enlazo(const QString& handler, void (TForm1::*slot)(), QList<QAction*> actions) {
    for (QAction* a : actions) {
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, slot);
    }
    // A second call with the same handler replaces its recorded actions; the earlier ones stay
    // connected but are no longer enabled by asigno_comando.
    m_acciones.insert(handler, actions);
}

void TForm1::asigno_comando(const QString& handler, std::function<void()> work) {
    m_comandos.insert(handler, std::move(work));
    // A handler never passed to enlazo gets an empty list here, so its work is stored but no
    // action is enabled.
    for (QAction* a : m_acciones.value(handler))
        a->setEnabled(true);
}

void TForm1::ejecuto(const QString& handler) {
    const auto it = m_comandos.constFind(handler);
    // A slot whose handler has no work does nothing; its actions are disabled anyway.
    if (it == m_comandos.constEnd())
        return;
    // A copy: the work may replace the table entry while it runs.
    const std::function<void()> work = it.value();
    ejecuto_comando(work);
}

void TForm1::Nuevo1Click() {
    ejecuto(QStringLiteral("Nuevo1Click"));
}
void TForm1::Modificar1Click() {
    ejecuto(QStringLiteral("Modificar1Click"));
}
void TForm1::Eliminar1Click() {
    ejecuto(QStringLiteral("Eliminar1Click"));
}
void TForm1::ModificarImagenes1Click() {
    ejecuto(QStringLiteral("ModificarImagenes1Click"));
}
void TForm1::EnvioWS1Click() {
    ejecuto(QStringLiteral("EnvioWS1Click"));
}
void TForm1::Listado1Click() {
    ejecuto(QStringLiteral("Listado1Click"));
}
void TForm1::Configuracion1Click() {
    ejecuto(QStringLiteral("Configuracion1Click"));
}
void TForm1::Nuevo2Click() {
    ejecuto(QStringLiteral("Nuevo2Click"));
}
void TForm1::Modificar2Click() {
    ejecuto(QStringLiteral("Modificar2Click"));
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event);
    // The base handler still runs after F4, so the key is not consumed here.
    QMainWindow::keyPressEvent(event);
}

void TForm1::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_F4)
        Configuracion1Click();
}
