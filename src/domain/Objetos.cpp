/*
 * Defines the shared domain objects and flags, starting as null, zero and false.
 */
#include "Objetos.h"

TSolAmparo* _Amparo = nullptr;
__configuracion* _configuracion = nullptr;
__linea* _linea = nullptr;
Tdeposito* _depositos = nullptr;

int nro_deposito = 0;

bool tiene_factura = false;
bool tiene_tally = false;
bool tiene_desglose = false;
