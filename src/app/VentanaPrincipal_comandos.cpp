// The main window's command table: one entry per command whose window is part of the program.
// A command without an entry keeps its menu entry and tool button disabled.
#include "DBobj.h"
#include "EditorConsignatario.h"
#include "EditorSolicitud.h"
#include "EnvioSolicitudes.h"
#include "Funciones.h"
#include "ObjetosApp.h"
#include "SelectorAmparo.h"
#include "SelectorConsignatario.h"
#include "VentanaConfiguracion.h"
#include "VentanaEnvio.h"
#include "VentanaImagenes.h"
#include "VentanaListado.h"
#include "VentanaPrincipal.h"

#include <QComboBox>

namespace {

// The shared objects as they are when the command runs: the start-up makes them after the
// main window.
TObjetosEnvio objetos_compartidos() {
    return {dbDeposito, _Amparo, _configuracion, Cert, Signer, SoapDna};
}

} // namespace

void TForm1::conecto_comandos() {
    // A new request: the shared request is reset and the editor opens blank.
    asigno_comando(QStringLiteral("Nuevo1Click"), [this] {
        _Amparo->Inicializo();
        Tsol_amparo editor(this);
        editor.exec();
    });

    asigno_comando(QStringLiteral("Modificar1Click"), [this] {
        Tabrir_amparo selector(this);
        selector.cargo_form(0);
        if (selector.exec() != QDialog::Accepted)
            return;
        _Amparo->Inicializo();
        if (!_Amparo->Cargo(selector.cod_amparo)) {
            AvisoError(QStringLiteral("No se pudo cargar amparo seleccionado"));
            return;
        }
        Tsol_amparo editor(this);
        editor.cargo_form();
        editor.exec();
    });

    // Image numbers of one numbered request. A request that cannot be loaded (deleted since it
    // was listed) shows nothing.
    asigno_comando(QStringLiteral("ModificarImagenes1Click"), [this] {
        Tabrir_amparo selector(this);
        selector.cargo_form(2);
        if (selector.exec() != QDialog::Accepted)
            return;
        if (!_Amparo->Cargo(selector.cod_amparo))
            return;
        TformModImgAmparo ventana(objetos_compartidos(), this);
        ventana.cargo_form();
        ventana.exec();
    });

    // A request without customs number is deleted; a numbered one stays and its cancellation
    // is queued for the send window: registration type "B", every item to release, state 9.
    asigno_comando(QStringLiteral("Eliminar1Click"), [this] {
        Tabrir_amparo selector(this);
        selector.cargo_form(0);
        if (selector.exec() != QDialog::Accepted)
            return;
        if (!_Amparo->Cargo(selector.cod_amparo)) {
            AvisoError(QStringLiteral("No se pudo cargar amparo seleccionado"));
            return;
        }
        // A request on its way to the authority is refused before the question.
        _Amparo->compruebo_libre(_Amparo->codigo);
        if (!Confirmacion("Seguro desea eliminar la solicitud de Amparo " + _Amparo->nombre + "?"))
            return;
        if (_Amparo->YSaNroId > 0) {
            _Amparo->YSaTipReg = QStringLiteral("B");
            _Amparo->marco_operacion_de_items(QStringLiteral("D"));
            _Amparo->estado = 9;
            _Amparo->Salvo();
        } else {
            _Amparo->borro(_Amparo->codigo);
        }
    });

    asigno_comando(QStringLiteral("Listado1Click"), [this] {
        Tlistado_amparos ventana(this);
        ventana.exec();
    });

    asigno_comando(QStringLiteral("EnvioWS1Click"), [this] {
        TfrmEnvioWS ventana(objetos_compartidos(), this);
        ventana.cargo_form();
        ventana.exec();
    });

    // Also F4.
    asigno_comando(QStringLiteral("Configuracion1Click"), [this] {
        TfrmConfigAmparo ventana(this);
        ventana.cargo_form();
        ventana.exec();
    });

    asigno_comando(QStringLiteral("Nuevo2Click"), [this] {
        TfrmAltasConsign editor(this);
        _consignatario->inicializar();
        editor.cargo_form();
        editor.exec();
    });

    // A name that can no longer be loaded (deleted meanwhile) opens nothing.
    asigno_comando(QStringLiteral("Modificar2Click"), [this] {
        TfrmElegirConsign selector(this);
        selector.setWindowTitle(QStringLiteral("Modificacion de Consignatario"));
        if (selector.exec() != QDialog::Accepted)
            return;
        if (!_consignatario->cargo(selector.cmbConsignatarios()->currentText()))
            return;
        TfrmAltasConsign editor(this);
        editor.cargo_form();
        editor.exec();
    });
}
