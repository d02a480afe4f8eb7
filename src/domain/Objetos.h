#pragma once
// The program-wide shared objects of the domain. The program start creates them once and they
// live until the program ends.
#include "dp_bultos.h"
#include "dp_catalogos.h"
#include "dp_cliente.h"
#include "dp_configuracion.h"
#include "dp_deposito.h"
#include "dp_linea.h"
#include "dp_paises.h"
#include "ob_Amparo.h"

// The catalogues, on the catalogue database.
extern Taduanas* _aduanas;
extern TTipo_transp* _transportes;
extern TUc* _uc;
extern TPaises* _paises;
extern Ttipo_doc* _tipo_doc;
extern Tbultos* _bultos;
extern Tdeposito* _depositos;

// The consignee being edited in the consignee windows, and the request editor's look-ups.
extern __cliente* _consignatario;
extern __cliente* _consignatarios;
// The one current cover request: a window loads the request it works on by code first.
extern TSolAmparo* _Amparo;
extern __configuracion* _configuracion;
extern __linea* _linea;

// Carried by every saved item; set by the request editor when a request is confirmed.
extern int nro_deposito;

// Consignee features: false for the whole run.
extern bool tiene_factura;
extern bool tiene_tally;
extern bool tiene_desglose;
