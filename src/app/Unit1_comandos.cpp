// The main window's command table: one entry per command whose window is part of the program.
// A command without an entry keeps its menu entry and tool button disabled.
#include "Unit1.h"

void TForm1::conecto_comandos() {
    // "Nuevo1Click"             new request: the request editor
    // "Modificar1Click"         modify request: request selector (mode 0), then the editor
    // "Eliminar1Click"          delete request: request selector (mode 0), delete or cancel
    // "ModificarImagenes1Click" image numbers: request selector (mode 2), image-number window
    // "EnvioWS1Click"           send: the send window
    // "Listado1Click"           the listing window
    // "Configuracion1Click"     the configuration window (also F4)
    // "Nuevo2Click"             new consignee: the consignee editor
    // "Modificar2Click"         modify consignee: consignee chooser, then the editor
    //
    // Each is added with asigno_comando(handler, work) as its window arrives.
}
