#pragma once
// The electronic certificate of origin as the request editor imports it: the certificate's
// number and date, the issuing entity and the goods by order number. The file is read and
// checked whole before anything of the request or the editor changes.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

struct MercaderiaCertificado {
    int orden = 0;
    QString posicion;
    double cantidad = 0;
    double fob = 0;
    // Five pieces of at most 200 characters; what goes beyond is left out.
    QStringList descripcion;
    QString norma;
};

struct CertificadoOrigen {
    // Empty (and a null date) when the file carries no certification or leaves them out.
    QString numero;
    QDate fecha;
    // Empty when the file leaves them out.
    QString nombre;
    QString direccion;
    QString ciudad;
    // Two-letter country code of the issuing entity.
    QString pais;
    // Number of goods that the file declares.
    int cantidad = 0;
    QList<MercaderiaCertificado> mercaderias;
};

// Limits of what the editor and the request's columns take from a file.
struct LimitesCertificado {
    int numero = 40;
    int numeroDocumento = 40;
    int entidad = 255;
    int posicion = 13;
    int norma = 256;
    int mercaderias = 999;
};

// Every carriage return as "&#13;", then every line feed as "&#10;".
QString formateo_Caracteres(const QString& texto);

// Reads a certificate-of-origin file for a request that has `items` items now. False, with the
// message for the user in *error, when the file is missing, is not a safe well-formed document
// of at most 16 MiB, lacks an element that the import needs, holds a date that is not one, a
// text longer than its field, or a good whose order number lies beyond the request's items
// after the import.
bool leo_certificado_origen(const QString& archivo, int items, CertificadoOrigen* certificado,
                            QString* error, const LimitesCertificado& limites = {});
