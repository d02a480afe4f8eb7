#pragma once
// The program-wide shared objects that the windows use besides the domain's: the signer, the
// signing certificate and the exchange object, and the routine that creates every shared
// object at start-up.
#include "FirmadorXml.h"
#include "Objetos.h"
#include "UtilSoapDNA.h"

class DBConn;

extern TX509Signer* Signer;
// Empty until the first send of a run loads it.
extern TX509Certificate* Cert;
extern TSoapDNA* SoapDna;

// Creates every shared object, in a fixed order (several of them probe and upgrade their
// tables as they are made), on the request database and the catalogue database, and loads the
// configuration row. A failure raises out of here; the objects after the failing one are not
// created.
void inicializo_objetos(DBConn* dbDepo, DBConn* dbAdu);
